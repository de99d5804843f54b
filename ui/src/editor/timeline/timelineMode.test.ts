import { describe, expect, it } from "vitest";
import { DocumentHistory } from "../document/history";
import { newDocument, type EditorDocument, type Overlay } from "../document/savedState";
import { toImageMode, toVideoMode } from "./timelineMode";
import { followEdit, videoModeTimings, type VideoTiming } from "../zoom/zoomRemap";

const recording = (id: number, from: number, frames: number): Overlay => ({
  id, type: "video", from, durationInFrames: frames, row: 0, src: "asset://localhost/%2Ftmp%2Ftake.mp4", speed: 1, videoStartTime: 0,
});
const zoom = (id: number, from: number, frames: number, extra: Partial<Overlay> = {}): Overlay => ({
  id, type: "zoom", from, durationInFrames: frames, row: -1, zoomScale: 1.6, ...extra,
});
const text = (id: number, from: number, frames: number): Overlay => ({ id, type: "text", from, durationInFrames: frames, row: 1, content: "Hello" });

// An editor's edits as the session applies them: each passes the zoom following, and the history
// observes it; `press` is a user press that commits pending changes as one step.
function session(start: EditorDocument) {
  const regenerated: number[] = [];
  const regenerate = (d: EditorDocument) => {
    regenerated.push(d.overlays.length);
    return [] as Overlay[];
  };
  let doc = start;
  let timings: VideoTiming[] | null = videoModeTimings(start);
  const history = new DocumentHistory(start);
  const apply = (edited: EditorDocument) => {
    const followed = followEdit(edited, timings, regenerate);
    doc = followed.doc;
    timings = followed.timings;
    history.observe(doc);
  };
  return {
    regenerated,
    doc: () => doc,
    press: () => history.commit(),
    edit: (run: (d: EditorDocument) => EditorDocument) => apply(run(doc)),
    undo: () => {
      const state = history.undo();
      if (!state) return false;
      timings = videoModeTimings({ ...doc, ...state });
      apply({ ...doc, ...state });
      return true;
    },
  };
}

const shape = (d: EditorDocument) => d.overlays.map((o) => [o.id, o.type, o.from, o.durationInFrames]);

describe("timeline mode round trip", () => {
  const start: EditorDocument = {
    ...newDocument(), compositionFps: 60, currentFrame: 600,
    overlays: [recording(0, 0, 2400), text(1, 120, 300), zoom(2, 24, 500), zoom(3, 900, 400, { manual: true }), zoom(4, 1500, 300, { followMouse: false })],
  };

  it("keeps every item and zoom through image mode and back, one undo step each way", () => {
    const s = session(start);
    s.press();
    s.edit(toImageMode);
    expect(s.doc().timelineMode).toBe("image");
    expect(s.doc().overlays.every((o) => o.from === 0 && o.durationInFrames === 1)).toBe(true);
    expect(s.doc().overlays.map((o) => o.id)).toEqual([0, 1, 2, 3, 4]);
    s.press();
    s.edit(toVideoMode);
    expect(shape(s.doc())).toEqual(shape(start));
    expect(s.doc().overlays.find((o) => o.id === 4)).toMatchObject({ followMouse: false, zoomScale: 1.6 });
    expect(s.regenerated).toEqual([]);

    s.press();
    expect(s.undo()).toBe(true);
    expect(s.doc().timelineMode).toBe("image");
    expect(s.undo()).toBe(true);
    expect(s.doc().timelineMode).toBe("video");
    expect(shape(s.doc())).toEqual(shape(start));
    expect(s.regenerated).toEqual([]);
  });

  it("adding a recording in image mode compares with the timings that video mode restores", () => {
    const s = session(start);
    s.edit(toImageMode);
    // What inserting a video does: back to video mode with the new clip after the others.
    s.edit((d) => toVideoMode({ ...d, overlays: [...d.overlays, { ...recording(5, 0, 1), src: "asset://localhost/%2Ftmp%2Fother.mp4" }] }));
    expect(s.doc().overlays.filter((o) => o.type === "zoom").map((o) => [o.id, o.from, o.durationInFrames])).toEqual([[3, 900, 400]]);
    expect(s.regenerated).toHaveLength(1);
  });

  it("trimming the recording in video mode still moves the zooms", () => {
    const s = session(start);
    s.edit((d) => ({ ...d, overlays: d.overlays.map((o) => (o.id === 0 ? { ...o, durationInFrames: 1200 } : o)) }));
    expect(s.regenerated).toHaveLength(1);
    expect(s.doc().overlays.filter((o) => o.type === "zoom").map((o) => o.id)).toEqual([3]);
  });
});
