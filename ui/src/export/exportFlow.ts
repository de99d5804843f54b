// The dialog's export, step by step: a destination from the save dialog, the paused preview, the
// output size and length, the render (video driver or still), and the copy to the destination.
// An unattended export (no dialog) keeps the file where the render wrote it, in the library.
import type { Overlay } from "../editor/document/savedState";
import type { ExportInvoke } from "./audioSources";
import type { BrowserRenderer, VideoScene } from "./browserRenderer";
import { compositionFrames, coreOutputName, exportSaveDialog, outputFrames, outputSize, type SaveDialogSpec, type Size } from "./exportSettings";
import type { ExportChoice } from "./RenderModal";
import type { StillRenderer, StillScene } from "./stillRenderer";
import { loadedCursorPayload } from "./renderPrep";

export interface ExportProject {
  overlays: Overlay[];
  canvas: Size;
  fps: number;
  durationInFrames: number;
  /** Everything but overlays and sizes for the render parameters. */
  scene: Omit<VideoScene, "overlays">;
}

export interface ExportFlowEnv {
  invoke: ExportInvoke;
  /** The destination's dialog; null for an unattended export, which answers the library's file. */
  saveDialog: ((spec: SaveDialogSpec) => Promise<string | null>) | null;
  /** Pauses playback and suspends the preview; the answer resumes it. */
  suspendPreview(): () => void;
  /** Two animation frames or 80 ms, whichever comes first. */
  settle(): Promise<void>;
  video: BrowserRenderer;
  still: StillRenderer;
  now?: () => Date;
}

/** A failed export names the destination it was meant for. */
export type ExportFailure = Error & { destPath?: string };

/** Answers the file written, or null when no destination was chosen; throws the failure. */
export async function runExport(env: ExportFlowEnv, project: ExportProject, choice: ExportChoice): Promise<string | null> {
  const date = (env.now ?? (() => new Date()))();
  const destPath = env.saveDialog ? await env.saveDialog(exportSaveDialog(choice.kind, choice.format, date)) : null;
  if (env.saveDialog && !destPath) return null;
  const resume = env.suspendPreview();
  try {
    await env.settle();
    const size = outputSize(choice.resolution, project.canvas, choice.custom);
    const length = compositionFrames(project.overlays, project.durationInFrames);
    const outputFilename = coreOutputName(choice.kind, choice.format, date);
    if (choice.kind === "video") {
      const projectFps = project.fps > 0 ? project.fps : choice.fps;
      const frames = outputFrames(length, projectFps, choice.fps);
      console.log(`Rendering ${size.width}x${size.height}, duration: ${frames} frames (source ${length} @ ${projectFps}fps -> output ${choice.fps}fps)`);
      const rendered = await env.video.startRender({ ...project.scene, overlays: project.overlays }, {
        width: size.width, height: size.height, sourceWidth: project.canvas.width, sourceHeight: project.canvas.height,
        fps: choice.fps, outputFps: choice.fps, durationInFrames: frames, outputDurationInFrames: frames, sourceFps: projectFps,
        sourceDurationInFrames: length, outputFilename, renderer: "native-retry", webcodecsCanvas: false, hasAudio: choice.includeAudio,
        sampleRate: 48000, numChannels: 2, colorSpace: choice.colorSpace,
      });
      if (!destPath) return rendered;
      await env.invoke("copy_file", { sourcePath: rendered, destPath });
    } else {
      const still: StillScene = { ...project.scene, overlays: project.overlays, sourceWidth: project.canvas.width, sourceHeight: project.canvas.height, fps: project.fps, length, cursor: loadedCursorPayload() };
      const written = await env.still.renderStillImage(still, {
        width: size.width, height: size.height, format: choice.format, quality: choice.quality / 100, colorSpace: choice.colorSpace, outputFilename, frame: 0,
      });
      if (!destPath) return written;
      await env.invoke("copy_file", { sourcePath: written, destPath, cleanupSource: true });
    }
    return destPath;
  } catch (error) {
    console.error("Render failed:", error);
    const failure: ExportFailure = error instanceof Error ? error : new Error(String(error));
    if (destPath) failure.destPath = destPath;
    throw failure;
  } finally {
    resume();
  }
}
