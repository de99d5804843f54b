// The browser copy of thumbnail sprites: database "VideoEditorThumbnailCacheDB" version 4, store
// "thumbnailCache", records {key, blob or imageBytes, meta} keyed by the sprite key. Only read: a
// sprite found there and not in the bundle is copied into the bundle.
import { idbRequest } from "../document/browserDb";
import { THUMBNAIL_DB, type SpriteMeta } from "./thumbnailSprite";

export interface StoredSprite {
  bytes: Uint8Array;
  meta: SpriteMeta;
}

const META_NUMBERS = ["tileWidth", "tileHeight", "cols", "rows", "tileCount", "intervalSec", "firstTimestampSec", "durationSec"] as const;

export function isSpriteMeta(value: unknown): value is SpriteMeta {
  const m = value as Record<string, unknown> | null;
  return !!m && typeof m === "object" && m.format === "image/png" && META_NUMBERS.every((k) => typeof m[k] === "number" && Number.isFinite(m[k]));
}

async function bytesOf(value: unknown): Promise<Uint8Array | null> {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (Array.isArray(value) && value.every((b) => Number.isInteger(b) && b >= 0 && b < 256)) return Uint8Array.from(value);
  if (typeof Blob !== "undefined" && value instanceof Blob) return new Uint8Array(await value.arrayBuffer());
  return null;
}

function open(factory: IDBFactory): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = factory.open(THUMBNAIL_DB.name, THUMBNAIL_DB.version);
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(THUMBNAIL_DB.store)) db.createObjectStore(THUMBNAIL_DB.store, { keyPath: "key" });
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

/** The sprite stored under key, or null (no database, no record, or a record that is not a sprite). */
export async function readBrowserSprite(key: string, factory: IDBFactory | undefined = globalThis.indexedDB): Promise<StoredSprite | null> {
  if (!factory) return null;
  const db = await open(factory);
  try {
    const record = (await idbRequest(db.transaction(THUMBNAIL_DB.store, "readonly").objectStore(THUMBNAIL_DB.store).get(key))) as Record<string, unknown> | undefined;
    if (!record || !isSpriteMeta(record.meta)) return null;
    const bytes = await bytesOf(record.blob ?? record.imageBytes ?? record.image_bytes);
    return bytes && bytes.length ? { bytes, meta: record.meta } : null;
  } finally {
    db.close();
  }
}
