// Tracking a four-corner mask through a video, the page's side: the preconditions, the request,
// the check of a finished result against its request, and merging the tracked poses as keys.
import { MAX_MASK_KEYFRAMES, signedArea, type MaskKeyframe, type MaskPoint } from "./mediaMask";
import type { MaskDraft } from "./maskEdit";
import { draftPolygonAt, keyFrames } from "./maskEdit";

export const TRACK_TEXTS = {
  needsLocalVideo: "Tracking needs a local video file. Re-import remote or in-memory media first.",
  needsQuad: "Tracking needs four consistently ordered corners at every keyframe (TL, TR, BR, BL).",
  noLaterFrame: "The current source segment has no later frame to track.",
  noRoom: "Remove at least one existing mask keyframe before starting a tracked pass.",
  failed: "Native mask tracking failed",
  cancelled: "Tracking cancelled; the existing mask was kept.",
  changedWhileRunning: "Tracking result was discarded because the media source or mask changed.",
  changedBeforeApply: "The source or mask changed; the tracked preview was discarded.",
} as const;

export interface TrackingRequest {
  mediaPath: string;
  sourceFps: number;
  startFrame: number;
  endFrame: number;
  initialPoints: MaskPoint[];
  sampleEveryFrames: number;
  maxKeyframes: number;
  minimumConfidence: number;
  maxConsecutiveMisses: number;
  trackingLevel: "accurate" | "fast";
  allowReacquisition: boolean;
  maxDecodeDimension: number;
  maxDecodedFrames: number;
}

export interface TrackingInput {
  /** The clip's local video file; null when it has none. */
  mediaPath: string | null;
  /** The composition rate, at which source frames are counted. */
  fps: number;
  /** The source frame the editor shows. */
  sourceFrame: number;
  /** The last frame of the source segment that holds it. */
  segmentEnd: number | null;
}

/** Four corners top left, top right, bottom right, bottom left: clockwise with y down, starting at the least x + y. */
export function isOrderedQuad(points: MaskPoint[]): boolean {
  if (points.length !== 4 || points.some((p) => !Number.isFinite(p.x) || !Number.isFinite(p.y))) return false;
  if (!(signedArea(points) > 0)) return false;
  const sums = points.map((p) => p.x + p.y);
  return sums[0] <= Math.min(...sums) + 1e-9;
}

/** The request for tracking from the current source frame, or the text of the first unmet precondition. */
export function trackingRequest(draft: MaskDraft, input: TrackingInput): { request: TrackingRequest } | { error: string } {
  if (!input.mediaPath) return { error: TRACK_TEXTS.needsLocalVideo };
  if (draft.keyframes.length === 0 || !draft.keyframes.every((k) => isOrderedQuad(k.points))) return { error: TRACK_TEXTS.needsQuad };
  const start = Math.max(0, Math.round(input.sourceFrame));
  if (input.segmentEnd === null || !(input.segmentEnd > start)) return { error: TRACK_TEXTS.noLaterFrame };
  const others = keyFrames(draft).filter((f) => f !== start).length;
  const budget = MAX_MASK_KEYFRAMES - others;
  if (budget < 2) return { error: TRACK_TEXTS.noRoom };
  const end = Math.floor(input.segmentEnd);
  return {
    request: {
      mediaPath: input.mediaPath,
      sourceFps: Math.max(1, Math.round(input.fps)),
      startFrame: start,
      endFrame: end,
      initialPoints: draftPolygonAt(draft, start).map((p) => ({ x: p.x, y: p.y })),
      sampleEveryFrames: Math.max(1, Math.ceil((end - start) / Math.max(1, budget - 1))),
      maxKeyframes: budget,
      minimumConfidence: 0.3,
      maxConsecutiveMisses: 8,
      trackingLevel: "accurate",
      allowReacquisition: false,
      maxDecodeDimension: 960,
      maxDecodedFrames: 14400,
    },
  };
}

export interface TrackingResult {
  endedEarly: boolean;
  lastTrackedSourceFrame: number;
  keyframes: MaskKeyframe[];
  confidenceByKeyframe: number[];
}

const isFrame = (v: unknown): v is number => typeof v === "number" && Number.isInteger(v) && v >= 0;
const isUnit = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v >= 0 && v <= 1;

/**
 * A finished job's result checked against its request: keys in the requested range and in frame
 * order, 1 to `maxKeyframes` of them, four corners in 0..1 each, one confidence 0..1 per key.
 * Answers the reason when it fails.
 */
export function checkTrackingResult(value: unknown, request: TrackingRequest): { result: TrackingResult } | { error: string } {
  if (!value || typeof value !== "object") return { error: "the job has no result" };
  const r = value as Record<string, unknown>;
  const keys = r.keyframes;
  if (!Array.isArray(keys) || keys.length < 1 || keys.length > Math.min(MAX_MASK_KEYFRAMES, request.maxKeyframes)) return { error: "the result has no usable number of keyframes" };
  const confidences = r.confidenceByKeyframe;
  if (!Array.isArray(confidences) || confidences.length !== keys.length || !confidences.every(isUnit)) return { error: "the result's confidences do not match its keyframes" };
  const keyframes: MaskKeyframe[] = [];
  for (const item of keys) {
    const key = (item && typeof item === "object" ? item : {}) as Record<string, unknown>;
    const frame = key.sourceFrame;
    if (!isFrame(frame) || frame < request.startFrame || frame > request.endFrame) return { error: "a tracked keyframe lies outside the requested range" };
    if (keyframes.length > 0 && frame <= keyframes[keyframes.length - 1].sourceFrame) return { error: "the tracked keyframes are not in frame order" };
    const points = key.points;
    if (!Array.isArray(points) || points.length !== 4) return { error: "a tracked keyframe does not have four corners" };
    const corners = points.map((p) => ({ x: (p as Record<string, unknown> | null)?.x, y: (p as Record<string, unknown> | null)?.y }));
    if (!corners.every((p) => isUnit(p.x) && isUnit(p.y))) return { error: "a tracked corner lies outside the source frame" };
    keyframes.push({ sourceFrame: frame, points: corners as MaskPoint[] });
  }
  const last = isFrame(r.lastTrackedSourceFrame) ? r.lastTrackedSourceFrame : keyframes[keyframes.length - 1].sourceFrame;
  return { result: { endedEarly: r.endedEarly === true, lastTrackedSourceFrame: last, keyframes, confidenceByKeyframe: confidences } };
}

/** "Tracked <n> poses.", the frame it stopped at when it ended early, then the request to review. */
export function reviewText(result: TrackingResult): string {
  const stopped = result.endedEarly ? ` Tracking stopped at source frame ${result.lastTrackedSourceFrame}.` : "";
  return `Tracked ${result.keyframes.length} poses.${stopped} Review before applying.`;
}

export function appliedText(result: TrackingResult): string {
  return `Applied ${result.keyframes.length} tracked poses.`;
}

/**
 * The draft with the tracked poses as its keys from the first to the last tracked frame; keys
 * outside that span stay.
 */
export function mergeTrackedPoses(draft: MaskDraft, result: TrackingResult): MaskDraft {
  const first = result.keyframes[0].sourceFrame;
  const last = result.keyframes[result.keyframes.length - 1].sourceFrame;
  const kept = draft.keyframes.filter((k) => k.sourceFrame < first || k.sourceFrame > last);
  const keyframes = [...kept, ...result.keyframes.map((k) => ({ sourceFrame: k.sourceFrame, points: k.points.map((p) => ({ ...p })) }))];
  keyframes.sort((a, b) => a.sourceFrame - b.sourceFrame);
  return { ...draft, keyframes };
}
