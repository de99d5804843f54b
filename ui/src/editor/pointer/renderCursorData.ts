// Pointer and key data for render windows: a render window fills only its primary pointer store
// (from `cursorDataJson`) and no render parameter carries key events, so each recording video
// handed to `set_render_params` carries its `_recordingCursorData` {positions, keyEvents, width,
// height}, filled from the editor's stores where the video has none (a new project's own video).
import type { Overlay } from "../document/savedState";
import { primaryKeyStore, primaryPointerStore, type KeyRecord, type KeyStore, type PointerStore } from "./pointerStore";
import type { PointerSample } from "./pointerData";
import { isRecordingVideo, isScreenVideo, keyStoreOf } from "../document/recordingVideos";

export interface RecordingCursorData {
  positions: Record<string, unknown>[];
  keyEvents: Record<string, unknown>[];
  width: number | null;
  height: number | null;
}

/** A sample in the recorder's form, as `load_cursor_data` answers it. */
const recorderSample = (s: PointerSample): Record<string, unknown> =>
  s.cursorType ? { x: s.x, y: s.y, timestamp: s.timestamp, event_type: s.eventType, cursor_type: s.cursorType } : { x: s.x, y: s.y, timestamp: s.timestamp, event_type: s.eventType };

const recorderKey = (e: KeyRecord): Record<string, unknown> => ({
  timestamp: e.timestamp, event_type: e.eventType ?? null, key_code: e.keyCode ?? null, key_char: e.keyChar ?? null, modifiers: e.modifiers ?? 0,
});

const keysOf = (store: KeyStore) => (store.loaded ? store.keyEvents.map(recorderKey) : []);

/** The data of the primary recording from the editor's stores, or null when neither is loaded. */
export function primaryCursorData(pointer: PointerStore = primaryPointerStore, keys: KeyStore = primaryKeyStore): RecordingCursorData | null {
  if (!pointer.loaded && !keys.loaded) return null;
  return { positions: pointer.cursorPositions.map(recorderSample), keyEvents: keysOf(keys), width: pointer.recordingWidth, height: pointer.recordingHeight };
}

/**
 * The overlays as the video and still drivers hand them to `set_render_params`: every recording
 * video carries `_recordingCursorData`; one without gets the primary recording's (shared by all
 * of them), one whose data lacks key events gets those of the key store the layers read for it.
 */
export function withRecordingCursorData(overlays: readonly Overlay[], pointer: PointerStore = primaryPointerStore, keys: KeyStore = primaryKeyStore): Overlay[] {
  let primary: RecordingCursorData | null | undefined;
  return overlays.map((o) => {
    if (!isRecordingVideo(o) && !(isScreenVideo(o) && typeof o._recordingId === "string")) return o;
    const data = o._recordingCursorData;
    if (data && typeof data === "object" && !Array.isArray(data)) {
      if (Array.isArray((data as Record<string, unknown>).keyEvents)) return o;
      return { ...o, _recordingCursorData: { ...(data as Record<string, unknown>), keyEvents: keysOf(keyStoreOf(o, keys)) } };
    }
    if (primary === undefined) primary = primaryCursorData(pointer, keys);
    return primary ? { ...o, _recordingCursorData: primary } : o;
  });
}
