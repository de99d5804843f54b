// One voice clean-up run of a sound clip: an 8 s preview around the playhead, then the whole clip
// in the background, then the switch to the cleaned file and the prune of unused cleaned files.
// A newer run of the same clip supersedes an older one: the older one's results are dropped.
import {
  applyCleanedFile, cleanupClipRange, cleanupSourcePath, NO_LOCAL_FILE, pathsInUse, readVoiceCleanup, restoreSourceFile, type CleanupPreset, type VoiceCleanup,
} from "./cleanedAudio";
import type { Overlay } from "../document/savedState";

export const PREVIEW_SECONDS = 8;
export const PREVIEW_PROGRESS = [8, 34] as const;
export const FULL_PROGRESS = [42, 92] as const;

export interface CleanupHost {
  invoke<T>(command: string, args: Record<string, unknown>): Promise<T>;
  /** The clip as the document holds it now, or null when it is gone. */
  current(id: number): Overlay | null;
  /** Replaces the clip, then answers the document's overlays after the change. */
  replace(id: number, change: (overlay: Overlay) => Overlay): readonly Overlay[];
  toUrl(path: string): string;
  /** The preview's cleaned slice is ready to play from sourceStartSeconds of the source. */
  playPreview?(outputPath: string, sourceStartSeconds: number): void;
}

const generations = new Map<number, number>();

/** Marks a newer request of a clip; older runs stop touching it. */
function nextGeneration(id: number): number {
  const next = (generations.get(id) ?? 0) + 1;
  generations.set(id, next);
  return next;
}

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

function setCleanup(host: CleanupHost, id: number, patch: Partial<VoiceCleanup>) {
  host.replace(id, (o) => ({ ...o, voiceCleanup: { ...readVoiceCleanup(o.voiceCleanup), ...patch } }));
}

async function prune(host: CleanupHost, overlays: readonly Overlay[], sourcePath: string) {
  await host.invoke("prune_voice_cleanup_outputs", { sourcePath, keepPaths: pathsInUse(overlays, sourcePath) }).catch((error) => console.warn("prune_voice_cleanup_outputs failed:", error));
}

/** Back to the source file ("Original"), then the prune. */
export async function restoreOriginalAudio(host: CleanupHost, id: number): Promise<void> {
  nextGeneration(id);
  const overlay = host.current(id);
  if (!overlay) return;
  const source = cleanupSourcePath(overlay);
  const overlays = host.replace(id, (o) => restoreSourceFile(o, host.toUrl));
  if (source) await prune(host, overlays, source);
}

/**
 * Cleans a clip with a preset other than "off" (custom settings from its record); playheadSeconds
 * is the playhead's time inside the clip's source. Failures end as status "error" on the clip.
 */
export async function runVoiceCleanup(host: CleanupHost, id: number, preset: Exclude<CleanupPreset, "off">, fps: number, playheadInClip: number): Promise<void> {
  const generation = nextGeneration(id);
  const live = () => generations.get(id) === generation && host.current(id) !== null;
  const overlay = host.current(id);
  if (!overlay) return;
  const record = readVoiceCleanup(overlay.voiceCleanup);
  const fail = (error: string) => live() && setCleanup(host, id, { preset, status: "error", error, stage: undefined, progress: undefined });
  const sourcePath = cleanupSourcePath(overlay);
  if (!sourcePath) return void fail(NO_LOCAL_FILE);
  const range = cleanupClipRange(overlay, fps);
  if (typeof range === "string") return void fail(range);
  const settings = preset === "custom" ? record.customSettings : null;
  const postFilter = preset === "custom" ? record.customSettings.postFilter : preset === "heavy";
  const common = { inputPath: sourcePath, preset, postFilter, settings };
  try {
    if (range.clipDurationSeconds > PREVIEW_SECONDS) {
      setCleanup(host, id, { preset, enabled: true, status: "processing", stage: "preview", progress: PREVIEW_PROGRESS[0], error: undefined });
      const center = range.clipStartSeconds + Math.min(range.clipDurationSeconds, Math.max(0, playheadInClip));
      const preview = await host.invoke<{ outputPath: string; sourceStartSeconds: number; durationSeconds: number }>("preview_voice_cleanup_with_deepfilter", {
        ...common, centerTimeSeconds: center, durationSeconds: PREVIEW_SECONDS,
      });
      if (!live()) return;
      setCleanup(host, id, { progress: PREVIEW_PROGRESS[1] });
      host.playPreview?.(preview.outputPath, preview.sourceStartSeconds);
    }
    setCleanup(host, id, { preset, enabled: true, status: "processing", stage: "full", progress: FULL_PROGRESS[0], error: undefined });
    const full = await host.invoke<{ outputPath: string; sourcePath: string }>("enhance_voice_with_deepfilter", {
      ...common, clipStartSeconds: range.clipStartSeconds, clipDurationSeconds: range.clipDurationSeconds,
    });
    if (!live()) return;
    setCleanup(host, id, { progress: FULL_PROGRESS[1] });
    const overlays = host.replace(id, (o) => {
      const applied = applyCleanedFile(o, full.outputPath, sourcePath, range, host.toUrl);
      return { ...applied, voiceCleanup: { ...(applied.voiceCleanup as VoiceCleanup), preset } };
    });
    await prune(host, overlays, sourcePath);
  } catch (error) {
    fail(message(error));
  }
}
