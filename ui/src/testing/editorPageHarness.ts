// What jsdom page tests of the whole editor need: media elements that report metadata at once
// (a 4 s 1920x1080 file), and a fake core that answers the editor's start-up commands.
import { installFakeCore, type FakeCore } from "./fakeCore";

export const HARNESS_BUNDLE = "/home/u/Take.framewell";
export const HARNESS_PAYLOAD = {
  type: "recording", filePath: `${HARNESS_BUNDLE}/recording/screen.mp4`, width: 1280, height: 720, duration: 10, projectDir: HARNESS_BUNDLE,
};

/** jsdom has no media engine: every media element reports a file of this kind (4 s, 1920x1080) at once. */
export function stubMediaElements({ duration = 4, width = 1920, height = 1080 } = {}): void {
  Object.defineProperty(HTMLMediaElement.prototype, "src", {
    configurable: true,
    set(this: HTMLMediaElement) {
      Object.defineProperty(this, "duration", { configurable: true, value: duration });
      Object.defineProperty(this, "videoWidth", { configurable: true, value: width });
      Object.defineProperty(this, "videoHeight", { configurable: true, value: height });
      queueMicrotask(() => this.dispatchEvent(new Event("loadedmetadata")));
    },
  });
  HTMLMediaElement.prototype.load = () => {};
}

/** A fake core for the editor window "editor-1" that opens the harness payload with no saved state. */
export function installEditorCore(): FakeCore {
  window.history.replaceState({}, "", "/?window=editor&editorId=editor-1");
  const core = installFakeCore("editor-1");
  for (const cmd of ["plugin:window|close", "mark_editor_teardown_ready", "cancel_editor_teardown", "allow_asset_access_for_path", "load_framewell_project", "save_project_state"]) {
    core.handle(cmd, () => null);
  }
  core.handle("get_editor_teardown_token", () => "7");
  core.handle("local_path_exists", () => true);
  core.handle("load_cursor_data", () => ({ positions: [] }));
  core.handle("load_key_data", () => ({ events: [] }));
  core.handle("consume_editor_payload", () => HARNESS_PAYLOAD);
  core.handle("load_project_save", () => null);
  return core;
}
