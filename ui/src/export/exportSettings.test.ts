import { describe, expect, it } from "vitest";
import {
  compositionFrames, coreOutputName, customDimension, defaultFps, exportSaveDialog, outputFrames, outputSize, resolutionLabel, stillFrame, stillQuality,
} from "./exportSettings";

const canvas = { width: 1600, height: 1000 };
const custom = { width: 1920, height: 1080 };

describe("export dialog arithmetic", () => {
  it.each([
    ["1920x1080", { width: 1728, height: 1080 }, "1080p (1728x1080)"],
    ["3840x2160", { width: 3456, height: 2160 }, "4K (3456x2160)"],
    ["854x480", { width: 768, height: 480 }, "480p (768x480)"],
    ["native", { width: 1600, height: 1000 }, "Project Native (1600x1000)"],
    ["custom", { width: 1920, height: 1080 }, "Custom"],
  ] as const)("%s of a 1600x1000 canvas", (value, size, label) => {
    expect(outputSize(value, canvas, custom)).toEqual(size);
    expect(resolutionLabel(value, canvas, custom)).toBe(label);
  });

  it.each([[24, 24], [30, 30], [60, 60], [25, 60], [29.97, 60], [0, 60]])("a %s fps project opens at %i", (project, chosen) => {
    expect(defaultFps(project)).toBe(chosen);
  });

  it.each([
    ["", 15360, 1], ["abc", 15360, 1], ["0", 15360, 1], ["99999", 15360, 15360], ["720", 8640, 720], ["9000", 8640, 8640],
  ])("custom entry %j (max %i) is %i", (entry, max, value) => {
    expect(customDimension(entry, max)).toBe(value);
  });

  it("measures the composition by its overlays, else the project, at least one frame", () => {
    expect(compositionFrames([{ from: 0, durationInFrames: 0 }], 0)).toBe(1);
    expect(compositionFrames([], 0)).toBe(1);
    expect(compositionFrames([], 450)).toBe(450);
    expect(compositionFrames([{ from: 30, durationInFrames: 90 }, { from: 0, durationInFrames: 60 }], 900)).toBe(120);
  });

  it.each([[300, 30, 60, 600], [300, 25, 60, 720], [1, 30, 24, 1], [90, 0, 30, 90]])("%i frames at %i fps export as %i… at %i", (length, projectFps, chosen, frames) => {
    expect(outputFrames(length, projectFps, chosen)).toBe(frames);
  });

  it.each([[500, 300, 299], [-3, 300, 0], [12.6, 300, 13], [Number.NaN, 10, 0]])("still frame %f of %i is %i", (frame, length, expected) => {
    expect(stillFrame(frame, length)).toBe(expected);
  });

  it.each([[1.7, 1], [-1, 0], [0.5, 0.5], [undefined, 0.9], [Number.NaN, 0.9]])("quality %s is sent as %f", (quality, sent) => {
    expect(stillQuality(quality)).toBe(sent);
  });

  it("names the save dialogs and the core's files", () => {
    const date = new Date(2026, 0, 5, 7, 8, 9);
    expect(exportSaveDialog("video", "png", date)).toEqual({ title: "Save Video", defaultPath: "video_2026-01-05_07-08-09.mp4", filters: [{ name: "Video", extensions: ["mp4"] }] });
    expect(exportSaveDialog("image", "jpeg", date)).toEqual({ title: "Save Image", defaultPath: "image_2026-01-05_07-08-09.jpg", filters: [{ name: "Image", extensions: ["jpg"] }] });
    const utc = new Date(Date.UTC(2026, 11, 17, 2, 3, 4, 567));
    expect(coreOutputName("video", "png", utc)).toBe("export_2026-12-17_02-03-04-567Z.mp4");
    expect(coreOutputName("image", "webp", utc)).toBe("export_2026-12-17_02-03-04-567Z.webp");
  });
});
