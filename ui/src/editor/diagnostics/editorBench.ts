// Bench runs inside an editor page: which requests this editor takes (target, claim, skips), the
// status events of each, the modes that measure the live preview, and the modes that survive a
// reload of the page through session storage.
import { invoke } from "../../api";
import {
  benchRequestOf, claimBenchRequest, errorText, requestIdentity, textOf, writeBenchResult, type BenchRequest,
} from "../../app/benchRequest";
import type { Milestone } from "../benchMarks";
import type { EditorDocument } from "../document/savedState";
import { trimItem } from "../timeline/timelineDrag";
import { addOverlay, duplicateOverlay, splitItemAt } from "../timeline/timelineOps";
import { droppedZoom } from "../zoom/zoomEditing";
import { useMockupStore } from "../mockup/mockupStore";
import type { PlayerHandle } from "../playback/previewPlayer";
import { benchParams, type BenchComposition, type BenchParams } from "./benchParams";
import { presentedFrame, spreadOf, timeUntilPresented } from "./benchMeasure";

export const LOAD_PENDING_KEY = "framewell:bench-load-pending";
export const PLAYBACK_STRESS_PENDING_KEY = "framewell:bench-playback-stress-pending";
export const NO_CONTENT = "durationInFrames is 0 — no recording loaded";

/** Modes the core carries out (through the capture widget); editors leave them alone. */
export const CORE_MODES = new Set(["open-project", "recording-codec-matrix", "parking-diagnostics", "window-focus", "window-close"]);

export const PAGE_MODES = [
  "load", "playback-stress", "outcome", "preview-activate", "thumbnail-generation", "watchdog-recovery-smoke",
  "camera-keyframe-smoke", "mockup-3d-layout-smoke", "mockup-3d-seek-stress", "recording-edit-matrix", "render-smoke",
  "seek-latency", "playback-lag", "timeline-edit-stress",
] as const;

/** Modes whose measurement this editor does not carry; they answer with an error result. */
const NOT_BUILT = new Set(["watchdog-recovery-smoke"]);
const RENDER_LIMIT_MS = 10 * 60_000;
const RENDER_POLL_MS = 250;
const THUMBNAIL_LIMIT_MS = 30_000;
const THUMBNAIL_QUIET_MS = 500;

const MILESTONES: readonly Milestone[] = ["editorMounted", "videoMetadataReady", "cursorDataLoaded", "autoZoomGenerated", "fullyInteractive"];
export const LOAD_LIMIT_MS = 60_000;
const RSS_POLL_MS = 250;

export interface EditorBenchEnv {
  label: string;
  owner: string;
  player(): PlayerHandle | null;
  container(): ParentNode | null;
  composition(): BenchComposition;
  storage(): Storage;
  /** Unix ms. */
  now(): number;
  /** Monotonic ms. */
  clock(): number;
  sleep(ms: number): Promise<void>;
  reload(): void;
  /** ms since the page's time origin at which each milestone of this load was marked. */
  milestones(): Partial<Record<Milestone, number>>;
  /** The open document, and a change to it as an edit of the user's would make. */
  document(): EditorDocument | null;
  change(next: EditorDocument): void;
  /** The editor's unattended video export (the agents' one): its id, and its record while it runs. */
  startExport(options: { height: number | null; includeAudio: boolean; label: string | null }): string;
  exportStatus(id: string): { state: string; outputPath: string | null; error: string | null; width: number; height: number } | null;
}

interface Run {
  mode: string;
  requestId: string;
  label: string | null;
  request: BenchRequest;
}

type Measured = Record<string, unknown>;

declare global {
  interface Window {
    __FRAMEWELL_BENCH_OWNS_PREVIEW__?: boolean;
  }
}

export class EditorBench {
  private lastTimestamp: number | null = null;
  private running = false;

  constructor(private readonly env: EditorBenchEnv) {}

  get inFlight(): boolean {
    return this.running;
  }

  private async status(event: string, run: { mode: string; requestId: string; targetEditorId: string | null }, extra: Measured = {}): Promise<void> {
    const line = { event, atMs: this.env.now(), windowLabel: this.env.label, mode: run.mode, requestId: run.requestId, targetEditorId: run.targetEditorId, ...extra };
    try {
      await invoke("write_bench_status", { content: JSON.stringify(line) });
    } catch (error) {
      console.warn("[editor-bench] Failed to write bench status:", error);
    }
  }

  /** One "bench-request" payload; answers once its result (if any) is written. */
  async handle(payload: unknown): Promise<void> {
    const request = benchRequestOf(payload, "editor-bench");
    if (!request) return;
    const mode = textOf(request.mode);
    if (mode === null || CORE_MODES.has(mode) || !(PAGE_MODES as readonly string[]).includes(mode)) return;
    const { timestamp, requestId } = requestIdentity(request, this.env.now());
    const targetEditorId = textOf(request.target_editor_id);
    const ids = { mode, requestId, targetEditorId };
    await this.status("received", ids);
    if (targetEditorId !== null && targetEditorId !== this.env.label) {
      await this.status("target-mismatch", ids);
      return;
    }
    if (this.running || timestamp === this.lastTimestamp) {
      await this.status("inflight-skipped", ids);
      return;
    }
    this.lastTimestamp = timestamp;
    this.running = true;
    try {
      if (targetEditorId === null && !(await claimBenchRequest(`${mode}:${requestId}`, { ...this.env, storage: this.env.storage }))) {
        await this.status("claim-skipped", ids);
        return;
      }
      await this.status("claimed", ids);
      await this.start({ mode, requestId, label: textOf(request.label), request }, targetEditorId);
    } finally {
      this.running = false;
    }
  }

  /** Finishes a "load" or "playback-stress" run that reloaded the page; call once the editor mounted. */
  async resumeAfterReload(): Promise<void> {
    for (const key of [LOAD_PENDING_KEY, PLAYBACK_STRESS_PENDING_KEY]) {
      const pending = this.takePending(key);
      if (!pending) continue;
      this.running = true;
      try {
        if (key === LOAD_PENDING_KEY) await this.finish(pending, () => this.measureLoad());
        else await this.finish(pending, (c) => this.playbackStress(c, benchParams("playback-stress", pending.request, c)));
      } finally {
        this.running = false;
      }
    }
  }

  private takePending(key: string): Run | null {
    try {
      const storage = this.env.storage();
      const raw = storage.getItem(key);
      if (raw === null) return null;
      storage.removeItem(key);
      const parsed = JSON.parse(raw) as Partial<Run>;
      if (!parsed || typeof parsed.mode !== "string" || typeof parsed.requestId !== "string" || !parsed.request || typeof parsed.request !== "object") return null;
      return { mode: parsed.mode, requestId: parsed.requestId, label: typeof parsed.label === "string" ? parsed.label : null, request: parsed.request };
    } catch (error) {
      console.warn("[editor-bench] Ignoring an unreadable pending bench run:", error);
      return null;
    }
  }

  private async start(run: Run, targetEditorId: string | null): Promise<void> {
    const reloads = run.mode === "load" || (run.mode === "playback-stress" && run.request.reload === true);
    if (reloads) {
      try {
        this.env.storage().setItem(run.mode === "load" ? LOAD_PENDING_KEY : PLAYBACK_STRESS_PENDING_KEY, JSON.stringify(run));
        await this.status("progress", { mode: run.mode, requestId: run.requestId, targetEditorId }, { step: "reloading" });
        this.env.reload();
        return;
      } catch (error) {
        await this.writeResult(run, { error: `could not keep the run across a reload: ${errorText(error)}` });
        return;
      }
    }
    await this.finish(run, (c) => this.measure(run, c));
  }

  private async finish(run: Run, measure: (c: BenchComposition) => Promise<Measured>): Promise<void> {
    let measured: Measured;
    try {
      const c = this.env.composition();
      if (run.mode !== "load" && c.durationInFrames <= 0) throw new Error(NO_CONTENT);
      const { error = null, ...figures } = await measure(c);
      measured = { ...figures, error };
    } catch (error) {
      measured = { error: errorText(error) };
    }
    await this.writeResult(run, measured);
  }

  private writeResult(run: Run, measured: Measured): Promise<void> {
    return writeBenchResult({
      version: 1, mode: run.mode, capturedAtMs: this.env.now(), label: run.label, requestId: run.requestId,
      windowLabel: this.env.label, ...measured,
    }, "editor-bench");
  }

  private player(): PlayerHandle {
    const player = this.env.player();
    if (!player) throw new Error("the preview player is not mounted");
    return player;
  }

  private settle(frames: number, c: BenchComposition): Promise<void> {
    return this.env.sleep((frames * 1000) / Math.max(1, c.fps));
  }

  /** Plays for `playMs`, pauses and lets `settleFrames` pass; answers the frames before and after. */
  private async playFor(player: PlayerHandle, p: BenchParams, c: BenchComposition): Promise<{ from: number; to: number }> {
    const from = player.getCurrentFrame();
    player.play();
    await this.env.sleep(p.playMs as number);
    const to = player.getCurrentFrame();
    player.pause();
    await this.settle(p.settleFrames as number, c);
    return { from, to };
  }

  private async owningPreview<T>(work: () => Promise<T>): Promise<T> {
    const before = window.__FRAMEWELL_BENCH_OWNS_PREVIEW__;
    window.__FRAMEWELL_BENCH_OWNS_PREVIEW__ = true;
    try {
      return await work();
    } finally {
      window.__FRAMEWELL_BENCH_OWNS_PREVIEW__ = before;
    }
  }

  private measure(run: Run, c: BenchComposition): Promise<Measured> {
    if (NOT_BUILT.has(run.mode)) return Promise.reject(new Error(`the "${run.mode}" bench is not available in this editor`));
    const params = benchParams(run.mode, run.request, c);
    switch (run.mode) {
      case "playback-stress":
        return this.playbackStress(c, params);
      case "outcome":
        return this.outcome(c, params);
      case "preview-activate":
        return this.previewActivate();
      case "seek-latency":
        return this.owningPreview(() => this.seekLatency(c, params));
      case "playback-lag":
        return this.owningPreview(() => this.playbackLag(c, params));
      case "timeline-edit-stress":
        return this.timelineEditStress(c, params);
      case "thumbnail-generation":
        return this.thumbnails();
      case "mockup-3d-seek-stress":
        return this.owningPreview(() => this.mockupSeekStress(c, params));
      case "mockup-3d-layout-smoke":
        return this.mockupLayout(params);
      case "recording-edit-matrix":
        return this.editMatrix(c, params);
      case "render-smoke":
        return this.renderSmoke(params);
      case "camera-keyframe-smoke":
        return this.cameraKeyframes(c);
      default:
        return Promise.reject(new Error(`unknown bench mode ${run.mode}`));
    }
  }

  private async rss(): Promise<number | null> {
    try {
      const bytes = await invoke<number>("read_process_rss");
      return typeof bytes === "number" ? bytes : null;
    } catch {
      return null;
    }
  }

  private async measureLoad(): Promise<Measured> {
    const began = this.env.clock();
    let peakRssBytes: number | null = null;
    let marks = this.env.milestones();
    for (;;) {
      const rss = await this.rss();
      if (rss !== null) peakRssBytes = Math.max(peakRssBytes ?? 0, rss);
      marks = this.env.milestones();
      if (marks.fullyInteractive !== undefined || this.env.clock() - began >= LOAD_LIMIT_MS) break;
      await this.env.sleep(RSS_POLL_MS);
    }
    const milestones = Object.fromEntries(MILESTONES.map((name) => [name, marks[name] === undefined ? null : Math.round(marks[name]! * 100) / 100]));
    const missing = MILESTONES.filter((name) => marks[name] === undefined && name === "fullyInteractive");
    return {
      milestones, peakRssBytes,
      ...(missing.length ? { error: `the editor did not become fully interactive within ${LOAD_LIMIT_MS / 1000}s` } : {}),
    };
  }

  private async playbackStress(c: BenchComposition, p: BenchParams): Promise<Measured> {
    const player = this.player();
    const container = () => this.env.container();
    const expectedFrames = Math.round(((p.playMs as number) / 1000) * c.fps);
    const cycles = [];
    for (let cycle = 0; cycle < (p.cycles as number); cycle++) {
      if (!p.playOnly || cycle === 0) player.seekTo(p.startFrame as number);
      let readyMs: number | null = null;
      if (p.waitReadyBeforePlay) readyMs = await timeUntilPresented(container, player.getCurrentFrame(), 3000, true, this.env);
      if ((p.preplayDelayMs as number) > 0) await this.env.sleep(p.preplayDelayMs as number);
      const { from, to } = await this.playFor(player, p, c);
      cycles.push({ cycle, fromFrame: from, toFrame: to, advancedFrames: to - from, expectedFrames, readyMs, presentedFrame: presentedFrame(container()) });
    }
    const advanced = cycles.map((x) => x.advancedFrames);
    return {
      params: p, cycles,
      summary: { count: cycles.length, stalledCycles: advanced.filter((n) => n <= 0).length, advancedFrames: spreadOf(advanced), expectedFrames },
    };
  }

  private async outcome(c: BenchComposition, p: BenchParams): Promise<Measured> {
    const player = this.player();
    const samples = [];
    for (let i = 0; i < (p.sampleCount as number); i++) {
      const frame = (p.startFrame as number) + i * (p.sampleStride as number);
      if (frame >= c.durationInFrames) break;
      player.seekTo(frame);
      const ms = await timeUntilPresented(() => this.env.container(), frame, 3000, true, this.env);
      samples.push({ frame, presented: ms !== null, presentMs: ms === null ? null : Math.round(ms), presentedFrame: presentedFrame(this.env.container()) });
    }
    return { params: p, samples, summary: { count: samples.length, presentedCount: samples.filter((s) => s.presented).length } };
  }

  private async previewActivate(): Promise<Measured> {
    const player = this.player();
    const frame = player.getCurrentFrame();
    player.seekTo(frame);
    const ms = await timeUntilPresented(() => this.env.container(), frame, 10_000, true, this.env);
    return { frame, presented: ms !== null, activateMs: ms === null ? null : Math.round(ms) };
  }

  private async seekLatency(c: BenchComposition, p: BenchParams): Promise<Measured> {
    const player = this.player();
    const samples = [];
    for (let cycle = 0; cycle < (p.cycles as number); cycle++) {
      for (const frame of p.frames as number[]) {
        if (p.preSeekFrame !== null) {
          player.seekTo(p.preSeekFrame as number);
          await timeUntilPresented(() => this.env.container(), p.preSeekFrame as number, p.seekTimeoutMs as number, p.waitAllSurfaces as boolean, this.env);
        }
        player.seekTo(frame);
        const ms = await timeUntilPresented(() => this.env.container(), frame, p.seekTimeoutMs as number, p.waitAllSurfaces as boolean, this.env);
        samples.push({ cycle, frame, latencyMs: ms === null ? null : Math.round(ms * 100) / 100, timedOut: ms === null });
        await this.settle(p.settleFrames as number, c);
      }
    }
    const measured = samples.filter((s) => s.latencyMs !== null).map((s) => s.latencyMs as number);
    return { params: p, samples, summary: { count: samples.length, measuredCount: measured.length, timedOutCount: samples.length - measured.length, latencyMs: spreadOf(measured) } };
  }

  private async playbackLag(c: BenchComposition, p: BenchParams): Promise<Measured> {
    const player = this.player();
    const container = () => this.env.container();
    player.seekTo(p.preSeekFrame as number);
    await this.settle(p.settleFrames as number, c);
    player.seekTo(p.startFrame as number);
    await timeUntilPresented(container, p.startFrame as number, 3000, true, this.env);
    const from = player.getCurrentFrame();
    const began = this.env.clock();
    player.play();
    const lags: number[] = [];
    let count = 0;
    let missing = 0;
    let stale = 0;
    let previous: { player: number; shown: number } | null = null;
    while (this.env.clock() - began < (p.playMs as number)) {
      await this.env.sleep(p.sampleIntervalMs as number);
      count++;
      const now = player.getCurrentFrame();
      const shown = presentedFrame(container());
      if (shown === null) {
        missing++;
        continue;
      }
      if (previous && shown === previous.shown && now > previous.player) stale++;
      previous = { player: now, shown };
      lags.push(Math.max(0, now - shown));
      if (!player.isPlaying()) break;
    }
    const playedMs = this.env.clock() - began;
    const to = player.getCurrentFrame();
    player.pause();
    const expected = Math.round((playedMs / 1000) * c.fps);
    const frameMs = 1000 / Math.max(1, c.fps);
    return {
      params: p,
      summary: {
        count, measuredCount: lags.length, missingSurfaceSamples: missing, staleSurfaceSamples: stale,
        lagFrames: spreadOf(lags), lagMs: spreadOf(lags.map((f) => f * frameMs)),
        transportAdvancedFrames: to - from, expectedTransportFrames: expected,
        transportProgressRatio: expected > 0 ? Math.round(((to - from) / expected) * 1000) / 1000 : null,
      },
    };
  }

  private async timelineEditStress(c: BenchComposition, p: BenchParams): Promise<Measured> {
    const player = this.player();
    const cycles = [];
    const last = Math.max(0, c.durationInFrames - 1);
    for (let cycle = 0; cycle < (p.cycles as number); cycle++) {
      const scrubBegan = this.env.clock();
      let seeks = 0;
      for (let frame = 0; frame <= Math.min(p.scrubSpan as number, last); frame += p.scrubStep as number) {
        player.seekTo(frame);
        seeks++;
        if ((p.operationDelayMs as number) > 0) await this.env.sleep(p.operationDelayMs as number);
      }
      const scrubMs = this.env.clock() - scrubBegan;
      const { from, to } = await this.playFor(player, p, c);
      cycles.push({ cycle, scrubSeeks: seeks, scrubMs: Math.round(scrubMs), playedFrames: to - from });
    }
    return { params: p, cycles, summary: { count: cycles.length, stalledCycles: cycles.filter((x) => x.playedFrames <= 0).length } };
  }

  /** The timeline's thumbnail strips: how long until their number stops changing. */
  private async thumbnails(): Promise<Measured> {
    const began = this.env.clock();
    const count = () => document.querySelectorAll("[data-thumbnail-strip]").length;
    let seen = count();
    let changedAt = began;
    while (this.env.clock() - began < THUMBNAIL_LIMIT_MS) {
      await this.env.sleep(50);
      const now = count();
      if (now !== seen) {
        seen = now;
        changedAt = this.env.clock();
      }
      if (seen > 0 && this.env.clock() - changedAt >= THUMBNAIL_QUIET_MS) break;
    }
    const tiles = [...document.querySelectorAll("[data-thumbnail-strip]")].map((el) => Number(el.getAttribute("data-thumbnail-strip")) || 0);
    return { stripCount: seen, tileCounts: tiles, readyMs: seen > 0 ? Math.round(changedAt - began) : null, ...(seen === 0 ? { error: "no thumbnail strip appeared within 30s" } : {}) };
  }

  /** Seeks in and out of the 3D segment, timing each presentation and counting lost WebGL contexts. */
  private async mockupSeekStress(c: BenchComposition, p: BenchParams): Promise<Measured> {
    const player = this.player();
    let contextLosses = 0;
    const onLost = () => void contextLosses++;
    document.addEventListener("webglcontextlost", onLost, true);
    try {
      const from = p.segmentFrom as number;
      const last = Math.max(0, c.durationInFrames - 1);
      const inside = Math.min(last, from + Math.floor((p.segmentDuration as number) / 2));
      const outside = from > 0 ? Math.max(0, from - 1) : Math.min(last, from + (p.segmentDuration as number));
      const frames = (p.seekFrames as number[] | null) ?? [outside, from, inside];
      const samples = [];
      for (let cycle = 0; cycle < (p.cycles as number); cycle++) {
        const frame = frames[cycle % frames.length];
        player.seekTo(frame);
        const ms = await timeUntilPresented(() => this.env.container(), frame, 3000, true, this.env);
        samples.push({ cycle, frame, presentMs: ms === null ? null : Math.round(ms), scene: document.querySelector("[data-framewell-mockup-scene]") !== null });
        if (contextLosses > 0 && !p.continueAfterContextLoss) break;
        await this.settle(p.settleFrames as number, c);
        if ((p.operationDelayMs as number) > 0) await this.env.sleep(p.operationDelayMs as number);
      }
      const measured = samples.filter((x) => x.presentMs !== null).map((x) => x.presentMs as number);
      return {
        params: p, samples,
        summary: { count: samples.length, measuredCount: measured.length, contextLosses, presentMs: spreadOf(measured) },
        ...(contextLosses > 0 ? { error: `WebGL context lost ${contextLosses} time(s)` } : {}),
      };
    } finally {
      document.removeEventListener("webglcontextlost", onLost, true);
    }
  }

  /** Outside and inside the 3D segment: whether the scene is shown and the frame presented. */
  private async mockupLayout(p: BenchParams): Promise<Measured> {
    const player = this.player();
    const frames = [["outside", p.outsideFrame], ["inside", p.insideFrame], ...(p.mockupFrame === null ? [] : [["mockup", p.mockupFrame]])] as [string, number][];
    const checks = [];
    for (const [where, frame] of frames) {
      player.seekTo(frame);
      const ms = await timeUntilPresented(() => this.env.container(), frame, 3000, true, this.env);
      const scene = document.querySelector("[data-framewell-mockup-scene]");
      checks.push({ where, frame, presented: ms !== null, scene: scene !== null, projectionReady: document.querySelector('[data-framewell-projection-ready="true"]') !== null });
    }
    return { step: p.step, checks };
  }

  /**
   * Split, trim, duplicate and a custom zoom on the main video, each followed by a short play that
   * must move the playhead and present; the document is put back as it was afterwards.
   */
  private async editMatrix(c: BenchComposition, p: BenchParams): Promise<Measured> {
    const player = this.player();
    const original = this.env.document();
    if (!original) throw new Error("no document is open");
    if (c.durationInFrames / Math.max(1, c.fps) < 3) throw new Error("recording-edit-matrix needs a recording of at least 3 s");
    const video = original.overlays.filter((o) => o.type === "video").sort((a, b) => b.durationInFrames - a.durationInFrames)[0];
    if (!video) throw new Error("recording-edit-matrix found no video item");
    const middle = video.from + Math.floor(video.durationInFrames / 2);
    const edits: [string, (d: EditorDocument) => EditorDocument][] = [
      ["split", (d) => {
        const split = splitItemAt(d, video.id, middle);
        if (!split.ok) throw new Error(split.error);
        return split.state;
      }],
      ["trim", (d) => trimItem(d, { id: video.id, edge: "start", time: (video.from + Math.round(c.fps / 2)) / c.fps })],
      ["duplicate", (d) => duplicateOverlay(d, video.id)],
      ["custom-zoom", (d) => addOverlay(d, droppedZoom(middle, Math.round(1.5 * c.fps)))],
    ];
    const steps = [];
    try {
      for (const [step, edit] of edits) {
        const before = this.env.document();
        if (!before) throw new Error("the document went away");
        let error: string | null = null;
        let advancedFrames = 0;
        let presented = false;
        try {
          const next = edit(before);
          if (next === before) throw new Error(`${step} changed nothing`);
          this.env.change(next);
          await this.settle(2, c);
          player.seekTo(middle - Math.round(c.fps));
          presented = (await timeUntilPresented(() => this.env.container(), middle - Math.round(c.fps), 3000, true, this.env)) !== null;
          const { from, to } = await this.playFor(player, { playMs: p.playMs, settleFrames: 2 }, c);
          advancedFrames = to - from;
        } catch (failure) {
          error = errorText(failure);
        }
        steps.push({ step, ok: error === null && advancedFrames > 0 && presented, advancedFrames, presented, error });
      }
    } finally {
      this.env.change(original);
    }
    return { scenarioId: p.scenarioId, steps, verdict: steps.every((x) => x.ok) ? "pass" : "fail" };
  }

  /** A video export of the composition as the editor's own export makes it, with the render reports it left. */
  private async renderSmoke(p: BenchParams): Promise<Measured> {
    const began = this.env.clock();
    const id = this.env.startExport({ height: p.outputHeight as number, includeAudio: p.includeAudio as boolean, label: "render-smoke" });
    let record = this.env.exportStatus(id);
    while (record?.state === "running" && this.env.clock() - began < RENDER_LIMIT_MS) {
      await this.env.sleep(RENDER_POLL_MS);
      record = this.env.exportStatus(id);
    }
    const elapsedMs = Math.round(this.env.clock() - began);
    const report = async (command: string) => invoke<unknown>(command).catch((error: unknown) => ({ error: errorText(error) }));
    const figures = {
      params: p, exportId: id, outputPath: record?.outputPath ?? null, width: record?.width ?? null, height: record?.height ?? null, elapsedMs,
      renderPerf: await report("get_last_render_perf_report"),
      nativeMetrics: await report("get_last_native_render_metrics"),
    };
    if (!record) return { ...figures, error: "the export record went away" };
    if (record.state === "running") return { ...figures, error: `the export did not end within ${RENDER_LIMIT_MS / 1000}s` };
    return record.state === "done" ? figures : { ...figures, error: record.error ?? "the export failed" };
  }

  /** Every 3D camera keyframe (the user's and the segments' own): seeked to, presented, the scene shown. */
  private async cameraKeyframes(c: BenchComposition): Promise<Measured> {
    const player = this.player();
    const state = useMockupStore.getState();
    const last = Math.max(0, c.durationInFrames - 1);
    const frames = [...new Set([...state.cameraKeyframes.map((k) => k.frame), ...state.boundaryKeyframes.map((k) => k.frame)])]
      .filter((f) => Number.isFinite(f))
      .map((f) => Math.min(last, Math.max(0, Math.round(f))))
      .sort((a, b) => a - b);
    if (frames.length === 0) throw new Error("the project has no 3D camera keyframes");
    const checks = [];
    for (const frame of frames) {
      player.seekTo(frame);
      const ms = await timeUntilPresented(() => this.env.container(), frame, 3000, true, this.env);
      checks.push({ frame, presented: ms !== null, presentMs: ms === null ? null : Math.round(ms), scene: document.querySelector("[data-framewell-mockup-scene]") !== null });
    }
    const failed = checks.filter((x) => !x.presented || !x.scene).length;
    return { keyframeCount: frames.length, checks, verdict: failed === 0 ? "pass" : "fail" };
  }
}
