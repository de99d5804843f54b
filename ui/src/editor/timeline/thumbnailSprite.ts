// Sprite layout of a video strip's thumbnails: the interval, the tile times, the grid and the tile
// that shows a given time. Tiles are 24 px high.

export const TILE_HEIGHT = 24;
export const MAX_TILES = 32;
export const THUMBNAIL_DB = { name: "VideoEditorThumbnailCacheDB", version: 4, store: "thumbnailCache" } as const;

export interface SpriteMeta {
  tileWidth: number;
  tileHeight: number;
  cols: number;
  rows: number;
  tileCount: number;
  intervalSec: number;
  firstTimestampSec: number;
  durationSec: number;
  format: "image/png";
}

/**
 * The requested interval in seconds: 1 s up to 180 s of media; above, 60 s, or 180 s when the
 * media lasts more than 1.45 s per pixel of the item's on-screen width.
 */
export function requestedInterval(durationSec: number, itemWidthPx: number): number {
  if (durationSec <= 180) return 1;
  return itemWidthPx > 0 && durationSec / itemWidthPx > 1.45 ? 180 : 60;
}

export interface SpritePlan {
  intervalSec: number;
  tileCount: number;
  /** Seconds of each tile, rounded to 1 ms. */
  times: number[];
  cols: number;
  rows: number;
  tileWidth: number;
}

/** The requested interval widened to a whole multiple so that at most 32 tiles are made. */
export function planSprite(durationSec: number, requested: number, firstTimestampSec: number, aspect: number): SpritePlan {
  const duration = Math.max(0, durationSec);
  const intervalSec = requested * Math.max(1, Math.ceil(duration / 31 / requested));
  const tileCount = Math.min(MAX_TILES, Math.floor(duration / intervalSec) + 1);
  const times: number[] = [];
  for (let k = 0; k < tileCount; k++) times.push(Math.round((firstTimestampSec + Math.min(duration, k * intervalSec)) * 1000) / 1000);
  const cols = Math.ceil(Math.sqrt(tileCount));
  return {
    intervalSec, tileCount, times, cols, rows: Math.ceil(tileCount / cols),
    tileWidth: Math.max(1, Math.round(TILE_HEIGHT * (aspect > 0 && Number.isFinite(aspect) ? aspect : 16 / 9))),
  };
}

export function spriteMeta(plan: SpritePlan, firstTimestampSec: number, durationSec: number): SpriteMeta {
  return {
    tileWidth: plan.tileWidth, tileHeight: TILE_HEIGHT, cols: plan.cols, rows: plan.rows, tileCount: plan.tileCount,
    intervalSec: plan.intervalSec, firstTimestampSec, durationSec, format: "image/png",
  };
}

export const spriteKey = (src: string, intervalSec: number): string => `video-thumbnail-${src}-${intervalSec}-${TILE_HEIGHT}`;

/** Where the tile for `t` seconds (into the media, from its first timestamp) lies in the sprite. */
export function tileAt(meta: SpriteMeta, t: number): { index: number; x: number; y: number } {
  const raw = Math.floor(t / meta.intervalSec);
  const index = Math.min(meta.tileCount - 1, Math.max(0, Number.isFinite(raw) ? raw : 0));
  return { index, x: (index % meta.cols) * meta.tileWidth, y: Math.floor(index / meta.cols) * meta.tileHeight };
}
