// The per-frame writer of the mock-up: the camera of the frame, the screen's corners projected to
// the viewport with it, and the projection plan written straight to the elements' styles (the
// composition, the scene layer's opacity, the reflection layer and the foreground container).
// Main thread only; called once per animation frame or per rendered frame.
import type { Overlay } from "../document/savedState";
import { blendAtFrame } from "./blend";
import { cameraAtFrame, segmentAtFrame, segmentOverlay, type CameraRecord } from "./cameraTimeline";
import { defaultScreenOverlay, type MockupState, type ScreenOverlay } from "./mockupState";
import type { MockupStore } from "./mockupStore";
import { projectScreen, type ProjectionPlan } from "./projection";
import type { SceneSettings } from "./sceneDefaults";
import { DEFAULT_SCREEN_GEOMETRY, screenFrame } from "./screenGeometry";
import { contentFrame, screenVideoUnion, surfaceFor, type ContentFrame } from "./surface";
import type { Quad } from "./homography";
import { cameraBasis, projectPoint } from "./viewProjection";

export interface ProjectionElements {
  /** The composition element (w x h), projected with transform origin 0 0. */
  composition: HTMLElement | null;
  scene?: HTMLElement | null;
  reflection?: HTMLElement | null;
  foreground?: HTMLElement | null;
}

export interface ProjectionFrameInput {
  frame: number;
  viewport: { width: number; height: number };
  composition: { width: number; height: number };
  overlays: readonly Overlay[];
  canvasPadding: number;
}

export interface MockupFrame {
  blend: number;
  camera: CameraRecord;
  plan: ProjectionPlan;
  overlay: ScreenOverlay;
  scene: SceneSettings;
  surface: { width: number; height: number };
  content: ContentFrame;
}

/** Counts as on only when enabled with at least one view segment. */
export const mockupOn = (s: Pick<MockupState, "enabled" | "viewSegments">): boolean => s.enabled === true && s.viewSegments.length > 0;

/** The frame's camera, blend and projection plan for the store's state. */
export function mockupFrame(s: MockupStore, input: ProjectionFrameInput): MockupFrame {
  const { frame, viewport, composition } = input;
  const on = mockupOn(s);
  const blend = on ? blendAtFrame(s.viewSegments, frame, s.project.durationInFrames) : 0;
  const segment = segmentAtFrame(s, frame);
  const overlay = { ...defaultScreenOverlay(), ...segmentOverlay(s, segment) } as ScreenOverlay;
  const own = segment ? s.viewSegments.find((v) => v.id === segment.id) : undefined;
  const scene = own?.visualSettings?.sceneSettings ?? s.sceneSettings;
  const ctx = { ...s.cameraContext(), compositionWidth: composition.width, compositionHeight: composition.height };
  const camera = cameraAtFrame(s, frame, ctx);
  const worldCorners = s.screenWorldCorners;
  const aspect = screenFrame(worldCorners ?? DEFAULT_SCREEN_GEOMETRY.corners, overlay).aspect;
  const surface = surfaceFor(aspect, composition.width, composition.height);
  const content = contentFrame(surface, blend, screenVideoUnion(input.overlays, frame), input.canvasPadding);
  let corners: Quad | null = null;
  if (worldCorners && viewport.width > 0 && viewport.height > 0) {
    const basis = cameraBasis(camera);
    const projected = worldCorners.map((c) => projectPoint(camera, viewport, c, basis));
    if (projected.every((p) => p.depth > 0 && Number.isFinite(p.x) && Number.isFinite(p.y))) corners = projected.map(({ x, y }) => ({ x, y })) as Quad;
  }
  const plan = projectScreen({
    blend, viewport, surface, content, composition, corners, shape: overlay, effects: scene.screenEffects,
    entry2DZoom: s.entry2DZoom,
  });
  return { blend, camera, plan, overlay, scene, surface: { width: surface.width, height: surface.height }, content };
}

const setStyle = (el: HTMLElement, name: "transform" | "clipPath" | "filter" | "opacity" | "transformOrigin", value: string) => {
  if (el.style[name] !== value) el.style[name] = value;
};

/** Writes a frame's plan to the elements; marks the composition projection-ready once it is placed. */
export function writeProjection(elements: ProjectionElements, result: MockupFrame): void {
  const { plan, blend } = result;
  const el = elements.composition;
  if (el) {
    setStyle(el, "transformOrigin", "0 0");
    setStyle(el, "transform", plan.transform);
    setStyle(el, "clipPath", plan.clipPath);
    setStyle(el, "filter", plan.filter);
    setStyle(el, "opacity", String(plan.opacity));
    // The composition root's overflow: visible while the frame is on its way to or on the device.
    const overflow = blend > 0.001 ? "visible" : "hidden";
    const root = el.hasAttribute("data-mockup-main-overflow") ? el : el.querySelector<HTMLElement>("[data-mockup-main-overflow]");
    if (root && root.getAttribute("data-mockup-main-overflow") !== overflow) {
      root.setAttribute("data-mockup-main-overflow", overflow);
      root.style.overflow = overflow;
    }
    if (plan.opacity > 0 && el.getAttribute("data-framewell-projection-ready") !== "true") el.setAttribute("data-framewell-projection-ready", "true");
  }
  if (elements.scene) setStyle(elements.scene, "opacity", String(Math.max(0, Math.min(1, blend))));
  const reflection = elements.reflection;
  if (reflection) {
    setStyle(reflection, "transformOrigin", "0 0");
    const w = `${result.surface.width}px`;
    const h = `${result.surface.height}px`;
    if (reflection.style.width !== w) reflection.style.width = w;
    if (reflection.style.height !== h) reflection.style.height = h;
    setStyle(reflection, "transform", plan.reflection.transform);
    setStyle(reflection, "clipPath", plan.reflection.clipPath);
    const intensity = result.scene.screenReflection?.enabled === false ? 0 : (result.scene.screenReflection?.reflectionIntensity ?? 0.25);
    setStyle(reflection, "opacity", String(plan.reflection.opacity * intensity));
  }
  const fg = elements.foreground;
  if (fg) {
    setStyle(fg, "clipPath", plan.foreground.clipPath);
    const polygon = plan.foreground.polygon ? JSON.stringify(plan.foreground.polygon) : null;
    if (polygon === null) fg.removeAttribute("data-framewell-clip-polygon");
    else if (fg.getAttribute("data-framewell-clip-polygon") !== polygon) fg.setAttribute("data-framewell-clip-polygon", polygon);
  }
}
