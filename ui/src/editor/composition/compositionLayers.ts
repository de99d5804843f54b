// The composition root's layer rules as pure functions: grouping the overlays, stitching split
// pieces back into one clip (for drawing only), mount windows, z-indexes, camera fades and the
// follow-zoom origin, and the hit-test order of the mock-up.
import type { Overlay } from "../document/savedState";
import { CAMERA_CONTENT } from "../firstTimeline";
import { readSpeed, usableSegments, type ClipSegment } from "../timeline/segmentMapping";

/** Frames ahead of its start at which an overlay is mounted (invisible), videos and the others. */
export const VIDEO_PREPARE_FRAMES = 60;
export const OTHER_PREPARE_FRAMES = 30;

export interface StitchedPiece {
  id: number;
  from: number;
  durationInFrames: number;
}

export type DrawnOverlay = Overlay & { _stitchedPieces?: StitchedPiece[] };

export interface OverlayGroups {
  renderable: Overlay[];
  zooms: Overlay[];
  cameras: Overlay[];
  models: Overlay[];
  globalCameraPortal: Overlay[];
  viewportMedia: Overlay[];
}

export function stylesOf(overlay: Overlay): Record<string, unknown> {
  return overlay.styles && typeof overlay.styles === "object" ? (overlay.styles as Record<string, unknown>) : {};
}

export function isCameraClip(overlay: Overlay): boolean {
  return overlay.type === "video" && overlay.content === CAMERA_CONTENT;
}

/** Sorts the overlays into the root's groups (the mock-up's portals only while it is enabled). */
export function groupOverlays(overlays: Overlay[], mockupEnabled: boolean): OverlayGroups {
  const groups: OverlayGroups = { renderable: [], zooms: [], cameras: [], models: [], globalCameraPortal: [], viewportMedia: [] };
  for (const o of overlays) {
    if (o.type === "model-3d") groups.models.push(o);
    else if (o.type === "zoom") groups.zooms.push(o);
    else if (isCameraClip(o)) {
      if (!mockupEnabled) groups.cameras.push(o);
      else if (stylesOf(o)._3dPlacement !== "hide") groups.globalCameraPortal.push(o);
    } else if (mockupEnabled && (o.type === "video" || o.type === "image") && o.mockup3DPlacement === "viewport") groups.viewportMedia.push(o);
    else groups.renderable.push(o);
  }
  return groups;
}

export function hasAnimation(overlay: Overlay): boolean {
  const animation = stylesOf(overlay).animation as Record<string, unknown> | undefined;
  if (!animation || typeof animation !== "object") return false;
  const set = (key: unknown) => typeof key === "string" && key !== "" && key !== "none";
  return set(animation.enter) || set(animation.exit);
}

function hasSource(overlay: Overlay): boolean {
  return typeof overlay.src === "string" && overlay.src !== "";
}

export function recordingKey(overlay: Overlay): string {
  if (typeof overlay._recordingId === "string" && overlay._recordingId !== "") return `recording:${overlay._recordingId}`;
  if (typeof overlay._importedFromBundlePath === "string" && overlay._importedFromBundlePath !== "") return `bundle:${overlay._importedFromBundlePath}`;
  return "primary";
}

/** A JSON text with sorted keys, so that equal values give equal texts. */
function canonical(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonical).join(",")}]`;
  if (value && typeof value === "object") {
    const entries = Object.keys(value as object).sort().map((k) => `${JSON.stringify(k)}:${canonical((value as Record<string, unknown>)[k])}`);
    return `{${entries.join(",")}}`;
  }
  return JSON.stringify(value ?? null);
}

function stitchableVideo(o: Overlay): boolean {
  const greenscreen = o.greenscreen as { enabled?: unknown } | undefined;
  return o.type === "video" && !isCameraClip(o) && o.isDragging !== true && hasSource(o) && greenscreen?.enabled !== true &&
    (o.freezeAtTime === undefined || o.freezeAtTime === null) && !hasAnimation(o);
}

function stitchableSound(o: Overlay): boolean {
  return o.type === "sound" && o.isDragging !== true && hasSource(o);
}

function videoKey(o: Overlay): string {
  return canonical([recordingKey(o), o.src, o.row, o.left, o.top, o.width, o.height, o.rotation ?? null, o.styles ?? null]);
}

function soundKey(o: Overlay): string {
  return canonical([o.src, o.row, readSpeed(o.speed), o.styles ?? null]);
}

function startFromSound(o: Overlay): number {
  return typeof o.startFromSound === "number" && Number.isFinite(o.startFromSound) ? o.startFromSound : 0;
}

/** The source segments a piece plays, each at its speed times the piece's speed. */
function pieceSegments(o: Overlay, fps: number): ClipSegment[] {
  const speed = readSpeed(o.speed);
  const own = usableSegments(o.segments);
  if (own.length > 0) return own.map((s) => ({ startFrame: s.startFrame, endFrame: s.endFrame, speed: s.speed * speed }));
  const start = Math.round((typeof o.videoStartTime === "number" ? o.videoStartTime : 0) * fps);
  return [{ startFrame: start, endFrame: start + Math.max(1, Math.round(o.durationInFrames * speed)), speed }];
}

function joinVideos(run: Overlay[], fps: number): DrawnOverlay {
  const first = run[0];
  const last = run[run.length - 1];
  const segments = run.flatMap((o) => pieceSegments(o, fps));
  return {
    ...first, speed: 1, durationInFrames: last.from + last.durationInFrames - first.from,
    videoStartTime: segments[0].startFrame / fps, segments,
    _stitchedPieces: run.map((o) => ({ id: o.id, from: o.from, durationInFrames: o.durationInFrames })),
  };
}

function joinSounds(run: Overlay[]): DrawnOverlay {
  const first = run[0];
  const last = run[run.length - 1];
  return {
    ...first, startFromSound: startFromSound(first), durationInFrames: last.from + last.durationInFrames - first.from,
    _stitchedPieces: run.map((o) => ({ id: o.id, from: o.from, durationInFrames: o.durationInFrames })),
  };
}

/**
 * Joins pieces that continue one another into one item, in place of the run's first member.
 * The overlays themselves are left as they are: stitching is for drawing only.
 */
export function stitchOverlays(overlays: Overlay[], fps: number): DrawnOverlay[] {
  const runs = new Map<number, Overlay[]>(); // first member's index -> run
  const memberOf = new Map<number, number>(); // index -> first member's index
  const groups = new Map<string, number[]>();
  overlays.forEach((o, index) => {
    const key = stitchableVideo(o) ? `v${videoKey(o)}` : stitchableSound(o) ? `s${soundKey(o)}` : null;
    if (key === null) return;
    groups.set(key, [...(groups.get(key) ?? []), index]);
  });
  for (const [key, indexes] of groups) {
    const sound = key.startsWith("s");
    const ordered = [...indexes].sort((a, b) => overlays[a].from - overlays[b].from || a - b);
    let run: number[] = [];
    const close = () => {
      if (run.length >= 2) {
        const head = run[0];
        runs.set(head, run.map((i) => overlays[i]));
        for (const i of run) memberOf.set(i, head);
      }
      run = [];
    };
    for (const index of ordered) {
      const previous = run.length ? overlays[run[run.length - 1]] : null;
      const o = overlays[index];
      const continues = previous !== null && o.from === previous.from + previous.durationInFrames &&
        (!sound || Math.abs(startFromSound(o) - (startFromSound(previous) + (previous.durationInFrames / fps) * readSpeed(previous.speed))) <= 1 / fps);
      if (!continues) close();
      run.push(index);
    }
    close();
  }
  const out: DrawnOverlay[] = [];
  overlays.forEach((o, index) => {
    const head = memberOf.get(index);
    if (head === undefined) out.push(o);
    else if (head === index) {
      const run = runs.get(head)!;
      out.push(run[0].type === "sound" ? joinSounds(run) : joinVideos(run, fps));
    }
  });
  return out;
}

/** Whether an overlay is mounted at `frame` and whether it is visible. */
export function mountState(overlay: Overlay, frame: number): "hidden" | "prepared" | "shown" {
  const end = overlay.from + overlay.durationInFrames;
  if (frame >= overlay.from && frame < end) return "shown";
  const ahead = overlay.type === "video" ? VIDEO_PREPARE_FRAMES : OTHER_PREPARE_FRAMES;
  return frame >= overlay.from - ahead && frame < overlay.from ? "prepared" : "hidden";
}

export function num(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

/** The overlay box's z-index: styles.zIndex, else 100 - row x 10. */
export function layerZIndex(overlay: Overlay): number {
  const z = stylesOf(overlay).zIndex;
  return typeof z === "number" && Number.isFinite(z) ? z : 100 - overlay.row * 10;
}

/** The order in which editing aids stack and the mock-up hit-tests: zIndex + 900, else 1000 - row x 10. */
export function aidZIndex(overlay: Overlay): number {
  const z = stylesOf(overlay).zIndex;
  return typeof z === "number" && Number.isFinite(z) ? z + 900 : 1000 - overlay.row * 10;
}

export interface HiddenRange {
  from: number;
  to: number;
}

function hiddenRanges(overlay: Overlay): HiddenRange[] {
  if (!Array.isArray(overlay.hiddenRanges)) return [];
  return overlay.hiddenRanges.filter((r): r is HiddenRange => !!r && typeof r.from === "number" && typeof r.to === "number");
}

/** Whether a camera clip has a fade wrapper at all. */
export function hasCameraFade(overlay: Overlay): boolean {
  const s = stylesOf(overlay);
  return s.fadeInFrames !== undefined || s.fadeOutFrames !== undefined || overlay.hiddenRanges !== undefined;
}

/** A camera clip's opacity at a composition frame: fades at both ends, 0 inside a hidden range. */
export function cameraOpacity(overlay: Overlay, frame: number): number {
  if (hiddenRanges(overlay).some((r) => frame >= r.from && frame <= r.to)) return 0;
  const s = stylesOf(overlay);
  const fadeIn = num(s.fadeInFrames, 0);
  const fadeOut = num(s.fadeOutFrames, 0);
  const offset = frame - overlay.from;
  let opacity = 1;
  if (fadeIn > 0) opacity = Math.min(opacity, Math.max(0, Math.min(1, offset / fadeIn)));
  if (fadeOut > 0) opacity = Math.min(opacity, Math.max(0, Math.min(1, (overlay.durationInFrames - offset) / fadeOut)));
  return opacity;
}

/** The composition corner nearest a clip's centre, as a CSS transform origin. */
export function followZoomOrigin(overlay: Overlay, width: number, height: number): string {
  const cx = num(overlay.left, 0) + num(overlay.width, 100) / 2;
  const cy = num(overlay.top, 0) + num(overlay.height, 100) / 2;
  return `${cx > width / 2 ? "right" : "left"} ${cy > height / 2 ? "bottom" : "top"}`;
}

/** Renderable overlays the mock-up's press hit-tests, topmost first (later overlays first on ties). */
export function hitTestOrder(overlays: Overlay[]): Overlay[] {
  return overlays
    .map((o, index) => ({ o, index }))
    .filter(({ o }) => o.type !== "sound" && o.type !== "zoom" && !isCameraClip(o))
    .sort((a, b) => aidZIndex(b.o) - aidZIndex(a.o) || b.index - a.index)
    .map(({ o }) => o);
}
