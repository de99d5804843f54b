// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { FAVOURITES_KEY, NOTES_KEY, readFavourites, readNotes, readSort, SORT_KEY, withNote, withoutItem, writeFavourites } from "./libraryStorage";

afterEach(() => localStorage.clear());

describe("file browser storage", () => {
  it.each([
    [FAVOURITES_KEY, "{not json", () => readFavourites(), []],
    [FAVOURITES_KEY, '{"a":1}', () => readFavourites(), []],
    [FAVOURITES_KEY, '["/a", 3, null, "/b"]', () => readFavourites(), ["/a", "/b"]],
    [NOTES_KEY, "[1,2]", () => readNotes(), {}],
    [NOTES_KEY, '"text"', () => readNotes(), {}],
    [NOTES_KEY, '{"/a":"hi","/b":7}', () => readNotes(), { "/a": "hi" }],
    [SORT_KEY, "sideways", () => readSort(), "newest"],
    [SORT_KEY, "size", () => readSort(), "size"],
  ])("%s stored as %s reads sound", (key, raw, read, expected) => {
    localStorage.setItem(key, raw);
    expect(read()).toEqual(expected);
  });

  it("rewrites a broken value on the next change", () => {
    localStorage.setItem(FAVOURITES_KEY, "oops");
    writeFavourites([...readFavourites(), "/x"]);
    expect(JSON.parse(localStorage.getItem(FAVOURITES_KEY)!)).toEqual(["/x"]);
  });

  it("trims notes and removes one of blanks only", () => {
    expect(withNote({ "/a": "old" }, "/a", "  new note \n")).toEqual({ "/a": "new note" });
    expect(withNote({ "/a": "old", "/b": "keep" }, "/a", "  \n\t ")).toEqual({ "/b": "keep" });
  });

  it("forgets a deleted item's favourite and note", () => {
    expect(withoutItem(["/a", "/b"], { "/a": "n", "/c": "m" }, "/a")).toEqual({ favourites: ["/b"], notes: { "/c": "m" } });
  });
});
