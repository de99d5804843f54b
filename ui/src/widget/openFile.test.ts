// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../testing/fakeCore";
import { FILE_BROWSER_SELECT_RESULT, openBrowserItem, openPaths } from "./fileSources";
import { openFile, type MediaReaders } from "./openFile";

let core: FakeCore;
let readers: MediaReaders;
let errors: unknown[][];

beforeEach(() => {
  core = installFakeCore("main");
  core.handle("allow_asset_access_for_path", () => null);
  core.handle("open_editor_window", () => null);
  core.handle("plugin:dialog|message", () => null);
  readers = {
    readVideoMetadata: vi.fn(async () => ({ width: 640, height: 360, duration: 4 })),
    readFileAsDataUrl: vi.fn(async (path: string) => `data:image/png;base64,${path}`),
    loadImageSize: vi.fn(async () => ({ width: 300, height: 200 })),
  };
  errors = [];
  vi.spyOn(console, "error").mockImplementation((...args: unknown[]) => void errors.push(args));
});

afterEach(() => {
  core.uninstall();
  vi.restoreAllMocks();
});

const editorArgs = (i = 0) => core.callsOf("open_editor_window")[i]?.args as { payload: Record<string, unknown>; title: string };

describe("opening files", () => {
  it("opens a .framewell bundle as a project even when the item type says recording", async () => {
    core.handle("load_framewell_project", () => ({
      kind: "recording",
      filePath: "/p/Demo.framewell/recording/recording.mp4",
      width: 0,
      height: 1080,
      duration: 7,
      hasRecordingMetadata: true,
      recordingArea: { x: 0, y: 0, width: 1920, height: 1080 },
      targetId: 42,
      sourceAreas: [{ name: "Recording 1" }],
      extraRecordings: [{ filePath: "/p/Demo.framewell/recording/recording-1.mp4", startOffsetMs: 0 }],
      mediaFiles: { video: "recording.mp4" },
      projectDir: "/p/Demo.framewell",
    }));
    await openFile("/p/Demo.framewell", { itemType: "recording", saveTimestamp: 1700 }, readers);
    expect(core.calls.map((c) => c.cmd)).toEqual(["allow_asset_access_for_path", "load_framewell_project", "open_editor_window"]);
    const { payload, title } = editorArgs();
    expect(title).toBe("Demo");
    expect(payload).toMatchObject({
      type: "recording",
      data: "/p/Demo.framewell/recording/recording.mp4",
      width: 1280,
      height: 1080,
      duration: 7,
      selection: { selection_type: "window", area: { x: 0, y: 0, width: 1920, height: 1080 }, target_id: 42 },
      projectDir: "/p/Demo.framewell",
      mediaFiles: { video: "recording.mp4" },
      hasRecordingMetadata: true,
      initialSaveTimestamp: 1700,
    });
    expect(readers.readVideoMetadata).not.toHaveBeenCalled();
  });

  it("reads the video itself when the project has no recording metadata, with the failure text", async () => {
    core.handle("load_framewell_project", () => ({ filePath: "/p/X.framewell/recording/recording.mp4", hasRecordingMetadata: false }));
    readers.readVideoMetadata = vi.fn(async () => {
      throw new Error("Video metadata timeout");
    });
    await expect(openFile("/p/X.framewell", {}, readers)).rejects.toThrow(
      "Could not read video metadata for /p/X.framewell/recording/recording.mp4. The video may be incomplete, damaged, or unsupported.",
    );
    expect(core.callsOf("open_editor_window")).toHaveLength(0);
  });

  it("opens a screenshot project with its extra images, and refuses an unknown kind", async () => {
    core.handle("load_framewell_project", (args) =>
      (args as { path: string }).path.includes("Shot")
        ? {
            kind: "screenshot",
            filePath: "/p/Shot.framewell/screenshot.png",
            width: 800,
            height: 600,
            extraImages: [{ filePath: "/p/Shot.framewell/screenshot-1.png", width: 100, height: 50 }],
            recordingArea: null,
          }
        : { kind: "timeline" },
    );
    await openFile("/p/Shot.framewell", {}, readers);
    expect(editorArgs().payload).toMatchObject({
      type: "screenshot",
      data: "data:image/png;base64,/p/Shot.framewell/screenshot.png",
      width: 800,
      selection: null,
      extraRecordings: [{ data: "data:image/png;base64,/p/Shot.framewell/screenshot-1.png", width: 100, height: 50 }],
      projectDir: "/p/Shot.framewell",
      sourceFilePath: "/p/Shot.framewell/screenshot.png",
    });
    expect(editorArgs().title).toBe("screenshot");
    await expect(openFile("/p/Other.framewell", {}, readers)).rejects.toThrow("Unsupported Framewell project kind: timeline");
  });

  it.each([
    ["/v/clip.MKV", {}, { type: "recording", width: 640, height: 360, duration: 4, selection: null }],
    ["/v/noext", { itemType: "recording" }, { type: "recording", data: "/v/noext" }],
    ["/i/pic.webp", { width: 10, height: 20 }, { type: "screenshot", width: 10, height: 20, sourceFilePath: "/i/pic.webp" }],
    ["/i/pic.png", { width: 10 }, { type: "screenshot", width: 300, height: 200 }],
  ])("opens %s as its kind", async (path, options, expected) => {
    await openFile(path, options, readers);
    expect(editorArgs().payload).toMatchObject(expected);
  });

  it("refuses other files, goes on when the asset scope refuses, and passes a failed editor open on", async () => {
    core.handle("allow_asset_access_for_path", () => {
      throw new Error("outside the library");
    });
    await expect(openFile("/x/notes.txt", {}, readers)).rejects.toThrow("Unsupported file type: /x/notes.txt");
    expect(errors[0][0]).toBe("[asset-scope] Failed to allow asset access:");
    core.handle("open_editor_window", () => {
      throw new Error("Editor limit reached");
    });
    await expect(openFile("/v/a.mp4", {}, readers)).rejects.toBe("Editor limit reached");
    expect(errors.some((e) => e[0] === "[openEditor] Failed to open editor window:")).toBe(true);
  });
});

describe("file sources", () => {
  it("shows the error dialog for a failing path and still opens the next", async () => {
    const opened: string[] = [];
    const open = async (path: string) => {
      if (path === "/bad.txt") throw new Error("Unsupported file type: /bad.txt");
      opened.push(path);
    };
    await openPaths(["/bad.txt", "", "/good.mp4"], open);
    expect(opened).toEqual(["/good.mp4"]);
    expect(core.callsOf("plugin:dialog|message").map((c) => c.args)).toEqual([
      { message: "Unsupported file type: /bad.txt", title: "Could not open file", kind: "error" },
    ]);
  });

  it("answers the file browser's request instead of showing a dialog", async () => {
    const open = vi.fn(async (path: string) => {
      if (path.endsWith(".txt")) throw new Error(`Unsupported file type: ${path}`);
    });
    await openBrowserItem({ path: "/a.mp4", item_type: "recording", width: 5, height: 6, saveTimestamp: 9, requestId: "r1" }, open);
    await openBrowserItem({ path: "/b.txt", requestId: "r2" }, open);
    await openBrowserItem({ requestId: "r3" }, open);
    await openBrowserItem({ path: null }, open);
    expect(open).toHaveBeenNthCalledWith(1, "/a.mp4", { itemType: "recording", width: 5, height: 6, saveTimestamp: 9 });
    expect(core.emitted.filter((e) => e.event === FILE_BROWSER_SELECT_RESULT).map((e) => e.payload)).toEqual([
      { requestId: "r1", ok: true },
      { requestId: "r2", ok: false, message: "Unsupported file type: /b.txt" },
      { requestId: "r3", ok: false, message: "No file path was provided" },
    ]);
    expect(core.callsOf("plugin:dialog|message").map((c) => (c.args as { message: string }).message)).toEqual([
      "No file path was provided",
    ]);
  });
});
