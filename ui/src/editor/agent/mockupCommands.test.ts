import { beforeEach, describe, expect, it } from "vitest";
import { useMockupStore } from "../mockup/mockupStore";
import { runEditorCommand } from "./editorCommands";
import type { MockupCommandContext } from "./mockupCommands";

let settled = 0;
const ctx: MockupCommandContext = {
  store: useMockupStore,
  project: () => ({ durationInFrames: 300, aspect: 16 / 9 }),
  settle: async () => {
    settled++;
  },
};
const run = (command: string, args: Record<string, unknown> = {}) => runEditorCommand(command, args, ctx) as Promise<Record<string, any>>;

beforeEach(async () => {
  useMockupStore.getState().loadState({});
  settled = 0;
  await run("create-scene-segment", { from: 50, durationInFrames: 100 });
});

describe("3D agent commands refuse bad arguments with their texts", () => {
  const table: [string, Record<string, unknown>, string][] = [
    ["create-scene-segment", { from: -1, durationInFrames: 10 }, "args.from must be >= 0"],
    ["create-scene-segment", { from: 1.5, durationInFrames: 10 }, "args.from must be a safe integer"],
    ["create-scene-segment", { from: "0", durationInFrames: 10 }, "args.from must be a finite number"],
    ["create-scene-segment", { from: 0, durationInFrames: 0 }, "args.durationInFrames must be >= 1"],
    ["create-scene-segment", { from: 250, durationInFrames: 60 }, "segment ends at frame 310, beyond project duration 300"],
    ["create-scene-segment", { from: 0, durationInFrames: 10, segmentId: 1 }, "3D segment id 1 already exists"],
    ["create-scene-segment", { from: 0, durationInFrames: 10, presetKey: "top" },
      "unknown presetKey 'top' — available: leftHigh, centerHigh, rightHigh, leftMid, centerMid, rightMid, leftLow, centerLow, rightLow"],
    ["create-scene-segment", { from: 0, durationInFrames: 10, scalePreset: "huge" }, "args.scalePreset must be one of wide, fit, close, custom"],
    ["create-scene-segment", { from: 0, durationInFrames: 10, transitionMode: "fade" }, "args.transitionMode must be one of smooth, instant, custom"],
    ["create-scene-segment", { from: 0, durationInFrames: 10, modelId: "imac" }, "unknown modelId 'imac'"],
    ["create-scene-segment", { from: 0, durationInFrames: 10, scalePreset: "custom", scale: 200 }, "args.scale must be <= 100"],
    ["create-scene-segment", { from: 0, durationInFrames: 10, sceneSettings: { deskProps: [] } },
      "args.sceneSettings.deskProps is render-only legacy state; add timeline-backed objects with editor_add_3d_object instead"],
    ["get-scene-segment", { segmentId: 9 }, "no 3D segment with id 9"],
    ["update-scene-segment", { segmentId: 1, patch: {} }, "args.patch is empty"],
    ["update-scene-segment", { segmentId: 1, patch: { visualSettings: {} } },
      "field 'visualSettings' is not patchable here; use the dedicated camera/scene/screen/model tools"],
    ["update-scene-segment", { segmentId: 1, patch: { scale: Number.NaN } }, "patch.scale must be a finite number"],
    ["update-scene-segment", { segmentId: 1, patch: { azimuthDeg: 181 } }, "patch.azimuthDeg must be <= 180"],
    ["update-scene-segment", { segmentId: 1, patch: { elevationDeg: -90 } }, "patch.elevationDeg must be >= -89"],
    ["update-scene-segment", { segmentId: 1, patch: { durationInFrames: 251 } }, "segment ends at frame 301, beyond project duration 300"],
    ["update-scene-segment", { segmentId: 1, patch: { layoutSettings: JSON.parse('{"a": {"b": {"__proto__": 1}}}') } }, "unsafe patch key: __proto__"],
    ["set-scene-camera-angle", { segmentId: 1 }, "provide args.azimuthDeg and/or args.elevationDeg"],
    ["set-scene-camera", { segmentId: 1, position: [0, 0, 1], lookAt: [0, 0, 1] }, "args.position and args.lookAt must not be the same point"],
    ["set-scene-camera", { segmentId: 1, position: [0, 0, 1], lookAt: [0, 0, 0], focalLengthMm: 501 }, "args.focalLengthMm must be <= 500"],
    ["patch-scene-camera", { segmentId: 1, patch: { fov: 30 } }, "field 'fov' is not patchable on the scene camera"],
    ["patch-segment-scene", { segmentId: 1, patch: { fog: { near: 2, far: 1 } } }, "resolved scene fog far must be greater than near"],
    ["patch-segment-scene", { segmentId: 1, patch: { lens: { fstop: 0.5 } } }, "patch.lens.fstop must be >= 1"],
    ["patch-segment-scene", { segmentId: 1, patch: { bokeh: { sphereCount: 10.5 } } }, "patch.bokeh.sphereCount must be a safe integer"],
    ["patch-segment-scene", { segmentId: 1, patch: { lens: { zoomy: 1 } } }, "unknown lens field: zoomy"],
    ["patch-segment-scene", { segmentId: 1, patch: { postProcessing: { bloom: { constructor: { prototype: {} } } } } }, "unsafe patch key: constructor"],
    ["patch-segment-scene", { segmentId: 1, patch: { deskProps: [] } },
      "patch.deskProps is render-only legacy state; add timeline-backed objects with editor_add_3d_object instead"],
    ["patch-segment-screen", { segmentId: 1, patch: { padTop: 2 } }, "patch.padTop must be <= 1"],
    ["patch-segment-screen", { segmentId: 1, patch: { glare: 1 } }, "unknown screenOverlay field: glare"],
    ["patch-segment-screen", { segmentId: 1, patch: { menuBar: { prototype: 1 } } }, "unsafe patch key: prototype"],
    ["set-segment-model", { segmentId: 1, modelId: "imac" }, "unknown modelId 'imac' — available: macbook-pro, macbook-neo"],
    ["patch-segment-model-transform", { segmentId: 1, patch: { position: [0, 3, 0] } }, "patch.position[1] must be <= 2"],
    ["patch-segment-screen-glow", { segmentId: 1, patch: { intensity: 11 } }, "patch.intensity must be <= 10"],
    ["patch-segment-screen-effects", { segmentId: 1, patch: { blurPx: -1 } }, "patch.blurPx must be >= 0"],
    ["get-camera", { frame: Number.POSITIVE_INFINITY }, "args.frame must be a finite number"],
    ["set-scene-enabled", { enabled: "on" }, "args.enabled must be a boolean"],
    ["set-shot-angle", {}, "editor command set-shot-angle is not available yet"],
    ["set-documentation-select-menu", {}, "editor command set-documentation-select-menu is not available yet"],
    ["choreography-start", {}, "choreography jobs are not available in this editor"],
    ["teleport", {}, "unknown command: teleport"],
  ];
  it.each(table)("%s %j", async (command, args, error) => {
    const before = JSON.stringify(useMockupStore.getState().getState());
    await expect(run(command, args)).rejects.toThrow(error);
    expect(JSON.stringify(useMockupStore.getState().getState())).toBe(before);
  });
});

describe("3D segments built, patched and read back", () => {
  it("creates with defaults and its own visual settings, lists in timeline order, deletes", async () => {
    const created = await run("create-scene-segment", { from: 0, durationInFrames: 30, modelId: "macbook-neo", screenOverlay: { tilt: 4 } });
    expect(created.segment).toMatchObject({
      id: 2, from: 0, durationInFrames: 30, presetKey: "centerMid", scalePreset: "fit", transitionMode: "smooth",
      visualSettingsManuallyAdjusted: true, visualSettings: { selectedModel: "macbook-neo", screenOverlay: { tilt: 4, defaultZoom: 0.85, notchEnabled: false } },
    });
    expect(settled).toBe(2);
    expect((await run("list-scene-segments")).segments.map((s: { id: number }) => s.id)).toEqual([2, 1]);
    expect(await run("set-scene-enabled", { enabled: true })).toEqual({ enabled: true, segmentCount: 2 });
    const removed = await run("delete-scene-segment", { segmentId: 2 });
    expect(removed).toMatchObject({ removedSegmentId: 2, enabled: true, segments: [{ id: 1 }] });
    expect((await run("delete-scene-segment", { segmentId: 1 })).enabled).toBe(false);
  });

  it("patches a segment and clears angle overrides with null", async () => {
    await run("update-scene-segment", { segmentId: 1, patch: { azimuthDeg: 30, elevationDeg: 10, transitionMode: "custom", transitionEasingCurve: [0, 0, 1, 1], layoutSettings: { a: { b: 1 } } } });
    const patched = await run("update-scene-segment", { segmentId: 1, patch: { azimuthDeg: null, layoutSettings: { a: { c: 2 } } } });
    expect(patched.segment).toMatchObject({ elevationDeg: 10, transitionMode: "custom", layoutSettings: { a: { b: 1, c: 2 } }, layoutSettingsManuallyAdjusted: true });
    expect(patched.segment).not.toHaveProperty("azimuthDeg");
    expect((await run("get-scene-segment", { segmentId: 1 })).segment).toEqual(patched.segment);
  });

  it("deep-merges scene patches, replacing arrays whole", async () => {
    const { segment } = await run("patch-segment-scene", { segmentId: 1, patch: { postProcessing: { bloom: { intensity: 0.5 } }, lighting: { key: { position: [1, 2, 3] } } } });
    const scene = segment.visualSettings.sceneSettings;
    expect(scene.postProcessing.bloom).toEqual({ enabled: true, intensity: 0.5, luminanceThreshold: 0.85, luminanceSmoothing: 0.4 });
    expect(scene.lighting.key.position).toEqual([1, 2, 3]);
    const glow = await run("patch-segment-screen-glow", { segmentId: 1, patch: { enabled: true, positionOffset: [0, 0.1, 0] } });
    expect(glow.segment.visualSettings.sceneSettings.screenGlow).toMatchObject({ enabled: true, positionOffset: [0, 0.1, 0], intensity: 1.5 });
    expect(glow.segment.visualSettings.sceneSettings.postProcessing.bloom.intensity).toBe(0.5);
  });

  it("stores an exact camera, turning a field of view into a focal length", async () => {
    const { segment, perspective } = await run("set-scene-camera", {
      segmentId: 1, position: [0.3, 0.3, 0.8], lookAt: [0, 0.17, -0.05], zoom: 2, effectiveVerticalFovDeg: 20,
    });
    expect(segment).toMatchObject({ scalePreset: "custom", scale: 1 });
    // tan(fov/2) = (film height / 2) / (f * zoom), film height 35 / (16/9).
    expect(segment.customCamera.focalLength).toBeCloseTo((0.5 * 35 * 9) / 16 / (Math.tan(Math.PI / 18) * 2), 9);
    expect(segment.customCamera.focusDistance).toBeCloseTo(Math.hypot(0.3, 0.13, 0.85), 9);
    expect(perspective).toMatchObject({ aspect: 16 / 9, zoom: 2 });
    const patched = await run("patch-scene-camera", { segmentId: 1, patch: { rollDegrees: 12 } });
    expect(patched.segment.customCamera).toMatchObject({ rollDegrees: 12, zoom: 2, position: [0.3, 0.3, 0.8] });
    const preset = await run("apply-scene-camera-preset", { segmentId: 1, presetKey: "leftHigh" });
    expect(preset.segment).toMatchObject({ presetKey: "leftHigh" });
    expect(preset.segment).not.toHaveProperty("customCamera");
  });

  it("answers the camera inside, between and outside segments", async () => {
    await run("create-scene-segment", { from: 160, durationInFrames: 100, presetKey: "rightMid" });
    const inside = await run("get-camera", { frame: 100 });
    expect(inside.segment.id).toBe(1);
    expect(inside.defaultZoom).toBe(1);
    expect(inside.screenCenter).toEqual([0, 0.17, -0.05]);
    expect(inside.screenCorners).toHaveLength(4);
    expect(inside.perspective.fovDeg).toBeGreaterThan(0);
    const outside = await run("get-camera", { frame: 10 });
    expect(outside.segment).toBeNull();
    expect(outside.camera).toMatchObject({ focalLength: 500, focusDistance: 5 });
    // The gap 150..160 is crossed around its midpoint: between the two segments' cameras.
    const [a, mid, b] = await Promise.all([149, 155, 161].map((frame) => run("get-camera", { frame })));
    expect(mid.camera.position[0]).toBeGreaterThan(a.camera.position[0]);
    expect(mid.camera.position[0]).toBeLessThan(b.camera.position[0]);
    await run("patch-segment-screen", { segmentId: 1, patch: { defaultZoom: 5 } });
    expect((await run("get-camera", { frame: 100 })).defaultZoom).toBe(3);
  });

  it("lists and removes older desk props, and refuses to add them", async () => {
    useMockupStore.getState().loadState({
      viewSegments: [{ id: 1, from: 50, durationInFrames: 100, visualSettings: { sceneSettings: { deskProps: [{ id: "p1" }, { id: "p2" }] } } }],
    });
    expect((await run("list-segment-props", { segmentId: 1 })).props).toEqual([{ id: "p1" }, { id: "p2" }]);
    expect((await run("remove-segment-prop", { segmentId: 1, propId: "p1" })).segment.visualSettings.sceneSettings.deskProps).toEqual([{ id: "p2" }]);
    await expect(run("add-segment-prop", { segmentId: 1 })).rejects.toThrow(/add-model-3d-object/);
  });

  it("describes itself", async () => {
    const caps = await run("scene-capabilities");
    expect(caps).toMatchObject({ version: 1, units: "metres", transitionModes: ["smooth", "instant", "custom"] });
    expect(caps.ranges.sceneSettings.lens.fstop).toEqual({ type: "number", min: 1, max: 22 });
    expect(caps.devices.map((d: { id: string }) => d.id)).toEqual(["macbook-pro", "macbook-neo"]);
    expect(Object.keys(caps.presets.cameraAngles)).toHaveLength(9);
  });
});
