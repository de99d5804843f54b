import { describe, expect, it } from "vitest";
import { parseRenderQuery, probeStripHeight } from "./renderQuery";
import { buildRenderConfig, compositionScale } from "./renderConfig";

describe("render query", () => {
  it("gives the defaults for an empty query", () => {
    expect(parseRenderQuery("?render=true")).toEqual({
      frame: 0, width: 1920, height: 1080, fps: 30, durationInFrames: 0, settleMode: "fast", readinessProbe: "none",
      readinessProbeHeight: 12, readinessProbePreFrames: 0, readinessProbePostFrames: 1, mode: "video", renderSession: 0, workerId: 0,
      webcodecsCanvas: false,
    });
  });

  it("reads the core's own query", () => {
    const q = parseRenderQuery("?render=true&frame=94&width=1280&height=720&fps=60&durationInFrames=600&settle=balanced&renderSession=7&readyProbe=top-row&readyProbeHeight=18&readyProbePreFrames=0&readyProbePostFrames=0");
    expect(q).toMatchObject({ frame: 94, width: 1280, height: 720, fps: 60, durationInFrames: 600, settleMode: "balanced", renderSession: 7, readinessProbe: "top-row", readinessProbeHeight: 18, readinessProbePostFrames: 0 });
    expect(probeStripHeight(q)).toBe(18);
  });

  it.each([
    ["readyProbeHeight=2", { readinessProbeHeight: 4 }],
    ["readyProbeHeight=100", { readinessProbeHeight: 64 }],
    ["readyProbeHeight=0", { readinessProbeHeight: 12 }],
    ["readyProbeHeight=tall", { readinessProbeHeight: 12 }],
    ["readyProbePreFrames=20", { readinessProbePreFrames: 8 }],
    ["readyProbePreFrames=-1", { readinessProbePreFrames: 0 }],
    ["readyProbePostFrames=0", { readinessProbePostFrames: 0 }],
    ["readyProbePostFrames=x", { readinessProbePostFrames: 0 }],
    ["readyProbePostFrames=3", { readinessProbePostFrames: 3 }],
    ["readyProbePostFrames=9", { readinessProbePostFrames: 8 }],
    ["settle=slow", { settleMode: "fast" }],
    ["mode=image", { mode: "image" }],
    ["mode=IMAGE", { mode: "video" }],
    ["width=0&fps=abc", { width: 1920, fps: 30 }],
    ["webcodecsCanvas=true", { webcodecsCanvas: true }],
  ])("%s", (extra, expected) => {
    expect(parseRenderQuery(`?render=true&${extra}`)).toMatchObject(expected);
  });

  it("draws no strip without readyProbe=top-row", () => {
    expect(probeStripHeight(parseRenderQuery("?readyProbe=bottom&readyProbeHeight=20"))).toBe(0);
  });
});

describe("render parameters", () => {
  const query = parseRenderQuery("?width=1920&height=1080");

  it("keeps the defaults for a missing answer", () => {
    const config = buildRenderConfig(query, null, () => {});
    expect(config).toMatchObject({ overlays: [], backgroundColor: "white", backgroundImage: "white", sourceWidth: 1920, sourceHeight: 1080, mockup3d: null, bundlePath: null });
  });

  it("parses each JSON text and skips a bad one with its warning", () => {
    const warnings: string[] = [];
    const config = buildRenderConfig(query, {
      overlays_json: JSON.stringify([{ id: 1, type: "video" }]), source_width: 1280, source_height: 800, background_color: "#123",
      cursor_data_json: "{not json", cursor_settings_json: "[", editor_settings_json: JSON.stringify({ keystrokeScale: 2 }),
      source_areas_json: "}", mockup3d_json: "{", bundle_path: "/b.framewell",
    }, (line) => warnings.push(line));
    expect(warnings).toEqual([
      "[RenderView] Failed to parse mockup3d state:", "[RenderView] Failed to parse cursor data:",
      "[RenderView] Failed to parse cursor settings:", "[RenderView] Failed to parse source areas:",
    ]);
    expect(config).toMatchObject({ overlays: [{ id: 1 }], sourceWidth: 1280, sourceHeight: 800, backgroundColor: "#123", editorSettings: { keystrokeScale: 2 }, cursorData: null, bundlePath: "/b.framewell" });
  });

  it("takes the 2D layout for a mock-up that is not enabled", () => {
    expect(buildRenderConfig(query, { mockup3d_json: JSON.stringify({ enabled: false }) }).mockup3d).toBeNull();
    expect(buildRenderConfig(query, { mockup3d_json: JSON.stringify({ enabled: true }) }).mockup3d).toEqual({ enabled: true });
  });

  it.each([
    [1280, 720, { x: 1.5, y: 1.5, useZoom: true }],
    [1280, 800, { x: 1.5, y: 1.35, useZoom: false }],
    [1921, 1080, { useZoom: true }],
  ])("scales a %ix%i source to 1920x1080", (sourceWidth, sourceHeight, expected) => {
    expect(compositionScale({ width: 1920, height: 1080, sourceWidth, sourceHeight })).toMatchObject(expected);
  });
});
