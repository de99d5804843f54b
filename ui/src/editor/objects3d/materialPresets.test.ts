import { describe, expect, it } from "vitest";
import { catalogueEntry } from "./catalogue";
import { activeMaterialPreset, applyMaterialPreset } from "./materialPresets";

describe("material presets", () => {
  const cube = catalogueEntry("builtin:cube").material;
  const lamp = catalogueEntry("/models/reference-props/photoreal-desk-lamp/model.glb").material;
  const table: [string, Partial<typeof cube>, typeof cube, string | null][] = [
    ["the entry's own values", {}, cube, "default"],
    ["a reference model's own materials", {}, lamp, "default"],
    ["matte within 0.005", { roughness: 0.824, metalness: 0.004 }, cube, "matte"],
    ["just outside matte", { roughness: 0.826, metalness: 0 }, cube, null],
    ["gloss", { roughness: 0.18, metalness: 0 }, cube, "gloss"],
    ["metal", { roughness: 0.2455, metalness: 0.8155 }, cube, "metal"],
    ["custom", { roughness: 0.5, metalness: 0.5 }, cube, null],
  ];
  it.each(table)("%s", (_, values, entry, expected) => {
    expect(activeMaterialPreset({ ...entry, ...values }, entry)).toBe(expected);
  });

  it("applies a preset over the colour, and default goes back to the entry", () => {
    const tinted = { ...cube, color: "#ff0000" };
    expect(applyMaterialPreset(tinted, "metal", cube)).toEqual({ ...tinted, roughness: 0.25, metalness: 0.82 });
    expect(applyMaterialPreset({ ...lamp, roughness: 0.1 }, "gloss", lamp)).toMatchObject({ roughness: 0.18, metalness: 0, useOriginalMaterials: false });
    expect(applyMaterialPreset(tinted, "default", lamp)).toEqual(lamp);
  });
});
