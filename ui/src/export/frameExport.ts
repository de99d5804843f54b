// Frame grabs from the preview: copy the frame under the playhead to the clipboard, or save it to
// a file through the system save dialog. Both render a still at quality 1 at the project's size.
import type { ExportInvoke } from "./audioSources";
import { extensionOf, localStamp, type ImageFormat } from "./exportSettings";

export type FrameExportState = "idle" | "working" | "done" | "error";

export interface FrameExportStatus {
  state: FrameExportState;
  message: string;
}

export interface FrameGrabEnv {
  invoke: ExportInvoke;
  /** Null without an editor. */
  editor(): { width: number; height: number } | null;
  /** Pauses playback and suspends the preview; the answer resumes it. */
  suspendPreview(): () => void;
  renderStill(frame: number, format: ImageFormat, outputFilename: string, size: { width: number; height: number }): Promise<string>;
  saveDialog(spec: { title: string; defaultPath: string; filters: { name: string; extensions: string[] }[] }): Promise<string | null>;
  setStatus(status: FrameExportStatus): void;
  now?: () => Date;
  sleep?: (ms: number) => Promise<void>;
}

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

async function grab(env: FrameGrabEnv, frame: number, format: ImageFormat, name: string): Promise<string> {
  const size = env.editor();
  if (!size) throw new Error("Editor context unavailable");
  const resume = env.suspendPreview();
  try {
    await (env.sleep ?? defaultSleep)(350);
    return await env.renderStill(frame, format, name, size);
  } finally {
    resume();
  }
}

export async function copyFrameToClipboard(env: FrameGrabEnv, frame: number): Promise<void> {
  const stamp = localStamp((env.now ?? (() => new Date()))());
  try {
    if (!env.editor()) throw new Error("Editor context unavailable");
    env.setStatus({ state: "working", message: "Copying frame…" });
    const path = await grab(env, frame, "png", `frame_clipboard_${stamp}.png`);
    await env.invoke("copy_image_file_to_clipboard", { path, cleanup: true });
    env.setStatus({ state: "done", message: "Frame copied to clipboard" });
  } catch (error) {
    console.error("[FrameExport] Copy to clipboard failed:", error);
    env.setStatus({ state: "error", message: message(error) });
  }
}

export async function exportFrameToFile(env: FrameGrabEnv, frame: number, format: ImageFormat = "png"): Promise<void> {
  const stamp = localStamp((env.now ?? (() => new Date()))());
  const ext = extensionOf(format);
  try {
    if (!env.editor()) throw new Error("Editor context unavailable");
    const destPath = await env.saveDialog({ title: "Export Frame", defaultPath: `frame_${stamp}.${ext}`, filters: [{ name: "Image", extensions: [ext] }] });
    if (!destPath) return;
    env.setStatus({ state: "working", message: "Exporting frame…" });
    const sourcePath = await grab(env, frame, format, `frame_export_${stamp}.${ext}`);
    await env.invoke("copy_file", { sourcePath, destPath, cleanupSource: true });
    env.setStatus({ state: "done", message: "Frame exported" });
  } catch (error) {
    console.error("[FrameExport] Export to file failed:", error);
    env.setStatus({ state: "error", message: message(error) });
  }
}
