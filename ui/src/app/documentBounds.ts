// What an editor can show. A saved document or an opened project whose numbers go beyond these is
// refused whole, before anything is laid out for it, and its file is left as it is.

export const DOCUMENT_BOUNDS = {
  /** Frames per second of the composition. */
  maxFps: 240,
  /** Pixels on either side of the canvas or of a project's media. */
  maxSide: 16384,
  /** Pixels of the canvas or of a project's media in all. */
  maxPixels: 8192 * 8192,
  /** Seconds of timeline. */
  maxSeconds: 24 * 60 * 60,
  /** Overlays, notes and timeline rows, each. */
  maxItems: 10000,
  /** Recordings and source areas of one project. */
  maxRecordings: 64,
} as const;

/** The editor's message for a refused project. */
export function projectRefusedMessage(cause: string): string {
  return `This project could not be opened: ${cause}`;
}

/** Thrown where a document is applied; its message is the editor's message. */
export class ProjectRefused extends Error {
  constructor(cause: string) {
    super(projectRefusedMessage(cause));
    this.name = "ProjectRefused";
  }
}

type Json = Record<string, unknown>;

const isObject = (v: unknown): v is Json => typeof v === "object" && v !== null && !Array.isArray(v);
const isNumber = (v: unknown): v is number => typeof v === "number";
const B = DOCUMENT_BOUNDS;

function sizeRefusal(what: string, width: unknown, height: unknown): string | null {
  if (!isNumber(width) || !isNumber(height)) return null;
  if (!Number.isFinite(width) || !Number.isFinite(height)) return `the ${what} size ${width} × ${height} is not finite`;
  if (Math.abs(width) > B.maxSide || Math.abs(height) > B.maxSide || Math.abs(width * height) > B.maxPixels) {
    return `the ${what} of ${width} × ${height} pixels is larger than ${B.maxSide} pixels a side or ${B.maxPixels} pixels`;
  }
  return null;
}

function countRefusal(what: string, list: unknown, most: number): string | null {
  return Array.isArray(list) && list.length > most ? `${list.length} ${what} are more than ${most}` : null;
}

/**
 * Why a saved record cannot be opened, or null: its frame rate, canvas, length and item counts, and
 * each overlay's timing, must be what an editor can show.
 */
export function recordRefusal(record: unknown): string | null {
  if (!isObject(record)) return null;
  const fps = record.compositionFps;
  if (isNumber(fps) && (!Number.isFinite(fps) || fps > B.maxFps)) return `the frame rate ${fps} fps is above ${B.maxFps} fps`;
  const rate = isNumber(fps) && fps > 0 ? fps : 60;
  const maxFrames = B.maxSeconds * rate;
  const frames = (what: string, value: unknown) =>
    isNumber(value) && !(Math.abs(value) <= maxFrames) ? `${what} of ${value} frames is longer than ${B.maxSeconds / 3600} hours` : null;
  const dims = record.customDimensions;
  const refusal =
    frames("the length", record.durationInFrames) ??
    (isObject(dims) ? sizeRefusal("canvas", dims.width, dims.height) : null) ??
    countRefusal("overlays", record.overlays, B.maxItems) ??
    countRefusal("notes", record.notes, B.maxItems) ??
    countRefusal("timeline rows", record.timelineRows, B.maxItems);
  if (refusal) return refusal;
  for (const item of [...(Array.isArray(record.overlays) ? record.overlays : []), ...(Array.isArray(record.notes) ? record.notes : [])]) {
    if (!isObject(item)) continue;
    const end = isNumber(item.from) && isNumber(item.durationInFrames) ? item.from + item.durationInFrames : undefined;
    const found = frames("an item's start", item.from) ?? frames("an item's length", item.durationInFrames) ?? frames("an item's end", end);
    if (found) return found;
  }
  return null;
}

/**
 * Why an opened project (the editor's payload: the core's description of the bundle) cannot be
 * shown, or null: its media size and length and its count of recordings and source areas.
 */
export function payloadRefusal(payload: unknown): string | null {
  if (!isObject(payload)) return null;
  const duration = payload.duration;
  if (isNumber(duration) && !(Math.abs(duration) <= B.maxSeconds)) {
    return `the length of ${duration} seconds is longer than ${B.maxSeconds / 3600} hours`;
  }
  return (
    sizeRefusal("recording", payload.width, payload.height) ??
    countRefusal("recordings", payload.extraRecordings, B.maxRecordings) ??
    countRefusal("extra images", payload.extraImages, B.maxRecordings) ??
    countRefusal("source areas", payload.sourceAreas, B.maxRecordings)
  );
}

/** The most bytes of a project's JSON file (its metadata) that a page reads: 64 MiB, as the core. */
export const MAX_PROJECT_JSON_BYTES = 64 * 1024 * 1024;

/** A project's JSON file through the asset scheme, refused by its length before its body is read. */
export async function fetchProjectJson(url: string): Promise<unknown> {
  const answer = await fetch(url);
  if (!answer.ok) throw new Error(`HTTP ${answer.status}`);
  const length = Number(answer.headers.get("Content-Length"));
  if (length > MAX_PROJECT_JSON_BYTES) {
    void answer.body?.cancel();
    throw new Error(`${length} bytes are more than ${MAX_PROJECT_JSON_BYTES}`);
  }
  return answer.json();
}
