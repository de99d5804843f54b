// Replicate mode's state: a reference video beside or over the preview. Layout, opacity and rate
// are remembered in local storage under "__framewell_replicate_state".

export interface ReplicateState {
  enabled: boolean;
  videoPath: string | null;
  layout: "side" | "overlay";
  /** 0..1 */
  opacity: number;
  /** Composition frames the reference starts later (negative: earlier). */
  frameOffset: number;
  /** Playback rate, 0.1..10. */
  rate: number;
}

export const REPLICATE_STORAGE_KEY = "__framewell_replicate_state";
export const REPLICATE_DEFAULTS: ReplicateState = { enabled: false, videoPath: null, layout: "side", opacity: 0.5, frameOffset: 0, rate: 1 };
export const RATE_RANGE = { min: 0.1, max: 10 } as const;
export const CLOSE_REPLICATE = "Close Replicate Mode (Edit ▸ Enable Replicate Mode)";
export const REFERENCE_EXTENSIONS = ["mp4", "mov", "webm"];

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The remembered parts over the defaults; anything malformed keeps its default. */
export function readReplicateState(storage: Storage | null): ReplicateState {
  const state = { ...REPLICATE_DEFAULTS };
  try {
    const raw: unknown = JSON.parse(storage?.getItem(REPLICATE_STORAGE_KEY) ?? "null");
    if (!raw || typeof raw !== "object") return state;
    const r = raw as Partial<ReplicateState>;
    if (r.layout === "side" || r.layout === "overlay") state.layout = r.layout;
    if (typeof r.opacity === "number" && Number.isFinite(r.opacity)) state.opacity = clamp(r.opacity, 0, 1);
    if (typeof r.rate === "number" && Number.isFinite(r.rate)) state.rate = clamp(r.rate, RATE_RANGE.min, RATE_RANGE.max);
  } catch {
    // unreadable: defaults
  }
  return state;
}

export function storeReplicateState(storage: Storage | null, state: ReplicateState): void {
  try {
    storage?.setItem(REPLICATE_STORAGE_KEY, JSON.stringify({ layout: state.layout, opacity: state.opacity, rate: state.rate }));
  } catch {
    // kept for this page only
  }
}

/** The reference video's time (seconds) at a composition frame. */
export function referenceTime(frame: number, fps: number, state: Pick<ReplicateState, "frameOffset" | "rate">): number {
  return Math.max(0, ((frame - state.frameOffset) / fps) * state.rate);
}
