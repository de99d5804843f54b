// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mountTestRoot, settle, type TestRoot } from "../pages/pageTestRoot";
import { IDLE_PROGRESS, type ExportProgress } from "./exportProgress";
import { RenderModal, type RenderModalProps } from "./RenderModal";

let page: TestRoot | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
});

function show(more: Partial<RenderModalProps> = {}) {
  page = mountTestRoot();
  const props: RenderModalProps = {
    open: true, onOpenChange: () => {}, timelineMode: "video", canvas: { width: 1600, height: 1000 }, projectFps: 25, recordingSize: { width: 1280, height: 800 },
    progress: IDLE_PROGRESS, start: async () => null, cancel: () => {}, reveal: () => {}, ...more,
  };
  page.render(<RenderModal {...props} />);
  return { props, root: page.container, rerender: (next: Partial<RenderModalProps>) => page!.render(<RenderModal {...props} {...next} />) };
}

const control = (root: HTMLElement, id: string) => root.querySelector(`[data-framewell-control="${id}"]`) as HTMLElement;

describe("export dialog", () => {
  it("opens a 25 fps project at 60 FPS with the 1080p size of its canvas", () => {
    const { root } = show();
    const resolution = control(root, "export.resolution") as HTMLSelectElement;
    expect(resolution.getAttribute("aria-label")).toBe("Export resolution");
    expect(resolution.selectedOptions[0].textContent).toBe("1080p (1728x1080)");
    expect((control(root, "export.fps") as HTMLSelectElement).value).toBe("60");
    expect(control(root, "export.advanced").getAttribute("aria-label")).toBe("Advanced export settings");
    expect(control(root, "export.start").textContent).toBe("Export Video");
    expect(root.textContent).toContain("Include audio tracks");
    expect(root.textContent).toContain("Project canvas: 1600x1000. Recording source: 1280x800.");
    expect(root.querySelector("[data-framewell-export-output]")!.textContent).toBe("Output: 1728x1080");
  });

  it.each([
    // canvas, recording, resolution choice: the output line, whether the canvas line shows
    [{ width: 1280, height: 720 }, { width: 1920, height: 1080 }, "1920x1080", "Output: 1920x1080", true],
    [{ width: 1280, height: 720 }, { width: 1920, height: 1080 }, "native", "Output: 1280x720", true],
    [{ width: 1920, height: 1080 }, { width: 1920, height: 1080 }, "1280x720", "Output: 1280x720", false],
    [{ width: 1080, height: 1920 }, null, "1920x1080", "Output: 608x1080", false],
  ])("says what a canvas of %o exports", (canvas, recordingSize, choice, text, canvasLine) => {
    const { root } = show({ canvas, recordingSize });
    const resolution = control(root, "export.resolution") as HTMLSelectElement;
    act(() => {
      resolution.value = choice;
      resolution.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(root.querySelector("[data-framewell-export-output]")!.textContent).toBe(text);
    expect(root.textContent!.includes(`Project canvas: ${canvas.width}x${canvas.height}.`)).toBe(canvasLine);
  });

  it("shows the progress, the paused export without a remaining time, and the completion", async () => {
    let finish: (path: string) => void = () => {};
    const cancel = vi.fn();
    const { root, rerender } = show({ start: () => new Promise((resolve) => (finish = resolve)), cancel });
    act(() => control(root, "export.start").click());
    const running: ExportProgress = { currentFrame: 30, totalFrames: 120, percentage: 25, phase: "rendering", message: "Rendering frame 30 of 120", fps: 12.5, etaSeconds: 7.2 };
    rerender({ progress: running, start: () => new Promise((resolve) => (finish = resolve)), cancel });
    await settle(() => root.textContent!.includes("Frame 30 of 120"));
    expect(root.textContent).toContain("12.5 fps · estimating · 25.0%");
    rerender({ progress: { ...running, message: "Export paused — unlock your Mac to continue", etaSeconds: undefined }, cancel });
    expect(root.textContent).toContain("Export paused — unlock your Mac to continue");
    expect(root.textContent).toContain("12.5 fps · 25.0%");
    act(() => control(root, "export.start").click());
    expect(cancel).toHaveBeenCalled();
    await act(async () => finish("/home/u/video.mp4"));
    await settle(() => root.textContent!.includes("Export complete"));
    expect([...root.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["×", "Show in Finder", "Export Again"]);
  });

  it.each([["Cancelled by user", "Export cancelled"], ["Another export is already running", "Export failed"]])("a failure %j shows %j", async (error, title) => {
    const { root } = show({ start: async () => { throw new Error(error); } });
    act(() => control(root, "export.start").click());
    await settle(() => root.querySelector('[role="alert"]') !== null);
    expect(root.querySelector('[role="alert"]')!.textContent).toBe(`${title}${error}`);
  });

  it("offers the image choices with a JPEG quality", () => {
    const { root } = show({ timelineMode: "image" });
    expect(root.textContent).toContain("Export Image");
    const format = [...root.querySelectorAll("select")].find((s) => [...s.options].some((o) => o.value === "jpeg")) as HTMLSelectElement;
    act(() => {
      format.value = "jpeg";
      format.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(root.textContent).toContain("Quality (90%)");
  });
});
