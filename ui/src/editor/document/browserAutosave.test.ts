import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";
import { browserSaves, browserSaveWriter, writeBrowserAutosave } from "./browserAutosave";
import { readLegacyAutosave } from "./legacyAutosave";
import { ProjectSaver } from "./saver";
import { newDocument, type EditorDocument } from "./savedState";
import { clearAutosaves, listSaves, loadSave } from "./saveHistory";

const KEY = "framewell-image-/home/u/Pictures/shot.png";

describe("browser-database saves of a project without a bundle", () => {
  it("the saver writes automatic and manual saves there under the project key, only when the text changed", async () => {
    const factory = new IDBFactory();
    let doc: EditorDocument = newDocument();
    const bundleWrites: unknown[] = [];
    const saver = new ProjectSaver(null, () => doc, async (a) => void bundleWrites.push(a), () => {}, browserSaveWriter(KEY, factory));
    saver.markLoaded(doc);
    expect(await saver.autosave()).toBe(true);
    expect(await readLegacyAutosave(KEY, factory)).toBeNull();
    doc = { ...doc, canvasPadding: 12 };
    expect(await saver.autosave()).toBe(true);
    expect((await readLegacyAutosave(KEY, factory))?.canvasPadding).toBe(12);
    doc = { ...doc, canvasPadding: 30 };
    expect(await saver.save()).toBe(true);
    expect((await readLegacyAutosave(KEY, factory))?.canvasPadding).toBe(30);
    expect(bundleWrites).toEqual([]);
  });

  it("without IndexedDB only bundle saves work: it says so once and a manual save fails", async () => {
    const lines: string[] = [];
    const writer = browserSaveWriter(KEY, undefined, (l) => lines.push(l));
    expect(writer).toBeNull();
    expect(lines).toEqual(["IndexedDB not supported"]);
    const saver = new ProjectSaver(null, () => newDocument(), async () => {}, () => {}, writer);
    saver.markLoaded({ ...newDocument(), canvasPadding: 3 });
    expect(await saver.autosave()).toBe(true);
    expect(await saver.save()).toBe(false);
  });

  it("lists the one autosave with its size, loads it, and treats a replaced save as gone", async () => {
    const factory = new IDBFactory();
    const source = browserSaves(KEY, factory);
    expect(await listSaves(source)).toEqual([]);
    await writeBrowserAutosave(KEY, JSON.stringify({ overlays: [], canvasPadding: 5 }), factory, 1000);
    expect(await listSaves(source)).toEqual([{ timestamp: 1000, manual: false, sizeBytes: 33, label: null }]);
    expect(await loadSave(source, 1000)).toEqual({ overlays: [], canvasPadding: 5 });
    await writeBrowserAutosave(KEY, JSON.stringify({ overlays: [] }), factory, 2000);
    await expect(loadSave(source, 1000)).rejects.toThrow("Save no longer exists on disk");
    // Deleting the save listed earlier leaves the newer one; clearing removes it.
    await source.remove(1000);
    expect((await listSaves(source)).map((s) => s.timestamp)).toEqual([2000]);
    expect(await clearAutosaves(source, await listSaves(source))).toEqual([]);
    expect(await listSaves(source)).toEqual([]);
  });
});
