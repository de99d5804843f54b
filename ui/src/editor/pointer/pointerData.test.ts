import { describe, expect, it } from "vitest";
import { PointerLoader, sourceFolder } from "./pointerData";
import type { Overlay } from "../document/savedState";

const video = (src: string, extra: Partial<Overlay> = {}): Overlay =>
  ({ id: 0, type: "video", from: 0, durationInFrames: 60, row: 0, src, content: src, ...extra }) as Overlay;
const asset = (path: string) => `asset://localhost/${encodeURIComponent(path)}`;

function rig() {
  const pending: { cmd: string; path: string; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  const results: [string, number | null][] = [];
  const loader = new PointerLoader(
    (cmd, args) => new Promise((resolve, reject) => pending.push({ cmd, path: String(args?.path), resolve, reject })),
    (data, outcome) => results.push([outcome, data ? data.positions.length : null]),
    () => {},
  );
  const tick = () => new Promise((r) => setTimeout(r, 0));
  return { loader, pending, results, tick };
}

describe("pointer data", () => {
  it.each([
    [asset("/home/u/A b.framewell/recording/recording.mp4"), "/home/u/A b.framewell/recording"],
    ["file:///home/u/r%20x/v.mp4", "/home/u/r x"],
    ["/tmp/v.mp4", "/tmp"],
    ["blob:abc", null],
  ])("finds the folder of %s", (src, folder) => expect(sourceFolder(src)).toBe(folder));

  it("loads cursors then keys for the first screen video, once per source", async () => {
    const { loader, pending, results, tick } = rig();
    const cam = video(asset("/b/cam.mp4"), { id: 3, content: "__camera_overlay__" });
    loader.update([cam, video(asset("/b/rec/v.mp4"))]);
    loader.update([cam, video(asset("/b/rec/v.mp4"), { from: 5 })]);
    expect(pending.map((p) => [p.cmd, p.path])).toEqual([["load_cursor_data", "/b/rec/cursors.json"]]);
    pending[0].resolve({ positions: [{ x: 1, y: 2, timestamp: 3 }, { x: 4, y: 5, timestamp: 6, event_type: "click" }], width: 100, height: 50 });
    await tick();
    expect(pending[1].path).toBe("/b/rec/keys.json");
    pending[1].reject("no keys.json");
    await tick();
    expect(results).toEqual([["none", null], ["loaded", 2]]);
  });

  it("drops an answer that comes after the source changed, and reports a failed read", async () => {
    const { loader, pending, results, tick } = rig();
    loader.update([video("/one/v.mp4")]);
    loader.update([video("/two/v.mp4")]);
    pending[0].resolve({ positions: [{ x: 0, y: 0, timestamp: 0 }] });
    pending[1].reject("unreadable");
    await tick();
    await tick();
    expect(pending.map((p) => p.path)).toEqual(["/one/cursors.json", "/two/cursors.json"]);
    expect(results).toEqual([["none", null], ["none", null], ["failed", null]]);
  });
});
