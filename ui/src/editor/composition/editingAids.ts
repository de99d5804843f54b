// The geometry of the preview's editing aids: placement limits, alignment guides and snapping,
// corner resizing in the overlay's rotated frame, rotation by the pointer's angle, and crop edges.

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

/** Width and height 1..4 max(W, H); left -width..W; top -height..H. */
export function clampRect(rect: Rect, project: Size): Rect {
  const most = 4 * Math.max(project.width, project.height);
  const width = Math.min(most, Math.max(1, rect.width));
  const height = Math.min(most, Math.max(1, rect.height));
  return {
    width, height,
    left: Math.min(project.width, Math.max(-width, rect.left)),
    top: Math.min(project.height, Math.max(-height, rect.top)),
  };
}

export type GuideKind = "canvas-center" | "canvas-edge" | "overlay";
export type GuideAxis = "vertical" | "horizontal";
export type Alignment = "start" | "center" | "end";

export interface Guide {
  axis: GuideAxis;
  kind: GuideKind;
  position: number;
  /** Which side of the moving rectangle lies on it. */
  alignment: Alignment;
  distance: number;
}

const PRECEDENCE: Record<GuideKind, number> = { "canvas-center": 0, "canvas-edge": 1, overlay: 2 };

function edges(rect: Rect, axis: GuideAxis): Record<Alignment, number> {
  const start = axis === "vertical" ? rect.left : rect.top;
  const length = axis === "vertical" ? rect.width : rect.height;
  return { start, center: start + length / 2, end: start + length };
}

function matchesOnAxis(rect: Rect, others: Rect[], canvas: Size, axis: GuideAxis): Guide[] {
  const t = 0.01 * Math.min(canvas.width, canvas.height);
  const extent = axis === "vertical" ? canvas.width : canvas.height;
  const candidates: { kind: GuideKind; position: number; threshold: number }[] = [
    { kind: "canvas-center", position: extent / 2, threshold: t },
    { kind: "canvas-edge", position: 0, threshold: 2 * t },
    { kind: "canvas-edge", position: extent, threshold: 2 * t },
  ];
  for (const other of others) {
    const e = edges(other, axis);
    for (const position of [e.start, e.end, e.center]) candidates.push({ kind: "overlay", position, threshold: t });
  }
  const own = edges(rect, axis);
  const matches: Guide[] = [];
  for (const c of candidates) {
    let best: { alignment: Alignment; distance: number } | null = null;
    for (const alignment of ["start", "end", "center"] as const) {
      const distance = Math.abs(own[alignment] - c.position);
      if (!best || distance < best.distance) best = { alignment, distance };
    }
    if (best && best.distance <= c.threshold) matches.push({ axis, kind: c.kind, position: c.position, ...best });
  }
  // One guide per alignment and position: canvas centre before canvas edge before overlay, then the nearest.
  const shown = new Map<string, Guide>();
  for (const m of matches) {
    const key = `${m.alignment}@${m.position}`;
    const held = shown.get(key);
    if (!held || PRECEDENCE[m.kind] < PRECEDENCE[held.kind] || (PRECEDENCE[m.kind] === PRECEDENCE[held.kind] && m.distance < held.distance)) shown.set(key, m);
  }
  return [...shown.values()];
}

export interface GuideResult {
  guides: Guide[];
  /** The rectangle moved so that its closest matching edge or centre lies on its guide, per axis. */
  snapped: Rect;
}

export function alignmentGuides(rect: Rect, others: Rect[], canvas: Size): GuideResult {
  const vertical = matchesOnAxis(rect, others, canvas, "vertical");
  const horizontal = matchesOnAxis(rect, others, canvas, "horizontal");
  const shift = (guides: Guide[], axis: GuideAxis) => {
    const closest = guides.reduce<Guide | null>((a, g) => (!a || g.distance < a.distance ? g : a), null);
    return closest ? closest.position - edges(rect, axis)[closest.alignment] : 0;
  };
  return {
    guides: [...vertical, ...horizontal],
    snapped: { ...rect, left: rect.left + shift(vertical, "vertical"), top: rect.top + shift(horizontal, "horizontal") },
  };
}

/** Line styles of the guides, with k = clamp(min(W, H)/500, 0.5, 3). */
export function guideStyle(kind: GuideKind, canvas: Size) {
  const k = Math.min(3, Math.max(0.5, Math.min(canvas.width, canvas.height) / 500));
  if (kind === "canvas-center") return { color: "#3b82f6", opacity: 0.9, width: 3 * k, dash: [6 * k, 4 * k], label: "Center", labelOffset: 8 * k, fontSize: Math.min(16, Math.max(10, 12 * k)) };
  if (kind === "canvas-edge") return { color: "#ef4444", opacity: 0.85, width: 3 * k, dash: null, glow: true };
  return { color: "#f59e0b", opacity: 0.8, width: 2 * k, dash: [4 * k, 2 * k] };
}

export type Corner = "nw" | "ne" | "sw" | "se";

const SIGNS: Record<Corner, [number, number]> = { nw: [-1, -1], ne: [1, -1], sw: [-1, 1], se: [1, 1] };

function rotate([x, y]: [number, number], degrees: number): [number, number] {
  const r = (degrees * Math.PI) / 180;
  return [x * Math.cos(r) - y * Math.sin(r), x * Math.sin(r) + y * Math.cos(r)];
}

/**
 * Moves one corner by the pointer's movement (composition pixels) turned into the overlay's frame;
 * the opposite corner stays where it is. Media scale uniformly by the smaller factor.
 */
export function resizeFromCorner(start: Rect, rotation: number, corner: Corner, delta: [number, number], uniform: boolean, project: Size): Rect {
  const [sx, sy] = SIGNS[corner];
  const [dx, dy] = rotate(delta, -rotation);
  let width = Math.max(1, start.width + sx * dx);
  let height = Math.max(1, start.height + sy * dy);
  if (uniform) {
    const f = Math.min(width / start.width, height / start.height);
    width = start.width * f;
    height = start.height * f;
  }
  const most = 4 * Math.max(project.width, project.height);
  width = Math.round(Math.min(most, Math.max(1, width)));
  height = Math.round(Math.min(most, Math.max(1, height)));
  // The opposite corner's place on the canvas, kept.
  const centre: [number, number] = [start.left + start.width / 2, start.top + start.height / 2];
  const [ox, oy] = rotate([(-sx * start.width) / 2, (-sy * start.height) / 2], rotation);
  const fixed: [number, number] = [centre[0] + ox, centre[1] + oy];
  const [nx, ny] = rotate([(-sx * width) / 2, (-sy * height) / 2], rotation);
  const next = { width, height, left: Math.round(fixed[0] - nx - width / 2), top: Math.round(fixed[1] - ny - height / 2) };
  return clampRect(next, project);
}

/** Rotation after the pointer moved from `from` to `to` around the overlay's centre, in degrees. */
export function rotationFromPointer(startRotation: number, centre: [number, number], from: [number, number], to: [number, number]): number {
  const angle = (p: [number, number]) => Math.atan2(p[1] - centre[1], p[0] - centre[0]);
  return startRotation + ((angle(to) - angle(from)) * 180) / Math.PI;
}

export interface Crop {
  cropX: number;
  cropY: number;
  cropWidth: number;
  cropHeight: number;
}

export type CropEdge = "left" | "right" | "top" | "bottom";

export const MIN_CROP_GAP_PX = 10;

const two = (v: number) => Math.round(v * 100) / 100;

/** Moves one crop edge by a movement in the overlay's frame (box pixels); percent with two decimals. */
export function dragCropEdge(start: Crop, edge: CropEdge, delta: [number, number], rotation: number, box: Size): Crop {
  const [dx, dy] = rotate(delta, -rotation);
  const horizontal = edge === "left" || edge === "right";
  const size = horizontal ? box.width : box.height;
  const gap = Math.min(100, (MIN_CROP_GAP_PX / Math.max(1, size)) * 100);
  const move = ((horizontal ? dx : dy) / Math.max(1, size)) * 100;
  let lo = horizontal ? start.cropX : start.cropY;
  let hi = lo + (horizontal ? start.cropWidth : start.cropHeight);
  if (edge === "left" || edge === "top") lo = Math.min(hi - gap, Math.max(0, lo + move));
  else hi = Math.max(lo + gap, Math.min(100, hi + move));
  const next = { ...start };
  if (horizontal) {
    next.cropX = two(lo);
    next.cropWidth = two(hi - lo);
  } else {
    next.cropY = two(lo);
    next.cropHeight = two(hi - lo);
  }
  return next;
}

/** The clip path that shows a crop. */
export function cropClipPath(c: Crop): string {
  return `inset(${two(c.cropY)}% ${two(100 - c.cropX - c.cropWidth)}% ${two(100 - c.cropY - c.cropHeight)}% ${two(c.cropX)}%)`;
}

/** A clip's crop as stored, else the full frame. */
export function readCrop(styles: Record<string, unknown>): Crop {
  const n = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);
  if (!styles.cropEnabled) return { cropX: 0, cropY: 0, cropWidth: 100, cropHeight: 100 };
  return { cropX: n(styles.cropX, 0), cropY: n(styles.cropY, 0), cropWidth: n(styles.cropWidth, 100), cropHeight: n(styles.cropHeight, 100) };
}
