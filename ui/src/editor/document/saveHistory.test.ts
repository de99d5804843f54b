// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { invoke } from "../../api";
import { bundleSaves, clearAutosaves, listSaves, loadSave, sizeText, whenText, type SaveEntry } from "./saveHistory";

const BUNDLE = "/p/A.framewell";
const saves = () => bundleSaves(invoke, BUNDLE);
let core: FakeCore;
afterEach(() => core?.uninstall());

function withSaves(saves: SaveEntry[], failOn: number | null = null) {
  core = installFakeCore("editor-1");
  const disk = [...saves];
  core.handle("list_project_saves", () => disk.map((s) => ({ ...s })));
  core.handle("delete_project_save", (args) => {
    const ts = (args as { timestamp: number }).timestamp;
    if (ts === failOn) throw new Error("permission denied");
    disk.splice(disk.findIndex((s) => s.timestamp === ts), 1);
    return null;
  });
  core.handle("load_project_save", (args) => {
    const ts = (args as { timestamp: number }).timestamp;
    return disk.some((s) => s.timestamp === ts) ? { timestamp: ts, data: JSON.stringify({ overlays: [] }) } : null;
  });
  return disk;
}

const save = (timestamp: number, manual: boolean): SaveEntry => ({ timestamp, manual, sizeBytes: 100, label: null });

describe("save history", () => {
  it("Clear all saves deletes the autosaves and keeps the manual saves", async () => {
    const disk = withSaves([save(1, false), save(2, true), save(3, false), save(4, true)]);
    const listed = await listSaves(saves());
    expect(listed.map((s) => s.timestamp)).toEqual([4, 3, 2, 1]);
    const left = await clearAutosaves(saves(), listed);
    expect(left.map((s) => s.timestamp)).toEqual([4, 2]);
    expect(disk.map((s) => s.timestamp)).toEqual([2, 4]);
    expect(core.callsOf("delete_project_save").map((c) => c.args)).toEqual([{ path: BUNDLE, timestamp: 3 }, { path: BUNDLE, timestamp: 1 }]);
  });

  it("a delete that fails reports Failed to clear saves after trying the rest", async () => {
    const disk = withSaves([save(1, false), save(2, false)], 2);
    await expect(clearAutosaves(saves(), await listSaves(saves()))).rejects.toThrow("Failed to clear saves");
    expect(disk.map((s) => s.timestamp)).toEqual([2]);
  });

  it("loading a save that vanished says so; a failing list says Failed to load save history", async () => {
    withSaves([save(1, true)]);
    await expect(loadSave(saves(), 1)).resolves.toEqual({ overlays: [] });
    await expect(loadSave(saves(), 9)).rejects.toThrow("Save no longer exists on disk");
    core.handle("list_project_saves", () => {
      throw new Error("io");
    });
    await expect(listSaves(saves())).rejects.toThrow("Failed to load save history");
  });

  it.each([
    [0, "just now"], [5 * 60000, "5 minutes ago"], [60000, "1 minute ago"], [3 * 3600000, "3 hours ago"],
  ])("a save %d ms old reads %s", (age, text) => {
    expect(whenText(1_000_000_000_000 - age, 1_000_000_000_000)).toBe(text);
  });

  it("older saves read MMM d, h:mm a; sizes read B, KB, MB", () => {
    expect(whenText(new Date(2026, 0, 5, 0, 7).getTime(), new Date(2026, 5, 1).getTime())).toBe("Jan 5, 12:07 AM");
    expect(whenText(new Date(2026, 2, 9, 15, 30).getTime(), new Date(2026, 5, 1).getTime())).toBe("Mar 9, 3:30 PM");
    expect([sizeText(512), sizeText(2048), sizeText(3 * 1024 * 1024)]).toEqual(["512 B", "2.0 KB", "3.0 MB"]);
  });
});
