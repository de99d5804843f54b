import { describe, expect, it } from "vitest";
import { diskPillText, diskWarningOf } from "./diskWarning";
import { diskBarModel, formatBytes } from "./diskSizes";
import { editorTitle, extraRecordingPath, parentOf } from "./paths";
import { audioSourceOf } from "./recordingSettings";
import { groupSources, isNearDuplicate, scaleSourceAreas, withAbsolutePositions } from "./sourceGroups";
import type { PendingSource } from "./types";

const DISPLAYS = [
  { x: 0, y: 0, width: 1920, height: 1080 },
  { x: 1920, y: 0, width: 1280, height: 1024 },
];

const source = (name: string, x: number, y: number, width: number, height: number, full = false): PendingSource => ({
  name,
  selection: { selection_type: "area", area: { x, y, width, height }, target_id: null, full_display: full },
});

describe("grouping sources by display", () => {
  it("makes the lowest display primary and gives the other display's union recording index 1", () => {
    const sources = [
      source("Right A", 2000, 100, 300.4, 200),
      source("Left", 100, 50, 800, 600, true),
      source("Right B", 2400.5, 500, 200, 100.25),
    ];
    const { groups, sourceAreas } = groupSources(sources, DISPLAYS);
    expect(groups.map((g) => [g.displayIndex, g.recordingIndex, g.union])).toEqual([
      [0, 0, { x: 100, y: 50, width: 800, height: 600 }],
      [1, 1, { x: 2000, y: 100, width: 601, height: 500 }],
    ]);
    expect(sourceAreas.map((a) => [a.name, a.x, a.y, a.recordingIndex, a.fullDisplay])).toEqual([
      ["Left", 0, 0, 0, true],
      ["Right A", 0, 0, 1, false],
      ["Right B", 400.5, 400, 1, false],
    ]);
    const { overall, sourceAreas: placed } = withAbsolutePositions({ groups, sourceAreas });
    expect(overall).toEqual({ x: 100, y: 50, width: 2501, height: 600 });
    expect(placed.map((a) => [a.name, a.absX, a.absY])).toEqual([
      ["Left", 0, 0],
      ["Right A", 1900, 50],
      ["Right B", 2300.5, 450],
    ]);
  });

  it("counts sources on no display, and all sources without displays, as display 0", () => {
    const outside = [source("Far", 9000, 9000, 10, 10), source("Edge", 1910, 1070, 20, 20)];
    expect(groupSources(outside, DISPLAYS).groups.map((g) => g.displayIndex)).toEqual([0]);
    expect(groupSources([source("A", 2000, 0, 10, 10)], []).groups[0].displayIndex).toBe(0);
  });

  it("scales source areas into the pixels of each group's image", () => {
    const { groups, sourceAreas } = groupSources([source("A", 0, 0, 100, 50), source("B", 100, 50, 100, 50)], DISPLAYS);
    const scaled = scaleSourceAreas(sourceAreas, groups, [{ width: 400, height: 200 }]);
    expect(scaled.map(({ x, y, width, height }) => [x, y, width, height])).toEqual([
      [0, 0, 200, 100],
      [200, 100, 200, 100],
    ]);
  });

  it.each([
    [19, 19, true],
    [20, 0, true],
    [21, 0, false],
    [0, 25, false],
  ])("a source %d, %d points away is a duplicate: %s", (dx, dy, duplicate) => {
    const pending = [source("A", 100.4, 200.2, 300, 300)];
    expect(isNearDuplicate(pending, source("B", 100.4 + dx, 200.2 + dy, 50, 50))).toBe(duplicate);
  });
});

describe("recording paths and editor titles", () => {
  it.each([
    ["/home/me/Projects/Demo.framewell/recording/recording.mp4", "/home/me/Projects/Demo.framewell/recording/recording-2.mp4", "/home/me/Projects/Demo.framewell"],
    ["C:\\Users\\me\\Demo.framewell\\recording\\recording.mp4", "C:\\Users\\me\\Demo.framewell\\recording\\recording-2.mp4", "C:\\Users\\me\\Demo.framewell"],
  ])("%s", (video, extra, project) => {
    expect(extraRecordingPath(video, 2)).toBe(extra);
    expect(parentOf(parentOf(video)!)).toBe(project);
  });

  it("has no parent for a path whose only separator comes first", () => {
    expect(parentOf("/recording.mp4")).toBeNull();
    expect(parentOf("/rec/recording.mp4")).toBe("/rec");
  });

  it.each([
    [{ type: "recording", filePath: "/p/My Demo.framewell/recording/recording.mp4" }, "My Demo"],
    [{ type: "recording", filePath: "/p/x.FRAMEWELL/clip.MOV" }, "clip"],
    [{ type: "recording", filePath: "/p/videos/" }, "Recording"],
    [{ type: "screenshot", sourceFilePath: "/p/shot.PNG" }, "shot"],
    [{ type: "screenshot", sourceFilePath: "/p/.png" }, "Screenshot"],
    [{ type: "other" }, "Framewell"],
  ])("%j is titled %s", (payload, title) => {
    expect(editorTitle(payload)).toBe(title);
  });

  it("titles a screenshot without a path by its local time", () => {
    expect(editorTitle({ type: "screenshot" })).toMatch(/^Screenshot \d{4}-\d\d-\d\d \d\d-\d\d-\d\d$/);
  });
});

describe("disk warnings and sizes", () => {
  it.each([
    [0.8, 5, "critical", "819MB"],
    [3.24, 5, "warning", "3.2GB"],
    [0.5, 0.8, "critical", "512MB"],
    [6, 5, null, "6.0GB"],
  ])("%d GB free below %d GB: %s, pill %s", (available, threshold, level, text) => {
    expect(diskWarningOf(available, threshold)?.level ?? null).toBe(level);
    expect(diskPillText(available)).toBe(text);
  });

  it("draws the bar share, the threshold marker and the sizes", () => {
    const GiB = 2 ** 30;
    expect(diskBarModel(4 * GiB, 100 * GiB, 5)).toEqual({
      usedShare: 0.96,
      low: true,
      marker: 0.95,
      usedText: "96.0 GB used",
      availableText: "4.0 GB available",
    });
    expect(diskBarModel(50 * GiB, 4 * GiB, 5)?.marker).toBeNull();
    expect([formatBytes(5 * 2 ** 20), formatBytes(3000)]).toEqual(["5 MB", "3 KB"]);
  });

  it("derives the audio source from the two flags", () => {
    expect(
      [
        [true, true],
        [true, false],
        [false, true],
        [false, false],
      ].map(([systemAudioEnabled, micEnabled]) => audioSourceOf({ systemAudioEnabled, micEnabled })),
    ).toEqual(["Both", "SystemAudio", "Microphone", "None"]);
  });
});
