import { beforeEach, describe, expect, it } from "vitest";
import { useMockupStore } from "../mockup/mockupStore";
import { runEditorCommand } from "./editorCommands";
import type { MockupCommandContext } from "./mockupCommands";

const ctx: MockupCommandContext = { store: useMockupStore, project: () => ({ durationInFrames: 300, aspect: 16 / 9 }), settle: async () => {} };
const run = (command: string, args: Record<string, unknown> = {}) => runEditorCommand(command, args, ctx) as Promise<Record<string, any>>;
const patchScene = (patch: unknown) => run("patch-segment-scene", { segmentId: 1, patch });

/** {a: {b: value}} for the path "a.b". */
const nested = (path: string, value: unknown): Record<string, unknown> =>
  path.split(".").reduceRight<unknown>((inner, key) => ({ [key]: inner }), value) as Record<string, unknown>;

// The scene settings ranges agents may set, as the scene's own description lists them:
// [path, min, max, whole numbers only].
const RANGES: [string, number, number, boolean?][] = [
  ["deskSurface.size", 0.5, 5], ["deskSurface.depth", 0.2, 5], ["deskSurface.heightOffset", -0.1, 0.05],
  ["deskSurface.offsetX", -2, 2], ["deskSurface.offsetZ", -2, 2], ["deskSurface.thickness", 0, 0.15],
  ["deskSurface.edgeRadius", 0, 0.03], ["deskSurface.roughness", 0.2, 1], ["deskSurface.grainStrength", 0, 1],
  ["deskSurface.brightness", 0, 3], ["deskSurface.rotation", -180, 180],
  ["bokeh.sphereCount", 10, 1000, true], ["bokeh.spread", 0.5, 5], ["bokeh.depthMin", -100, 100], ["bokeh.depthMax", -100, 100],
  ["bokeh.sizeMin", 0.005, 2], ["bokeh.sizeMax", 0.01, 5], ["bokeh.intensity", 0.05, 10], ["bokeh.seed", 0, 999, true],
  ["bokeh.sizeBias", -2, 2],
  ["background.blur", 0, 1], ["background.brightness", 0.2, 2], ["background.rotation", -180, 180], ["background.rotationX", -90, 90],
  ["background.studio.glowIntensity", 0, 6], ["background.studio.glowSize", 0.3, 4], ["background.studio.planeRoughness", 0, 1],
  ["background.studio.planeReflectivity", 0, 1], ["background.studio.shadowStrength", 0, 1],
  ["lens.aperture", 1, 22], ["lens.fstop", 1, 22], ["lens.focalLength", 16, 80], ["lens.focalDepth", 0.1, 5], ["lens.maxBlur", 0, 1.5],
  ["lens.fringe", 0, 5], ["lens.highlightThreshold", 0, 1], ["lens.highlightGain", 0, 10],
  ["screenReflection.reflectionIntensity", 0, 1], ["screenReflection.clearcoat", 0, 1], ["screenReflection.clearcoatRoughness", 0, 1],
  ["postProcessing.bloom.intensity", 0, 3], ["postProcessing.bloom.luminanceThreshold", 0, 1], ["postProcessing.bloom.luminanceSmoothing", 0, 1],
  ["postProcessing.vignette.offset", 0, 1], ["postProcessing.vignette.darkness", 0, 1.5],
  ["postProcessing.chromaticAberration.offset", 0, 0.01], ["postProcessing.noise.opacity", 0, 0.2],
  ["lighting.key.intensity", 0, 10], ["lighting.environmentIntensity", 0, 3], ["lighting.contactShadowOpacity", 0, 1],
  ["modelMaterial.tintStrength", 0, 1], ["modelMaterial.roughness", 0, 1], ["modelMaterial.metalness", 0, 1],
];

beforeEach(async () => {
  useMockupStore.getState().loadState({});
  await run("create-scene-segment", { from: 0, durationInFrames: 100 });
});

describe("scene patches keep to the published ranges", () => {
  it.each(RANGES)("%s accepts %d..%d and refuses beyond", async (path, min, max, integer) => {
    const scene = async () => (await run("get-scene-segment", { segmentId: 1 })).segment.visualSettings.sceneSettings;
    for (const value of [min, max]) {
      await patchScene(nested(path, value));
      expect(path.split(".").reduce((v: any, k) => v[k], await scene())).toBe(value);
    }
    const span = Math.max(1e-6, (max - min) / 1000);
    await expect(patchScene(nested(path, min - (integer ? 1 : span)))).rejects.toThrow(`patch.${path} must be >= ${min}`);
    await expect(patchScene(nested(path, max + (integer ? 1 : span)))).rejects.toThrow(`patch.${path} must be <= ${max}`);
    await expect(patchScene(nested(path, Number.NaN))).rejects.toThrow(`patch.${path} must be a finite number`);
    if (integer) await expect(patchScene(nested(path, min + 0.5))).rejects.toThrow(`patch.${path} must be a safe integer`);
  });

  it("checks the key light's position per axis", async () => {
    await patchScene({ lighting: { key: { position: [-20, 0, 20] } } });
    await expect(patchScene({ lighting: { key: { position: [0, 20.5, 0] } } })).rejects.toThrow("patch.lighting.key.position[1] must be <= 20");
    await expect(patchScene({ lighting: { key: { position: [0, 0] } } })).rejects.toThrow("patch.lighting.key.position must be a list of 3 numbers");
  });

  it("publishes the same ranges through scene-capabilities", async () => {
    const { ranges } = await run("scene-capabilities");
    for (const [path, min, max, integer] of RANGES) {
      const published = path.split(".").reduce((v: any, k) => v?.[k], ranges.sceneSettings);
      expect(published, path).toEqual({ type: integer ? "integer" : "number", min, max });
    }
    expect(ranges.sceneSettings.lighting.key.position).toEqual({ type: "number-list", length: 3, min: -20, max: 20 });
  });
});

describe("scene patches refuse what the scene does not take", () => {
  const DESK_PROPS = "is render-only legacy state; add timeline-backed objects with editor_add_3d_object instead";
  const table: [string, unknown, string][] = [
    ["desk props", { deskProps: [{ id: "p" }] }, `patch.deskProps ${DESK_PROPS}`],
    ["an unknown group", { glitter: {} }, "unknown sceneSettings field: glitter"],
    ["an unknown field of a group", { deskSurface: { legColour: "red" } }, "unknown deskSurface field: legColour"],
    ["an unknown field of a nested group", { background: { studio: { haze: 1 } } }, "unknown background.studio field: haze"],
    ["an unknown bokeh preset", { bokeh: { preset: "disco" } }, "patch.bokeh.preset must be one of office, window, nature, lake, neon"],
    ["an unknown background kind", { background: { type: "video" } }, "patch.background.type must be one of studio, bokeh, environment, custom"],
    ["an unknown environment", { background: { environmentPreset: "moon" } }, "patch.background.environmentPreset must be one of artist-workshop"],
    ["a custom image that is no text", { background: { customImagePath: 5 } }, "patch.background.customImagePath must be a text"],
    ["an empty colour", { backgroundColor: "" }, "patch.backgroundColor must be a CSS colour"],
    ["a group that is no object", { lens: 5 }, "patch.lens must be an object"],
    ["a toggle that is no boolean", { lens: { autofocus: "yes" } }, "patch.lens.autofocus must be a boolean"],
    ["fog far not beyond near", { fog: { near: 1.8, far: 1.8 } }, "resolved scene fog far must be greater than near"],
  ];
  it.each(table)("%s", async (_name, patch, error) => {
    const before = JSON.stringify(useMockupStore.getState().getState());
    await expect(patchScene(patch)).rejects.toThrow(error);
    expect(JSON.stringify(useMockupStore.getState().getState())).toBe(before);
  });

  it("refuses desk props in a new segment's settings too", async () => {
    await expect(run("create-scene-segment", { from: 100, durationInFrames: 10, sceneSettings: { deskProps: [] } }))
      .rejects.toThrow(`args.sceneSettings.deskProps ${DESK_PROPS}`);
  });

  it("accepts the desk's frame, apron and leg fields, and a cleared custom image", async () => {
    const { segment } = await patchScene({ deskSurface: { apronHeight: 9, legSpread: -3, frameEnabled: true }, background: { customImagePath: null } });
    expect(segment.visualSettings.sceneSettings.deskSurface).toMatchObject({ apronHeight: 9, legSpread: -3, frameEnabled: true });
  });
});

describe("a lens patch with an aperture but no f-stop", () => {
  it.each([
    ["takes the aperture as its f-stop", { aperture: 2.8 }, { aperture: 2.8, fstop: 2.8 }],
    ["keeps an f-stop given beside it", { aperture: 2.8, fstop: 4 }, { aperture: 2.8, fstop: 4 }],
    ["leaves the aperture when only the f-stop changes", { fstop: 5.6 }, { aperture: 7, fstop: 5.6 }],
  ])("%s", async (_name, lens, expected) => {
    const { segment } = await patchScene({ lens });
    expect(segment.visualSettings.sceneSettings.lens).toMatchObject(expected);
  });

  it("applies to a new segment's settings", async () => {
    const { segment } = await run("create-scene-segment", { from: 100, durationInFrames: 10, sceneSettings: { lens: { aperture: 3 } } });
    expect(segment.visualSettings.sceneSettings.lens).toMatchObject({ aperture: 3, fstop: 3 });
  });
});
