// What choosing a stock item does: without a clip it is placed like an upload (at the playhead on
// a new top row, selected); for a clip's replace action it takes the clip's place, box kept.
import type { Size } from "../firstTimeline";
import type { EditorDocument, Overlay } from "../document/savedState";
import { placeUploads } from "../uploads/uploadPlacement";
import type { MediaRecord } from "../uploads/uploadsDb";
import type { StockItem } from "./stockMedia";

function asRecord(item: StockItem): MediaRecord {
  return {
    id: item.id, userId: "", name: item.name, type: item.kind, serverPath: item.src, filePath: "", size: 0, lastModified: 0,
    thumbnail: item.kind === "image" ? item.thumbnail ?? "" : "", duration: item.duration ?? 0, width: item.width, height: item.height, createdAt: 0,
  };
}

export function placeStockItem(doc: EditorDocument, item: StockItem, frame: number, canvas: Size): EditorDocument {
  return placeUploads(doc, [asRecord(item)], frame, canvas);
}

/** The clip shows the item instead of its media; its box, timing and styles stay. */
export function replaceWithStockItem(doc: EditorDocument, id: number, item: StockItem): EditorDocument {
  const clip = doc.overlays.find((o) => o.id === id);
  if (!clip || clip.type !== item.kind) return doc;
  const styles = { ...((clip.styles as Record<string, unknown>) ?? {}) };
  if (item.width && item.height) Object.assign(styles, { importedSourceWidth: item.width, importedSourceHeight: item.height });
  const next: Overlay = { ...clip, src: item.src, content: item.kind === "video" ? item.thumbnail || item.name : item.src, styles };
  delete next.sourcePath;
  delete next.localMediaId;
  return { ...doc, overlays: doc.overlays.map((o) => (o.id === id ? next : o)) };
}
