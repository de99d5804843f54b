import { describe, expect, it } from "vitest";
import { isRecordingOverlay, linkRecordings, overlayBundle } from "./recordingLinks";
import type { Overlay } from "./savedState";

const asset = (p: string) => "asset://localhost/" + encodeURIComponent(p);
const o = (extra: Partial<Overlay>): Overlay => ({ id: 0, type: "video", from: 0, durationInFrames: 1, row: 0, ...extra }) as Overlay;

describe("recording links", () => {
  it.each([
    ["a screen video", o({}), true],
    ["a camera clip", o({ content: "__camera_overlay__" }), false],
    ["an imported clip", o({ isImportedMedia: true }), false],
    ["an imported recording", o({ isImportedMedia: true, _importedFromBundlePath: "/b/X.framewell" }), true],
    ["a zoom", o({ type: "zoom" }), true],
    ["a recording's sound", o({ type: "sound", _linkGroup: "recording-1" }), true],
    ["an uploaded sound", o({ type: "sound", _linkGroup: "imported-3-0" }), false],
  ])("%s is linked: %s", (_n, overlay, linked) => expect(isRecordingOverlay(overlay)).toBe(linked));

  it.each([
    [o({ src: asset("/l/A.framewell/recording/v.mp4") }), "/l/A.framewell"],
    [o({ type: "sound", sourcePath: "/l/B.framewell/recording/audio.wav" }), "/l/B.framewell"],
    [o({ src: "/elsewhere/v.mp4", _importedFromBundlePath: "/l/C.framewell" }), "/l/C.framewell"],
    [o({ src: "/elsewhere/v.mp4" }), "/open/O.framewell"],
  ])("finds the bundle of %j", (overlay, bundle) => expect(overlayBundle(overlay, "/open/O.framewell")).toBe(bundle));

  it("reads each bundle once, keeps linked overlays and leaves a failing bundle's as they were", async () => {
    const calls: string[] = [];
    const invoke = async (cmd: string, args?: Record<string, unknown>) => {
      calls.push(`${cmd} ${args?.path}`);
      if (cmd === "load_framewell_project") {
        if (String(args?.path).startsWith("/bad")) throw new Error("Not a directory");
        return { recordingId: "recording-abc", cursorPath: "/l/A.framewell/recording/c.json", width: 640, height: 360, sourceAreas: [] };
      }
      if (cmd === "load_cursor_data") return { positions: [{ x: 1, y: 2, timestamp: 0 }], width: 640, height: 360 };
      return { events: [{ timestamp: 5, key_code: 4 }] };
    };
    const lines: string[] = [];
    const overlays = [
      o({ id: 0, src: asset("/l/A.framewell/recording/v.mp4") }),
      o({ id: 1, type: "zoom", _recordingId: "kept", _recordingCursorData: { positions: [] } }),
      o({ id: 2, type: "zoom" }),
      o({ id: 3, src: "/bad/D.framewell/recording/v.mp4" }),
      o({ id: 4, type: "image", src: "/l/A.framewell/still.png" }),
    ];
    const linked = await linkRecordings(overlays, "/l/A.framewell", invoke, (l) => lines.push(l));
    expect(linked[0]).toMatchObject({
      _recordingId: "recording-abc", _recordingWidth: 640, _recordingHeight: 360, _recordingSourceAreas: [],
      _recordingCursorData: { positions: [{ x: 1, y: 2, timestamp: 0 }], keyEvents: [{ timestamp: 5, key_code: 4 }], width: 640, height: 360 },
    });
    expect(linked[1]).toBe(overlays[1]);
    expect(linked[2]._recordingId).toBe("recording-abc");
    expect(linked[3]).toBe(overlays[3]);
    expect(linked[4]).toBe(overlays[4]);
    expect(calls).toEqual([
      "load_framewell_project /l/A.framewell", "load_framewell_project /bad/D.framewell",
      "load_cursor_data /l/A.framewell/recording/c.json", "load_key_data /l/A.framewell/recording/keys.json",
    ]);
    expect(lines).toEqual(["[Timeline import] Cannot hydrate recording"]);
  });
});
