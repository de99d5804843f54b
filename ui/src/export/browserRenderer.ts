// The video export driver: hands the composition to the core, starts its browser render (hidden
// render windows draw the frames), follows the progress, adds the audio, and retries a render that
// failed during start-up. Page thread; one export at a time per editor page.
import type { Overlay } from "../editor/document/savedState";
import { audioSourceOf, muxSources, planFastPath, type FastPathPlan } from "./audioMix";
import type { ExportAudioSources, ExportInvoke } from "./audioSources";
import { streamExportAudio } from "./audioStream";
import { completionProgress, mapRenderProgress, type CompletionPayload, type ExportProgress } from "./exportProgress";
import { RENDER_ATTEMPTS, shouldRetryRender } from "./exportRetry";
import { renderParams, type CursorPayload, type RenderScene } from "./renderPrep";
import { acceptRenderer } from "../render/rendererPolicy";
import { WarmupEstimator } from "./warmupEstimator";

export interface VideoExportOptions {
  width: number;
  height: number;
  sourceWidth?: number;
  sourceHeight?: number;
  fps: number;
  outputFps: number;
  durationInFrames: number;
  outputDurationInFrames: number;
  sourceFps: number;
  sourceDurationInFrames: number;
  outputFilename?: string;
  renderer?: string;
  webcodecsCanvas?: boolean;
  hasAudio: boolean;
  sampleRate: number;
  numChannels: number;
  colorSpace?: string;
  sourceStartFrame?: number;
}

export type Unlisten = () => void;

export interface RendererEnv {
  invoke: ExportInvoke;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  sources: ExportAudioSources;
  loadCursor(overlays: Overlay[]): Promise<CursorPayload | null>;
  onProgress(progress: ExportProgress): void;
  now?: () => number;
  sleep?: (ms: number) => Promise<void>;
}

export type VideoScene = Omit<RenderScene, "cursor" | "sourceWidth" | "sourceHeight">;

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class BrowserRenderer {
  private cancelled = false;
  private estimator: WarmupEstimator;
  progress: ExportProgress = { currentFrame: 0, totalFrames: 0, percentage: 0, phase: "preparing", message: "Idle" };
  isRendering = false;

  constructor(private readonly env: RendererEnv) {
    this.estimator = new WarmupEstimator(this.now());
  }

  private now(): number {
    return (this.env.now ?? (() => performance.now()))();
  }

  private sleep(ms: number): Promise<void> {
    return (this.env.sleep ?? defaultSleep)(ms);
  }

  private set(progress: ExportProgress): void {
    this.progress = progress;
    this.env.onProgress(progress);
  }

  /** Renders the scene; answers the rendered file's path. */
  async startRender(scene: VideoScene, options: VideoExportOptions, attempt = 0): Promise<string> {
    const { invoke } = this.env;
    const frames = options.outputDurationInFrames;
    this.isRendering = true;
    let session: number | null = null;
    try {
      acceptRenderer("Browser render", options.renderer, options.webcodecsCanvas === true);
      this.cancelled = false;
      this.estimator.reset(this.now());
      this.set({
        currentFrame: 0, totalFrames: frames, percentage: 0, phase: "preparing",
        message: attempt === 0 ? "Initializing browser renderer..." : `Retrying renderer startup (${attempt + 1}/${RENDER_ATTEMPTS})...`,
      });
      const cursor = await this.env.loadCursor(scene.overlays);
      const sourceWidth = options.sourceWidth ?? options.width;
      const sourceHeight = options.sourceHeight ?? options.height;
      await invoke("set_render_params", renderParams({ ...scene, cursor, sourceWidth, sourceHeight }, true));

      const timeline = {
        outputFps: options.outputFps, outputFrames: frames, sourceStartFrame: options.sourceStartFrame ?? 0, sourceFps: options.sourceFps,
      };
      const sources = this.env.sources;
      const wanted = options.hasAudio && scene.overlays.some((o) => {
        const src = audioSourceOf(o);
        return src !== null && !sources.unavailable.has(src);
      });
      const plan: FastPathPlan | null = wanted ? planFastPath(scene.overlays, timeline, sources.unavailable) : null;
      if (wanted && !plan) {
        this.set({ ...this.progress, message: "Preparing audio..." });
        await sources.preload(scene.overlays);
      }
      const started = (await invoke("start_browser_render", {
        options: {
          width: options.width, height: options.height,
          // Painted at the output size (the page scales the composition up itself), never scaled up afterwards.
          viewport_width: options.width, viewport_height: options.height,
          fps: options.outputFps, duration_frames: frames, source_fps: options.sourceFps,
          source_duration_frames: options.sourceDurationInFrames, source_start_frame: timeline.sourceStartFrame,
          output_filename: options.outputFilename ?? "", video_bitrate_bps: null, webcodecs_canvas: false,
          webcodecs_native_encode: false, webcodecs_render_frames: null, webcodecs_drop_first_frames: null,
          webcodecs_warmup_duplicate_frames: null, renderer_variant: "native-retry",
          // The audio is mixed once, beside the frames: an export whose audio streamed into its
          // encoder rendered in one window.
          has_audio: false,
          sample_rate: options.sampleRate, num_channels: options.numChannels, color_space: options.colorSpace ?? "srgb",
          webcodecs_audio_mix_duration_seconds: null, webcodecs_audio_sources: null,
        },
      })) as { output_path: string; session_id: number };
      session = started.session_id;
      console.log("🎬 Browser render started:", started);
      this.set({ ...this.progress, phase: "rendering", message: "Browser is rendering frames..." });

      await this.follow(session, frames, wanted);
      let outputPath = started.output_path;
      if (plan) {
        this.set({ ...this.progress, phase: "encoding", percentage: Math.min(this.progress.percentage, 99.8), message: "Muxing audio fast path..." });
        outputPath = await this.muxPlan(session, outputPath, plan, timeline, scene.overlays, options);
      } else if (wanted) {
        this.set({ ...this.progress, phase: "encoding", percentage: Math.min(this.progress.percentage, 99.6), message: "Mixing audio..." });
        outputPath = await this.mixIntoFile(session, outputPath, timeline, scene.overlays, options);
      }
      if (this.cancelled) throw new Error("Cancelled by user");
      this.set({ currentFrame: frames, totalFrames: frames, percentage: 100, phase: "complete", message: "Render complete!" });
      await invoke("clear_render_params").catch(() => {});
      this.isRendering = false;
      return outputPath;
    } catch (error) {
      let current: number | null = null;
      try {
        const answer = (await invoke("get_browser_render_progress")) as { current_frame?: number } | null;
        current = typeof answer?.current_frame === "number" ? answer.current_frame : null;
      } catch {
        current = null;
      }
      const renderer = options.renderer ?? "native-retry";
      // An export that failed with a page's web process is not started again: it would meet the same end.
      const final = message(error).includes("rejected") || message(error).startsWith("Export failed:");
      if (renderer === "native-retry" && shouldRetryRender(attempt, this.cancelled, current, frames) && !final) {
        console.warn(`Renderer failed during startup on attempt ${attempt + 1}/${RENDER_ATTEMPTS} at frame ${current ?? "unknown"}; retrying:`, error);
        await invoke("cancel_browser_render").catch(() => {});
        await invoke("clear_render_params").catch(() => {});
        await this.sleep(500);
        return this.startRender(scene, options, attempt + 1);
      }
      const text = this.cancelled ? "Cancelled by user" : message(error);
      if (!this.cancelled) console.error("❌ Browser render failed:", error);
      this.set({ ...this.progress, phase: "error", message: this.cancelled ? "Render cancelled" : "Render failed", error: text });
      await invoke("clear_render_params").catch(() => {});
      this.isRendering = false;
      throw new Error(text);
    }
  }

  /** The progress loop: polls, listens for this session's completion, and ticks every 2000 ms. */
  private async follow(session: number, frames: number, audioPending: boolean): Promise<void> {
    let payload: CompletionPayload | null = null;
    let wake: () => void = () => {};
    const completed = new Promise<void>((resolve) => (wake = resolve));
    const unlisten = await this.env.listen("browser-render-complete", (raw) => {
      const p = raw as CompletionPayload;
      if (p && p.sessionId === session) {
        payload = p;
        wake();
      }
    });
    const finish = (p: CompletionPayload) => this.set({ ...this.progress, ...completionProgress(p, frames, audioPending) });
    try {
      for (;;) {
        const poll = this.env.invoke("get_browser_render_progress").then((v) => ({ kind: "progress" as const, v }), (e) => ({ kind: "failed" as const, e }));
        const round = await Promise.race([
          poll,
          completed.then(() => ({ kind: "complete" as const })),
          this.sleep(2000).then(() => ({ kind: "timer" as const })),
        ]);
        if (round.kind === "complete") return finish(payload as unknown as CompletionPayload);
        if (round.kind === "timer") {
          if (payload) return finish(payload);
          await this.sleep(120);
          continue;
        }
        if (round.kind === "failed") {
          if (payload) return finish(payload);
          throw round.e instanceof Error ? round.e : new Error(String(round.e));
        }
        const { progress, ended } = mapRenderProgress((round.v ?? {}) as never, frames, audioPending);
        const warmup = progress.fps ? this.estimator.observe(this.now(), progress.phase, progress.fps, progress.currentFrame, progress.totalFrames) : null;
        this.set({ ...progress, ...(warmup ?? null) });
        if (ended) return;
        await this.sleep(120);
      }
    } finally {
      unlisten();
    }
  }

  private async muxPlan(session: number, videoPath: string, plan: FastPathPlan, timeline: { outputFps: number; outputFrames: number; sourceStartFrame: number; sourceFps: number }, overlays: Overlay[], options: VideoExportOptions): Promise<string> {
    const { invoke } = this.env;
    try {
      const muxed = await invoke("mux_render_audio_sources", { session, videoPath, durationSeconds: plan.durationSeconds, sources: muxSources(plan) });
      return typeof muxed === "string" && muxed !== "" ? muxed : videoPath;
    } catch (error) {
      console.warn("WebCodecs audio fast path failed; falling back to PCM mixer:", error);
    }
    return this.mixIntoFile(session, videoPath, timeline, overlays, options);
  }

  /** The PCM mix of the overlays into the render audio WAV, muxed into the rendered video. */
  private async mixIntoFile(session: number, videoPath: string, timeline: { outputFps: number; outputFrames: number; sourceStartFrame: number; sourceFps: number }, overlays: Overlay[], options: VideoExportOptions): Promise<string> {
    const { invoke } = this.env;
    await invoke("begin_render_audio_output", { session, videoPath, sampleRate: options.sampleRate, numChannels: options.numChannels });
    await streamExportAudio({
      ...timeline, overlays, sampleRate: options.sampleRate, channels: options.numChannels, session,
      target: "file", waitForVideo: false, cancelled: () => this.cancelled, invoke, sources: this.env.sources,
    });
    const muxed = await invoke("mux_render_audio", { session, videoPath });
    return typeof muxed === "string" && muxed !== "" ? muxed : videoPath;
  }

  async cancelRender(): Promise<void> {
    this.cancelled = true;
    try {
      await this.env.invoke("cancel_browser_render");
    } catch (error) {
      console.warn("Failed to cancel browser render:", error);
    }
    this.set({ ...this.progress, phase: "error", message: "Render cancelled", error: "Cancelled by user" });
  }
}
