// The 3D objects a timeline item can show: the procedural built-ins ("builtin:<name>"), the
// reference models shipped under "/models/reference-props/", and what each brings to a new
// object (name, uniform scale, material). No three.js here: the panel and agents use it too.
import { REFERENCE_PROPS } from "../../catalogue/scene";
import { DEFAULT_MATERIAL, type ObjectMaterial } from "./objectRecord";

export const BUILTIN_PREFIX = "builtin:";

export interface BuiltinObject {
  name: string;
  label: string;
  /** CSS hex colour of its default material. */
  color: string;
}

export const BUILTIN_OBJECTS: readonly BuiltinObject[] = [
  { name: "cube", label: "Cube", color: "#9aa4b2" },
  { name: "figurine", label: "Figurine", color: "#5a8fd6" },
  { name: "flower-figurine", label: "Flower figurine", color: "#5a8fd6" },
  { name: "controller", label: "Controller", color: "#d7d5cf" },
  { name: "laptop-base", label: "Laptop base", color: "#84765d" },
  { name: "lamp", label: "Lamp", color: "#d8d2c4" },
  { name: "plant", label: "Plant", color: "#4a7d4a" },
  { name: "bowl", label: "Bowl", color: "#c8543f" },
  { name: "plate", label: "Plate", color: "#e8e2d7" },
  { name: "floor", label: "Floor", color: "#241812" },
  { name: "books", label: "Books", color: "#7c5f47" },
  { name: "monitor", label: "Monitor", color: "#315f67" },
  { name: "warm-room", label: "Warm room backdrop", color: "#8d6856" },
  { name: "brick-wall", label: "Brick wall backdrop", color: "#775044" },
  { name: "blue-curtain", label: "Blue curtain backdrop", color: "#145a7a" },
  { name: "mug", label: "Mug", color: "#e5e0d5" },
  { name: "pencil-cup", label: "Pencil cup", color: "#8a7f6e" },
];

export const BUILTIN_NAMES: readonly string[] = BUILTIN_OBJECTS.map((b) => b.name);

export interface ReferenceModel {
  id: string;
  label: string;
  description: string;
  /** Bundle path of the glTF file. */
  path: string;
  scale: number;
  /** Left out of the picker (agent-built scenes may still use it). */
  hidden?: boolean;
}

const REFERENCE_ENTRIES: ReadonlyArray<Omit<ReferenceModel, "path">> = [
  { id: "photoreal-desk-lamp", label: "Desk lamp", description: "An angled lamp for a warm corner light", scale: 0.4 },
  { id: "photoreal-books", label: "Books", description: "A short row of hardback books", scale: 0.4 },
  { id: "photoreal-plant-succulent", label: "Potted succulent", description: "A small succulent in a clay pot", scale: 0.85 },
  { id: "photoreal-plant-ivy", label: "Potted ivy", description: "Trailing ivy in a round planter", scale: 0.35 },
  { id: "photoreal-carrot-cake", label: "Carrot cake", description: "A slice of layered cake on a plate", scale: 0.7 },
  { id: "photoreal-croissant", label: "Croissant", description: "A golden croissant for a breakfast desk", scale: 0.75 },
  { id: "photoreal-tea-set", label: "Tea set", description: "A teapot with a matching cup", scale: 0.45 },
  { id: "photoreal-camera", label: "Vintage camera", description: "A boxy film camera with its lens", scale: 0.7 },
  { id: "photoreal-picture-frame", label: "Picture frame", description: "A standing frame for a desk photo", scale: 0.75 },
  { id: "photoreal-wooden-elephant", label: "Wooden elephant", description: "A carved toy elephant", scale: 1.4 },
  { id: "photoreal-popcorn-plate", label: "Popcorn on plate", description: "A heap of popcorn on a flat plate", scale: 0.7 },
  { id: "photoreal-flowers-vase", label: "Flowers in vase", description: "Cut flowers in a glass vase", scale: 0.55, hidden: true },
  { id: "retro-gamepad", label: "Retro gamepad (Framewell model generator, project licence)", description: "A textured game controller placeholder", scale: 1, hidden: true },
  { id: "book-stack", label: "Book stack (Framewell model generator, project licence)", description: "A small stack of books placeholder", scale: 1, hidden: true },
  { id: "character-base", label: "Character base (Framewell model generator, project licence)", description: "A round stand for a character placeholder", scale: 1, hidden: true },
];

export const REFERENCE_MODELS: readonly ReferenceModel[] = REFERENCE_ENTRIES
  .filter((entry) => REFERENCE_PROPS[entry.id] !== undefined)
  .map((entry) => ({ ...entry, path: REFERENCE_PROPS[entry.id] }));

/** What a source brings to an object that takes it. */
export interface CatalogueEntry {
  /** True for built-ins and reference models; false for any other file. */
  listed: boolean;
  name: string;
  scale: number;
  material: ObjectMaterial;
}

export const builtinName = (source: string): string | null =>
  source.startsWith(BUILTIN_PREFIX) ? source.slice(BUILTIN_PREFIX.length) : null;

export const findBuiltin = (name: string): BuiltinObject | undefined => BUILTIN_OBJECTS.find((b) => b.name === name);

export const findReference = (source: string): ReferenceModel | undefined => REFERENCE_MODELS.find((r) => r.path === source);

export const unknownBuiltinText = (name: string): string =>
  `[DeskProps] unknown builtin prop '${name}' — available: ${BUILTIN_NAMES.join(", ")}`;

/** A file's name without its folder and extension ("Model" when nothing is left). */
export function fileLabel(source: string): string {
  const base = source.split(/[\\/]/).pop() ?? "";
  const stem = base.replace(/\.(glb|gltf)$/i, "");
  return stem || "Model";
}

export function catalogueEntry(source: string): CatalogueEntry {
  const builtin = builtinName(source);
  if (builtin !== null) {
    const found = findBuiltin(builtin);
    if (found) return { listed: true, name: found.label, scale: 1, material: { ...DEFAULT_MATERIAL, color: found.color } };
  }
  const reference = findReference(source);
  if (reference) return { listed: true, name: reference.label, scale: reference.scale, material: { ...DEFAULT_MATERIAL, useOriginalMaterials: true } };
  return { listed: false, name: fileLabel(source), scale: 1, material: { ...DEFAULT_MATERIAL, useOriginalMaterials: true } };
}

/** The picker's starting models: three built-ins, then the visible reference models. */
export interface PickerPreset {
  source: string;
  label: string;
  description: string;
}

export const PICKER_PRESETS: readonly PickerPreset[] = [
  { source: "builtin:cube", label: "Cube", description: "An 8 cm cube to place and tint" },
  { source: "builtin:controller", label: "Controller", description: "A game controller built from simple shapes" },
  { source: "builtin:flower-figurine", label: "Flower figurine", description: "A small figure holding a flower" },
  ...REFERENCE_MODELS.filter((r) => !r.hidden).map((r) => ({ source: r.path, label: r.label, description: r.description })),
];
