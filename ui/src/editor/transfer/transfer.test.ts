// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { newDocument, type EditorDocument, type Overlay } from "../document/savedState";
import { buildTransfer, INVALID_TIMING, NOT_A_TRANSFER, NOTHING_TO_MOVE, validateTransfer, type TimelineTransfer } from "./transferRecord";
import { dropFrame, insertItems, SCENES_NEED_SPACE } from "../timeline/timelineInsert";
import { NEEDS_BUNDLE, SAME_EDITOR, TransferReceiver, type ReceiverDeps } from "./transferReceiver";

const item = (id: number, row: number, from: number, frames: number, extra: Partial<Overlay> = {}): Overlay => ({ id, type: "text", from, durationInFrames: frames, row, ...extra });
const doc = (overlays: Overlay[], extra: Partial<EditorDocument> = {}): EditorDocument => ({ ...newDocument({ bundlePath: "/p/B.framewell" }), overlays, ...extra });

function transfer(extra: Partial<TimelineTransfer> = {}): TimelineTransfer {
  return {
    version: 1, id: "t1", sourceWindow: "editor-1", sourcePath: "/p/A.framewell", fps: 30, dimensions: { width: 1920, height: 1080 },
    overlays: [item(4, 0, 30, 60, { left: 100, width: 960, top: 54, height: 540 })], scenes: [], cameraKeyframes: [], recordings: {},
    anchorFrame: 30, grabOffsetFrames: 0, itemCount: 1, ...extra,
  };
}

describe("transfer record", () => {
  const valid = transfer();
  it.each<[string, unknown, string | null]>([
    ["a valid record", valid, null],
    ["version 2", { ...valid, version: 2 }, NOT_A_TRANSFER],
    ["no id", { ...valid, id: "" }, NOT_A_TRANSFER],
    ["a source window editor-0", { ...valid, sourceWindow: "editor-0" }, NOT_A_TRANSFER],
    ["a source window main", { ...valid, sourceWindow: "main" }, NOT_A_TRANSFER],
    ["no source path", { ...valid, sourcePath: "" }, NOT_A_TRANSFER],
    ["fps 0", { ...valid, fps: 0 }, NOT_A_TRANSFER],
    ["a zero width", { ...valid, dimensions: { width: 0, height: 1 } }, NOT_A_TRANSFER],
    ["scenes not a list", { ...valid, scenes: null }, NOT_A_TRANSFER],
    ["nothing to add", { ...valid, overlays: [] }, NOT_A_TRANSFER],
    ["an infinite anchor", { ...valid, anchorFrame: Infinity }, NOT_A_TRANSFER],
    ["no recordings", { ...valid, recordings: undefined }, NOT_A_TRANSFER],
    ["a text", "hello", NOT_A_TRANSFER],
    ["an item without a start", { ...valid, overlays: [{ ...valid.overlays[0], from: "x" }] }, INVALID_TIMING],
    ["an item of length 0", { ...valid, overlays: [{ ...valid.overlays[0], durationInFrames: 0 }] }, INVALID_TIMING],
    ["a scene of negative length", { ...valid, scenes: [{ id: "s", from: 0, durationInFrames: -1 }] }, INVALID_TIMING],
  ])("checks %s", (_, value, error) => {
    const checked = validateTransfer(value);
    expect(checked.ok ? null : checked.error).toBe(error);
  });

  it("takes linked overlapping items, carries pointer data once and clips the recording's zooms", () => {
    const cursor = { positions: [{ x: 1, y: 2 }] };
    const d = doc([
      item(1, 0, 100, 200, { type: "video", _linkGroup: "g", _recordingId: "r1", _recordingCursorData: cursor }),
      item(2, 1, 100, 200, { type: "sound", _linkGroup: "g", _recordingId: "r1", _recordingCursorData: cursor }),
      item(3, 2, 400, 50, { _linkGroup: "g" }),
      item(5, -1, 50, 400, { type: "zoom", _recordingId: "r1" }),
    ]);
    const built = buildTransfer(d, { id: "x", sourceWindow: "editor-1", sourcePath: "/p/B.framewell", dimensions: { width: 1920, height: 1080 }, selectedIds: [1, 5], grabFrame: 130 });
    expect(built.ok).toBe(true);
    if (!built.ok) return;
    const t = built.transfer;
    expect(t.overlays.map((o) => o.id)).toEqual([1, 2, 5]);
    expect(t.overlays.find((o) => o.id === 5)).toMatchObject({ from: 100, durationInFrames: 200 });
    expect(t.overlays.every((o) => o._recordingCursorData === undefined)).toBe(true);
    expect(t.overlays[0]._transferRecordingKey).toBe("r1");
    expect(Object.keys(t.recordings)).toEqual(["r1"]);
    expect(t).toMatchObject({ anchorFrame: 100, grabOffsetFrames: 30, itemCount: 3, fps: 60 });
    expect(validateTransfer(JSON.parse(JSON.stringify(t))).ok).toBe(true);
  });

  it("refuses a selection with nothing to move", () => {
    const built = buildTransfer(doc([item(1, 0, 0, 10)]), { id: "x", sourceWindow: "editor-1", sourcePath: "/p", dimensions: { width: 1, height: 1 }, selectedIds: [], grabFrame: 0 });
    expect(built).toEqual({ ok: false, error: NOTHING_TO_MOVE });
  });
});

describe("inserting transferred items", () => {
  it.each([
    [500, 0, 1000, 10, 60, 300],
    [0, 100, 1000, 10, 60, 0],
    [1100, 100, 1000, 10, 30, 300],
    [250, 0, 0, 10, 60, 0],
  ])("drops at x %d (left %d, width %d, %ds at %d fps) on frame %d", (x, left, width, seconds, fps, frame) => {
    expect(dropFrame(x, left, width, seconds, fps)).toBe(frame);
  });

  it("rescales rate and size, gives new ids after the highest, renames groups and inserts rows at the drop row", () => {
    const target = doc([item(7, 0, 0, 60), item(8, 1, 0, 60), item(9, -1, 0, 60, { type: "zoom" })], { timelineRows: [{ id: "a", name: "Voice" }, { id: "b", name: "B" }] });
    const incoming = [
      item(1, 0, 30, 60, { type: "video", left: 100, width: 960, top: 54, height: 540, segments: [{ startFrame: 30, endFrame: 90, speed: 1 }], _linkGroup: "g" }),
      item(2, 3, 45, 15, { type: "sound", _linkGroup: "g" }),
      item(3, -1, 30, 30, { type: "zoom", easeInFrames: 10, _linkGroup: "h" }),
    ];
    const result = insertItems(target, {
      overlays: incoming, fromFps: 30, fromSize: { width: 1920, height: 1080 }, toSize: { width: 960, height: 540 },
      anchorFrame: 30, atFrame: 120, atRow: 1, tag: "t1",
    });
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    const next = result.state;
    const added = next.overlays.slice(3);
    expect(added.map((o) => [o.id, o.row, o.from, o.durationInFrames, o._linkGroup])).toEqual([
      [10, 1, 120, 120, "transfer-t1-1"],
      [11, 2, 150, 30, "transfer-t1-1"],
      [12, -1, 120, 60, "transfer-t1-2"],
    ]);
    expect(added[0]).toMatchObject({ left: 50, width: 480, top: 27, height: 270, segments: [{ startFrame: 60, endFrame: 180, speed: 1 }] });
    expect(added[2].easeInFrames).toBe(20);
    expect(next.overlays.slice(0, 3).map((o) => o.row)).toEqual([0, 3, -1]);
    expect(next.timelineRows.map((r) => [r.id, r.name])).toEqual([["a", "Voice"], ["transfer-row-t1-1", "Track 2"], ["transfer-row-t1-2", "Track 3"], ["b", "B"]]);
    expect(next.selectedOverlayIds).toEqual([10, 11, 12]);
  });

  it("appends rows below the last when dropped outside the rows, and restores pointer data", () => {
    const result = insertItems(doc([item(0, 0, 0, 10)]), {
      overlays: [item(1, 0, 0, 10, { _transferRecordingKey: "r" })], recordings: { r: { positions: [] } },
      fromFps: 60, fromSize: { width: 10, height: 10 }, toSize: { width: 10, height: 10 }, anchorFrame: 0, atFrame: 0, atRow: null, tag: "t",
    });
    expect(result.ok && result.state.overlays[1]).toMatchObject({ id: 1, row: 1, _recordingCursorData: { positions: [] } });
    expect(result.ok && "_transferRecordingKey" in result.state.overlays[1]).toBe(false);
  });

  it("places 3D scene segments on free lane space with their keyframes, and refuses an overlap", () => {
    const base = doc([], { mockup3d: { viewSegments: [{ id: "s0", from: 0, durationInFrames: 100 }], cameraKeyframes: [{ frame: 10 }] } });
    const input = {
      overlays: [], scenes: [{ id: "s", from: 30, durationInFrames: 30 }], cameraKeyframes: [{ frame: 40 }],
      fromFps: 30, fromSize: { width: 1, height: 1 }, toSize: { width: 1, height: 1 }, anchorFrame: 30, atRow: null, tag: "t",
    };
    expect(insertItems(base, { ...input, atFrame: 50 })).toEqual({ ok: false, error: SCENES_NEED_SPACE });
    const placed = insertItems(base, { ...input, atFrame: 100 });
    expect(placed.ok && placed.state.mockup3d).toMatchObject({
      viewSegments: [{ id: "s0" }, { id: "transfer-scene-t-1", from: 100, durationInFrames: 60 }],
      cameraKeyframes: [{ frame: 10 }, { frame: 120 }],
    });
  });

  it("switches an image-mode timeline to video when a video arrives", () => {
    const result = insertItems(doc([], { timelineMode: "image" }), {
      overlays: [item(1, 0, 0, 10, { type: "video" })], fromFps: 60, fromSize: { width: 1, height: 1 }, toSize: { width: 1, height: 1 }, anchorFrame: 0, atFrame: 0, atRow: null, tag: "t",
    });
    expect(result.ok && result.state.timelineMode).toBe("video");
  });
});

describe("receiving a transfer", () => {
  let core: FakeCore;
  let current: EditorDocument;
  let commits: number;
  let failures: string[];
  const receiver = (extra: Partial<ReceiverDeps> = {}) =>
    new TransferReceiver({
      invoke: (cmd, args) => core.invoke(cmd, args as never), toUrl: (p) => `asset://localhost/${encodeURIComponent(p)}`, fetchJson: async () => ({}),
      label: "editor-2", bundle: "/p/B.framewell", document: () => current,
      commit: (next) => {
        commits++;
        current = next;
      },
      canvas: () => ({ width: 1920, height: 1080 }), dropAt: () => ({ frame: 60, row: null }), failed: (e) => failures.push(e), ...extra,
    });
  const answers = () => core.callsOf("complete_editor_import").map((c) => c.args);

  beforeEach(() => {
    core = installFakeCore("editor-2");
    current = doc([item(0, 0, 0, 60)]);
    commits = 0;
    failures = [];
    core.handle("complete_editor_import", () => null);
    core.handle("copy_timeline_import_assets", (args) => {
      const a = args as { bundlePath: string; sourcePaths: string[] };
      return Object.fromEntries(a.sourcePaths.map((p) => [p, `${a.bundlePath}/imports/${p.split("/").pop()}`]));
    });
    core.handle("allow_asset_access_for_path", () => null);
  });
  afterEach(() => core.uninstall());

  it("copies media, marks items as this bundle's and confirms once per id", async () => {
    const t = transfer({ overlays: [item(4, 0, 30, 60, { type: "video", src: "asset://localhost/%2Fm%2Fclip.mp4", sourcePath: "/m/clip.mp4", _recordingId: "/m/rec" })] });
    const r = receiver();
    await r.receiveSelection({ requestId: "t1", transfer: t, x: 10, y: 10 });
    await r.receiveSelection({ requestId: "t1", transfer: t, x: 10, y: 10 });
    expect(commits).toBe(1);
    expect(current.overlays).toHaveLength(2);
    expect(current.overlays[1]).toMatchObject({
      id: 1, from: 60, row: 1, src: `asset://localhost/${encodeURIComponent("/p/B.framewell/imports/clip.mp4")}`,
      sourcePath: "/p/B.framewell/imports/clip.mp4", _recordingId: "/m/rec", _mediaBundlePath: "/p/B.framewell",
    });
    expect(core.callsOf("copy_timeline_import_assets")[0].args).toEqual({ bundlePath: "/p/B.framewell", sourcePaths: ["/m/clip.mp4"] });
    expect(core.callsOf("allow_asset_access_for_path").map((c) => c.args)).toEqual([{ path: "/p/B.framewell/imports/clip.mp4" }]);
    expect(answers()).toEqual([{ requestId: "t1", error: null }, { requestId: "t1", error: null }]);
  });

  it("handles re-emissions during an import as one", async () => {
    let release: () => void = () => {};
    core.handle("copy_timeline_import_assets", () => new Promise((resolve) => (release = () => resolve({}))));
    const r = receiver();
    const t = transfer({ overlays: [item(4, 0, 30, 60, { src: "/m/a.png" })] });
    const first = r.receiveSelection({ requestId: "t1", transfer: t, x: 0, y: 0 });
    await r.receiveSelection({ requestId: "t1", transfer: t, x: 0, y: 0 });
    release();
    await first;
    expect(commits).toBe(1);
    expect(answers()).toEqual([{ requestId: "t1", error: null }]);
  });

  it.each<[string, Partial<ReceiverDeps>, unknown, string]>([
    ["from the same window", {}, transfer({ sourceWindow: "editor-2" }), SAME_EDITOR],
    ["without a bundle", { bundle: null }, transfer(), NEEDS_BUNDLE],
    ["an invalid record", {}, { version: 1 }, NOT_A_TRANSFER],
  ])("refuses a transfer %s, leaves the document and lets a retry run", async (_, extra, t, error) => {
    const before = current;
    const r = receiver(extra);
    await r.receiveSelection({ requestId: "t1", transfer: t, x: 0, y: 0 });
    await r.receiveSelection({ requestId: "t1", transfer: t, x: 0, y: 0 });
    expect(current).toBe(before);
    expect(answers()).toEqual([{ requestId: "t1", error }, { requestId: "t1", error }]);
    expect(failures).toEqual([error, error]);
  });

  it("answers a failed media copy with its reason", async () => {
    core.handle("copy_timeline_import_assets", () => {
      throw new Error("copy failed: disk full");
    });
    await receiver().receiveSelection({ requestId: "t1", transfer: transfer({ overlays: [item(4, 0, 0, 9, { src: "/m/a.png" })] }), x: 0, y: 0 });
    expect(commits).toBe(0);
    expect(answers()).toEqual([{ requestId: "t1", error: "copy failed: disk full" }]);
  });
});
