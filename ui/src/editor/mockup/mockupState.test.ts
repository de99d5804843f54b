import { describe, expect, it, vi } from "vitest";
import { defaultMockupState, defaultScreenOverlay, normaliseMockupState, savedMockupState, MOCKUP_STATE_KEYS } from "./mockupState";
import { defaultSceneSettings } from "./sceneDefaults";

const segment = (extra: Record<string, unknown> = {}) => ({ id: 1, from: 0, durationInFrames: 60, ...extra });

function read(stored: unknown) {
  const warn = vi.fn();
  return { state: normaliseMockupState(stored, warn), lines: warn.mock.calls.map((c) => String(c[0])) };
}

describe("the mock-up state's defaults", () => {
  it("holds exactly the saved members, off, on the centerMid live camera and the MacBook Pro", () => {
    const state = defaultMockupState();
    expect(Object.keys(savedMockupState(state)).sort()).toEqual([...MOCKUP_STATE_KEYS].sort());
    expect(state).toMatchObject({
      enabled: false, cameraKeyframes: [], viewSegments: [], selectedKeyframeFrame: null, isInteracting3D: false,
      zoomTransform: { scale: 1, focusX: 0.5, focusY: 0.5 }, selectedModel: "macbook-pro",
    });
    // centerMid: one metre in front of the default screen centre, looking at it.
    expect(state.liveCamera.lookAt).toEqual([0, 0.17, -0.05]);
    expect(Math.hypot(...state.liveCamera.position.map((v, i) => v - state.liveCamera.lookAt[i]))).toBeCloseTo(1, 9);
    expect(state.liveCamera).toMatchObject({ focalLength: 85, aperture: 4, focusDistance: 1, rollDegrees: 0 });
  });
});

describe("reading a stored state", () => {
  it.each([
    ["enabled", "yes"],
    ["cameraKeyframes", { frame: 1 }],
    ["viewSegments", "none"],
    ["selectedKeyframeFrame", "3"],
    ["liveCamera", { position: [0, 0], lookAt: [0, 0, 0] }],
    ["isInteracting3D", 1],
    ["screenOverlay", [1, 2]],
    ["sceneSettings", 7],
    ["zoomTransform", "big"],
    ["selectedModel", "laptop"],
  ])("gives a wrong-typed %s its default with one log line", (key, value) => {
    const { state, lines } = read({ [key]: value });
    expect(savedMockupState(state)[key as keyof typeof state]).toEqual(savedMockupState(defaultMockupState())[key as keyof typeof state]);
    expect(lines).toHaveLength(1);
    expect(lines[0]).toContain(key);
  });

  it("gives wrong-typed nested members their defaults and keeps the rest", () => {
    const { state, lines } = read({
      sceneSettings: { fog: { near: "close", far: 3 }, bokeh: { seed: 9, futureMember: { kept: true } }, background: { studio: { rimLight: "no" } } },
      screenOverlay: { notchEnabled: false, padTop: null, menuBar: { theme: "sepia", enabled: true } },
    });
    expect(state.sceneSettings.fog).toEqual({ ...defaultSceneSettings().fog, far: 3 });
    expect(state.sceneSettings.bokeh.seed).toBe(9);
    expect((state.sceneSettings.bokeh as Record<string, unknown>).futureMember).toEqual({ kept: true });
    expect(state.sceneSettings.background.studio.rimLight).toBe(true);
    expect(state.screenOverlay).toMatchObject({ notchEnabled: false, padTop: 0.003, menuBar: { theme: "auto", enabled: true } });
    expect(lines.map((l) => l.match(/stored (\S+)/)?.[1]).sort()).toEqual([
      "sceneSettings.background.studio.rimLight", "sceneSettings.fog.near", "screenOverlay.menuBar.theme", "screenOverlay.padTop",
    ]);
  });

  it.each([
    ["tilt -21", { tilt: -21 }, { tilt: 0 }],
    ["tilt 2.2", { tilt: 2.2 }, { tilt: 0 }],
    ["offsetZ -0.038", { offsetZ: -0.038 }, { offsetZ: 0 }],
    ["other values", { tilt: 5, offsetZ: -0.04 }, { tilt: 5, offsetZ: -0.04 }],
  ])("reads the MacBook Pro's legacy %s as intended", (_name, overlay, expected) => {
    const { state } = read({ screenOverlay: overlay, viewSegments: [segment({ visualSettings: { selectedModel: "macbook-pro", screenOverlay: overlay } })] });
    expect(state.screenOverlay).toMatchObject(expected);
    expect(state.viewSegments[0].visualSettings?.screenOverlay).toMatchObject(expected);
  });

  it("keeps the legacy values of another device", () => {
    const { state } = read({ selectedModel: "macbook-neo", screenOverlay: { tilt: -21, offsetZ: -0.038 } });
    expect(state.screenOverlay).toMatchObject({ tilt: -21, offsetZ: -0.038 });
  });

  it.each([
    [true, [segment()], true],
    [true, [], false],
    [false, [segment()], false],
  ])("counts enabled %s with %j as %s", (enabled, viewSegments, expected) => {
    expect(read({ enabled, viewSegments }).state.enabled).toBe(expected);
  });

  it("normalises segments: roll 0, adjusted flags false, scene settings merged member by member", () => {
    const { state } = read({
      viewSegments: [
        segment({
          id: "transfer-scene-a-1", presetKey: "nowhere", transitionMode: "warp",
          customCamera: { position: [0, 0, 1], lookAt: [0, 0, 0], focalLength: 50, zoom: 1, focusDistance: 1, aperture: 4 },
          visualSettings: { selectedModel: "macbook-neo", sceneSettings: { lens: { aperture: 2.8 }, postProcessing: { noise: { opacity: 0.05 } } } },
        }),
        segment({ id: 2, from: 80, layoutSettingsManuallyAdjusted: true }),
        segment({ id: 2, from: 200 }),
        { id: 3, from: "later" },
      ],
    });
    const [first, second] = state.viewSegments;
    expect(state.viewSegments.map((s) => s.id)).toEqual(["transfer-scene-a-1", 2]);
    expect(first).toMatchObject({ presetKey: "centerMid", transitionMode: "smooth", scalePreset: "fit", visualSettingsManuallyAdjusted: false, layoutSettingsManuallyAdjusted: false });
    expect(first.customCamera?.rollDegrees).toBe(0);
    const scene = first.visualSettings!.sceneSettings;
    expect(scene.lens).toEqual({ ...defaultSceneSettings().lens, aperture: 2.8, fstop: 2.8 });
    expect(scene.postProcessing.noise).toEqual({ enabled: true, opacity: 0.05 });
    expect(scene.postProcessing.bloom).toEqual(defaultSceneSettings().postProcessing.bloom);
    expect(first.visualSettings!.screenOverlay).toEqual(defaultScreenOverlay());
    expect(second.layoutSettingsManuallyAdjusted).toBe(true);
  });

  it("never copies prototype keys out of stored settings", () => {
    const stored = JSON.parse('{"sceneSettings": {"bokeh": {"__proto__": {"polluted": 1}, "seed": 4}}, "viewSegments": [{"id": 1, "from": 0, "durationInFrames": 9, "layoutSettings": {"a": {"constructor": {"prototype": {"polluted": 1}}}, "b": 2}}]}');
    const { state } = read(stored);
    expect(state.sceneSettings.bokeh.seed).toBe(4);
    expect(Object.hasOwn(state.sceneSettings.bokeh, "__proto__")).toBe(false);
    expect(state.viewSegments[0].layoutSettings).toEqual({ a: {}, b: 2 });
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });
});
