// Voice clean-up of sound clips: the stored record, its custom settings, the clip range sent to the
// core, the status line, switching to and from cleaned files, and the check on restore that a
// cleaned file still exists (else the original plays again, or the clean-up is marked failed).
import { safeRecord } from "./audioStyles";
import { urlToPath } from "../document/relocate";
import type { Overlay, Json } from "../document/savedState";

export const RESTORED_NOTE = "Cleaned microphone file was missing, so Framewell restored the original mic audio.";
export const MISSING_NOTE = "Cleaned microphone file is missing.";

const CLEANED_NAME = /-cleaned(-[^/]*)?\.wav$/;

function pathOf(value: unknown): string | null {
  return typeof value === "string" ? urlToPath(value) : null;
}

/** Checks every sound's clean-up output; exists answers whether a path exists. */
export async function checkCleanedAudio(overlays: Overlay[], exists: (path: string) => Promise<boolean>, toUrl: (path: string) => string): Promise<Overlay[]> {
  const out: Overlay[] = [];
  for (const overlay of overlays) {
    const cleanup = overlay.voiceCleanup as Json | undefined;
    const cleaned = pathOf(overlay.sourcePath) ?? pathOf(overlay.src);
    if (overlay.type !== "sound" || !cleanup || typeof cleanup !== "object" || !cleaned || !CLEANED_NAME.test(cleaned) || (await exists(cleaned))) {
      out.push(overlay);
      continue;
    }
    const original = pathOf(overlay.originalSourcePath);
    if (original && (await exists(original))) {
      out.push({
        ...overlay, src: toUrl(original), sourcePath: original,
        voiceCleanup: { ...cleanup, enabled: false, status: "idle", error: RESTORED_NOTE },
      });
    } else {
      out.push({ ...overlay, voiceCleanup: { ...cleanup, status: "error", error: MISSING_NOTE } });
    }
  }
  return out;
}

// ---- Voice clean-up of a sound clip: presets, custom settings, clip range, runs and status ----

export type CleanupPreset = "off" | "clean" | "heavy" | "custom";

export const CLEANUP_PRESETS: readonly { value: CleanupPreset; label: string; note: string }[] = [
  { value: "off", label: "Original", note: "source audio" },
  { value: "clean", label: "Clean", note: "CLI default" },
  { value: "heavy", label: "Heavy", note: "post-filter" },
  { value: "custom", label: "Custom", note: "tune CLI" },
];

export interface CleanupCustomSettings {
  postFilter: boolean;
  pfBeta: number;
  compensateDelay: boolean;
  attenLimDb: number;
  minDbThresh: number;
  maxDbErbThresh: number;
  maxDbDfThresh: number;
  /** Trimmed; "" is the default bundled model. */
  modelPath: string;
  /** 1 "Max", 2 "Mean". */
  reduceMask: 1 | 2;
}

export const CUSTOM_DEFAULTS: Readonly<CleanupCustomSettings> = Object.freeze({
  postFilter: false, pfBeta: 0.02, compensateDelay: false, attenLimDb: 100, minDbThresh: -15, maxDbErbThresh: 35, maxDbDfThresh: 35, modelPath: "", reduceMask: 1,
});

/** [min, max, step] of the numeric custom settings. */
export const CUSTOM_RANGES = {
  pfBeta: [0, 1, 0.01], attenLimDb: [0, 100, 1], minDbThresh: [-120, 120, 1], maxDbErbThresh: [-120, 120, 1], maxDbDfThresh: [-120, 120, 1],
} as const satisfies Record<string, readonly [number, number, number]>;

export const DEFAULT_MODEL_LABEL = "Default bundled model";
export const REDUCE_MASKS = [{ value: 1, label: "Max" }, { value: 2, label: "Mean" }] as const;

/** Stored custom settings: values outside a range or of the wrong type fall back to the default. */
export function readCustomSettings(stored: unknown): CleanupCustomSettings {
  const own = safeRecord(stored);
  const out: CleanupCustomSettings = { ...CUSTOM_DEFAULTS };
  for (const [key, [min, max]] of Object.entries(CUSTOM_RANGES) as [keyof typeof CUSTOM_RANGES, readonly [number, number, number]][]) {
    const v = own[key];
    if (typeof v === "number" && Number.isFinite(v) && v >= min && v <= max) out[key] = v;
  }
  if (typeof own.postFilter === "boolean") out.postFilter = own.postFilter;
  if (typeof own.compensateDelay === "boolean") out.compensateDelay = own.compensateDelay;
  if (typeof own.modelPath === "string") out.modelPath = own.modelPath.trim();
  out.reduceMask = own.reduceMask === 2 ? 2 : 1;
  return out;
}

export type CleanupStatus = "idle" | "processing" | "ready" | "error";

export interface VoiceCleanup {
  preset: CleanupPreset;
  enabled: boolean;
  postFilter: boolean;
  customSettings: CleanupCustomSettings;
  status: CleanupStatus;
  stage?: "preview" | "full";
  progress?: number;
  error?: string;
  enhancedPath?: string;
  enhancedSrc?: string;
  sourceStartFromSound?: number;
  sourceSyncOffsetMs?: number;
}

const PRESET_VALUES = new Set<string>(CLEANUP_PRESETS.map((p) => p.value));
const STATUSES = new Set<string>(["idle", "processing", "ready", "error"]);
const finiteOr = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const textOr = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);

/** A clip's stored clean-up record, read safely. */
export function readVoiceCleanup(stored: unknown): VoiceCleanup {
  const own = safeRecord(stored);
  const preset = typeof own.preset === "string" && PRESET_VALUES.has(own.preset) ? (own.preset as CleanupPreset) : "off";
  const out: VoiceCleanup = {
    preset, enabled: own.enabled === true, postFilter: own.postFilter === true, customSettings: readCustomSettings(own.customSettings),
    status: typeof own.status === "string" && STATUSES.has(own.status) ? (own.status as CleanupStatus) : "idle",
  };
  if (own.stage === "preview" || own.stage === "full") out.stage = own.stage;
  const extras = { progress: finiteOr(own.progress), error: textOr(own.error), enhancedPath: textOr(own.enhancedPath), enhancedSrc: textOr(own.enhancedSrc), sourceStartFromSound: finiteOr(own.sourceStartFromSound), sourceSyncOffsetMs: finiteOr(own.sourceSyncOffsetMs) };
  for (const [key, value] of Object.entries(extras)) if (value !== undefined) (out as unknown as Record<string, unknown>)[key] = value;
  return out;
}

const num = (v: unknown, fallback = 0) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);

/** Whether the clip plays its cleaned file now. */
export function playsCleanedFile(overlay: Overlay): boolean {
  const cleanup = readVoiceCleanup(overlay.voiceCleanup);
  const current = pathOf(overlay.sourcePath) ?? pathOf(overlay.src);
  return !!cleanup.enhancedPath && current === cleanup.enhancedPath;
}

/** The local recording file a clean-up starts from: the kept original while a cleaned file plays. */
export function cleanupSourcePath(overlay: Overlay): string | null {
  if (playsCleanedFile(overlay)) return pathOf(overlay.originalSourcePath);
  return pathOf(overlay.sourcePath) ?? pathOf(overlay.src) ?? pathOf(overlay.originalSourcePath);
}

export interface CleanupRange {
  /** Seconds into the source file where the clip starts (before the sync offset). */
  sourceStart: number;
  /** The sync offset (ms) the range used. */
  syncOffsetMs: number;
  clipStartSeconds: number;
  clipDurationSeconds: number;
}

export const NO_LOCAL_FILE = "Could not resolve this clip to a local recording file.";
export const NO_DURATION = "Could not determine the selected audio clip duration.";

/** The clip's range in its source file, or the error text when it has no usable length. */
export function cleanupClipRange(overlay: Overlay, fps: number): CleanupRange | string {
  const cleanup = readVoiceCleanup(overlay.voiceCleanup);
  const start = num(overlay.startFromSound);
  const sourceStart = cleanup.sourceStartFromSound !== undefined ? cleanup.sourceStartFromSound + (playsCleanedFile(overlay) ? start : 0) : start;
  const syncOffsetMs = cleanup.sourceSyncOffsetMs ?? num(overlay.syncOffsetMs);
  const speed = num(overlay.speed, 1) > 0 ? num(overlay.speed, 1) : 1;
  const duration = fps > 0 ? (overlay.durationInFrames / fps) * speed : NaN;
  if (!(duration > 0) || !Number.isFinite(duration)) return NO_DURATION;
  return { sourceStart, syncOffsetMs, clipStartSeconds: Math.max(0, sourceStart + syncOffsetMs / 1000), clipDurationSeconds: duration };
}

export const STATUS_PREVIEW = "Preparing a short cleanup preview around the playhead.";
export const STATUS_PREVIEW_READY = "Preview is ready. Cleaning the full clip in the background.";
export const STATUS_FULL = "Cleaning the full clip in the background.";
export const STATUS_READY = "Cleanup applied to this clip. Use Original to restore the source.";
export const STATUS_ORIGINAL = "Original audio is selected.";
export const STATUS_UNRESOLVED = "Cleanup will resolve the saved recording source when you run it.";

/** The panel's status line: the first that applies, null for none. */
export function cleanupStatusLine(cleanup: VoiceCleanup, previewReady: boolean, resolvesLocally: boolean): string | null {
  if (cleanup.status === "error" && cleanup.error) return null;
  if (cleanup.status === "processing" && cleanup.stage === "preview") return STATUS_PREVIEW;
  if (cleanup.status === "processing" && previewReady) return STATUS_PREVIEW_READY;
  if (cleanup.status === "processing") return STATUS_FULL;
  if (cleanup.status === "ready") return STATUS_READY;
  if (cleanup.preset === "off") return STATUS_ORIGINAL;
  if (resolvesLocally) return null;
  return STATUS_UNRESOLVED;
}

/** The clip after a full pass: it plays the cleaned file from its start, keeping the source to go back to. */
export function applyCleanedFile(overlay: Overlay, cleanedPath: string, sourcePath: string, range: CleanupRange, toUrl: (path: string) => string): Overlay {
  const cleanup = readVoiceCleanup(overlay.voiceCleanup);
  const src = toUrl(cleanedPath);
  return {
    ...overlay, src, sourcePath: cleanedPath, startFromSound: 0, syncOffsetMs: 0, originalSourcePath: sourcePath,
    voiceCleanup: {
      ...cleanup, enabled: true, status: "ready", stage: "full", progress: 100, error: undefined, enhancedPath: cleanedPath, enhancedSrc: src,
      sourceStartFromSound: range.sourceStart, sourceSyncOffsetMs: range.syncOffsetMs,
    },
  };
}

/** The clip back on its source file, start and offset ("Original"). */
export function restoreSourceFile(overlay: Overlay, toUrl: (path: string) => string): Overlay {
  const cleanup = readVoiceCleanup(overlay.voiceCleanup);
  const idle = { ...cleanup, preset: "off" as const, enabled: false, status: "idle" as const, stage: undefined, progress: undefined, error: undefined, enhancedPath: undefined, enhancedSrc: undefined, sourceStartFromSound: undefined, sourceSyncOffsetMs: undefined };
  if (!playsCleanedFile(overlay)) return { ...overlay, voiceCleanup: idle };
  const original = pathOf(overlay.originalSourcePath);
  if (!original) return { ...overlay, voiceCleanup: idle };
  return {
    ...overlay, src: toUrl(original), sourcePath: original, startFromSound: cleanup.sourceStartFromSound ?? 0, syncOffsetMs: cleanup.sourceSyncOffsetMs ?? 0,
    voiceCleanup: idle,
  };
}

/** The files of one source that clips of the project still play (the prune keeps these). */
export function pathsInUse(overlays: readonly Overlay[], sourcePath: string): string[] {
  const keep = new Set<string>();
  for (const o of overlays) {
    if (o.type !== "sound") continue;
    const current = pathOf(o.sourcePath) ?? pathOf(o.src);
    const origin = pathOf(o.originalSourcePath) ?? current;
    if (current && origin === sourcePath) keep.add(current);
  }
  return [...keep];
}
