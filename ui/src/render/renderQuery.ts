// The render window's query ("index.html?render=true&frame=…"): every key optional, numbers read
// as decimal integers, the probe values clamped.

export type SettleMode = "fast" | "balanced";
export type RenderMode = "video" | "image";

export interface RenderQuery {
  frame: number;
  width: number;
  height: number;
  fps: number;
  durationInFrames: number;
  settleMode: SettleMode;
  readinessProbe: "top-row" | "none";
  /** Probe strip height in pixels, 4..64. */
  readinessProbeHeight: number;
  readinessProbePreFrames: number;
  readinessProbePostFrames: number;
  mode: RenderMode;
  renderSession: number;
  workerId: number;
  webcodecsCanvas: boolean;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** A decimal integer, or NaN for an absent or unparsable value. */
function integer(query: URLSearchParams, key: string): number {
  const text = query.get(key);
  return text === null ? Number.NaN : Number.parseInt(text, 10);
}

function orDefault(value: number, fallback: number): number {
  return Number.isFinite(value) ? value : fallback;
}

/** A size or rate: the default unless it parses to at least 1. */
function positive(value: number, fallback: number): number {
  return Number.isFinite(value) && value >= 1 ? value : fallback;
}

export function parseRenderQuery(search: string | URLSearchParams): RenderQuery {
  const query = typeof search === "string" ? new URLSearchParams(search) : search;
  const height = integer(query, "readyProbeHeight");
  const post = integer(query, "readyProbePostFrames");
  return {
    frame: Math.max(0, orDefault(integer(query, "frame"), 0)),
    width: positive(integer(query, "width"), 1920),
    height: positive(integer(query, "height"), 1080),
    fps: positive(integer(query, "fps"), 30),
    durationInFrames: Math.max(0, orDefault(integer(query, "durationInFrames"), 0)),
    settleMode: query.get("settle") === "balanced" ? "balanced" : "fast",
    readinessProbe: query.get("readyProbe") === "top-row" ? "top-row" : "none",
    readinessProbeHeight: Number.isFinite(height) && height !== 0 ? clamp(height, 4, 64) : 12,
    readinessProbePreFrames: clamp(orDefault(integer(query, "readyProbePreFrames"), 0), 0, 8),
    // Absent: one wait; present but 0 or unparsable: none.
    readinessProbePostFrames: query.has("readyProbePostFrames") ? clamp(orDefault(post, 0), 0, 8) : 1,
    mode: query.get("mode") === "image" ? "image" : "video",
    renderSession: orDefault(integer(query, "renderSession"), 0),
    workerId: orDefault(integer(query, "workerId"), 0),
    webcodecsCanvas: query.get("webcodecsCanvas") === "true",
  };
}

/** The strip's height in pixels, 0 without the probe. */
export function probeStripHeight(query: Pick<RenderQuery, "readinessProbe" | "readinessProbeHeight">): number {
  return query.readinessProbe === "top-row" ? query.readinessProbeHeight : 0;
}
