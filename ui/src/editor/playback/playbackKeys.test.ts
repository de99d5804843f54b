// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { installPlaybackKeys, isTypingTarget } from "./playbackKeys";
import type { PlayerHandle } from "./previewPlayer";

function fakePlayer(frame: number, playing = false) {
  const calls: string[] = [];
  const player = {
    isPlaying: () => playing,
    getCurrentFrame: () => frame,
    seekTo: (f: number) => calls.push(`seek ${f}`),
    toggle: () => calls.push("toggle"),
  } as unknown as PlayerHandle;
  return { player, calls };
}

describe("Space plays and pauses", () => {
  it.each<[string, () => HTMLElement, boolean]>([
    ["a text field", () => document.createElement("input"), true],
    ["a checkbox", () => Object.assign(document.createElement("input"), { type: "checkbox" }), false],
    ["a text area", () => document.createElement("textarea"), true],
    ["a button", () => document.createElement("button"), false],
  ])("counts %s as typing: %s", (_name, make, typing) => {
    expect(isTypingTarget(make())).toBe(typing);
  });

  it("toggles from the page, restarts from the last frame and ignores keys typed into fields", () => {
    const middle = fakePlayer(10);
    const stop = installPlaybackKeys(window, () => middle.player, () => 100);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: " " }));
    const field = document.createElement("input");
    document.body.append(field);
    field.dispatchEvent(new KeyboardEvent("keydown", { key: " ", bubbles: true }));
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "s" }));
    expect(middle.calls).toEqual(["toggle"]);
    stop();
    const last = fakePlayer(99);
    const stopLast = installPlaybackKeys(window, () => last.player, () => 100);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: " " }));
    expect(last.calls).toEqual(["seek 0", "toggle"]);
    stopLast();
    field.remove();
  });
});
