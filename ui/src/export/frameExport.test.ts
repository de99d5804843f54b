import { describe, expect, it, vi } from "vitest";
import { copyFrameToClipboard, exportFrameToFile, type FrameExportStatus, type FrameGrabEnv } from "./frameExport";

function env(more: Partial<FrameGrabEnv> = {}) {
  const calls: { cmd: string; args: unknown }[] = [];
  const statuses: FrameExportStatus[] = [];
  const renders: unknown[][] = [];
  let suspended = 0;
  let resumed = 0;
  const base: FrameGrabEnv = {
    invoke: async (cmd, args) => void calls.push({ cmd, args }),
    editor: () => ({ width: 1280, height: 720 }),
    suspendPreview: () => {
      suspended++;
      return () => resumed++;
    },
    renderStill: async (...args) => {
      renders.push(args);
      return `/lib/Images/Exports/${args[2]}`;
    },
    saveDialog: async () => "/home/u/frame.jpg",
    setStatus: (s) => statuses.push(s),
    now: () => new Date(2026, 11, 17, 4, 5, 6),
    sleep: async () => {},
    ...more,
  };
  return { base, calls, statuses, renders, counts: () => ({ suspended, resumed }) };
}

describe("frame grabs", () => {
  it("copies a PNG of the project size to the clipboard and removes it there", async () => {
    const e = env();
    await copyFrameToClipboard(e.base, 42);
    expect(e.renders).toEqual([[42, "png", "frame_clipboard_2026-12-17_04-05-06.png", { width: 1280, height: 720 }]]);
    expect(e.calls).toEqual([{ cmd: "copy_image_file_to_clipboard", args: { path: "/lib/Images/Exports/frame_clipboard_2026-12-17_04-05-06.png", cleanup: true } }]);
    expect(e.statuses).toEqual([{ state: "working", message: "Copying frame…" }, { state: "done", message: "Frame copied to clipboard" }]);
    expect(e.counts()).toEqual({ suspended: 1, resumed: 1 });
  });

  it("exports to the chosen file with a .jpg name for JPEG and resumes the preview after a failure", async () => {
    const asked: unknown[] = [];
    const e = env({
      saveDialog: async (spec) => (asked.push(spec), "/home/u/frame.jpg"),
      renderStill: async () => {
        throw new Error("Another export is already running");
      },
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    await exportFrameToFile(e.base, 7, "jpeg");
    expect(asked).toEqual([{ title: "Export Frame", defaultPath: "frame_2026-12-17_04-05-06.jpg", filters: [{ name: "Image", extensions: ["jpg"] }] }]);
    expect(e.statuses.at(-1)).toEqual({ state: "error", message: "Another export is already running" });
    expect(e.counts()).toEqual({ suspended: 1, resumed: 1 });
  });

  it("copies the exported frame to the destination, removing the temporary still", async () => {
    const e = env();
    await exportFrameToFile(e.base, 7);
    expect(e.renders[0][2]).toBe("frame_export_2026-12-17_04-05-06.png");
    expect(e.calls).toEqual([{ cmd: "copy_file", args: { sourcePath: "/lib/Images/Exports/frame_export_2026-12-17_04-05-06.png", destPath: "/home/u/frame.jpg", cleanupSource: true } }]);
    expect(e.statuses.at(-1)).toEqual({ state: "done", message: "Frame exported" });
  });

  it.each([
    ["no destination chosen", { saveDialog: async () => null }, []],
    ["no editor", { editor: () => null }, [{ state: "error", message: "Editor context unavailable" }]],
  ])("does nothing more with %s", async (_name, more, statuses) => {
    const e = env(more as Partial<FrameGrabEnv>);
    vi.spyOn(console, "error").mockImplementation(() => {});
    await exportFrameToFile(e.base, 1);
    expect(e.renders).toEqual([]);
    expect(e.statuses).toEqual(statuses);
  });
});
