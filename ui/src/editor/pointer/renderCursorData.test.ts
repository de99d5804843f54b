import { describe, expect, it } from "vitest";
import type { Overlay } from "../document/savedState";
import { KeyStore, PointerStore } from "./pointerStore";
import { withRecordingCursorData } from "./renderCursorData";
import { keysFrame } from "./keystrokeBadges";
import { pointerFrame } from "./pointerLayerMath";
import { readCursorSettings } from "./cursorSettings";

const video = (change: Partial<Overlay> = {}): Overlay => ({
  id: 0, type: "video", from: 0, durationInFrames: 300, row: 0, left: 0, top: 0, width: 1920, height: 1080, src: "asset://localhost/r.mp4", ...change,
});

describe("recording data for render windows", () => {
  const editorPointer = new PointerStore();
  editorPointer.loadCursorData([{ x: 960, y: 540, timestamp: 0, eventType: "position", cursorType: "pointinghand" }, { x: 960, y: 540, timestamp: 9000, eventType: "mouseDown" }], 1920, 1080);
  const editorKeys = new KeyStore();
  editorKeys.loadKeyData([{ timestamp: 1000, eventType: "keyDown", keyCode: 1, keyChar: "s", modifiers: 8 }]);

  it("gives a new project's own video the editor's keys, so that a render window with empty stores shows the badge", () => {
    const sent = JSON.parse(JSON.stringify(withRecordingCursorData([video(), video({ id: 4, from: 300 })], editorPointer, editorKeys))) as Overlay[];
    expect(sent[0]._recordingCursorData).toEqual({
      positions: [{ x: 960, y: 540, timestamp: 0, event_type: "position", cursor_type: "pointinghand" }, { x: 960, y: 540, timestamp: 9000, event_type: "mouseDown" }],
      keyEvents: [{ timestamp: 1000, event_type: "keyDown", key_code: 1, key_char: "s", modifiers: 8 }], width: 1920, height: 1080,
    });
    expect(sent[1]._recordingCursorData).toEqual(sent[0]._recordingCursorData);
    const emptyKeys = new KeyStore();
    const emptyPointer = new PointerStore();
    expect(keysFrame({ overlays: sent, frame: 40, fps: 30, enabled: true, primary: emptyKeys })).toEqual(["⌘s"]);
    expect(keysFrame({ overlays: sent, frame: 120, fps: 30, enabled: true, primary: emptyKeys })).toBeNull();
    const draw = pointerFrame({ overlays: sent, frame: 40, fps: 30, settings: readCursorSettings({ smoothing: 0 }), focusEntries: null, windowCrossBlendMs: 500, primary: emptyPointer });
    expect(draw.src).toBe("/cursors/macos-tahoe/pointinghand.svg");
  });

  it("keeps a linked recording's own data, adds missing key events, and leaves other overlays alone", () => {
    const own = { positions: [], keyEvents: [{ timestamp: 5 }], width: 10, height: 10 };
    const linked = video({ _recordingId: "r-2", isImportedMedia: true, _recordingCursorData: own });
    const old = video({ id: 2, _recordingCursorData: { positions: [], width: 10, height: 10 } });
    const camera = video({ id: 3, content: "__camera_overlay__" });
    const media = video({ id: 5, isImportedMedia: true });
    const [a, b, c, d] = withRecordingCursorData([linked, old, camera, media], editorPointer, editorKeys);
    expect(a).toBe(linked);
    expect((b._recordingCursorData as { keyEvents: unknown[] }).keyEvents).toHaveLength(1);
    expect([c, d]).toEqual([camera, media]);
    expect(withRecordingCursorData([video()], new PointerStore(), new KeyStore())[0]._recordingCursorData).toBeUndefined();
  });
});
