// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeCore, type FakeCore } from "../testing/fakeCore";
import { PAYLOAD_STORAGE_KEY } from "../editor/payload";
import EditorPage from "./EditorPage";
import { mountTestRoot, settle, type TestRoot } from "./pageTestRoot";

let core: FakeCore;
let page: TestRoot;
const bundle = "/home/u/Take.framewell";
const payload = { type: "recording", filePath: `${bundle}/recording/screen.mp4`, width: 1280, height: 720, duration: 10, projectDir: bundle };

// jsdom has no media engine: a media element reports metadata at once, as a 4 s 1920x1080 file.
Object.defineProperty(HTMLMediaElement.prototype, "src", {
  configurable: true,
  set(this: HTMLMediaElement) {
    Object.defineProperty(this, "duration", { configurable: true, value: 4 });
    Object.defineProperty(this, "videoWidth", { configurable: true, value: 1920 });
    Object.defineProperty(this, "videoHeight", { configurable: true, value: 1080 });
    queueMicrotask(() => this.dispatchEvent(new Event("loadedmetadata")));
  },
});
HTMLMediaElement.prototype.load = () => {};

beforeEach(() => {
  sessionStorage.clear();
  window.history.replaceState({}, "", "/?window=editor&editorId=editor-1");
  core = installFakeCore("editor-1");
  core.handle("plugin:window|close", () => null);
  core.handle("get_editor_teardown_token", () => "7");
  core.handle("mark_editor_teardown_ready", () => null);
  core.handle("cancel_editor_teardown", () => null);
  core.handle("allow_asset_access_for_path", () => null);
  core.handle("local_path_exists", () => true);
  page = mountTestRoot();
});

afterEach(() => {
  page.unmount();
  core.uninstall();
});

const text = () => page.container.textContent ?? "";
const ready = () => page.container.querySelector("[data-editor-overlays]") !== null;

describe("editor page", () => {
  it("shows the error view without a payload", async () => {
    core.handle("consume_editor_payload", () => null);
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
});
