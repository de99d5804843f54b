// Stock-media sources the image and video panels search. Sources plug in with registerMediaSource;
// the application registers none, so a search finds nothing.

export type MediaKind = "image" | "video";

export interface StockItem {
  id: string;
  name: string;
  kind: MediaKind;
  /** The address the clip plays from. */
  src: string;
  thumbnail?: string;
  width?: number;
  height?: number;
  /** Seconds; videos only. */
  duration?: number;
}

export interface MediaSource {
  id: string;
  name: string;
  kinds: readonly MediaKind[];
  search(query: string, kind: MediaKind, signal: AbortSignal): Promise<StockItem[]>;
}

const sources = new Map<string, MediaSource>();

/** Adds a source (a later one with the same id replaces it); answers its removal. */
export function registerMediaSource(source: MediaSource): () => void {
  sources.set(source.id, source);
  return () => {
    if (sources.get(source.id) === source) sources.delete(source.id);
  };
}

export function mediaSources(kind: MediaKind): MediaSource[] {
  return [...sources.values()].filter((s) => s.kinds.includes(kind));
}

/** The results of every source of the kind; a failing source adds nothing. */
export async function searchStock(query: string, kind: MediaKind, signal: AbortSignal): Promise<StockItem[]> {
  const found = await Promise.all(mediaSources(kind).map((s) => s.search(query, kind, signal).catch(() => [] as StockItem[])));
  return found.flat().filter((item) => item.kind === kind);
}

/** The empty-result text: "No images available", "No videos available". */
export const noMediaText = (kind: MediaKind) => `No ${kind}s available`;
