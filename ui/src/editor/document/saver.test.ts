import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { maySuspend, ProjectSaver, type WriteSave } from "./saver";
import { newDocument, type EditorDocument } from "./savedState";
import { takesPartInTeardown, teardownHandler } from "./teardown";

function rig(opts: { fail?: boolean } = {}) {
  let doc: EditorDocument = newDocument({ bundlePath: "/b/A.framewell" });
  const writes: Parameters<WriteSave>[0][] = [];
  const write: WriteSave = async (args) => {
    if (opts.fail) throw new Error("disk full");
    writes.push(args);
  };
  const lines: string[] = [];
  const saver = new ProjectSaver("/b/A.framewell", () => doc, write, (l) => lines.push(l));
  return { saver, writes, lines, set: (d: Partial<EditorDocument>) => (doc = { ...doc, ...d }), get doc() { return doc; } };
}

describe("ProjectSaver", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("writes nothing before loading has finished and reports success", async () => {
    const r = rig();
    r.saver.start();
    r.set({ canvasPadding: 3 });
    await vi.advanceTimersByTimeAsync(60000);
    expect(await r.saver.autosave()).toBe(true);
    expect(r.writes).toEqual([]);
  });

  it("writes nothing for an untouched document, then once per change", async () => {
    const r = rig();
    r.saver.markLoaded(r.doc);
    r.saver.start();
    await vi.advanceTimersByTimeAsync(15000 * 4);
    expect(r.writes).toHaveLength(0);
    r.set({ canvasPadding: 12 });
    await vi.advanceTimersByTimeAsync(15000 * 3);
    expect(r.writes).toHaveLength(1);
    expect(r.writes[0]).toMatchObject({ path: "/b/A.framewell", manual: false, label: null });
    expect(JSON.parse(r.writes[0].data).canvasPadding).toBe(12);
    r.saver.stop();
  });

  it("writes a manual save always", async () => {
    const r = rig();
    r.saver.markLoaded(r.doc);
    expect(await r.saver.save("Before cut")).toBe(true);
    expect(r.writes).toMatchObject([{ manual: true, label: "Before cut" }]);
  });

  it("logs a failed save and retries it at the next interval", async () => {
    const r = rig({ fail: true });
    r.saver.markLoaded(r.doc);
    r.set({ canvasPadding: 1 });
    expect(await r.saver.autosave()).toBe(false);
    expect(await r.saver.autosave()).toBe(false);
    expect(r.lines).toEqual(["[Autosave] Save failed:", "[Autosave] Save failed:"]);
    expect(await r.saver.save()).toBe(false);
  });

  it.each([
    ["/w/.framewell-documentation-working-1/P.framewell", true],
    ["/w/.framewell-documentation-working-/P.framewell", false],
    ["/w/.framewell-documentation-working-1/x/P.framewell", false],
    ["relative/.framewell-documentation-working-1/P.framewell", false],
    ["/home/u/P.framewell", false],
  ])("suspension of %s allowed: %s", (bundle, allowed) => {
    expect(maySuspend(bundle)).toBe(allowed);
  });

  it("suspends and resumes automatic saves only where allowed", async () => {
    const r = rig();
    await expect(r.saver.setAutosaveSuspended(true)).rejects.toThrow(/immediate child of a \.framewell-documentation-working-\* root/);
    const ok = new ProjectSaver("/w/.framewell-documentation-working-1/P.framewell", () => r.doc, async (a) => void r.writes.push(a));
    ok.markLoaded(r.doc);
    expect(await ok.setAutosaveSuspended(true)).toEqual({ suspended: true, automaticSaveInFlight: false, awaitedAutomaticSave: false });
    r.set({ canvasPadding: 9 });
    await ok.autosave();
    expect(r.writes).toHaveLength(0);
    await ok.setAutosaveSuspended(false);
    await ok.autosave();
    expect(r.writes).toHaveLength(1);
  });
});

describe("teardown handshake", () => {
  function handshake(autosave: () => Promise<boolean>) {
    const calls: [string, Record<string, unknown>][] = [];
    let closed = 0;
    const lines: string[] = [];
    const handle = teardownHandler({
      invoke: async (cmd, args) => void calls.push([cmd, args]),
      windowLabel: "editor-1", token: "42", autosave, closeWindow: () => closed++, log: (l) => lines.push(l),
    });
    return { handle, calls, lines, get closed() { return closed; } };
  }

  it("saves, reports ready and closes on its own token", async () => {
    const h = handshake(async () => true);
    await h.handle({ token: "42" });
    expect(h.calls).toEqual([["mark_editor_teardown_ready", { windowLabel: "editor-1", token: "42" }]]);
    expect(h.closed).toBe(1);
  });

  it("does nothing for a stale token", async () => {
    const h = handshake(async () => true);
    await h.handle({ token: "41" });
    expect(h.calls).toEqual([]);
    expect(h.closed).toBe(0);
  });

  it("cancels the teardown when the save fails", async () => {
    const h = handshake(async () => false);
    await h.handle({ token: "42" });
    expect(h.calls).toEqual([["cancel_editor_teardown", { windowLabel: "editor-1", token: "42" }]]);
    expect(h.closed).toBe(0);
    expect(h.lines).toEqual(["[editor-lifecycle] Close skipped:"]);
  });

  it("an early close saves nothing and still closes", async () => {
    const writes: unknown[] = [];
    const saver = new ProjectSaver("/b/A.framewell", () => newDocument(), async (a) => void writes.push(a));
    const h = handshake(() => saver.autosave());
    await h.handle({ token: "42" });
    expect(writes).toEqual([]);
    expect(h.closed).toBe(1);
  });

  it.each([
    ["editor-1", "window=editor&editorId=editor-1", true],
    ["editor-1", "window=editor&editorId=editor-1&background=true", false],
    ["editor-1", "window=editor&render=1", false],
    ["render-1", "window=editor", false],
  ])("%s with %s takes part: %s", (label, query, expected) => {
    expect(takesPartInTeardown(label, new URLSearchParams(query))).toBe(expected);
  });
});

describe("first save of a new project", () => {
  it("writes the first timeline once, then only changes", async () => {
    const writes: unknown[] = [];
    const doc = newDocument({ bundlePath: "/b/N.framewell" });
    const saver = new ProjectSaver("/b/N.framewell", () => doc, async (a) => void writes.push(a));
    saver.markLoaded(doc, false);
    expect(await saver.autosave()).toBe(true);
    expect(await saver.autosave()).toBe(true);
    expect(writes).toHaveLength(1);
  });
});
