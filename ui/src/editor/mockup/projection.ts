// One frame of the screen projection: where the flat composition's surface goes in the viewport
// (flat and fitted, on its way to the screen, or on the device's screen clipped to its shape),
// with the screen effects scaled by the blend, the reflection layer and the foreground polygon.
// Pure: the projection layer writes the plan to element styles.
import { rectToQuadMatrix3d, squareToQuad, type Point, type Quad } from "./homography";
import type { ContentFrame, Rect } from "./surface";

export interface ScreenShape {
  padTop?: number;
  padRight?: number;
  padBottom?: number;
  padLeft?: number;
  cornerRadiusTL?: number;
  cornerRadiusTR?: number;
  cornerRadiusBL?: number;
  cornerRadiusBR?: number;
  notchEnabled?: boolean;
  notchWidthPercent?: number;
  notchHeightPercent?: number;
  notchTopRadius?: number;
  notchBottomRadius?: number;
}

export interface ScreenEffects {
  blurPx?: number;
  brightness?: number;
  opacity?: number;
}

export interface Entry2DZoom {
  scale: number;
  translateX: number;
  translateY: number;
}

export interface ProjectionInput {
  blend: number;
  viewport: { width: number; height: number };
  /** The surface the device's screen shows (composition pixels). */
  surface: { width: number; height: number; visible: Rect };
  /** Where the composition sits on the surface at this frame. */
  content: ContentFrame;
  /** The projected element: the composition, w x h. */
  composition: { width: number; height: number };
  /** The screen's corners in viewport pixels (TL, TR, BR, BL), or null while unknown. */
  corners: Quad | null;
  shape: ScreenShape;
  effects?: ScreenEffects;
  entry2DZoom?: Entry2DZoom | null;
}

export interface ProjectionPlan {
  opacity: number;
  transform: string;
  clipPath: string;
  filter: string;
  reflection: { transform: string; clipPath: string; opacity: number };
  /** The foreground container's polygon clip and its points (null: hidden). */
  foreground: { clipPath: string; polygon: Point[] | null };
  /** The quad the surface is drawn on (null when flat or hidden). */
  quad: Quad | null;
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const val = (v: unknown, fallback: number) => (finite(v) ? v : fallback);

/** The CSS filter of the screen effects at blend b ("" when neutral within 0.001). */
export function effectsFilter(effects: ScreenEffects | undefined, b: number): string {
  const k = Math.min(1, Math.max(0, b));
  const blur = val(effects?.blurPx, 0) * k;
  const brightness = 1 + (val(effects?.brightness, 1) - 1) * k;
  const opacity = 1 + (val(effects?.opacity, 1) - 1) * k;
  if (Math.abs(blur) <= 0.001 && Math.abs(brightness - 1) <= 0.001 && Math.abs(opacity - 1) <= 0.001) return "";
  return `blur(${round(blur)}px) brightness(${round(brightness)}) opacity(${round(opacity)})`;
}

const round = (v: number) => Number(v.toFixed(4));

/** The composition fitted into the viewport (uniform scale, centred) and the surface's rectangle around it. */
export function flatPlacement(input: Pick<ProjectionInput, "viewport" | "surface" | "composition">): { fit: number; picture: Rect; surfaceRect: Rect } {
  const { viewport, surface, composition } = input;
  const vis = surface.visible;
  const fit = Math.min(viewport.width / composition.width, viewport.height / composition.height);
  const picture = { x: (viewport.width - composition.width * fit) / 2, y: (viewport.height - composition.height * fit) / 2, width: composition.width * fit, height: composition.height * fit };
  const k = fit * (composition.width / vis.width);
  return { fit, picture, surfaceRect: { x: picture.x - vis.x * k, y: picture.y - vis.y * k, width: surface.width * k, height: surface.height * k } };
}

const rectQuad = (r: Rect): Quad => [
  { x: r.x, y: r.y }, { x: r.x + r.width, y: r.y }, { x: r.x + r.width, y: r.y + r.height }, { x: r.x, y: r.y + r.height },
];

/** The projected corners pushed outwards along the screen's edges by the pads (fractions of each edge). */
export function padQuad(q: Quad, shape: ScreenShape): Quad {
  const [tl, tr, br, bl] = q;
  const t = val(shape.padTop, 0);
  const r = val(shape.padRight, 0);
  const b = val(shape.padBottom, 0);
  const l = val(shape.padLeft, 0);
  const move = (p: Point, ...steps: [Point, Point, number][]) =>
    steps.reduce((acc, [from, to, k]) => ({ x: acc.x + (to.x - from.x) * k, y: acc.y + (to.y - from.y) * k }), p);
  return [
    move(tl, [tr, tl, l], [bl, tl, t]),
    move(tr, [tl, tr, r], [br, tr, t]),
    move(br, [bl, br, r], [tr, br, b]),
    move(bl, [br, bl, l], [tl, bl, b]),
  ];
}

export const lerpQuad = (a: Quad, b: Quad, k: number): Quad =>
  a.map((p, i) => ({ x: p.x + (b[i].x - p.x) * k, y: p.y + (b[i].y - p.y) * k })) as Quad;

/** The flat quad with the entry 2D zoom applied about the picture's centre. */
function zoomedFlatQuad(rect: Rect, picture: Rect, fit: number, zoom: Entry2DZoom | null | undefined): Quad {
  const q = rectQuad(rect);
  if (!zoom || !(zoom.scale > 1.001)) return q;
  const cx = picture.x + picture.width / 2;
  const cy = picture.y + picture.height / 2;
  return q.map((p) => ({ x: cx + (p.x - cx) * zoom.scale + val(zoom.translateX, 0) * fit, y: cy + (p.y - cy) * zoom.scale + val(zoom.translateY, 0) * fit })) as Quad;
}

/** Surface pixels to the composition's own pixels (the inverse of the content frame). */
export type SurfaceToLocal = { left: number; top: number; scale: number };
const IDENTITY: SurfaceToLocal = { left: 0, top: 0, scale: 1 };

/**
 * The screen's shape on a w x h surface, as a clip path in the composition's own pixels: a rounded
 * rectangle with a notch centred on the top edge, or plain rounded corners.
 */
export function screenClipPath(w: number, h: number, shape: ScreenShape, local: SurfaceToLocal = IDENTITY): string {
  const half = Math.min(w, h) / 2;
  const r = (v: unknown) => Math.min(half, Math.max(0, val(v, 0)));
  const tl = r(shape.cornerRadiusTL);
  const tr = r(shape.cornerRadiusTR);
  const br = r(shape.cornerRadiusBR);
  const bl = r(shape.cornerRadiusBL);
  const k = local.scale > 0 ? local.scale : 1;
  const x = (v: number) => round((v - local.left) / k);
  const y = (v: number) => round((v - local.top) / k);
  const n = (v: number) => round(v / k);
  const arc = (radius: number, sweep: 0 | 1, ax: number, ay: number) => `A ${n(radius)} ${n(radius)} 0 0 ${sweep} ${x(ax)} ${y(ay)}`;
  const corners = [
    `L ${x(w - tr)} ${y(0)}`, arc(tr, 1, w, tr),
    `L ${x(w)} ${y(h - br)}`, arc(br, 1, w - br, h),
    `L ${x(bl)} ${y(h)}`, arc(bl, 1, 0, h - bl),
    `L ${x(0)} ${y(tl)}`, arc(tl, 1, tl, 0),
    "Z",
  ];
  if (shape.notchEnabled === false || !(val(shape.notchWidthPercent, 0) > 0) || !(val(shape.notchHeightPercent, 0) > 0)) {
    return `path("${[`M ${x(tl)} ${y(0)}`, ...corners].join(" ")}")`;
  }
  const nw = (w * Math.min(100, val(shape.notchWidthPercent, 0))) / 100;
  const nh = (h * Math.min(100, val(shape.notchHeightPercent, 0))) / 100;
  const limit = Math.min(nh / 2, nw / 2);
  const rt = Math.min(limit, Math.max(0, val(shape.notchTopRadius, 0)));
  const rb = Math.min(limit, Math.max(0, val(shape.notchBottomRadius, 0)));
  const nl = (w - nw) / 2;
  const nr = nl + nw;
  const path = [
    `M ${x(tl)} ${y(0)}`,
    `L ${x(nl - rt)} ${y(0)}`, arc(rt, 1, nl, rt),
    `L ${x(nl)} ${y(nh - rb)}`, arc(rb, 0, nl + rb, nh),
    `L ${x(nr - rb)} ${y(nh)}`, arc(rb, 0, nr, nh - rb),
    `L ${x(nr)} ${y(rt)}`, arc(rt, 1, nr + rt, 0),
    ...corners,
  ].join(" ");
  return `path("${path}")`;
}

const HIDDEN_FOREGROUND = { clipPath: "", polygon: null };
const TRANSPARENT_REFLECTION = { transform: "none", clipPath: "", opacity: 0 };

/** A point of the surface on the screen quad through the homography h (from squareToQuad). */
function onQuad(h: number[], surface: { width: number; height: number }, p: Point): Point {
  const [a, b, c, d, e, f, g, hh] = h;
  const u = p.x / surface.width;
  const v = p.y / surface.height;
  const w = g * u + hh * v + 1;
  return { x: (a * u + b * v + c) / w, y: (d * u + e * v + f) / w };
}

export function projectScreen(input: ProjectionInput): ProjectionPlan {
  const b = finite(input.blend) ? input.blend : 0;
  const filter = effectsFilter(input.effects, b);
  const { fit, picture, surfaceRect } = flatPlacement(input);
  const { width: w, height: h } = input.composition;
  if (b <= 0) {
    // Flat: the 2D zoom is already on the composition's zoom container at this blend.
    return {
      opacity: 1, transform: `translate(${round(picture.x)}px, ${round(picture.y)}px) scale(${round(fit)})`, clipPath: "", filter,
      reflection: TRANSPARENT_REFLECTION, foreground: HIDDEN_FOREGROUND, quad: null,
    };
  }
  const target = input.corners ? padQuad(input.corners, input.shape) : null;
  const homography = target ? squareToQuad(target) : null;
  if (!target) {
    return { opacity: 0, transform: "none", clipPath: "", filter, reflection: TRANSPARENT_REFLECTION, foreground: HIDDEN_FOREGROUND, quad: null };
  }
  const full = b >= 1;
  const c = input.content;
  const onScreen = homography
    ? (rectQuad({ x: c.left, y: c.top, width: c.width, height: c.height }).map((p) => onQuad(homography, input.surface, p)) as Quad)
    : target;
  const quad = full ? onScreen : lerpQuad(zoomedFlatQuad(picture, picture, fit, input.entry2DZoom), onScreen, b);
  const transform = homography ? rectToQuadMatrix3d(w, h, quad) : "none";
  const clipPath = full ? screenClipPath(input.surface.width, input.surface.height, input.shape, { left: c.left, top: c.top, scale: c.scale }) : "";
  const screenQuad = full ? target : lerpQuad(rectQuad(surfaceRect), target, b);
  const polygon = screenQuad.map((p) => ({ x: round(p.x), y: round(p.y) }));
  return {
    opacity: 1, transform, clipPath, filter,
    reflection: full ? { transform: rectToQuadMatrix3d(input.surface.width, input.surface.height, target), clipPath: screenClipPath(input.surface.width, input.surface.height, input.shape), opacity: 1 } : TRANSPARENT_REFLECTION,
    foreground: { clipPath: `polygon(${polygon.map((p) => `${p.x}px ${p.y}px`).join(", ")})`, polygon },
    quad,
  };
}
