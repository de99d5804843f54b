// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { FakeCore } from "../testing/fakeCore";
import { installEditorCore, stubMediaElements } from "../testing/editorPageHarness";
import { PAYLOAD_STORAGE_KEY } from "../editor/document/payload";
import EditorPage from "./EditorPage";
import { mountTestRoot, settle, type TestRoot } from "./pageTestRoot";

let core: FakeCore;
let page: TestRoot;
const bundle = "/home/u/Take.framewell";
const payload = { type: "recording", filePath: `${bundle}/recording/screen.mp4`, width: 1280, height: 720, duration: 10, projectDir: bundle };

stubMediaElements();

// The editor module loads lazily; loading it once here keeps its first transform out of the tests'
// time on a busy machine.
beforeAll(async () => {
  await import("../editor/EditorSession");
}, 60000);

beforeEach(() => {
  sessionStorage.clear();
  core = installEditorCore();
  // Each test says what the core answers for the payload and the save.
  core.handle("consume_editor_payload", () => null);
  page = mountTestRoot();
});

afterEach(() => {
  page.unmount();
  core.uninstall();
});

const text = () => page.container.textContent ?? "";
const ready = () => page.container.querySelector("[data-editor-overlays]") !== null;

describe("editor page", { timeout: 60000 }, () => {
  it.each([["no payload", null], ["a payload that is no object", [1, 2]]])("shows the error view for %s", async (_name, answer) => {
    core.handle("consume_editor_payload", () => answer);
    page.render(<EditorPage />);
    await settle(() => text().includes("Couldn't load the editor"), "error view");
    expect(text()).toContain('No payload for editor window "editor-1". It may have been closed already.');
    page.container.querySelector("button")!.click();
    await settle(() => core.callsOf("plugin:window|close").length === 1, "close");
  });

  it("finds the stored payload again after a reload", async () => {
    sessionStorage.setItem(PAYLOAD_STORAGE_KEY, JSON.stringify(payload));
    core.handle("consume_editor_payload", () => null);
    core.handle("load_project_save", () => null);
    page.render(<EditorPage />);
    await settle(ready, "editor");
    expect(core.callsOf("load_project_save")[0].args).toEqual({ path: bundle, timestamp: 0 });
  });

  it("saves the first timeline at close and nothing on an untouched reopen", async () => {
    const saves: { data: string }[] = [];
    core.handle("consume_editor_payload", () => payload);
    core.handle("load_project_save", () => (saves.length ? { timestamp: 1, data: JSON.parse(saves[saves.length - 1].data) } : null));
    core.handle("save_project_state", (args) => {
      saves.push(args as { data: string });
      return { timestamp: saves.length };
    });
    page.render(<EditorPage />);
    await settle(ready, "editor");
    await settle(() => core.listenerCount("editor-teardown-requested") === 1, "teardown listener");
    core.emitToLabel("editor-1", "editor-teardown-requested", { token: "7" });
    await settle(() => core.callsOf("mark_editor_teardown_ready").length === 1, "teardown ready");
    expect(saves).toHaveLength(1);
    const data = JSON.parse(saves[0].data);
    // The probed 4 s wins over the payload's 10 s.
    expect(data.overlays.map((o: { id: number; type: string; durationInFrames: number }) => [o.id, o.type, o.durationInFrames])).toEqual([[0, "video", 240]]);
    expect(data._projectBundlePath).toBe(bundle);

    page.unmount();
    page = mountTestRoot();
    page.render(<EditorPage />);
    await settle(ready, "reopened editor");
    await settle(() => core.listenerCount("editor-teardown-requested") === 1, "teardown listener");
    core.emitToLabel("editor-1", "editor-teardown-requested", { token: "7" });
    await settle(() => core.callsOf("mark_editor_teardown_ready").length === 2, "second teardown");
    expect(saves).toHaveLength(1);
  });

  it.each([
    ["lacks the recording's media", [{ id: 4, type: "text", from: 0, durationInFrames: 90, row: 0, content: "Title" }],
      [[4, "text", 0], [5, "video", 1]]],
    ["holds it", [{ id: 0, type: "video", from: 0, durationInFrames: 120, row: 0, src: "asset://localhost/" + encodeURIComponent(payload.filePath) }],
      [[0, "video", 0]]],
  ])("a restored save that %s", async (_name, overlays, expected) => {
    const saves: { data: string }[] = [];
    core.handle("consume_editor_payload", () => payload);
    core.handle("load_project_save", () => ({ timestamp: 1, data: { _projectBundlePath: bundle, overlays } }));
    core.handle("save_project_state", (args) => {
      saves.push(args as { data: string });
      return { timestamp: 2 };
    });
    page.render(<EditorPage />);
    await settle(ready, "editor");
    await settle(() => core.listenerCount("editor-teardown-requested") === 1, "teardown listener");
    core.emitToLabel("editor-1", "editor-teardown-requested", { token: "7" });
    await settle(() => core.callsOf("mark_editor_teardown_ready").length === 1, "teardown ready");
    // The addition is new work and is saved at close; a save that shows the media is left untouched.
    const kept = saves.length ? JSON.parse(saves[0].data).overlays : overlays;
    expect(kept.map((o: { id: number; type: string; row: number }) => [o.id, o.type, o.row])).toEqual(expected);
    expect(saves).toHaveLength(expected.length > overlays.length ? 1 : 0);
  });

  it("writes nothing when closed before the saved state was looked up", async () => {
    core.handle("consume_editor_payload", () => payload);
    core.handle("load_project_save", () => new Promise(() => {}));
    core.handle("save_project_state", () => null);
    page.render(<EditorPage />);
    await settle(() => text().includes("Checking for saved work..."), "checking");
    await settle(() => core.listenerCount("editor-teardown-requested") === 1, "teardown listener");
    core.emitToLabel("editor-1", "editor-teardown-requested", { token: "7" });
    await settle(() => core.callsOf("mark_editor_teardown_ready").length === 1, "teardown ready");
    expect(core.callsOf("save_project_state")).toEqual([]);
  });

  it("ignores a teardown request with a stale token", async () => {
    core.handle("consume_editor_payload", () => payload);
    core.handle("load_project_save", () => null);
    page.render(<EditorPage />);
    await settle(ready, "editor");
    await settle(() => core.listenerCount("editor-teardown-requested") === 1, "teardown listener");
    core.emitToLabel("editor-1", "editor-teardown-requested", { token: "6" });
    await new Promise((r) => setTimeout(r, 0));
    expect(core.callsOf("mark_editor_teardown_ready")).toEqual([]);
    expect(core.callsOf("cancel_editor_teardown")).toEqual([]);
  });

  const items = () => [...page.container.querySelectorAll<HTMLElement>("[data-timeline-item]")].map(({ dataset: d }) => `${d.type} ${d.id}: row ${d.row}, from ${d.from}, ${d.frames} frames`);
  const button = (label: string) => [...page.container.querySelectorAll("button")].find((b) => b.textContent === label);

  it("applies an editor state as one undoable step, with the relay's undo and redo", async () => {
    core.handle("consume_editor_payload", () => payload);
    core.handle("load_project_save", () => null);
    page.render(<EditorPage />);
    await settle(ready, "editor");
    await settle(() => core.listenerCount("editor-state-loaded") === 1, "state listener");
    const first = items();
    const image = { id: 5, type: "image", from: 0, durationInFrames: 30, row: 1, left: 0, top: 0, width: 10, height: 10, rotation: 0, isDragging: false, content: "x", src: "x", styles: {} };
    core.emitToAll("editor-state-loaded", "not an object");
    core.emitToAll("editor-state-loaded", { overlays: [image] });
    await settle(() => items().length === 1 && items()[0]!.startsWith("image 5"), "applied state");
    const relay = (action: "undo" | "redo") => act(() => void window.dispatchEvent(new CustomEvent("framewell:document-history", { detail: action })));
    relay("undo");
    await settle(() => JSON.stringify(items()) === JSON.stringify(first), "undone");
    relay("undo");
    relay("redo");
    await settle(() => items().length === 1 && items()[0]!.startsWith("image 5"), "redone");
  });

  it("offers the update, downloads it with progress and opens the image", async () => {
    let finish: (path: string) => void = () => {};
    core.handle("consume_editor_payload", () => payload);
    core.handle("load_project_save", () => null);
    core.handle("check_for_update", () => ({ version: "0.4.0", changelog: [{ version: "0.4.0", date: "", changes: ["Faster export"] }] }));
    core.handle("download_update", () => new Promise((resolve) => (finish = resolve)));
    core.handle("open_path", () => null);
    page.render(<EditorPage />);
    await settle(() => button("Update to v0.4.0") !== undefined, "update button");
    act(() => button("Update to v0.4.0")!.click());
    await settle(() => core.callsOf("download_update").length === 1, "download");
    expect(core.callsOf("download_update")[0].args).toEqual({ version: "0.4.0" });
    act(() => core.emitToAll("update-download-progress", { downloaded: 3 * 1024 * 1024, total: 12 * 1024 * 1024 }));
    await settle(() => text().includes("Downloading 3.0 / 12.0 MB (25%)"), "progress");
    act(() => core.emitToAll("update-download-progress", { downloaded: 1024 * 1024, total: 0 }));
    await settle(() => text().includes("Downloading 1.0 / ? MB"), "unknown total");
    await act(async () => finish("/home/u/Downloads/Framewell_0.4.0_x64.dmg"));
    await settle(() => text().includes("Download complete"), "complete");
    expect(core.callsOf("open_path")[0].args).toEqual({ path: "/home/u/Downloads/Framewell_0.4.0_x64.dmg" });
    expect(text()).toContain("Faster export");
  });

  it.each([
    ["a missing image", "This update isn't available to download yet — try again shortly or grab it from updates.example.org/download.",
      "https://updates.example.org/download"],
    ["a failed transfer", "Download failed (status 500 Internal Server Error)", null],
  ])("after %s offers Retry and Download Manually", async (_name, message, opened) => {
    let attempts = 0;
    core.handle("consume_editor_payload", () => payload);
    core.handle("load_project_save", () => null);
    core.handle("check_for_update", () => ({ version: "0.4.0", changelog: [] }));
    core.handle("download_update", () => {
      attempts += 1;
      return Promise.reject(message);
    });
    core.handle("plugin:opener|open_url", () => null);
    page.render(<EditorPage />);
    await settle(() => button("Update to v0.4.0") !== undefined, "update button");
    act(() => button("Update to v0.4.0")!.click());
    await settle(() => text().includes(message), "failure shown");
    const manual = button("Download Manually")!;
    expect(manual.disabled).toBe(opened === null);
    act(() => manual.click());
    await new Promise((r) => setTimeout(r, 0));
    expect(core.callsOf("plugin:opener|open_url").map((c) => c.args)).toEqual(opened ? [{ url: opened }] : []);
    act(() => button("Retry")!.click());
    await settle(() => attempts === 2, "retried");
  });

  it.each([
    ["a refused check", () => Promise.reject("Update check failed")],
    ["no newer version", () => null],
  ])("shows no update button after %s", async (_name, answer) => {
    core.handle("consume_editor_payload", () => payload);
    core.handle("load_project_save", () => null);
    core.handle("check_for_update", answer);
    page.render(<EditorPage />);
    await settle(ready, "editor");
    await settle(() => core.callsOf("check_for_update").length === 1, "check");
    await new Promise((r) => setTimeout(r, 0));
    // Save, Recent Renders and Render Video; no update button.
    expect([...page.container.querySelectorAll("header button")].map((b) => b.textContent)).toEqual(["Save", "Recent Renders", "Render Video"]);
  });

  it("shows the saved time after a manual save and a red toast when it fails", async () => {
    let ok = true;
    core.handle("consume_editor_payload", () => payload);
    core.handle("load_project_save", () => null);
    core.handle("save_project_state", (args) => {
      if (!ok) throw new Error("disk full");
      expect((args as { manual: boolean }).manual).toBe(true);
      return { timestamp: 1 };
    });
    page.render(<EditorPage />);
    await settle(ready, "editor");
    act(() => button("Save")!.click());
    await settle(() => /Saved at \d\d:\d\d/.test(text()), "saved indicator");
    ok = false;
    act(() => button("Save")!.click());
    await settle(() => page.container.querySelector('[data-toast-type="error"]') !== null, "error toast");
    expect(page.container.querySelector('[role="alert"]')!.textContent).toBe("Framewell could not write the project save");
  });

  it("a resumed editor completes the hand-off with its token once the document shows", async () => {
    window.history.replaceState({}, "", "/?window=editor&editorId=editor-1&resuming=true");
    core.handle("consume_editor_payload", () => payload);
    core.handle("load_project_save", () => null);
    core.handle("complete_editor_window_resume", () => ({ clientX: -1, clientY: 0 }));
    page.render(<EditorPage />);
    await settle(() => core.callsOf("complete_editor_window_resume").length === 1, "hand-off");
    expect(ready()).toBe(true);
    expect(core.callsOf("complete_editor_window_resume")[0].args).toEqual({ windowLabel: "editor-1", token: "7" });
  });

  // A save no editor can show (2^53 frames at 1e9 fps on a billion-pixel canvas) is refused with the
  // editor's message before anything is laid out, and nothing is saved over it, also at close.
  it.each([
    ["an absurd save", payload, { compositionFps: 1e9, durationInFrames: 2 ** 53, customDimensions: { width: 40000, height: 25000 }, overlays: [] },
      "This project could not be opened: the frame rate 1000000000 fps is above 240 fps"],
    ["an absurd project", { ...payload, width: 1e9, height: 1e9 }, null,
      "This project could not be opened: the recording of 1000000000 × 1000000000 pixels is larger than 16384 pixels a side or 67108864 pixels"],
  ])("refuses %s and leaves its files alone", async (_name, opened, save, message) => {
    core.handle("consume_editor_payload", () => opened);
    core.handle("load_project_save", () => (save ? { timestamp: 1, data: save } : null));
    core.handle("save_project_state", () => ({ timestamp: 2 }));
    page.render(<EditorPage />);
    await settle(() => text().includes("This project could not be opened"), "refusal");
    expect(page.container.querySelector("[role=alert]")?.textContent).toBe(message);
    expect(ready()).toBe(false);
    await settle(() => core.listenerCount("editor-teardown-requested") === 1, "teardown listener");
    core.emitToLabel("editor-1", "editor-teardown-requested", { token: "7" });
    await settle(() => core.callsOf("mark_editor_teardown_ready").length === 1, "teardown ready");
    expect(core.callsOf("save_project_state")).toEqual([]);
  });
});
