// Document edits of 3D objects, shared by the object panel and the agent commands: a new object
// with its defaults, a patch (a changed source brings its catalogue entry's name, scale and
// material), removal, and the view segment an object needs to be seen.
import type { ViewSegment } from "../mockup/mockupState";
import type { EditorDocument, Overlay } from "../document/savedState";
import { catalogueEntry } from "./catalogue";
import type { ObjectFields } from "./objectFields";
import { activeAt, DEFAULT_SOURCE, isModel3D, MODEL_3D_TYPE, nextPosition, readObject, type Model3DObject, type Vec3 } from "./objectRecord";

export interface NewObjectContext {
  /** The playhead's frame. */
  frame: number;
  /** Height of the desk's top surface (metres). */
  deskHeight: number;
  id?: number;
}

const uniform = (s: number): Vec3 => [s, s, s];

export const nextOverlayId = (overlays: readonly Overlay[]): number => Math.max(0, ...overlays.map((o) => (Number.isFinite(o.id) ? o.id + 1 : 0)));

/** A new object with every default filled in. */
export function newObject(doc: EditorDocument, fields: ObjectFields, ctx: NewObjectContext): Model3DObject {
  const source = fields.source ?? DEFAULT_SOURCE;
  const entry = catalogueEntry(source);
  const from = fields.from ?? Math.max(0, Math.round(ctx.frame));
  const active = doc.overlays.filter((o) => isModel3D(o) && activeAt(o, from)).length;
  const row = fields.row ?? Math.max(-1, ...doc.overlays.filter((o) => o.type !== "zoom").map((o) => o.row)) + 1;
  return {
    id: ctx.id ?? nextOverlayId(doc.overlays),
    type: MODEL_3D_TYPE,
    name: fields.name ?? entry.name,
    source,
    from,
    durationInFrames: fields.durationInFrames ?? Math.max(1, doc.durationInFrames - from),
    row,
    position: fields.position ? [...fields.position] : nextPosition(active, ctx.deskHeight),
    rotation3D: fields.rotation3D ? [...fields.rotation3D] : [0, 0, 0],
    scale3D: fields.scale3D ? [...fields.scale3D] : uniform(entry.scale),
    pivotMode: fields.pivotMode ?? (fields.position ? "source" : "center-bottom"),
    material: { ...entry.material, ...fields.material },
    visible: fields.visible ?? true,
    occludesScreen: fields.occludesScreen ?? false,
    left: 0, top: 0, width: 0, height: 0, rotation: 0,
    styles: { opacity: 1 },
  };
}

/** The object after a patch; a new source resets the material to its entry's and, when listed
 * (or when the name was still the old entry's), takes its name and scale. */
export function patchedObject(current: Overlay, patch: ObjectFields): Model3DObject {
  const object = readObject(current);
  const next: Model3DObject = { ...object };
  if (patch.source !== undefined && patch.source !== object.source) {
    const entry = catalogueEntry(patch.source);
    if (entry.listed || object.name === catalogueEntry(object.source).name) {
      next.name = entry.name;
      next.scale3D = uniform(entry.scale);
    }
    next.material = { ...entry.material };
    next.source = patch.source;
  }
  for (const key of ["name", "from", "durationInFrames", "row", "pivotMode", "visible", "occludesScreen"] as const) {
    if (patch[key] !== undefined) (next as Record<string, unknown>)[key] = patch[key];
  }
  for (const key of ["position", "rotation3D", "scale3D"] as const) {
    if (patch[key] !== undefined) next[key] = [...patch[key]] as Vec3;
  }
  if (patch.material) next.material = { ...next.material, ...patch.material };
  return next;
}

const select = (doc: EditorDocument, id: number | null): EditorDocument =>
  ({ ...doc, selectedOverlayId: id, selectedOverlayIds: id === null ? [] : [id] });

export const withObjectAdded = (doc: EditorDocument, object: Model3DObject): EditorDocument =>
  select({ ...doc, overlays: [...doc.overlays, object] }, object.id);

export const withObjectReplaced = (doc: EditorDocument, object: Model3DObject): EditorDocument =>
  ({ ...doc, overlays: doc.overlays.map((o) => (o.id === object.id ? object : o)) });

export function withObjectRemoved(doc: EditorDocument, id: number): EditorDocument {
  const next = { ...doc, overlays: doc.overlays.filter((o) => o.id !== id) };
  return doc.selectedOverlayIds.includes(id) || doc.selectedOverlayId === id
    ? { ...next, selectedOverlayId: null, selectedOverlayIds: doc.selectedOverlayIds.filter((x) => x !== id) }
    : next;
}

/** Objects in list order: by start frame, row, then id. */
export const sortedObjects = (overlays: readonly Overlay[]): Model3DObject[] =>
  overlays.filter(isModel3D).map(readObject).sort((a, b) => a.from - b.from || a.row - b.row || a.id - b.id);

/** The automatic view segment for an object starting at `from`, or null when one covers it:
 * from there to the next segment's start, else the project's end. */
export function segmentFor(segments: readonly ViewSegment[], from: number, projectEnd: number, fallbackDuration: number): ViewSegment | null {
  if (segments.some((s) => from >= s.from && from < s.from + s.durationInFrames)) return null;
  const next = segments.filter((s) => s.from > from).sort((a, b) => a.from - b.from)[0];
  const end = next ? next.from : projectEnd;
  const numeric = segments.map((s) => s.id).filter((id): id is number => typeof id === "number");
  return {
    id: Math.max(0, ...numeric) + 1, from, durationInFrames: end > from ? end - from : Math.max(1, fallbackDuration),
    presetKey: "centerMid", scalePreset: "fit", transitionMode: "smooth",
    visualSettingsManuallyAdjusted: false, layoutSettingsManuallyAdjusted: false,
  };
}
