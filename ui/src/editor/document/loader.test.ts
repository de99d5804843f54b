import { describe, expect, it } from "vitest";
import { loadSaveData, restoreRecord } from "./loader";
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
