// What every video surface is told about the frame to show.
import type { CSSProperties } from "react";
import type { SourceArea } from "./surfaceMath";

export interface SurfaceFrame {
  src: string;
  /** Composition frame and the clip's own (timeline) frame. */
  compositionFrame: number;
  timelineFrame: number;
  sourceFrame: number;
  /** Seconds into the file, before the track's first timestamp. */
  sourceTime: number;
  fps: number;
  rate: number;
  segmentIndex: number;
  /** Speed of the segment in effect (1 without segments). */
  segmentSpeed: number;
  playing: boolean;
  /** The source frame `offset` composition frames from this one; null outside the clip. */
  neighbour?(offset: number): number | null;
}

export interface SurfaceProps extends SurfaceFrame {
  slotWidth: number;
  slotHeight: number;
  objectFit?: string;
  sourceArea: SourceArea | null;
  volume: number;
  audioSrc?: string;
  style?: CSSProperties;
  className?: string;
  /** The file cannot be shown at all: the overlay hides. */
  onMissing(reason: string): void;
}
