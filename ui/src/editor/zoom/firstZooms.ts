// The automatic zooms of a fresh project, made once when its pointer and key data arrive.
import { generateAutoZooms } from "./autoZoom";
import type { PointerData } from "../pointer/pointerData";
import type { EditorDocument } from "../document/savedState";
import { isRecordingVideo } from "./zoomRemap";

/**
 * The document with automatic zooms appended, or null when it gets none: it already has a zoom,
 * it was restored from a save with overlays, or the samples give no zoom.
 */
export function withFirstZooms(doc: EditorDocument, data: PointerData, restoredWithOverlays: boolean): EditorDocument | null {
  if (restoredWithOverlays || doc.overlays.some((o) => o.type === "zoom")) return null;
  const zooms = generateAutoZooms({
    cursorPositions: data.positions, keyEvents: data.keys, recordingWidth: data.width, recordingHeight: data.height,
    fps: doc.compositionFps, existingOverlayMaxId: Math.max(-1, ...doc.overlays.map((o) => o.id)),
    videoOverlays: doc.overlays.filter(isRecordingVideo), granularity: doc.autoZoomGranularity,
  });
  return zooms.length ? { ...doc, overlays: [...doc.overlays, ...zooms] } : null;
}
