// Stored scene settings over the defaults, member by member at every depth, the legacy lens,
// and the "cozy-desk" preset over the defaults.
import { describe, expect, it, vi } from "vitest";
import { mergePatch } from "../agent/safeMerge";
import { readSceneSettings } from "./mockupState";
import { COZY_DESK_PRESET, defaultSceneSettings, ENVIRONMENTS, ENVIRONMENT_PRESETS, STUDIO_COLORS } from "./sceneDefaults";

describe("scene settings read from a save", () => {
  it("keep every default a stored value leaves out, nested groups included", () => {
    const stored = { background: { type: "studio", studio: { color: "#f6f6f6" } }, postProcessing: { bloom: { intensity: 0.3 } }, fog: { enabled: true } };
    const read = readSceneSettings(stored, vi.fn());
    const d = defaultSceneSettings();
    expect(read.background).toEqual({ ...d.background, type: "studio", studio: { ...d.background.studio, color: "#f6f6f6" } });
    expect(read.postProcessing).toEqual({ ...d.postProcessing, bloom: { ...d.postProcessing.bloom, intensity: 0.3 } });
    expect(read.fog).toEqual({ ...d.fog, enabled: true });
    expect(read.deskSurface).toEqual(d.deskSurface);
  });

  it("replace a value of the wrong type by its default and say so", () => {
    const warn = vi.fn();
    const read = readSceneSettings({ lighting: { key: { intensity: "bright", position: [1, 2, 3] } }, bokeh: "none" }, warn);
    expect(read.lighting.key).toEqual({ ...defaultSceneSettings().lighting.key, position: [1, 2, 3] });
    expect(read.bokeh).toEqual(defaultSceneSettings().bokeh);
    expect(warn).toHaveBeenCalled();
  });

  it.each([
    ["an aperture alone becomes the f-stop", { aperture: 2.8 }, { aperture: 2.8, fstop: 2.8 }],
    ["an f-stop of its own is kept", { aperture: 2.8, fstop: 5.6 }, { aperture: 2.8, fstop: 5.6 }],
    ["no aperture keeps the default f-stop", { focalLength: 35 }, { aperture: 7, fstop: 7, focalLength: 35 }],
  ])("lens: %s", (_, lens, expected) => {
    expect(readSceneSettings({ lens }, vi.fn()).lens).toEqual({ ...defaultSceneSettings().lens, ...expected });
  });
});

describe("the scene presets and lists", () => {
  it("cozy-desk sets its listed values over the defaults", () => {
    const s = mergePatch(defaultSceneSettings(), COZY_DESK_PRESET);
    expect(s.background).toMatchObject({ type: "environment", environmentPreset: "artist-workshop", brightness: 0.85, rotation: 45, rotationX: -15, blur: 0 });
    expect(s.deskSurface).toMatchObject({ depth: 1.2, roughness: 0.75, size: 2 });
    expect(s.lens).toMatchObject({ aperture: 2.2, fstop: 2.2, focalLength: 42, maxBlur: 0.45, highlightGain: 2.6, autofocus: true });
    expect(s.postProcessing).toEqual({
      bloom: { enabled: true, intensity: 0.16, luminanceThreshold: 0.8, luminanceSmoothing: 0.45 },
      vignette: { enabled: true, offset: 0.35, darkness: 0.75 },
      chromaticAberration: { enabled: true, offset: 0.0006 },
      noise: { enabled: true, opacity: 0.16 },
    });
    expect(s.backgroundColor).toBe("#2a2118");
  });

  it("name the seven environments of the catalogue and five studio colours", () => {
    expect(ENVIRONMENTS.map((e) => e.id)).toEqual([...ENVIRONMENT_PRESETS]);
    expect(ENVIRONMENTS.find((e) => e.id === "ninomaru-teien")?.label).toBe("Japanese garden");
    expect(STUDIO_COLORS.map((c) => c.color)).toEqual(["#f6f6f6", "#ece6dc", "#1f2024", "#0c1424", "#f0d8d2"]);
  });
});
