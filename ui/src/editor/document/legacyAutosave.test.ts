import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";
import { LEGACY_DB_NAME, MIGRATED_LABEL, projectKey, readLegacyAutosave } from "./legacyAutosave";
import { loadInitialRecord } from "./loader";

const FILE = "/home/u/Take.framewell/recording/recording.mp4";
const KEY = `framewell-video-${FILE}`;

/** A database as an older version left it: version 4, its two stores, one autosave record. */
async function seeded(editorState: unknown): Promise<IDBFactory> {
  const factory = new IDBFactory();
  await new Promise<void>((resolve, reject) => {
    const open = factory.open(LEGACY_DB_NAME, 4);
    open.onupgradeneeded = () => {
      const db = open.result;
      db.createObjectStore("projects", { keyPath: "id" });
      db.createObjectStore("autosave", { keyPath: "id" }).createIndex("timestamp", "timestamp");
    };
    open.onsuccess = () => {
      const tx = open.result.transaction("autosave", "readwrite");
      tx.objectStore("autosave").put({ id: KEY, editorState, timestamp: 1700000000000 });
      tx.oncomplete = () => {
        open.result.close();
        resolve();
      };
    };
    open.onerror = () => reject(open.error);
  });
  return factory;
}

describe("legacy autosave", () => {
  it.each([
    [{ type: "recording", filePath: FILE }, KEY],
    [{ type: "screenshot", filePath: "/p/s.png" }, "framewell-image-/p/s.png"],
    [{ type: "recording" }, "framewell-video-42"],
  ])("keys %j as %s", (payload, key) => expect(projectKey(payload, 42)).toBe(key));

  it("reads the editor state stored as an object or as text, and nothing from a fresh database", async () => {
    expect(await readLegacyAutosave(KEY, await seeded({ overlays: [] }))).toEqual({ overlays: [] });
    expect(await readLegacyAutosave(KEY, await seeded('{"aspectRatio":"1:1"}'))).toEqual({ aspectRatio: "1:1" });
    expect(await readLegacyAutosave(KEY, new IDBFactory())).toBeNull();
    const lines: string[] = [];
    expect(await readLegacyAutosave(KEY, undefined, (l) => lines.push(l))).toBeNull();
    expect(lines).toEqual(["IndexedDB not supported"]);
  });

  const BUNDLE = "/home/u/Take.framewell";
  it.each([
    ["a bundle save wins", BUNDLE, 0, { data: { from: "bundle" } }, { from: "bundle" }, false, false],
    ["no bundle save: the legacy state, migrated into the bundle", BUNDLE, 0, null, { from: "legacy" }, true, true],
    ["an explicit save that is gone: nothing, no legacy read", BUNDLE, 5, null, null, false, false],
    ["no bundle: only the legacy state", null, 0, null, { from: "legacy" }, true, false],
  ] as const)("%s", async (_name, bundle, timestamp, save, expected, legacyRead, migrated) => {
    const calls: [string, unknown][] = [];
    let read = false;
    const invoke = async (cmd: string, args?: Record<string, unknown>) => {
      calls.push([cmd, args]);
      return cmd === "load_project_save" ? save : { timestamp: 1 };
    };
    const record = await loadInitialRecord(invoke, bundle, timestamp, async () => ((read = true), { from: "legacy" }));
    expect(record).toEqual(expected);
    expect(read).toBe(legacyRead);
    const writes = calls.filter(([c]) => c === "save_project_state");
    expect(writes).toEqual(migrated ? [["save_project_state", { path: BUNDLE, data: '{"from":"legacy"}', manual: false, label: MIGRATED_LABEL }]] : []);
  });
});
