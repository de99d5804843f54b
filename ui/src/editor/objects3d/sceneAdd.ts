// What adding a 3D object asks of the mock-up: the desk height its slots stand on, and a view
// segment that shows it (created when none covers its start) with the mock-up switched on.
import { segmentVisualSettings } from "../mockup/editingTargets";
import type { MockupStore } from "../mockup/mockupStore";
import { segmentFor } from "./objectEdits";
import { activeAt, type Model3DObject } from "./objectRecord";

/** Height of the desk's top surface at a frame (0 without a desk). */
export function deskHeightAt(store: MockupStore, frame: number): number {
  const segment = store.viewSegments.find((s) => activeAt(s, frame));
  const desk = (segment ? segmentVisualSettings(store, segment).sceneSettings : store.sceneSettings).deskSurface;
  return desk.enabled ? desk.heightOffset : 0;
}

/** Makes sure the object is seen: a segment from its start when none covers it, and the mock-up on. */
export function showInScene(store: MockupStore, object: Model3DObject, projectEnd: number): void {
  const segment = segmentFor(store.viewSegments, object.from, projectEnd, object.durationInFrames);
  if (segment) store.addViewSegment(segment);
  if (!store.enabled) store.setEnabled(true);
}
