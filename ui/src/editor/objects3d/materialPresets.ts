// The object panel's material presets. "default" is the model's own look; values within 0.005
// count as equal when the panel shows which preset applies.
import type { ObjectMaterial } from "./objectRecord";

export type MaterialPresetKey = "default" | "matte" | "gloss" | "metal";

export interface MaterialPreset {
  key: MaterialPresetKey;
  label: string;
  /** Roughness and metalness; none for "default". */
  values: { roughness: number; metalness: number } | null;
}

export const MATERIAL_PRESETS: readonly MaterialPreset[] = [
  { key: "default", label: "Default", values: null },
  { key: "matte", label: "Matte", values: { roughness: 0.82, metalness: 0 } },
  { key: "gloss", label: "Gloss", values: { roughness: 0.18, metalness: 0 } },
  { key: "metal", label: "Metal", values: { roughness: 0.25, metalness: 0.82 } },
];

export const PRESET_TOLERANCE = 0.005;

const near = (a: number, b: number) => Math.abs(a - b) <= PRESET_TOLERANCE + 1e-9;

/** The preset the material shows as, or null ("Custom"). */
export function activeMaterialPreset(material: ObjectMaterial, entry: ObjectMaterial): MaterialPresetKey | null {
  if (material.useOriginalMaterials && entry.useOriginalMaterials) return "default";
  for (const preset of MATERIAL_PRESETS) {
    const values = preset.values ?? { roughness: entry.roughness, metalness: entry.metalness };
    if (preset.values === null && material.useOriginalMaterials !== entry.useOriginalMaterials) continue;
    if (preset.values !== null && material.useOriginalMaterials) continue;
    if (near(material.roughness, values.roughness) && near(material.metalness, values.metalness)) return preset.key;
  }
  return null;
}

/** The material with a preset applied over it; "default" goes back to the entry's material. */
export function applyMaterialPreset(material: ObjectMaterial, key: MaterialPresetKey, entry: ObjectMaterial): ObjectMaterial {
  const preset = MATERIAL_PRESETS.find((p) => p.key === key);
  if (!preset || preset.values === null) return { ...entry };
  return { ...material, ...preset.values, useOriginalMaterials: false };
}
