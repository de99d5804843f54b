// The still pipeline behind the dialog's image export and the frame grabs: one frame drawn by a
// render window in image mode and written by the core as PNG, JPEG or WebP.
import type { ExportInvoke } from "./audioSources";
import type { ExportProgress } from "./exportProgress";
import { stillFrame, stillQuality, type ColorSpace, type ImageFormat } from "./exportSettings";
import { renderParams, type RenderScene } from "./renderPrep";

export interface StillRequest {
  width: number;
  height: number;
  format: ImageFormat;
  quality?: number;
  colorSpace?: ColorSpace;
  outputFilename?: string;
  frame: number;
}

export interface StillScene extends Omit<RenderScene, "bundlePath"> {
  /** The project's frame rate and composition length in frames. */
  fps: number;
  length: number;
}

export class StillRenderer {
  private cancelled = false;
  progress: ExportProgress = { currentFrame: 0, totalFrames: 0, percentage: 0, phase: "preparing", message: "Idle" };

  constructor(private readonly invoke: ExportInvoke, private readonly onProgress: (p: ExportProgress) => void = () => {}) {}

  get isRendering(): boolean {
    return this.progress.phase === "rendering" || this.progress.phase === "encoding";
  }

  private set(progress: ExportProgress): void {
    this.progress = progress;
    this.onProgress(progress);
  }

  /** Answers the written image's path. */
  async renderStillImage(scene: StillScene, request: StillRequest): Promise<string> {
    this.cancelled = false;
    const length = Math.max(1, scene.length);
    const frame = stillFrame(request.frame, length);
    try {
      await this.invoke("set_render_params", renderParams(scene, false));
      this.set({ currentFrame: 0, totalFrames: 1, percentage: 0, phase: "rendering", message: "Rendering image..." });
      const path = (await this.invoke("start_browser_snapshot", {
        options: {
          width: request.width, height: request.height, fps: scene.fps, duration_frames: length,
          output_filename: request.outputFilename ?? "", format: request.format, quality: stillQuality(request.quality),
          color_space: request.colorSpace ?? "srgb", start_frame: Math.max(0, frame),
        },
      })) as string;
      if (this.cancelled) {
        // The core wrote the file before the cancel reached it; it stays in the Exports folder.
        console.warn(`[export] Still export cancelled after the image was written; it stays at ${path}`);
        throw new Error("Cancelled by user");
      }
      this.set({ currentFrame: 1, totalFrames: 1, percentage: 100, phase: "complete", message: "Image render complete!" });
      return path;
    } catch (error) {
      if (!this.cancelled) console.error("❌ Image render failed:", error);
      const text = this.cancelled ? "Cancelled by user" : error instanceof Error ? error.message : String(error);
      this.set({ ...this.progress, phase: "error", message: this.cancelled ? "Render cancelled" : "Render failed", error: text });
      throw new Error(text);
    } finally {
      await this.invoke("clear_render_params").catch(() => {});
    }
  }

  async cancelRender(): Promise<void> {
    this.cancelled = true;
    try {
      await this.invoke("cancel_browser_render");
    } catch (error) {
      console.warn("Could not cancel the native image renderer:", error);
    }
    this.set({ ...this.progress, phase: "error", message: "Render cancelled", error: "Cancelled by user" });
  }
}
