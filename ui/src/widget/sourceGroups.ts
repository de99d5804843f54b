// Sources chosen in the selection overlays, grouped by the display that holds them: one recording
// (or image) per display, the lowest display index first.
import type { CaptureArea, DisplayBounds, PendingSource, SourceAreaMetadata } from "./types";

export interface SourceGroup {
  displayIndex: number;
  recordingIndex: number;
  union: CaptureArea;
  sources: PendingSource[];
}

export interface GroupedSources {
  groups: SourceGroup[];
  sourceAreas: SourceAreaMetadata[];
}

const ZERO_AREA: CaptureArea = { x: 0, y: 0, width: 0, height: 0 };

function areaOf(source: PendingSource): CaptureArea {
  return source.selection.area ?? ZERO_AREA;
}

/** The first display whose bounds (edges included) hold the area's centre, else `fallback`. */
export function displayIndexOf(area: CaptureArea, displays: DisplayBounds[], fallback = 0): number {
  const cx = area.x + area.width / 2;
  const cy = area.y + area.height / 2;
  const index = displays.findIndex(
    (d) => cx >= d.x && cx <= d.x + d.width && cy >= d.y && cy <= d.y + d.height,
  );
  return index < 0 ? fallback : index;
}

/** The smallest rectangle around all areas, each edge rounded. */
export function unionOf(areas: CaptureArea[]): CaptureArea {
  const left = Math.round(Math.min(...areas.map((a) => a.x)));
  const top = Math.round(Math.min(...areas.map((a) => a.y)));
  const right = Math.round(Math.max(...areas.map((a) => a.x + a.width)));
  const bottom = Math.round(Math.max(...areas.map((a) => a.y + a.height)));
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/** Sources whose centre lies on no display join the group of display `fallback`. */
export function groupSources(sources: PendingSource[], displays: DisplayBounds[], fallback = 0): GroupedSources {
  const byDisplay = new Map<number, PendingSource[]>();
  for (const source of sources) {
    const index = displayIndexOf(areaOf(source), displays, fallback);
    byDisplay.set(index, [...(byDisplay.get(index) ?? []), source]);
  }
  const groups = [...byDisplay.entries()]
    .sort(([a], [b]) => a - b)
    .map(([displayIndex, members], recordingIndex) => ({
      displayIndex,
      recordingIndex,
      union: unionOf(members.map(areaOf)),
      sources: members,
    }));
  const sourceAreas = groups.flatMap((group) =>
    group.sources.map((source) => {
      const area = areaOf(source);
      return {
        name: source.name,
        x: area.x - group.union.x,
        y: area.y - group.union.y,
        width: area.width,
        height: area.height,
        recordingIndex: group.recordingIndex,
        fullDisplay: source.selection.full_display === true,
      };
    }),
  );
  return { groups, sourceAreas };
}

/** Each source area with its position in the overall box of all groups (absX, absY). */
export function withAbsolutePositions(grouped: GroupedSources): { overall: CaptureArea; sourceAreas: SourceAreaMetadata[] } {
  const overall = unionOf(grouped.groups.map((g) => g.union));
  let i = 0;
  const sourceAreas: SourceAreaMetadata[] = [];
  for (const group of grouped.groups) {
    for (const source of group.sources) {
      const area = areaOf(source);
      sourceAreas.push({ ...grouped.sourceAreas[i++], absX: area.x - overall.x, absY: area.y - overall.y });
    }
  }
  return { overall, sourceAreas };
}

/** Source areas scaled from points of their union into the pixels of its captured image. */
export function scaleSourceAreas(
  sourceAreas: SourceAreaMetadata[],
  groups: SourceGroup[],
  images: { width: number; height: number }[],
): SourceAreaMetadata[] {
  return sourceAreas.map((area) => {
    const group = groups[area.recordingIndex];
    const image = images[area.recordingIndex];
    if (!group || !image || group.union.width <= 0 || group.union.height <= 0) return area;
    const fx = image.width / group.union.width;
    const fy = image.height / group.union.height;
    return {
      ...area,
      x: Math.round(area.x * fx),
      y: Math.round(area.y * fy),
      width: Math.round(area.width * fx),
      height: Math.round(area.height * fy),
    };
  });
}

/** Whether a pending source's rounded area sits within 20 points of the candidate in x and y. */
export function isNearDuplicate(pending: PendingSource[], candidate: PendingSource): boolean {
  const a = areaOf(candidate);
  return pending.some((source) => {
    const b = areaOf(source);
    return Math.abs(Math.round(a.x) - Math.round(b.x)) <= 20 && Math.abs(Math.round(a.y) - Math.round(b.y)) <= 20;
  });
}
