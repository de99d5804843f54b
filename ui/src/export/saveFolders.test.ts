import { describe, expect, it } from "vitest";
import { exportSaveDialog } from "./exportSettings";
import { SAVE_FOLDER_KEYS, saveInFolder, takeRememberedFolders, type SaveKind } from "./saveFolders";

const USER_FOLDERS: Record<number, string> = { 10: "/home/me/Videos", 8: "/home/me/Pictures" };

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v), items };
}

// The dialogs a person goes through: each answers `choose(defaultPath)` and records what it was shown.
function dialogs(storage: ReturnType<typeof memoryStorage> | null, choose: (defaultPath: string) => string | null, folders = USER_FOLDERS) {
  const shown: string[] = [];
  const save = (kind: SaveKind, spec = exportSaveDialog(kind, "png", new Date(2026, 11, 17, 9, 5, 7))) => saveInFolder({
    storage,
    userFolder: async (n) => {
      if (!folders[n]) throw new Error("no such folder");
      return folders[n];
    },
    show: async (s) => {
      shown.push(s.defaultPath);
      return choose(s.defaultPath);
    },
  }, kind, spec);
  return { shown, save };
}

describe("save dialog folders", () => {
  it("opens videos in the videos folder and images in the pictures folder", async () => {
    const d = dialogs(memoryStorage(), (p) => p);
    await d.save("video");
    await d.save("image");
    expect(d.shown).toEqual(["/home/me/Videos/video_2026-12-17_09-05-07.mp4", "/home/me/Pictures/image_2026-12-17_09-05-07.png"]);
  });

  it("remembers the folder chosen, per kind", async () => {
    const storage = memoryStorage();
    let answer: string | null = "/srv/cuts/final.mp4";
    const d = dialogs(storage, () => answer);
    await d.save("video");
    answer = null; // cancelled: nothing remembered
    await d.save("image");
    await d.save("video");
    answer = "/home/me/Pictures/shots/a.png";
    await d.save("image");
    await d.save("image");
    expect(d.shown.map((p) => p.slice(0, p.lastIndexOf("/")))).toEqual(["/home/me/Videos", "/home/me/Pictures", "/srv/cuts", "/home/me/Pictures", "/home/me/Pictures/shots"]);
    expect(JSON.parse(storage.items.get(SAVE_FOLDER_KEYS.video)!)).toBe("/srv/cuts");
  });

  it.each([
    ["unreadable storage", { [SAVE_FOLDER_KEYS.video]: "{not json" }],
    ["a relative folder", { [SAVE_FOLDER_KEYS.video]: JSON.stringify("cuts") }],
  ])("ignores %s and uses the standard folder", async (_what, stored) => {
    const d = dialogs(memoryStorage(stored), () => null);
    await d.save("video");
    expect(d.shown[0]).toMatch(/^\/home\/me\/Videos\/video_/);
  });

  it("takes the folders the core remembers from the editor payload", async () => {
    const storage = memoryStorage({ [SAVE_FOLDER_KEYS.image]: JSON.stringify("/older") });
    takeRememberedFolders(storage, { appSettings: { useWebGpuRenderer: true, exportFolders: { video: "/srv/cuts", image: "/home/me/Shots", audio: "/x" } } });
    takeRememberedFolders(storage, { appSettings: { exportFolders: { video: "relative" } } });
    takeRememberedFolders(storage, null);
    const d = dialogs(storage, () => null);
    await d.save("video");
    await d.save("image");
    expect(d.shown.map((p) => p.slice(0, p.lastIndexOf("/")))).toEqual(["/srv/cuts", "/home/me/Shots"]);
  });

  it("keeps the bare name when no folder is known, and works without storage", async () => {
    const d = dialogs(null, () => "/tmp/x.png", {});
    await d.save("image", { title: "Export Frame", defaultPath: "frame_2026-12-17_09-05-07.png", filters: [{ name: "Image", extensions: ["png"] }] });
    expect(d.shown).toEqual(["frame_2026-12-17_09-05-07.png"]);
  });
});
