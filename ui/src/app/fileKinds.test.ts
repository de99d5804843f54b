import { describe, expect, it } from "vitest";
import { dialogAnswerPath, libraryItemFromPath, OPEN_DIALOG_FILTERS } from "./fileKinds";

describe("file kinds", () => {
  it.each([
    ["/v/Recording 2026-01-02 03-04-05.framewell/", "framewell"],
    ["/v/clip.final.MOV", "recording"],
    ["C:\\shots\\a.HEIC", "screenshot"],
    ["/v/notes.txt", null],
    ["/v/mp4", null],
    ["/v.mp4/readme", null],
  ])("%j is a %s item", (path, itemType) => {
    expect(libraryItemFromPath(path)?.item_type ?? null).toBe(itemType);
  });

  it("reduces dialog answers to one path and offers the four filters in order", () => {
    expect([dialogAnswerPath(["/a", "/b"]), dialogAnswerPath("/c"), dialogAnswerPath(""), dialogAnswerPath([]), dialogAnswerPath(null)]).toEqual(["/a", "/c", null, null, null]);
    expect(OPEN_DIALOG_FILTERS.map((filter) => [filter.name, filter.extensions.length])).toEqual([
      ["Framewell, Video, or Image", 42],
      ["Framewell Projects", 1],
      ["Video Files", 25],
      ["Image Files", 16],
    ]);
  });
});
