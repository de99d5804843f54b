import { describe, expect, it } from "vitest";
import { chordFromKeyPress, displayChord, normalizeChord, normalizeShortcuts, sameChord } from "./chords";

const press = (key: string, code: string, mods: Partial<Record<"metaKey" | "ctrlKey" | "altKey" | "shiftKey", boolean>> = {}) => ({
  key,
  code,
  metaKey: false,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe("shortcut chords", () => {
  it.each([
    ["cmd+shift+r", "CommandOrControl+Shift+R"],
    ["Shift+Alt+k", "Alt+Shift+K"],
    ["shift + option + meta + ctrl + cmdorctrl + F12", "CommandOrControl+Command+Control+Alt+Shift+F12"],
    ["Command+Shift+R", "Command+Shift+R"],
    ["Control+esc", "Control+Escape"],
    ["Control+,", "Control+Comma"],
    ["Alt+Numpad7", "Alt+Numpad7"],
    ["Alt+numpad7", null],
    ["Control+Page Up", "Control+PageUp"],
    ["Ctrl+A+B", "Control+B"],
    ["Control+F25", null],
    ["R", null],
    ["Control+Shift", null],
    ["Control+Shift+Insert", null],
    ["", null],
  ])("normalises %j to %j", (chord, expected) => {
    expect(normalizeChord(chord)).toBe(expected);
  });

  it("keeps valid stored shortcuts and replaces invalid members by their defaults", () => {
    expect(normalizeShortcuts({ recording: "R", screenshot: "cmd+alt+4" })).toEqual({
      recording: "Control+Shift+R",
      screenshot: "CommandOrControl+Alt+4",
    });
    expect(normalizeShortcuts(null)).toEqual({ recording: "Control+Shift+R", screenshot: "Control+Shift+S" });
    expect(sameChord("ctrl+shift+r", "Shift+Control+R")).toBe(true);
    expect(sameChord("R", "R")).toBe(false);
  });

  it.each([
    [press("r", "KeyR", { metaKey: true, shiftKey: true }), { chord: "CommandOrControl+Shift+R" }],
    [press("!", "Digit1", { ctrlKey: true, shiftKey: true }), { chord: "Control+Shift+1" }],
    [press("®", "KeyR", { altKey: true }), { chord: "Alt+R" }],
    [press("Shift", "ShiftLeft", { shiftKey: true }), { error: "Finish with a letter, number, or function key." }],
    [press("k", "KeyK"), { error: "Add Command, Control, Option, or Shift." }],
    [press("Insert", "Insert", { ctrlKey: true }), { error: "That key is not available for shortcuts." }],
  ])("turns a key press into %#", (event, expected) => {
    expect(chordFromKeyPress(event)).toEqual(expected);
  });

  it("shows chords with the platform's names", () => {
    expect(displayChord("cmd+ctrl+alt+shift+up", true)).toBe("⌘⌃⌥⇧↑");
    expect(displayChord("Control+Shift+Slash", false)).toBe("Ctrl+Shift+/");
    expect(displayChord("Alt+Numpad3", false)).toBe("Alt+Num 3");
  });
});
