// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import {
  isPlainFileName, mapScreenStudio, NO_PROJECT_JSON, NO_SCENES, NO_SCREEN_RECORDING, PROJECT_JSON_UNREADABLE, readScreenStudio,
  RECORDING_FOLDER_UNREADABLE, ZOOM_EASING_CURVE,
} from "./screenStudio";
import { projectName, readProjectRows, SAME_PROJECT } from "./projectRows";

const FPS = 60;
const toUrl = (p: string) => `asset://localhost/${encodeURIComponent(p)}`;
const metadata = (sessions: unknown[] = [{ outputFilename: "display.mp4", durationMs: 10000, bounds: { width: 1440, height: 900 } }]) => ({
  recorders: [{ type: "camera", id: "cam", sessions: [{ outputFilename: "camera.mp4" }] }, { type: "display", id: "d1", sessions }],
});
const project = (scene: Record<string, unknown>) => ({ json: { scenes: [scene] } });
const map = (scene: Record<string, unknown>, meta: unknown = metadata()) => mapScreenStudio(project(scene), meta, { fps: FPS, folder: "/s/P.screenstudio", toUrl, nowMs: 1 });

describe("Screen Studio mapping", () => {
  it("maps two slices at time scales 2 and 1 to one video with speeds 0.5 and 1", () => {
    const mapped = map({
      slices: [
        { sourceStartMs: 4000, sourceEndMs: 6000, timeScale: 1, volume: 0.2 },
        { sourceStartMs: 0, sourceEndMs: 2000, timeScale: 2, volume: 0.8 },
        { sourceStartMs: 7000, sourceEndMs: 7000 },
        { sourceStartMs: -5, sourceEndMs: 100 },
        { sourceStartMs: Number.NaN, sourceEndMs: 100 },
      ],
    });
    const [video] = mapped.rows[0].overlays;
    expect(video.segments).toEqual([{ startFrame: 0, endFrame: 120, speed: 0.5 }, { startFrame: 240, endFrame: 360, speed: 1 }]);
    expect(video).toMatchObject({
      type: "video", row: 0, durationInFrames: 360, objectFit: "contain", volume: 0.8, width: 1440, height: 900,
      sourcePath: "/s/P.screenstudio/recording/display.mp4", src: toUrl("/s/P.screenstudio/recording/display.mp4"),
    });
    expect(mapped.rows[0]).toMatchObject({ label: "Recording", detail: "1 cut | 6s after edits | 1440x900" });
    expect(mapped.dimensions).toEqual({ width: 1440, height: 900 });
  });

  it.each<[string, Record<string, unknown>, unknown, string]>([
    ["no slices: one segment over the recording", {}, metadata(), "no cuts | 10s after edits | 1440x900"],
    ["unknown bounds", {}, metadata([{ outputFilename: "display.mp4", durationMs: 1500 }]), "no cuts | 1.5s after edits | 1920x1080"],
    ["three slices", { slices: [0, 1, 2].map((i) => ({ sourceStartMs: i * 1000, sourceEndMs: i * 1000 + 500 })) }, metadata(), "2 cuts | 1.5s after edits | 1440x900"],
  ])("writes the row detail for %s", (_, scene, meta, detail) => {
    expect(map(scene, meta).rows[0].detail).toBe(detail);
  });

  it("maps enabled zoom ranges through the cuts with their scale, following, eases and focus", () => {
    const mapped = map({
      slices: [{ sourceStartMs: 0, sourceEndMs: 2000, timeScale: 2 }, { sourceStartMs: 4000, sourceEndMs: 6000 }],
      zoomRanges: [
        { startTime: 500, endTime: 1500, type: "follow-cursor", zoom: 2 },
        { startTime: 4500, endTime: 5500, type: "manual", zoom: 0, manualTargetPoint: { x: 0.2, y: 0.7 }, snapToEdgesRatio: 0.1, hasInstantAnimation: true },
        { startTime: 2500, endTime: 3500, type: "auto" },
        { startTime: 100, endTime: 900, isDisabled: true },
        { startTime: 1000, endTime: 1005 },
      ],
    });
    expect(mapped.rows[1]).toMatchObject({ row: 1, label: "Zooms", detail: "2 zooms" });
    const [a, b] = mapped.rows[1].overlays;
    expect(a).toMatchObject({ type: "zoom", from: 60, durationInFrames: 120, zoomScale: 2, followMouse: true, snapToEdgesRatio: 0.25, easeInFrames: 60, easeOutFrames: 60, easingCurve: ZOOM_EASING_CURVE });
    expect(a.customX).toBeUndefined();
    expect(b).toMatchObject({ from: 270, durationInFrames: 60, zoomScale: 1.5, followMouse: false, snapToEdgesRatio: 0.1, hasInstantAnimation: true, customX: 0.2, customY: 0.7, manualFocusOverride: true, easeInFrames: 30 });
  });

  it.each([
    ["../../etc/passwd", false], ["a/b.mp4", false], [".", false], ["..", false], ["a\0.mp4", false], ["", false], ["display.mp4", true], ["..mp4", true],
  ])("treats output file name %j as plain: %s", (name, plain) => {
    expect(isPlainFileName(name)).toBe(plain);
  });

  it.each<[string, unknown]>([
    ["a path outside", metadata([{ outputFilename: "../../../home/u/.ssh/id_rsa" }])],
    ["an absolute path", metadata([{ outputFilename: "/etc/passwd" }])],
    ["no display recorder", { recorders: [{ type: "camera", id: "cam", sessions: [{ outputFilename: "c.mp4" }] }] }],
    ["no sessions", metadata([])],
  ])("finds no screen recording with %s", (_, meta) => {
    expect(() => map({}, meta)).toThrow(NO_SCREEN_RECORDING);
  });

  it("falls back to a recorder whose id names the display", () => {
    const mapped = map({}, { recorders: [{ type: "screen", id: "main-display", sessions: [{ outputFilename: "s.mov", durationMs: 1000 }] }] });
    expect(mapped.recordingPath).toBe("/s/P.screenstudio/recording/s.mov");
  });

  it("refuses a project without scenes", () => {
    expect(() => mapScreenStudio({ json: { scenes: [] } }, metadata(), { fps: FPS, folder: "/s", toUrl, nowMs: 0 })).toThrow(NO_SCENES);
  });
});

describe("reading a project for import", () => {
  let core: FakeCore;
  let files: Record<string, string>;
  const deps = () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => core.invoke(cmd, args as never), toUrl, fetchJson: async () => ({}), nowMs: () => 1 });

  beforeEach(() => {
    core = installFakeCore("editor-1");
    files = {
      "/s/P.screenstudio/project.json": JSON.stringify(project({})),
      "/s/P.screenstudio/recording/metadata.json": JSON.stringify(metadata()),
      "/s/P.screenstudio/recording/display.mp4": "",
    };
    core.handle("local_path_exists", (args) => (args as { path: string }).path in files);
    core.handle("plugin:fs|read_text_file", (args) => {
      const path = (args as { path: string }).path;
      if (!(path in files)) throw new Error(`fs read refused: ${path} is not a file of the project chosen in this window`);
      return files[path];
    });
    core.handle("allow_asset_access_for_path", () => null);
  });
  afterEach(() => core.uninstall());

  it("reads a Screen Studio folder and grants its recording", async () => {
    const read = await readProjectRows("/s/P.screenstudio/", "/p/B.framewell", FPS, deps());
    expect(read).toMatchObject({ sourcePath: "/s/P.screenstudio", sourceName: "P", sourceFps: FPS, sourceDimensions: { width: 1440, height: 900 } });
    expect(core.callsOf("allow_asset_access_for_path").map((c) => c.args)).toEqual([{ path: "/s/P.screenstudio/recording/display.mp4" }]);
  });

  it.each<[string, (f: Record<string, string>) => void, string]>([
    ["no project.json", (f) => delete f["/s/P.screenstudio/project.json"], NO_PROJECT_JSON],
    ["a broken project.json", (f) => (f["/s/P.screenstudio/project.json"] = "{"), PROJECT_JSON_UNREADABLE],
    ["no metadata", (f) => delete f["/s/P.screenstudio/recording/metadata.json"], RECORDING_FOLDER_UNREADABLE],
    ["no scenes and no metadata", (f) => {
      f["/s/P.screenstudio/project.json"] = "{}";
      delete f["/s/P.screenstudio/recording/metadata.json"];
    }, NO_SCENES],
    ["a recording file that is not there", (f) => delete f["/s/P.screenstudio/recording/display.mp4"], NO_SCREEN_RECORDING],
  ])("refuses a folder with %s", async (_, change, error) => {
    change(files);
    await expect(readScreenStudio("/s/P.screenstudio", deps().invoke, { fps: FPS, toUrl, nowMs: 1 })).rejects.toThrow(error);
  });

  it("refuses this editor's own bundle and names projects", async () => {
    await expect(readProjectRows("/p/B.framewell/", "/p/B.framewell", FPS, deps())).rejects.toThrow(SAME_PROJECT);
    expect([projectName("/x/Demo.framewell"), projectName("/x/S.screenstudio/"), projectName(null)]).toEqual(["Demo", "S", "Import Timeline Rows"]);
  });
});
