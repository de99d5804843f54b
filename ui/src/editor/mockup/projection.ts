// One frame of the screen projection: where the flat composition's surface goes in the viewport
// (flat and fitted, on its way to the screen, or on the device's screen clipped to its shape),
// with the screen effects scaled by the blend, the reflection layer and the foreground polygon.
// Pure: the projection layer writes the plan to element styles.
import { rectToQuadMatrix3d, type Point, type Quad } from "./homography";
import type { Rect } from "./surface";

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
  /** The projected element: the surface (composition pixels). */
  surface: { width: number; height: number; visible: Rect };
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
export function flatPlacement(input: Pick<ProjectionInput, "viewport" | "surface">): { fit: number; picture: Rect; surfaceRect: Rect } {
  const { viewport, surface } = input;
  const vis = surface.visible;
  const fit = Math.min(viewport.width / vis.width, viewport.height / vis.height);
  const picture = { x: (viewport.width - vis.width * fit) / 2, y: (viewport.height - vis.height * fit) / 2, width: vis.width * fit, height: vis.height * fit };
  return { fit, picture, surfaceRect: { x: picture.x - vis.x * fit, y: picture.y - vis.y * fit, width: surface.width * fit, height: surface.height * fit } };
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

/** The screen's shape on a w x h surface: a rounded rectangle with a notch centred on the top edge, or plain rounded corners. */
export function screenClipPath(w: number, h: number, shape: ScreenShape): string {
  const half = Math.min(w, h) / 2;
  const r = (v: unknown) => Math.min(half, Math.max(0, val(v, 0)));
  const tl = r(shape.cornerRadiusTL);
  const tr = r(shape.cornerRadiusTR);
  const br = r(shape.cornerRadiusBR);
  const bl = r(shape.cornerRadiusBL);
  if (shape.notchEnabled === false || !(val(shape.notchWidthPercent, 0) > 0) || !(val(shape.notchHeightPercent, 0) > 0)) {
    return `inset(0 round ${tl}px ${tr}px ${br}px ${bl}px)`;
  }
  const nw = (w * Math.min(100, val(shape.notchWidthPercent, 0))) / 100;
  const nh = (h * Math.min(100, val(shape.notchHeightPercent, 0))) / 100;
  const limit = Math.min(nh / 2, nw / 2);
  const rt = Math.min(limit, Math.max(0, val(shape.notchTopRadius, 0)));
  const rb = Math.min(limit, Math.max(0, val(shape.notchBottomRadius, 0)));
  const nl = (w - nw) / 2;
  const nr = nl + nw;
  const n = (v: number) => round(v);
  const arc = (radius: number, sweep: 0 | 1, x: number, y: number) => `A ${n(radius)} ${n(radius)} 0 0 ${sweep} ${n(x)} ${n(y)}`;
  const path = [
    `M ${n(tl)} 0`,
    `L ${n(nl - rt)} 0`, arc(rt, 1, nl, rt),
    `L ${n(nl)} ${n(nh - rb)}`, arc(rb, 0, nl + rb, nh),
    `L ${n(nr - rb)} ${n(nh)}`, arc(rb, 0, nr, nh - rb),
    `L ${n(nr)} ${n(rt)}`, arc(rt, 1, nr + rt, 0),
    `L ${n(w - tr)} 0`, arc(tr, 1, w, tr),
    `L ${n(w)} ${n(h - br)}`, arc(br, 1, w - br, h),
    `L ${n(bl)} ${n(h)}`, arc(bl, 1, 0, h - bl),
    `L 0 ${n(tl)}`, arc(tl, 1, tl, 0),
    "Z",
  ].join(" ");
  return `path("${path}")`;
}

const HIDDEN_FOREGROUND = { clipPath: "", polygon: null };
const TRANSPARENT_REFLECTION = { transform: "none", clipPath: "", opacity: 0 };

export function projectScreen(input: ProjectionInput): ProjectionPlan {
  const b = finite(input.blend) ? input.blend : 0;
  const filter = effectsFilter(input.effects, b);
  const { fit, picture, surfaceRect } = flatPlacement(input);
  const { width: sw, height: sh } = input.surface;
  if (b <= 0) {
    // Flat: the 2D zoom is already on the composition's zoom container at this blend.
    return {
      opacity: 1, transform: `translate(${round(surfaceRect.x)}px, ${round(surfaceRect.y)}px) scale(${round(fit)})`, clipPath: "", filter,
      reflection: TRANSPARENT_REFLECTION, foreground: HIDDEN_FOREGROUND, quad: null,
    };
  }
  if (!input.corners) {
    return { opacity: 0, transform: "none", clipPath: "", filter, reflection: TRANSPARENT_REFLECTION, foreground: HIDDEN_FOREGROUND, quad: null };
  }
  const target = padQuad(input.corners, input.shape);
  const full = b >= 1;
  const quad = full ? target : lerpQuad(zoomedFlatQuad(surfaceRect, picture, fit, input.entry2DZoom), target, b);
  const transform = rectToQuadMatrix3d(sw, sh, quad);
  const clipPath = full ? screenClipPath(sw, sh, input.shape) : "";
  const polygon = quad.map((p) => ({ x: round(p.x), y: round(p.y) }));
  return {
    opacity: 1, transform, clipPath, filter,
    reflection: full ? { transform, clipPath, opacity: 1 } : TRANSPARENT_REFLECTION,
    foreground: { clipPath: `polygon(${polygon.map((p) => `${p.x}px ${p.y}px`).join(", ")})`, polygon },
    quad,
  };
}
