import { describe, expect, it } from "vitest";
import { cleanAppName, menuBarAppName, menuBarClock, menuBarHeight, menuBarIcon, menuBarOpacity, menuBarTheme } from "./menuBar";

describe("the menu bar", () => {
  it.each([
    ["(3) Inbox — Mail", "Mail"],
    ["Report.pdf - Preview", "Preview"],
    ["a | b | Code", "Code"],
    ["Notes · Safari", "Safari"],
    ["Terminal", "Terminal"],
    ["A".repeat(28), "A".repeat(28)],
    ["B".repeat(40), `${"B".repeat(27)}…`],
  ])("shows %j as %j", (name, shown) => {
    expect(cleanAppName(name)).toBe(shown);
  });

  it("names the area last clicked, starting with the first area, else Finder", () => {
    expect(menuBarAppName("", [], [], 1000)).toBe("Finder");
    const areas = [
      { name: "(12) Project — Xcode", x: 0, y: 0, width: 500, height: 500 },
      { name: "Safari", x: 500, y: 0, width: 500, height: 500 },
    ];
    const clicks = [
      { timestamp: 100, x: 600, y: 10, eventType: "mouseDown" },
      { timestamp: 900, x: 10, y: 10, eventType: "click" },
      { timestamp: 950, x: 700, y: 10, eventType: "position" },
    ];
    expect(menuBarAppName(undefined, areas, clicks, 50)).toBe("Xcode");
    expect(menuBarAppName(undefined, areas, clicks, 500)).toBe("Safari");
    expect(menuBarAppName(undefined, areas, clicks, 1000)).toBe("Xcode");
    expect(menuBarAppName("Keynote", areas, clicks, 1000)).toBe("Keynote");
  });

  it.each([
    ["auto", "#ffffff", "light"], ["auto", "#fff", "light"], ["auto", "#9a9a9a", "light"], ["auto", "#999999", "dark"],
    ["auto", "#1a1a1c", "dark"], ["auto", "white", "dark"], ["auto", "linear-gradient(#fff, #fff)", "dark"], ["dark", "#ffffff", "dark"], ["light", "#000", "light"],
  ])("theme %s on %s is %s", (theme, background, expected) => {
    expect(menuBarTheme(theme, background)).toBe(expected);
  });

  it("sizes from the notch height, fades in above blend 0.6, and uses the catalogue's masks", () => {
    expect(menuBarHeight(1080, 3)).toBe(26);
    expect(menuBarHeight(200, 3)).toBe(12);
    expect(menuBarOpacity(0.5)).toBe(0);
    expect(menuBarOpacity(0.8)).toBeCloseTo(0.5, 9);
    expect(menuBarOpacity(1)).toBe(1);
    expect(menuBarIcon("battery")).toEqual({ path: "/menubar-icons/battery@4x.png", aspect: 872 / 412 });
    const clock = menuBarClock(new Date(2026, 11, 17, 15, 4), "en-US");
    expect(clock).toMatch(/^Thu 17 Dec 3:04\sPM$/);
  });
});
