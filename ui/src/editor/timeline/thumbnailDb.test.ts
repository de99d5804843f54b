import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it, vi } from "vitest";
import { readBrowserSprite } from "./thumbnailDb";
import { SpriteSource } from "./stripMedia";
import { THUMBNAIL_DB, type SpriteMeta } from "./thumbnailSprite";

URL.createObjectURL ??= () => "blob:x";

const KEY = "video-thumbnail-asset://v.mp4-4-24";
const META: SpriteMeta = { tileWidth: 43, tileHeight: 24, cols: 6, rows: 5, tileCount: 26, intervalSec: 4, firstTimestampSec: 0, durationSec: 100, format: "image/png" };
const PNG = [137, 80, 78, 71];

/** A browser database as an older page left it, with the given records. */
async function seeded(records: Record<string, unknown>[]): Promise<IDBFactory> {
  const factory = new IDBFactory();
  await new Promise<void>((resolve, reject) => {
    const open = factory.open(THUMBNAIL_DB.name, THUMBNAIL_DB.version);
    open.onupgradeneeded = () => void open.result.createObjectStore(THUMBNAIL_DB.store, { keyPath: "key" });
    open.onsuccess = () => {
      const tx = open.result.transaction(THUMBNAIL_DB.store, "readwrite");
      for (const r of records) tx.objectStore(THUMBNAIL_DB.store).put(r);
      tx.oncomplete = () => {
        open.result.close();
        resolve();
      };
    };
    open.onerror = () => reject(open.error);
  });
  return factory;
}

describe("browser copy of thumbnail sprites", () => {
  it("reads sprites stored as blobs or bytes and ignores records that are not sprites", async () => {
    const factory = await seeded([
      { key: "a", blob: new Blob([Uint8Array.from(PNG)], { type: "image/png" }), meta: META },
      { key: "b", imageBytes: PNG, meta: META },
      { key: "c", imageBytes: PNG, meta: { ...META, format: "image/jpeg" } },
      { key: "d", imageBytes: [], meta: META },
    ]);
    const read = async (key: string) => {
      const found = await readBrowserSprite(key, factory);
      return found && [Array.from(found.bytes), found.meta.tileCount];
    };
    expect(await Promise.all(["a", "b", "c", "d", "missing"].map(read))).toEqual([[PNG, 26], [PNG, 26], null, null, null]);
    expect(await readBrowserSprite("a", new IDBFactory())).toBeNull();
    expect(await readBrowserSprite("a", undefined)).toBeNull();
  });

  it("copies a sprite found only in the browser database into the bundle, without decoding", async () => {
    const factory = await seeded([{ key: KEY, imageBytes: PNG, meta: META }]);
    const calls: [string, Record<string, unknown>][] = [];
    const invoke = async (command: string, args: Record<string, unknown> = {}) => (calls.push([command, args]), null);
    const decode = vi.fn(async () => new Uint8Array([1]));
    const sprites = new SpriteSource(invoke as never, decode, (key) => readBrowserSprite(key, factory));
    const sprite = await sprites.request({ bundle: "/b.framewell", src: "asset://v.mp4", durationSec: 100, firstTimestampSec: 0, aspect: 16 / 9, itemWidthPx: 400 }).promise;
    expect(sprite!.meta).toEqual(META);
    expect(decode).not.toHaveBeenCalled();
    expect(calls).toEqual([
      ["thumbnail_sprite_cache_get", { bundle: "/b.framewell", key: KEY }],
      ["thumbnail_sprite_cache_put", { bundle: "/b.framewell", key: KEY, imageBytes: PNG, meta: META }],
    ]);
  });
});
