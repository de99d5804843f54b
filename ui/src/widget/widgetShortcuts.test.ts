// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, installFakeShortcuts, type FakeCore, type FakeShortcuts } from "../testing/fakeCore";
import { shortcutPairs, WidgetShortcuts } from "./widgetShortcuts";

let core: FakeCore;
let keys: FakeShortcuts;
const actions: string[] = [];

beforeEach(() => {
  core = installFakeCore("main");
  keys = installFakeShortcuts(core);
  actions.length = 0;
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  core.uninstall();
  vi.restoreAllMocks();
});

describe("widget shortcuts", () => {
  it.each([
    [{ recording: "ctrl+shift+r", screenshot: "Control+Shift+S" }, [["recording", "Control+Shift+R"], ["screenshot", "Control+Shift+S"]]],
    [{ recording: "Control+Shift+K", screenshot: "shift+ctrl+k" }, [["recording", "Control+Shift+K"]]],
    [{ recording: "R", screenshot: "Control+Shift+R" }, [["recording", "Control+Shift+R"]]],
    [null, [["recording", "Control+Shift+R"], ["screenshot", "Control+Shift+S"]]],
  ])("%j registers %j", (stored, pairs) => {
    expect(shortcutPairs(stored)).toEqual(pairs);
  });

  it("runs the action on a press, re-registers on update and releases everything on close", async () => {
    const shortcuts = new WidgetShortcuts((action) => actions.push(action), () => actions.push("escape"));
    await shortcuts.apply({});
    expect(keys.held).toEqual(["Control+Shift+R", "Control+Shift+S"]);
    keys.press("Control+Shift+S");
    expect(actions).toEqual(["screenshot"]);
    await shortcuts.apply({ recording: "Alt+Shift+R", screenshot: "Control+Shift+S" });
    expect(keys.held).toEqual(["Alt+Shift+R", "Control+Shift+S"]);
    keys.press("Alt+Shift+R");
    keys.press("Control+Shift+R");
    expect(actions).toEqual(["screenshot", "recording"]);
    await shortcuts.close();
    expect(keys.held).toEqual([]);
    await shortcuts.setEscape(true);
    expect(keys.held).toEqual([]);
  });

  it("skips a chord the shell refuses and keeps the other", async () => {
    core.handle("plugin:global-shortcut|register", (args) => {
      const [chord] = (args as { shortcuts: string[] }).shortcuts;
      if (chord === "Control+Shift+R") throw new Error("Control+Shift+R is held by another client");
      keys.held.push(chord);
      return null;
    });
    const shortcuts = new WidgetShortcuts((action) => actions.push(action), () => undefined);
    await shortcuts.apply({});
    expect(keys.held).toEqual(["Control+Shift+S"]);
  });

  it("never leaves Escape held after a quick enter and leave", async () => {
    const shortcuts = new WidgetShortcuts(() => undefined, () => actions.push("escape"));
    void shortcuts.setEscape(true);
    void shortcuts.setEscape(false);
    void shortcuts.setEscape(true);
    void shortcuts.setEscape(false);
    await shortcuts.settled();
    expect(keys.held).toEqual([]);
    expect(keys.log).toEqual(["+Escape", "-Escape", "+Escape", "-Escape"]);
    await shortcuts.setEscape(true);
    keys.press("Escape");
    expect(actions).toEqual(["escape"]);
  });
});
