import { describe, expect, it } from "vitest";
import { loadInitialRecord, loadSaveData, restoreRecord } from "./loader";
import { ProjectRefused } from "../../app/documentBounds";
import { newDocument } from "./savedState";

const asset = (p: string) => "asset://localhost/" + encodeURIComponent(p);

describe("restoreRecord", () => {
  it("relocates a moved bundle and grants its media, skipping outside folders", async () => {
    const calls: [string, unknown][] = [];
    const invoke = async (cmd: string, args?: Record<string, unknown>) => {
      calls.push([cmd, args]);
      return cmd === "local_path_exists" ? false : null;
    };
    const record = {
      _projectBundlePath: "/old/P.framewell",
      overlays: [
        { id: 0, type: "video", from: 0, durationInFrames: 60, row: 0, src: asset("/old/P.framewell/recording/v.mp4") },
        { id: 1, type: "sound", from: 0, durationInFrames: 60, row: 1, sourcePath: "/home/u/.ssh/id_rsa.wav" },
      ],
    };
    const doc = await restoreRecord(newDocument(), record, { invoke, bundle: "/new/P.framewell", toUrl: asset, log: () => {} });
    expect(doc.overlays[0].src).toBe(asset("/new/P.framewell/recording/v.mp4"));
    expect(doc._projectBundlePath).toBe("/new/P.framewell");
    expect(calls.filter(([c]) => c === "allow_asset_access_for_path")).toEqual([
      ["allow_asset_access_for_path", { path: "/new/P.framewell/recording/v.mp4" }],
    ]);
  });
});

describe("loadSaveData", () => {
  it.each([
    ["no save", null, null],
    ["data as an object", { timestamp: 1, data: { a: 1 } }, { a: 1 }],
    ["data as text", { timestamp: 1, data: '{"a":2}' }, { a: 2 }],
    ["data not an object", { timestamp: 1, data: [1] }, null],
  ])("%s", async (_name, answer, data) => {
    expect(await loadSaveData(async () => answer, "/b.framewell")).toEqual(data);
  });
});

describe("absurd records", () => {
  const absurd = { compositionFps: 1e9, durationInFrames: 2 ** 53, customDimensions: { width: 40000, height: 25000 }, overlays: [] };

  it("are refused by restoreRecord before anything is relocated or granted", async () => {
    const calls: string[] = [];
    const invoke = async (cmd: string) => void calls.push(cmd);
    const restored = restoreRecord(newDocument(), absurd, { invoke, bundle: "/b.framewell", log: () => {} });
    await expect(restored).rejects.toBeInstanceOf(ProjectRefused);
    await expect(restored).rejects.toThrow("This project could not be opened: the frame rate 1000000000 fps is above 240 fps");
    expect(calls).toEqual([]);
  });

  it("are not migrated from the legacy autosave into the bundle", async () => {
    const calls: string[] = [];
    const invoke = async (cmd: string) => {
      calls.push(cmd);
      return null;
    };
    expect(await loadInitialRecord(invoke, "/b.framewell", 0, async () => absurd, () => {})).toBe(absurd);
    expect(calls).toEqual(["load_project_save"]);
  });
});
