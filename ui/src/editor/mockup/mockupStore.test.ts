import { beforeEach, describe, expect, it } from "vitest";
import { editingTarget } from "./editingTargets";
import type { ViewSegment } from "./mockupState";
import { useMockupStore } from "./mockupStore";

const seg = (id: number, from: number, durationInFrames: number, extra: Partial<ViewSegment> = {}): ViewSegment => ({
  id, from, durationInFrames, presetKey: "centerMid", scalePreset: "fit", transitionMode: "smooth",
  visualSettingsManuallyAdjusted: false, layoutSettingsManuallyAdjusted: false, ...extra,
});
const store = () => useMockupStore.getState();

beforeEach(() => store().loadState({}));

describe("the editing target of a visual change", () => {
  const segments = [seg(1, 0, 10), seg(2, 50, 10), seg(3, 100, 10)];
  it.each([
    ["the selected segment", [3], 5, { kind: "segment", id: 3 }],
    ["the segment under the playhead", [], 55, { kind: "segment", id: 2 }],
    ["the nearest segment", [], 70, { kind: "segment", id: 2 }],
    ["the nearest, after the last", [], 400, { kind: "segment", id: 3 }],
  ])("is %s", (_name, selected, playhead, expected) => {
    expect(editingTarget(segments, selected, playhead)).toEqual(expected);
  });
  it("is the global settings without segments", () => {
    expect(editingTarget([], [7], 0)).toEqual({ kind: "global" });
  });
});

describe("the mock-up store", () => {
  it("sends a global change to segments not adjusted by hand; a segment change stores the full set", () => {
    store().setViewSegments([seg(1, 0, 10), seg(2, 20, 10), seg(3, 40, 10)]);
    store().setScreenOverlay({ tilt: 3 }, { kind: "segment", id: 1 });
    store().setScreenOverlay({ tilt: 4 }, { kind: "segment", id: 2 });
    store().updateViewSegment(2, { visualSettingsManuallyAdjusted: false });
    store().setLens({ fstop: 2 }, { kind: "global" });
    const [one, two, three] = store().viewSegments;
    expect(one.visualSettingsManuallyAdjusted).toBe(true);
    expect(one.visualSettings).toMatchObject({ selectedModel: "macbook-pro", screenOverlay: { tilt: 3 }, sceneSettings: { lens: { fstop: 7 } } });
    expect(two.visualSettings).toMatchObject({ screenOverlay: { tilt: 4 }, sceneSettings: { lens: { fstop: 2 } } });
    expect(three.visualSettings).toBeUndefined();
    expect(store().sceneSettings.lens.fstop).toBe(2);
    expect(store().screenOverlay.tilt).toBe(0);
  });

  it("rebuilds boundary keyframes when segments or the screen geometry change", () => {
    store().addViewSegment(seg(1, 10, 40));
    expect(store().boundaryKeyframes.map((k) => k.frame)).toEqual([10, 50]);
    const before = store().boundaryKeyframes[0].position;
    store().setLiveScreenWorldGeometry([0, 0.5, 0], [[-0.2, 0.6, 0], [0.2, 0.6, 0], [0.2, 0.4, 0], [-0.2, 0.4, 0]]);
    expect(store().boundaryKeyframes[0].position).not.toEqual(before);
    expect(store().boundaryKeyframes[0].lookAt).toEqual([0, 0.5, 0]);
    store().updateViewSegment(1, { durationInFrames: 20 });
    expect(store().boundaryKeyframes.map((k) => k.frame)).toEqual([10, 30]);
    expect(store().getState().cameraKeyframes).toEqual([]);
  });

  it("applies a bokeh preset with its background colour", () => {
    store().applyBokehPreset("neon", { kind: "global" });
    expect(store().sceneSettings.backgroundColor).toBe("#2a2a4a");
    expect(store().sceneSettings.bokeh).toMatchObject({ preset: "neon", sphereCount: 160, spread: 3.5, depthMin: -1.5, depthMax: -7, intensity: 0.05 });
  });

  it("switching the device resets the screen geometry to the model's fallback", () => {
    store().setLiveScreenWorldGeometry([1, 1, 1], [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]);
    store().setSelectedModel("macbook-neo", { kind: "global" });
    expect(store().screenWorldCenter).toEqual([0, 0.1, -0.1]);
    expect(store().screenOverlay).toMatchObject({ defaultZoom: 0.85, notchEnabled: false, menuBar: { enabled: true } });
  });
});
