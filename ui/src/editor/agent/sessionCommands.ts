// The agent commands on the editor window around the document: project facts, the preview's
// transport and health, saving, replicate mode, exports, the native preview clock, window
// recordings, screenshots and mask tracking jobs in the core.
import type { EditorDocument, Json } from "../document/savedState";
import type { PlayerHandle } from "../playback/previewPlayer";
import { PLAYBACK_RATES } from "../timeline/timelineModel";
import { RATE_RANGE, type ReplicateState } from "../panels/replicateState";
import type { Invoke } from "../../agentBridge/agentAnswer";
import { transparent } from "./uiControls";
import { AgentError, checkBoolean, checkEnum, checkNumber, checkObject, checkSafeKeys, onlyArgs } from "./patchValidation";

type Args = Record<string, unknown>;

export const PREVIEW_CLOCK_FPS = 60;
export const SCREENSHOT_SETTLE_MS = 500;
export const BENCH_PRESENTATION_WAIT_MS = 250;
export const HIDDEN_WINDOW =
  "editor window is hidden/occluded — bring it to the visible screen before capturing, or hold it composited with `editor-cli.sh bench-presentation on`";

/** A running native clock as the preview player reads it. */
export interface NativeClockRecord {
  clockId: number;
  windowLabel: string;
  fps: number;
}

/**
 * The native preview clock of this window, started by recordings and bounded playback; `publish`
 * hands the running clock (null once stopped) to the preview player.
 */
export class PreviewClock {
  private running: NativeClockRecord | null = null;

  constructor(
    private readonly invoke: Invoke,
    private readonly label: string,
    private readonly publish: (clock: NativeClockRecord | null) => void = () => {},
  ) {}

  get clockId(): number | null {
    return this.running?.clockId ?? null;
  }

  /** Starts the clock unless it runs; rejects with the core's text when it cannot. */
  async start(fps = PREVIEW_CLOCK_FPS): Promise<number> {
    if (this.running) return this.running.clockId;
    const answer = (await this.invoke("start_editor_preview_clock", { windowLabel: this.label, fps })) as { clockId?: unknown; fps?: unknown } | null;
    const id = answer?.clockId;
    if (typeof id !== "number" || !Number.isSafeInteger(id) || id < 1) throw new Error("the preview clock answered without a clockId");
    this.running = { clockId: id, windowLabel: this.label, fps: typeof answer?.fps === "number" ? answer.fps : fps };
    this.publish(this.running);
    return id;
  }

  /** Stops a running clock; a failure is only logged. */
  async stop(): Promise<void> {
    const clock = this.running;
    if (!clock) return;
    this.running = null;
    this.publish(null);
    await this.invoke("stop_editor_preview_clock", { windowLabel: this.label, clockId: clock.clockId }).catch((error) =>
      console.warn("[agent] preview clock not stopped:", error instanceof Error ? error.message : error));
  }
}

export interface SessionCommandContext {
  label: string;
  invoke: Invoke;
  document(): EditorDocument | null;
  change(next: EditorDocument): void;
  player(): PlayerHandle | null;
  save(): Promise<boolean>;
  setAutosaveSuspended(suspended: boolean): Promise<unknown>;
  autosaveSuspended(): boolean;
  replicate(): ReplicateState;
  setReplicate(patch: Partial<ReplicateState>): void;
  /** Starts an export of the open project; answers its id. */
  startExport(options: { height: number | null; includeAudio: boolean; label: string | null }): string;
  exportStatus(id: string): Json | null;
  clock: PreviewClock;
  /** Mask tracking jobs this window started, cancelled when the page closes. */
  trackingJobs: Set<string>;
  frame(): Promise<void>;
  sleep(ms: number): Promise<void>;
  /** Resolves once the preview shows `frame` (bounded by timeoutMs). */
  presented(frame: number, timeoutMs: number): Promise<boolean>;
  /** The resume trace of the page's open, or null. */
  resumeTrace(): Json | null;
  now?(): number;
}

type Handler = (args: Args, ctx: SessionCommandContext) => unknown;

function documentOf(ctx: SessionCommandContext): EditorDocument {
  const doc = ctx.document();
  if (!doc) throw new AgentError("no project is open in this editor");
  return doc;
}

function playerOf(ctx: SessionCommandContext): PlayerHandle {
  const player = ctx.player();
  if (!player) throw new AgentError("the preview player is not mounted");
  return player;
}

const now = (ctx: SessionCommandContext) => (ctx.now ?? Date.now)();
const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** Calls the core; its refusal becomes the answer's error text. */
async function core(ctx: SessionCommandContext, cmd: string, args: Args): Promise<unknown> {
  try {
    return await ctx.invoke(cmd, args);
  } catch (error) {
    throw new AgentError(errorText(error));
  }
}

/** An absolute path without "." or ".." components (and with the extension when one is asked). */
export function absolutePathArg(value: unknown, name: string, extension?: string): string {
  if (typeof value !== "string" || !value.startsWith("/") || value.split("/").some((part) => part === "." || part === "..")) {
    throw new AgentError(`${name} must be an absolute path`);
  }
  if (extension && !value.toLowerCase().endsWith(extension)) throw new AgentError(`${name} must end with "${extension}"`);
  return value;
}

/** Optional recording size: both or neither, even, within 640..7680 x 360..7680. */
export function recordingSizeArgs(args: Args): { width: number; height: number } | null {
  if (args.width === undefined && args.height === undefined) return null;
  if (args.width === undefined || args.height === undefined) throw new AgentError("width and height must be given together");
  const width = checkNumber(args.width, "width", { min: 640, max: 7680, integer: true });
  const height = checkNumber(args.height, "height", { min: 360, max: 7680, integer: true });
  if (width % 2 !== 0) throw new AgentError("width must be even for an exact native-resolution recording");
  if (height % 2 !== 0) throw new AgentError("height must be even for an exact native-resolution recording");
  return { width, height };
}

/** The window's outer size in physical pixels, as a recording at native size takes it. */
function nativeSize(): { width: number; height: number; logicalWidth: number; logicalHeight: number; scale: number } {
  const scale = window.devicePixelRatio || 1;
  const logicalWidth = window.outerWidth || window.innerWidth;
  const logicalHeight = window.outerHeight || window.innerHeight;
  return { width: Math.round(logicalWidth * scale), height: Math.round(logicalHeight * scale), logicalWidth, logicalHeight, scale };
}

const pageZoom = () => {
  const zoom = Number(getComputedStyle(document.documentElement).zoom);
  return Number.isFinite(zoom) && zoom > 0 ? zoom : 1;
};

interface CaptureProfile {
  encodedWidth?: number;
  encodedHeight?: number;
  backingScale?: number;
  pageZoom?: number;
}

const numberOf = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);

/** The encoded size a profile attests, or null when it names none. */
function profileSize(profile: unknown): { width: number; height: number } | null {
  if (!profile || typeof profile !== "object") return null;
  const p = profile as Record<string, unknown>;
  const width = numberOf(p.encodedWidth) ?? numberOf(p.width);
  const height = numberOf(p.encodedHeight) ?? numberOf(p.height);
  return width !== null && height !== null ? { width, height } : null;
}

/** Whether the recorder's answer confirms the size, backing scale (within 0.001) and page zoom. */
function confirms(answer: unknown, size: { width: number; height: number }, scale: number, zoom: number): boolean {
  if (!answer || typeof answer !== "object") return false;
  const a = answer as Record<string, unknown>;
  const width = numberOf(a.sourcePixelWidth) ?? numberOf(a.width);
  const height = numberOf(a.sourcePixelHeight) ?? numberOf(a.height);
  const backing = numberOf(a.backingScale);
  const answeredZoom = numberOf(a.pageZoom);
  return width === size.width && height === size.height && (backing === null || Math.abs(backing - scale) <= 0.001) &&
    (answeredZoom === null || Math.abs(answeredZoom - zoom) <= 0.001);
}

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Boxes of elements in rounded CSS pixels; an empty box counts as absent. */
function box(element: Element | null): Box | null {
  if (!element) return null;
  const r = element.getBoundingClientRect();
  if (!(r.width > 0 && r.height > 0)) return null;
  return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };
}

/** A box's corners clockwise from its top left. */
const corners = ({ x, y, width, height }: Box) => [[x, y], [x + width, y], [x + width, y + height], [x, y + height]];

function shown(element: Element): boolean {
  for (let at: Element | null = element; at; at = at.parentElement) {
    const style = getComputedStyle(at);
    if (style.display === "none" || style.visibility === "hidden" || transparent(style)) return false;
  }
  return true;
}

function dataAttributes(element: Element): Json {
  const out: Json = {};
  for (const attribute of element.getAttributeNames()) if (attribute.startsWith("data-")) out[attribute] = element.getAttribute(attribute);
  return out;
}

/** Every preview surface: GPU and 2D canvases and native video surfaces, with what they show. */
function previewSurfaces(): Json[] {
  const preview = document.querySelector("[data-framewell-preview]");
  if (!preview) return [];
  return [...preview.querySelectorAll("canvas, video, [data-framewell-video-instance]")].map((element) => {
    const layer = element.closest("[data-layer-id], [data-overlay-id]");
    const video = element instanceof HTMLVideoElement ? element : null;
    return {
      kind: video ? "video" : element instanceof HTMLCanvasElement ? "canvas" : "native-video-surface",
      layerId: layer?.getAttribute("data-layer-id") ?? layer?.getAttribute("data-overlay-id") ?? null,
      src: element.getAttribute("src"), shown: shown(element), data: dataAttributes(element),
      ...(video ? { currentSrc: video.currentSrc, currentTime: video.currentTime, seeking: video.seeking } : null),
    };
  });
}

/** Yields to the event loop through a message channel, which hidden pages do not throttle. */
function yieldThroughChannel(ms: number): Promise<void> {
  const until = performance.now() + ms;
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      if (performance.now() >= until) {
        channel.port1.close();
        resolve();
      } else channel.port2.postMessage(null);
    };
    channel.port2.postMessage(null);
  });
}

// Commands that list arguments refuse others; those that take none accept any (agents' tools pass theirs on).
const COMMANDS: Readonly<Record<string, Handler>> = {
  "project-info": (args, ctx) => {
    const doc = documentOf(ctx);
    const player = ctx.player();
    return {
      bundlePath: doc._projectBundlePath, autosaveSuspended: ctx.autosaveSuspended(), fps: doc.compositionFps,
      durationInFrames: doc.durationInFrames, aspectRatio: doc.aspectRatio, currentFrame: player?.getCurrentFrame() ?? doc.currentFrame,
      isPlaying: player?.isPlaying() ?? false, playbackRate: doc.playbackRate, overlayCount: doc.overlays.length,
      overlays: doc.overlays.map((o) => ({ id: o.id, type: o.type, from: o.from, durationInFrames: o.durationInFrames, row: o.row })),
      replicate: ctx.replicate(),
    };
  },

  seek: async (args, ctx) => {
    onlyArgs(args, "seek", ["frame"]);
    if (args.frame === undefined) throw new AgentError("args.frame is required");
    const frame = checkNumber(args.frame, "args.frame", { min: 0, integer: true });
    const player = playerOf(ctx);
    player.seekTo(frame);
    await ctx.frame();
    return { frame, currentFrame: player.getCurrentFrame() };
  },

  play: async (args, ctx) => {
    const player = playerOf(ctx);
    player.play();
    await ctx.frame();
    return { isPlaying: player.isPlaying() };
  },

  pause: async (args, ctx) => {
    const player = playerOf(ctx);
    player.pause();
    await ctx.frame();
    return { isPlaying: player.isPlaying() };
  },

  "set-preview-playback-rate": (args, ctx) => {
    onlyArgs(args, "set-preview-playback-rate", ["playbackRate"]);
    const rate = checkNumber(args.playbackRate, "args.playbackRate");
    if (!(PLAYBACK_RATES as readonly number[]).includes(rate)) throw new AgentError(`args.playbackRate must be one of ${PLAYBACK_RATES.join(", ")}`);
    if (playerOf(ctx).isPlaying()) throw new AgentError("pause the preview before changing its playback rate");
    ctx.change({ ...documentOf(ctx), playbackRate: rate });
    return { playbackRate: rate };
  },

  "play-preview-range": async (args, ctx) => {
    onlyArgs(args, "play-preview-range", ["startFrame", "endFrame", "playbackRate", "timeoutMs", "pauseAtEnd"]);
    const doc = documentOf(ctx);
    const last = Math.max(0, doc.durationInFrames - 1);
    const startFrame = checkNumber(args.startFrame, "args.startFrame", { min: 0, max: last, integer: true });
    const endFrame = checkNumber(args.endFrame, "args.endFrame", { min: startFrame + 1, max: last, integer: true });
    const rate = args.playbackRate === undefined ? doc.playbackRate : checkNumber(args.playbackRate, "args.playbackRate");
    if (!(PLAYBACK_RATES as readonly number[]).includes(rate)) throw new AgentError(`args.playbackRate must be one of ${PLAYBACK_RATES.join(", ")}`);
    const planned = ((endFrame - startFrame) / doc.compositionFps / rate) * 1000;
    const timeoutMs = args.timeoutMs === undefined ? Math.min(29000, planned + 5000) : checkNumber(args.timeoutMs, "args.timeoutMs", { min: 100, max: 29000 });
    const pauseAtEnd = args.pauseAtEnd === undefined ? true : checkBoolean(args.pauseAtEnd, "args.pauseAtEnd");
    const player = playerOf(ctx);
    if (player.isPlaying()) throw new AgentError("pause the preview before playing a bounded range");
    if (rate !== doc.playbackRate) ctx.change({ ...doc, playbackRate: rate });
    // The native clock paces playback when the core offers one; otherwise the page's timers do.
    let clock = "native-preview-clock";
    const ownClock = ctx.clock.clockId === null;
    try {
      await ctx.clock.start();
    } catch {
      clock = "javascript-fallback";
    }
    try {
      player.seekTo(startFrame);
      await ctx.presented(startFrame, 3000);
      const started = now(ctx);
      if (pauseAtEnd) player.playUntil(endFrame);
      else player.play();
      let reached = player.getCurrentFrame();
      let progressed = false;
      while (reached < endFrame && now(ctx) - started < timeoutMs) {
        await ctx.sleep(16);
        const frame = player.getCurrentFrame();
        if (frame > reached) progressed = true;
        reached = frame;
        if (pauseAtEnd && !player.isPlaying() && reached < endFrame) break;
      }
      const elapsedMs = now(ctx) - started;
      if (!progressed && reached <= startFrame) throw new AgentError(`the preview did not advance from frame ${startFrame}`);
      if (reached < endFrame) throw new AgentError(`the preview reached frame ${reached} of ${endFrame} within ${Math.round(timeoutMs)}ms`);
      return { startFrame, endFrame, reachedFrame: reached, playbackRate: rate, elapsedMs: Math.round(elapsedMs), plannedMs: Math.round(planned), clock, isPlaying: player.isPlaying() };
    } finally {
      if (ownClock && clock === "native-preview-clock") await ctx.clock.stop();
    }
  },

  "seek-latency": async (args, ctx) => {
    onlyArgs(args, "seek-latency", ["frame", "budgetMs"]);
    if (args.frame === undefined) throw new AgentError("args.frame is required");
    const frame = checkNumber(args.frame, "args.frame", { min: 0, integer: true });
    const budgetMs = args.budgetMs === undefined ? 4000 : checkNumber(args.budgetMs, "args.budgetMs", { min: 100, max: 29000 });
    const player = playerOf(ctx);
    const from = player.getCurrentFrame();
    const started = performance.now();
    player.seekTo(frame);
    const ok = await ctx.presented(frame, budgetMs);
    return { frame, from, ms: Math.round(performance.now() - started), ok, shown: player.getCurrentFrame() };
  },

  "resume-trace": (args, ctx) => {
    return ctx.resumeTrace() ?? { resuming: false, predicates: {}, preview: null, seekers: 0 };
  },

  "set-autosave-suspended": async (args, ctx) => {
    onlyArgs(args, "set-autosave-suspended", ["suspended"]);
    const suspended = checkBoolean(args.suspended, "args.suspended");
    try {
      return await ctx.setAutosaveSuspended(suspended);
    } catch (error) {
      throw new AgentError(errorText(error));
    }
  },

  "save-project": async (args, ctx) => {
    const doc = documentOf(ctx);
    if (!(await ctx.save())) throw new AgentError("Framewell could not write the project save");
    const mockup = doc.mockup3d ?? {};
    return {
      saved: true, bundlePath: doc._projectBundlePath,
      mockup3D: { enabled: mockup.enabled === true, segmentCount: Array.isArray(mockup.viewSegments) ? mockup.viewSegments.length : 0 },
    };
  },

  "set-replicate": (args, ctx) => {
    onlyArgs(args, "set-replicate", ["enabled", "videoPath", "layout", "opacity", "frameOffset", "rate"]);
    checkSafeKeys(args);
    const patch: Partial<ReplicateState> = {};
    if (args.enabled !== undefined) patch.enabled = checkBoolean(args.enabled, "args.enabled");
    if (args.videoPath !== undefined) patch.videoPath = args.videoPath === null ? null : absolutePathArg(args.videoPath, "videoPath");
    if (args.layout !== undefined) patch.layout = checkEnum(args.layout, "args.layout", ["side", "overlay"] as const);
    if (args.opacity !== undefined) patch.opacity = checkNumber(args.opacity, "args.opacity", { min: 0, max: 1 });
    if (args.frameOffset !== undefined) patch.frameOffset = checkNumber(args.frameOffset, "args.frameOffset", { integer: true });
    if (args.rate !== undefined) patch.rate = checkNumber(args.rate, "args.rate", { min: RATE_RANGE.min, max: RATE_RANGE.max });
    ctx.setReplicate(patch);
    return { ...ctx.replicate(), ...patch };
  },

  "export-start": (args, ctx) => {
    onlyArgs(args, "export-start", ["height", "includeAudio", "label"]);
    documentOf(ctx);
    const height = args.height === undefined ? null : checkNumber(args.height, "args.height", { min: 16, max: 4320, integer: true });
    if (height !== null && height % 2 !== 0) throw new AgentError("args.height must be even");
    const includeAudio = args.includeAudio === undefined ? true : checkBoolean(args.includeAudio, "args.includeAudio");
    if (args.label !== undefined && typeof args.label !== "string") throw new AgentError("args.label must be a text");
    const label = typeof args.label === "string" ? args.label : null;
    return { exportId: ctx.startExport({ height, includeAudio, label }) };
  },

  "export-status": (args, ctx) => {
    onlyArgs(args, "export-status", ["exportId"]);
    if (typeof args.exportId !== "string" || args.exportId === "") throw new AgentError("args.exportId required");
    const status = ctx.exportStatus(args.exportId);
    if (!status) throw new AgentError(`no export with id ${args.exportId}`);
    return status;
  },

  "editor-capture-profile": (args, ctx) => {
    return core(ctx, "get_background_editor_capture_profile", { windowLabel: ctx.label });
  },

  "editor-recording-start": async (args, ctx) => {
    onlyArgs(args, "editor-recording-start", ["outputPath", "width", "height", "fps", "overwrite", "expectedIsolatedDisplayId", "preserveCurrentViewport"]);
    const outputPath = absolutePathArg(args.outputPath, "outputPath", ".mp4");
    const explicit = recordingSizeArgs(args);
    const fps = args.fps === undefined ? 60 : checkNumber(args.fps, "fps", { min: 1, max: 120, integer: true });
    const overwrite = args.overwrite === undefined ? false : checkBoolean(args.overwrite, "overwrite");
    const preserveCurrentViewport = args.preserveCurrentViewport === undefined ? false : checkBoolean(args.preserveCurrentViewport, "preserveCurrentViewport");
    const expectedIsolatedDisplayId = args.expectedIsolatedDisplayId === undefined ? null : checkNumber(args.expectedIsolatedDisplayId, "expectedIsolatedDisplayId", { min: 1, integer: true });
    const native = nativeSize();
    const zoom = pageZoom();
    let size = explicit;
    if (!size) {
      if (native.width % 2 !== 0) throw new AgentError("width must be even for an exact native-resolution recording");
      if (native.height % 2 !== 0) throw new AgentError("height must be even for an exact native-resolution recording");
      if (native.width < 640 || native.height < 360 || native.width > 7680 || native.height > 7680) {
        throw new AgentError(`native editor outer-backing size ${native.width}x${native.height} is outside the supported recording range`);
      }
      size = { width: native.width, height: native.height };
    }
    // A background editor with an attested profile records exactly that surface.
    const profile = (await ctx.invoke("get_background_editor_capture_profile", { windowLabel: ctx.label }).catch(() => null)) as CaptureProfile | null;
    const attested = profileSize(profile);
    if (attested && (attested.width !== size.width || attested.height !== size.height)) {
      throw new AgentError("editor recording dimensions must exactly match the attested background captureProfile native surface");
    }
    const options = { outputPath, width: size.width, height: size.height, fps, overwrite, preserveCurrentViewport, ...(expectedIsolatedDisplayId !== null ? { expectedIsolatedDisplayId } : null) };
    const answer = await core(ctx, "start_editor_window_recording", { windowLabel: ctx.label, options });
    if (attested && !confirms(answer, size, profile?.backingScale ?? native.scale, profile?.pageZoom ?? zoom)) {
      await ctx.invoke("stop_editor_window_recording", { windowLabel: ctx.label }).catch(() => null);
      throw new AgentError("the editor recorder did not confirm the attested source pixel size, backing scale and page zoom");
    }
    try {
      await ctx.clock.start(PREVIEW_CLOCK_FPS);
    } catch (error) {
      await ctx.invoke("stop_editor_window_recording", { windowLabel: ctx.label }).catch(() => null);
      throw new AgentError(errorText(error));
    }
    return {
      ...(answer && typeof answer === "object" ? (answer as Json) : null), outputPath, width: size.width, height: size.height, fps,
      resolutionMode: explicit ? "explicit-encoded-dimensions" : "current-editor-native-backing-pixels",
      logicalWidth: native.logicalWidth, logicalHeight: native.logicalHeight, backingScale: native.scale, pageZoom: zoom, previewClockId: ctx.clock.clockId,
    };
  },

  "editor-recording-status": (args, ctx) => {
    return core(ctx, "get_editor_window_recording_status", {});
  },

  "editor-recording-stop": async (args, ctx) => {
    try {
      return await core(ctx, "stop_editor_window_recording", { windowLabel: ctx.label });
    } finally {
      await ctx.clock.stop();
    }
  },

  screenshot: async (args, ctx) => {
    onlyArgs(args, "screenshot", ["output", "frame", "settleMs"]);
    const output = absolutePathArg(args.output, "output");
    const frame = args.frame === undefined ? null : checkNumber(args.frame, "args.frame", { min: 0, integer: true });
    const settleMs = args.settleMs === undefined ? SCREENSHOT_SETTLE_MS : checkNumber(args.settleMs, "args.settleMs", { min: 0, max: 10000 });
    if (document.visibilityState !== "visible") throw new AgentError(HIDDEN_WINDOW);
    if (frame !== null) {
      playerOf(ctx).seekTo(frame);
      await ctx.presented(frame, 3000);
    }
    await ctx.sleep(settleMs);
    const answer = await core(ctx, "capture_editor_screenshot", { windowLabel: ctx.label, outputPath: output });
    return { ...(answer && typeof answer === "object" ? (answer as Json) : null), output, frame: frame ?? playerOf(ctx).getCurrentFrame() };
  },

  "bench-presentation": async (args, ctx) => {
    onlyArgs(args, "bench-presentation", ["enabled"]);
    const enabled = args.enabled === undefined ? true : checkBoolean(args.enabled, "args.enabled");
    const answer = await core(ctx, "set_editor_bench_presentation", { windowLabel: ctx.label, enabled });
    await ctx.sleep(BENCH_PRESENTATION_WAIT_MS);
    return { ...(answer && typeof answer === "object" ? (answer as Json) : null), enabled };
  },

  "track-media-mask": async (args, ctx) => {
    onlyArgs(args, "track-media-mask", ["id", "mediaPath", "startSourceFrame", "endSourceFrame", "tracking", "applyResult", "applyEndedEarly", "timeoutMs"]);
    checkSafeKeys(args);
    const id = checkNumber(args.id, "args.id", { min: 0, integer: true });
    const doc = documentOf(ctx);
    const clip = doc.overlays.find((o) => o.id === id);
    if (!clip) throw new AgentError(`no overlay with id ${id}`);
    if (!clip.mask) throw new AgentError(`overlay ${id} has no mask to track`);
    const mediaPath = absolutePathArg(args.mediaPath, "mediaPath");
    const startSourceFrame = checkNumber(args.startSourceFrame, "args.startSourceFrame", { min: 0, integer: true });
    const endSourceFrame = checkNumber(args.endSourceFrame, "args.endSourceFrame", { min: startSourceFrame + 1, integer: true });
    const tracking = args.tracking === undefined ? {} : checkObject(args.tracking, "args.tracking");
    const answer = (await core(ctx, "start_media_mask_tracking", {
      request: { overlayId: id, mediaPath, startSourceFrame, endSourceFrame, mask: clip.mask, ...tracking },
    })) as { jobId?: unknown } | null;
    if (typeof answer?.jobId === "string") ctx.trackingJobs.add(answer.jobId);
    return answer;
  },

  "media-mask-tracking-status": (args, ctx) => {
    onlyArgs(args, "media-mask-tracking-status", ["jobId"]);
    if (typeof args.jobId !== "string" || args.jobId === "") throw new AgentError("args.jobId required");
    return core(ctx, "get_media_mask_tracking_status", { jobId: args.jobId });
  },

  "cancel-media-mask-tracking": async (args, ctx) => {
    onlyArgs(args, "cancel-media-mask-tracking", ["jobId"]);
    if (typeof args.jobId !== "string" || args.jobId === "") throw new AgentError("args.jobId required");
    const answer = await core(ctx, "cancel_media_mask_tracking", { jobId: args.jobId });
    ctx.trackingJobs.delete(args.jobId);
    return answer;
  },

  "preview-rect": () => {
    const scene = box(document.querySelector('[data-framewell-mockup-scene="true"] canvas') ?? document.querySelector('[data-framewell-mockup-scene="true"]'));
    const container = box(document.querySelector("[data-framewell-player-container]"));
    const surface = document.querySelector("[data-framewell-mockup-screen-surface]");
    const screenSurface = box(surface);
    if (!scene && !container) throw new AgentError("no preview element found");
    const quad = screenSurface ? corners(screenSurface) : null;
    return {
      devicePixelRatio: window.devicePixelRatio || 1, units: "css-px", viewport: { width: window.innerWidth, height: window.innerHeight },
      scene, container, screenSurface, screenQuad: quad, rect: scene ?? container, source: scene ? "mockup-3d-scene" : "video-container",
    };
  },

  "preview-health": (args, ctx) => {
    const player = ctx.player();
    const container = document.querySelector("[data-framewell-player-container]");
    const scene = document.querySelector('[data-framewell-mockup-scene="true"]');
    const canvases = document.querySelectorAll("[data-framewell-preview] canvas").length;
    const problems: string[] = [];
    if (document.visibilityState !== "visible") problems.push(`document-${document.visibilityState}`);
    if (!container) problems.push("preview-unmounted");
    if (scene && canvases === 0) problems.push("no-canvas");
    const doc = ctx.document();
    return {
      healthy: problems.length === 0, problems, visibilityState: document.visibilityState, previewMounted: container !== null,
      sceneMounted: scene !== null, sceneData: doc?.mockup3d?.enabled === true, sceneRoots: [],
      currentFrame: player?.getCurrentFrame() ?? doc?.currentFrame ?? 0,
      zoomTransform: (doc?.mockup3d as Json | undefined)?.zoomTransform ?? null,
      screenSurfaceMounted: document.querySelector("[data-framewell-mockup-screen-surface]") !== null, canvases,
      hasFocus: document.hasFocus(), benchOwnsPreview: window.__FRAMEWELL_BENCH_OWNS_PREVIEW__ === true,
    };
  },

  "hover-preview-probe": async (args, ctx) => {
    onlyArgs(args, "hover-preview-probe", ["frames", "intervalMs", "settleMs"]);
    if (!Array.isArray(args.frames)) throw new AgentError("args.frames must be a list of frames");
    const frames = args.frames.filter((f): f is number => typeof f === "number" && Number.isFinite(f)).slice(0, 80);
    const intervalMs = args.intervalMs === undefined ? 80 : checkNumber(args.intervalMs, "args.intervalMs", { min: 16, max: 500 });
    const settleMs = args.settleMs === undefined ? 500 : checkNumber(args.settleMs, "args.settleMs", { min: 0, max: 2000 });
    const strip = document.querySelector("[data-timeline-ruler]");
    if (!strip) throw new AgentError("Timeline is not mounted");
    const doc = documentOf(ctx);
    const totalSeconds = doc.durationInFrames / doc.compositionFps;
    if (!(totalSeconds > 0)) throw new AgentError("Timeline duration is unavailable");
    const samples: Json[] = [];
    for (const frame of frames) {
      const r = strip.getBoundingClientRect();
      const clientX = r.left + r.width * (frame / doc.compositionFps / totalSeconds);
      const clientY = r.top + r.height / 2;
      strip.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, composed: true, clientX, clientY, buttons: 0, pointerType: "mouse" }));
      await yieldThroughChannel(intervalMs);
      samples.push({ frame, surfaces: previewSurfaces() });
    }
    await yieldThroughChannel(settleMs);
    return { samples, settled: { surfaces: previewSurfaces(), currentFrame: ctx.player()?.getCurrentFrame() ?? null } };
  },
};

export const SESSION_COMMAND_NAMES: readonly string[] = Object.keys(COMMANDS);

export const isSessionCommand = (command: string): boolean => Object.hasOwn(COMMANDS, command);

export async function runSessionCommand(command: string, args: Args, ctx: SessionCommandContext): Promise<unknown> {
  const handler = COMMANDS[command];
  if (!handler) throw new AgentError(`unknown command: ${command}`);
  return handler(args, ctx);
}

/** Closing the page: the preview clock stops and tracking jobs this window started are cancelled. */
export async function closeSession(ctx: Pick<SessionCommandContext, "clock" | "trackingJobs" | "invoke">): Promise<void> {
  const jobs = [...ctx.trackingJobs];
  ctx.trackingJobs.clear();
  await Promise.all([
    ctx.clock.stop(),
    ...jobs.map((jobId) => ctx.invoke("cancel_media_mask_tracking", { jobId }).catch(() => null)),
  ]);
}
