// Composition frames of a video clip to frames of its source file, through the clip's segments
// (source ranges in media frames at the composition rate, played in order) and speeds.

export interface ClipSegment {
  startFrame: number;
  endFrame: number;
  speed: number;
}

/** A speed as stored: anything not finite and positive reads as 1; at least 0.001. */
export function readSpeed(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? Math.max(0.001, value) : 1;
}

/** The segments that can be mapped: finite bounds, end not before start; speeds read as stored. */
export function usableSegments(segments: unknown): ClipSegment[] {
  if (!Array.isArray(segments)) return [];
  const out: ClipSegment[] = [];
  for (const item of segments) {
    if (!item || typeof item !== "object") continue;
    const { startFrame, endFrame, speed } = item as Record<string, unknown>;
    if (typeof startFrame !== "number" || typeof endFrame !== "number") continue;
    if (!Number.isFinite(startFrame) || !Number.isFinite(endFrame) || endFrame < startFrame) continue;
    out.push({ startFrame, endFrame, speed: readSpeed(speed) });
  }
  return out;
}

/** Composition frames one segment lasts at the clip's speed. */
export function segmentLength(segment: ClipSegment, clipSpeed: number): number {
  return Math.max(1, Math.round((segment.endFrame - segment.startFrame) / Math.max(0.001, clipSpeed * segment.speed)));
}

export interface SegmentPosition {
  /** Whole source frame shown at the offset. */
  sourceFrame: number;
  /** Index of the segment in effect (the last one past the end). */
  index: number;
  segment: ClipSegment;
}

/** Source frame at `offset` composition frames into the clip; null without usable segments. */
export function mapThroughSegments(offset: number, segments: ClipSegment[], clipSpeed: number): SegmentPosition | null {
  if (segments.length === 0) return null;
  const speed = readSpeed(clipSpeed);
  let start = 0;
  const at = Math.max(0, offset);
  for (let index = 0; index < segments.length; index++) {
    const segment = segments[index];
    const length = segmentLength(segment, speed);
    if (at < start + length) {
      const span = segment.endFrame - segment.startFrame;
      const step = Math.round((at - start) * speed * segment.speed);
      return { sourceFrame: segment.startFrame + Math.max(0, Math.min(span - 1, step)), index, segment };
    }
    start += length;
  }
  const index = segments.length - 1;
  const last = segments[index];
  return { sourceFrame: Math.max(last.startFrame, last.endFrame - 1), index, segment: last };
}

export interface SourceMapping {
  sourceFrame: number;
  /** Seconds into the file (before the track's first timestamp). */
  sourceTime: number;
  /** Segment speed in effect (1 without segments). */
  segmentSpeed: number;
  segmentIndex: number;
}

/**
 * Frame `frame` of a clip (counted from its start) to its source: through the segments when any
 * are usable, else trimBefore + frame x rate.
 */
export function mapClipFrame(input: { frame: number; fps: number; rate?: number; trimBefore?: number; segments?: unknown }): SourceMapping {
  const fps = input.fps > 0 ? input.fps : 30;
  const rate = readSpeed(input.rate);
  const position = mapThroughSegments(input.frame, usableSegments(input.segments), rate);
  if (position) {
    return { sourceFrame: position.sourceFrame, sourceTime: position.sourceFrame / fps, segmentSpeed: position.segment.speed, segmentIndex: position.index };
  }
  const trim = typeof input.trimBefore === "number" && Number.isFinite(input.trimBefore) ? input.trimBefore : 0;
  return {
    sourceFrame: Math.round(trim + input.frame * rate),
    sourceTime: (input.frame / fps) * rate + trim / fps,
    segmentSpeed: 1,
    segmentIndex: -1,
  };
}

/** Effective playback rate: max(0.1, overlay rate x timeline rate x segment speed). */
export function effectiveRate(overlayRate: number, timelineRate: number, segmentSpeed: number): number {
  return Math.max(0.1, readSpeed(overlayRate) * readSpeed(timelineRate) * readSpeed(segmentSpeed));
}

/** The frame where the file starts: the first non-empty segment's start, else round(videoStartTime x fps). */
export function fileStartFrame(segments: unknown, videoStartTime: unknown, fps: number): number {
  const first = usableSegments(segments).find((s) => s.endFrame > s.startFrame);
  if (first) return first.startFrame;
  return typeof videoStartTime === "number" && Number.isFinite(videoStartTime) ? Math.round(videoStartTime * fps) : 0;
}
