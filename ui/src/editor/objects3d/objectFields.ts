// The checks of the fields agents give a 3D object (add-model-3d-object's `object`,
// patch-model-3d-object's `patch`), with the texts agents see.
import { AgentError, checkBoolean, checkEnum, checkNumber, checkObject, checkSafeKeys } from "../agent/patchValidation";
import { BUILTIN_NAMES, BUILTIN_PREFIX, builtinName } from "./catalogue";
import { PIVOT_MODES, type ObjectMaterial, type PivotMode, type Vec3 } from "./objectRecord";
import { isModelFileName } from "./sourceRule";

/** Checked fields, aliases resolved (`rotation` to `rotation3D`, `scale` to `scale3D`). */
export interface ObjectFields {
  name?: string;
  source?: string;
  from?: number;
  durationInFrames?: number;
  row?: number;
  position?: Vec3;
  rotation3D?: Vec3;
  scale3D?: Vec3;
  pivotMode?: PivotMode;
  material?: Partial<ObjectMaterial>;
  visible?: boolean;
  occludesScreen?: boolean;
}

export const OBJECT_FIELD_NAMES = [
  "name", "source", "from", "durationInFrames", "row", "position", "rotation", "rotation3D", "scale", "scale3D", "pivotMode",
  "material", "visible", "occludesScreen",
] as const;

const MATERIAL_FIELDS = ["color", "roughness", "metalness", "opacity", "useOriginalMaterials"] as const;

export function checkSource(value: unknown, path: string): string {
  if (typeof value !== "string") throw new AgentError(`${path} must be a listed builtin or an absolute/app-relative GLB/GLTF path`);
  const builtin = builtinName(value);
  if (builtin !== null) {
    if (!BUILTIN_NAMES.includes(builtin)) throw new AgentError(`${path} must use one of ${BUILTIN_NAMES.map((n) => BUILTIN_PREFIX + n).join(", ")}`);
    return value;
  }
  if (!value.startsWith("/") || !isModelFileName(value)) {
    throw new AgentError(`${path} must be a listed builtin or an absolute/app-relative GLB/GLTF path`);
  }
  return value;
}

function vec3(value: unknown, path: string, positive = false): Vec3 {
  if (!Array.isArray(value) || value.length !== 3) throw new AgentError(`${path} must be a list of 3 numbers`);
  return value.map((v, i) => {
    const n = checkNumber(v, `${path}[${i}]`);
    if (positive && !(n > 0)) throw new AgentError(`${path}[${i}] must be > 0`);
    return n;
  }) as Vec3;
}

function scaleOf(value: unknown, path: string, uniform: boolean): Vec3 {
  if (uniform && typeof value === "number") {
    const n = checkNumber(value, path);
    if (!(n > 0)) throw new AgentError(`${path} must be > 0`);
    return [n, n, n];
  }
  return vec3(value, path, true);
}

function materialOf(value: unknown, path: string): Partial<ObjectMaterial> {
  const record = checkObject(value, path);
  const out: Partial<ObjectMaterial> = {};
  for (const key of Object.keys(record)) {
    if (!(MATERIAL_FIELDS as readonly string[]).includes(key)) throw new AgentError(`unknown material field: ${key}`);
  }
  if (record.color !== undefined) {
    if (typeof record.color !== "string") throw new AgentError(`${path}.color must be a text`);
    out.color = record.color;
  }
  for (const key of ["roughness", "metalness", "opacity"] as const) {
    if (record[key] !== undefined) out[key] = checkNumber(record[key], `${path}.${key}`, { min: 0, max: 1 });
  }
  if (record.useOriginalMaterials !== undefined) out.useOriginalMaterials = checkBoolean(record.useOriginalMaterials, `${path}.useOriginalMaterials`);
  return out;
}

/** Checks an object's fields; `path` names the argument ("args.object", "args.patch"). */
export function checkObjectFields(value: unknown, path: string): ObjectFields {
  const record = checkObject(value, path);
  checkSafeKeys(record);
  for (const key of Object.keys(record)) {
    if (!(OBJECT_FIELD_NAMES as readonly string[]).includes(key)) throw new AgentError(`unknown 3D object field: ${key}`);
  }
  for (const [alias, field] of [["rotation", "rotation3D"], ["scale", "scale3D"]] as const) {
    if (record[alias] !== undefined && record[field] !== undefined) throw new AgentError(`${path}.${alias} and ${path}.${field} cannot both be given`);
  }
  const at = (key: string) => `${path}.${key}`;
  const out: ObjectFields = {};
  if (record.name !== undefined) {
    if (typeof record.name !== "string" || record.name.trim() === "") throw new AgentError(`${at("name")} must be a non-empty text`);
    out.name = record.name;
  }
  if (record.source !== undefined) out.source = checkSource(record.source, at("source"));
  if (record.from !== undefined) out.from = checkNumber(record.from, at("from"), { min: 0, integer: true });
  if (record.row !== undefined) out.row = checkNumber(record.row, at("row"), { min: 0, integer: true });
  if (record.durationInFrames !== undefined) out.durationInFrames = checkNumber(record.durationInFrames, at("durationInFrames"), { min: 1, integer: true });
  if (record.position !== undefined) out.position = vec3(record.position, at("position"));
  if (record.rotation3D !== undefined) out.rotation3D = vec3(record.rotation3D, at("rotation3D"));
  if (record.rotation !== undefined) out.rotation3D = vec3(record.rotation, at("rotation"));
  if (record.scale3D !== undefined) out.scale3D = scaleOf(record.scale3D, at("scale3D"), false);
  if (record.scale !== undefined) out.scale3D = scaleOf(record.scale, at("scale"), true);
  if (record.pivotMode !== undefined) out.pivotMode = checkEnum(record.pivotMode, at("pivotMode"), PIVOT_MODES);
  if (record.material !== undefined) out.material = materialOf(record.material, at("material"));
  if (record.visible !== undefined) out.visible = checkBoolean(record.visible, at("visible"));
  if (record.occludesScreen !== undefined) out.occludesScreen = checkBoolean(record.occludesScreen, at("occludesScreen"));
  return out;
}
