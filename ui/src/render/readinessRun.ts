// One readiness run: waits until the frame is painted in the fast or balanced sequence, then
// tells the core with `signal_render_ready`. Time-outs only warn; a still whose pictures never
// load reports an error instead. Page thread only.
import type { PendingRegistry } from "./pendingRegistry";
import type { SettleMode } from "./renderQuery";
import {
  backgroundReady, decodeImages, fontsReady, frameWait, frameWaits, imageLoadWait, mediaIsReady, mediaReady, pendingRenders, videoFrameReady, within,
} from "./readinessWaits";

export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface SignalTarget {
  session: number;
  workerId: number;
}

/** Attempts and their spacing (ms) of `signal_render_ready` per settle mode. */
export const SIGNAL_RETRIES: Record<SettleMode, { attempts: number; gapMs: number }> = {
  fast: { attempts: 8, gapMs: 4 },
  balanced: { attempts: 20, gapMs: 25 },
};

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Signals frame (with an error text for a failed still), retried per mode; true once the core took it. */
export async function signalReady(invoke: Invoke, mode: SettleMode, frame: number, target: SignalTarget, error?: string, log: Pick<Console, "error"> = console): Promise<boolean> {
  const { attempts, gapMs } = SIGNAL_RETRIES[mode];
  const args: Record<string, unknown> = { frame, session: target.session, workerId: target.workerId };
  if (error !== undefined) args.error = error;
  let last: unknown;
  for (let attempt = 1; attempt <= attempts; attempt++) {
    try {
      await invoke("signal_render_ready", args);
      return true;
    } catch (cause) {
      last = cause;
      if (attempt < attempts) await sleep(gapMs);
    }
  }
  log.error(`[RenderView] Failed to signal ready for frame ${frame} after ${attempts} attempts:`, last);
  return false;
}

export interface RunContext {
  frame: number;
  settleMode: SettleMode;
  mode: "video" | "image";
  firstFrame: boolean;
  /** `show` writes the probe band of the run's frame (see probeAfterPicture). */
  probe: { enabled: boolean; preFrames: number; postFrames: number; show?: (frame: number) => void };
  backgroundImage: string;
  registry: PendingRegistry;
  target: SignalTarget;
  invoke: Invoke;
  /** 3D mode: the scene's blend at this frame and its advance function (absent in the 2D layout). */
  threeD?: { blend(): number; advance?: (frame: number) => unknown; manual: boolean; compositionReady(): boolean };
  log?: Pick<Console, "log" | "warn" | "error">;
  now?: () => number;
  /** Painting without GL compositing (the software paint path): a frame's pictures and its band
   *  reach the window in the same rendering update, so a frame whose inputs are ready costs one paint. */
  onePaint?: boolean;
  /** Receives "RenderView.readinessWait": ms from the run's start to its signal. */
  perf?: { recordTimer(name: string, ms: number): void };
}

/** Every 30th frame: the pending-render statistics line. */
function pendingMetrics(ctx: RunContext, waitedMs: number, log: Pick<Console, "log">): void {
  if (ctx.frame > 0 && ctx.frame % 30 === 0) {
    log.log(`[RenderView] pending render metrics @ frame ${ctx.frame}: wait ${waitedMs.toFixed(1)}ms; ${ctx.registry.statsText()}`);
  }
}

async function waitPending(ctx: RunContext, t: number, log: Pick<Console, "log" | "warn">): Promise<boolean> {
  const now = ctx.now ?? (() => performance.now());
  const start = now();
  const ok = await pendingRenders(ctx.registry, t, (line) => log.warn(line));
  pendingMetrics(ctx, now() - start, log);
  return ok;
}

/** 3D ready(t): polls every 50 ms, advancing the scene, until the composition is positioned. */
async function threeDReady(ctx: RunContext, t: number, settle: (k: number) => Promise<void>, log: Pick<Console, "log" | "warn">): Promise<boolean> {
  const scene = ctx.threeD;
  if (!scene || scene.blend() <= 0.001) return true;
  const start = performance.now();
  let advance = scene.advance;
  while (performance.now() - start < t) {
    if (advance) {
      const ok = await within(Promise.resolve().then(() => advance?.(ctx.frame)), 500);
      if (!ok) advance = undefined;
    }
    if (scene.compositionReady()) {
      log.log(`[RenderView] 3D scene ready (composition positioned) after ${Math.round(performance.now() - start)}ms, ${document.querySelectorAll("canvas").length} canvas(es) in DOM`);
      return true;
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const element = document.getElementById("render-composition");
  log.warn(`[RenderView] 3D scene readiness timed out after ${t}ms. Composition element: ${element ? "found" : "not found"}, projectionReady: ${element?.getAttribute("data-framewell-projection-ready") ?? "N/A"}, canvases: ${document.querySelectorAll("canvas").length}`);
  void settle;
  return false;
}

async function stillImages(ctx: RunContext, settle: (k: number) => Promise<void>): Promise<void> {
  if (ctx.mode !== "image") return;
  if (!(await imageLoadWait(15000))) throw new StillImageError(`Cannot export frame ${ctx.frame}: an image failed to load`);
  await decodeImages();
  await settle(2);
}

export class StillImageError extends Error {}

async function fastSequence(ctx: RunContext, log: Pick<Console, "log" | "warn" | "error">): Promise<void> {
  const settle = (k: number) => frameWaits(k, 4);
  const n = ctx.frame;
  const videoWarnings = async (first: number, second?: number) => {
    let ok = await videoFrameReady(first);
    if (!ok && second !== undefined) ok = await videoFrameReady(second);
    if (!ok) log.warn(`[RenderView] Frame ${n} video frame readiness timed out after pending render wait; signaling anyway`);
    log.warn(`[RenderView] Frame ${n} pending renders timed out; signaling anyway`);
  };
  if (ctx.firstFrame) {
    await settle(2);
    if (ctx.threeD) {
      if (!(await threeDReady(ctx, 12000, settle, log))) log.warn("[RenderView] 3D scene did not become ready in time; signaling anyway");
      await settle(5);
    }
    await settle(2);
    if (!(await fontsReady(1200))) log.warn(`[RenderView] Frame ${n} fonts readiness timed out; continuing`);
    if (!(await backgroundReady(ctx.backgroundImage, 3000))) log.warn(`[RenderView] Frame ${n} CSS background readiness timed out; continuing`);
    if (!(await mediaReady(1500))) {
      await settle(2);
      if (!(await mediaReady(1500))) log.warn(`[RenderView] Frame ${n} media readiness timed out; signaling anyway`);
    }
    if (!(await waitPending(ctx, 10000, log))) await videoWarnings(1200);
    await stillImages(ctx, settle);
    return;
  }
  const scene = ctx.threeD;
  if (scene && scene.manual && scene.advance) {
    const advance = scene.advance;
    if (!(await within(Promise.resolve().then(() => advance(n)), 750))) log.warn(`[RenderView] 3D manual advance failed for frame ${n}; continuing`);
  } else if (!(ctx.onePaint && !scene && mediaIsReady())) {
    // Settle frames only for inputs that are not ready yet (an image still loading, a video element
    // seeking) or for a compositor that takes pictures a frame late.
    await settle(3);
  }
  const limit = scene ? 5000 : ctx.probe.enabled ? 1500 : 120;
  if (!(await waitPending(ctx, limit, log))) await videoWarnings(60, 90);
}

async function balancedSequence(ctx: RunContext, log: Pick<Console, "log" | "warn" | "error">): Promise<void> {
  const settle = (k: number) => frameWaits(k, 33);
  const n = ctx.frame;
  await settle(3);
  if (ctx.firstFrame && ctx.threeD) {
    if (!(await threeDReady(ctx, 12000, settle, log))) log.warn("[RenderView] 3D scene did not become ready in time; signaling anyway");
    await settle(5);
  }
  if (!(await fontsReady(750))) log.warn(`[RenderView] Frame ${n} fonts readiness timed out; continuing`);
  if (!(await mediaReady(250))) log.warn(`[RenderView] Frame ${n} media readiness timed out; signaling anyway`);
  if (!(await waitPending(ctx, 5000, log))) log.warn(`[RenderView] Frame ${n} pending renders timed out; signaling anyway`);
  await stillImages(ctx, settle);
  await settle(1);
  log.log(`[RenderView] Frame ${n} painted, signaling ready`);
}

/** Longest wait for the rendering update that takes the frame's picture to the compositor (a
 *  render window's updates take a few hundred ms on a loaded machine). */
export const PICTURE_UPDATE_LIMIT_MS = 1000;

/** Longest time, from the run's start, that the band waits for pictures still owed after the
 *  sequence: a decode slower than the sequence's limit, or a surface that took over a video. It
 *  stays below the core's wait for the signal, so a slow frame is late instead of wrong. */
export const PICTURE_OWED_LIMIT_MS = 9000;

/**
 * The band names the frame only after its picture: surfaces release their pending renders once
 * they drew (a WebGL canvas reaches the compositor at the next rendering update), so the band is
 * written after that update has passed, in a later one, and only while nothing is pending: a
 * picture still owed (or owed again meanwhile) is waited for first. A capture showing the band of
 * frame n then always shows the picture of n; until then the band still names the frame before.
 */
/**
 * One paint: without GL compositing the surfaces' 2D canvases and the band are painted together,
 * so the band is written as soon as no picture is owed, and the run signals once the rendering
 * update that paints both has passed.
 */
async function probeWithPicture(ctx: RunContext, start: number, log: Pick<Console, "warn">): Promise<void> {
  const now = ctx.now ?? (() => performance.now());
  const left = start + PICTURE_OWED_LIMIT_MS - now();
  if (ctx.registry.size > 0 && left > 0) await pendingRenders(ctx.registry, Math.ceil(left), (line) => log.warn(line));
  if (ctx.registry.size > 0) {
    log.warn(`[RenderView] Frame ${ctx.frame} probe band written while still waiting on: ${ctx.registry.pendingLabels().join(", ")}`);
  }
  ctx.probe.show?.(ctx.frame);
  await pictureUpdatePassed(PICTURE_UPDATE_LIMIT_MS);
}

async function probeAfterPicture(ctx: RunContext, start: number, log: Pick<Console, "warn">): Promise<void> {
  const now = ctx.now ?? (() => performance.now());
  const limit = ctx.settleMode === "balanced" ? 33 : 16;
  for (;;) {
    await pictureUpdatePassed(PICTURE_UPDATE_LIMIT_MS);
    await frameWaits(ctx.probe.preFrames, limit);
    const left = start + PICTURE_OWED_LIMIT_MS - now();
    if (ctx.registry.size === 0 || left <= 0) break;
    if (!(await pendingRenders(ctx.registry, Math.ceil(left), (line) => log.warn(line)))) break;
  }
  if (ctx.registry.size > 0) {
    log.warn(`[RenderView] Frame ${ctx.frame} probe band written while still waiting on: ${ctx.registry.pendingLabels().join(", ")}`);
  }
  ctx.probe.show?.(ctx.frame);
  await frameWaits(ctx.probe.postFrames, limit);
}

/** The next animation frame (t ms at most), then a task: the rendering update of that frame is over. */
function pictureUpdatePassed(t: number): Promise<void> {
  return frameWait(t).then(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
}

/** Runs the readiness sequence for ctx.frame and signals it; never throws. */
export async function runReadiness(ctx: RunContext): Promise<void> {
  const log = ctx.log ?? console;
  const now = ctx.now ?? (() => performance.now());
  const start = now();
  try {
    if (ctx.settleMode === "balanced") await balancedSequence(ctx, log);
    else await fastSequence(ctx, log);
    if (ctx.probe.enabled) {
      const onePaint = ctx.onePaint && !ctx.threeD && ctx.probe.preFrames === 0 && ctx.probe.postFrames === 0;
      await (onePaint ? probeWithPicture(ctx, start, log) : probeAfterPicture(ctx, start, log));
    }
    ctx.perf?.recordTimer("RenderView.readinessWait", now() - start);
    await signalReady(ctx.invoke, ctx.settleMode, ctx.frame, ctx.target, undefined, log);
  } catch (error) {
    log.error(`[RenderView] signalWhenReady crashed for frame ${ctx.frame}:`, error);
    if (ctx.mode === "image") await signalReady(ctx.invoke, ctx.settleMode, ctx.frame, ctx.target, error instanceof Error ? error.message : String(error), log);
    else {
      // Signalled anyway, so the band names the frame too.
      try {
        if (ctx.probe.enabled) ctx.probe.show?.(ctx.frame);
      } catch (cause) {
        log.error(`[RenderView] probe band of frame ${ctx.frame} not drawn:`, cause);
      }
      await signalReady(ctx.invoke, "fast", ctx.frame, ctx.target, undefined, log);
    }
  }
}
