// Where a point of the window falls on the timeline as it is laid out now: the frame under it on
// the ruler's scale and the track row under it. Main thread; reads the page's layout.
import { dropFrame } from "./timelineInsert";
import { TIMELINE_LAYOUT } from "./timelineModel";

export interface TimelinePoint {
  frame: number;
  /** The track row under the point, or null when it is on none. */
  row: number | null;
  /** Whether the point lies above the first track (on the ruler or the zoom and 3D lanes). */
  aboveTracks: boolean;
  /** Whether the point lies on the timeline at all. */
  onTimeline: boolean;
}

export function timelinePoint(x: number | null, y: number | null, fps: number): TimelinePoint {
  const ruler = document.querySelector<HTMLElement>("[data-timeline-ruler]");
  if (!ruler || x === null || y === null) return { frame: 0, row: null, aboveTracks: false, onTimeline: false };
  const box = ruler.getBoundingClientRect();
  const pps = Number(ruler.dataset.pxPerSecond) || 100;
  const frame = dropFrame(x, box.left, box.width, box.width / pps, fps);
  let row: number | null = null;
  let firstTop = Infinity;
  document.querySelectorAll<HTMLElement>("[data-track-id]").forEach((el, index) => {
    const r = el.getBoundingClientRect();
    firstTop = Math.min(firstTop, r.top);
    if (y >= r.top && y < r.top + Math.max(r.height, TIMELINE_LAYOUT.track)) row = index;
  });
  const area = document.querySelector<HTMLElement>("[data-framewell-timeline]")?.getBoundingClientRect();
  const onTimeline = !!area && x >= area.left && x < area.right && y >= area.top && y < area.bottom;
  return { frame, row, aboveTracks: row === null && y < firstTop, onTimeline };
}
