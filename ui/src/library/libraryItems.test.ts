import { describe, expect, it } from "vitest";
import { baseName, durationText, fileSizeText, itemName, matchesSearch, relativeDate, searchTerms, sortItems, type LibraryItem } from "./libraryItems";

const now = new Date(2026, 5, 15, 12, 0, 0);
const secs = (d: Date) => d.getTime() / 1000;
const daysAgo = (n: number) => secs(new Date(2026, 5, 15 - n, 9, 30));
const item = (path: string, extra: Partial<LibraryItem> = {}): LibraryItem => ({ path, item_type: "recording", ...extra });

describe("library search", () => {
  const items = [
    item("/l/a.framewell", { name: "Demo take", created_at: daysAgo(0) }),
    item("/l/b.framewell", { name: "Old take", created_at: daysAgo(3) }),
    item("/l/c.png", { name: "Shot", item_type: "screenshot", created_at: daysAgo(0) }),
    item("/l/d.framewell", { name: "Other", created_at: daysAgo(0), source_names: ["Firefox"] }),
  ];
  const matching = (search: string, notes: Record<string, string> = {}) =>
    items.filter((i) => matchesSearch(i, searchTerms(search), notes[i.path], now)).map((i) => i.path);

  it.each([
    ["video today", ["/l/a.framewell", "/l/d.framewell"]],
    ["  VIDEO   Today ", ["/l/a.framewell", "/l/d.framewell"]],
    ["image", ["/l/c.png"]],
    ["3d ago", ["/l/b.framewell"]],
    ["firefox", ["/l/d.framewell"]],
    ["", ["/l/a.framewell", "/l/b.framewell", "/l/c.png", "/l/d.framewell"]],
    ["nothing-like-this", []],
  ])("%j matches %j", (search, expected) => {
    expect(matching(search)).toEqual(expected);
  });

  it("searches notes", () => {
    expect(matching("launch", { "/l/b.framewell": "For the Launch" })).toEqual(["/l/b.framewell"]);
  });
});

describe("library sort", () => {
  const order = (items: LibraryItem[], key: string) => sortItems(items, key).map((i) => i.path);

  it("orders equal creation times by name, then by path", () => {
    const items = [item("/z/b", { name: "Take 10", created_at: 5 }), item("/y/b", { name: "Take 2", created_at: 5 }), item("/x/b", { name: "Take 2", created_at: 5 }), item("/w", { name: "Late", created_at: 9 })];
    expect(order(items, "newest")).toEqual(["/w", "/x/b", "/y/b", "/z/b"]);
    expect(order(items, "oldest")).toEqual(["/x/b", "/y/b", "/z/b", "/w"]);
  });

  it.each([
    ["name", ["/e", "/a", "/b", "/c"]],
    ["name-desc", ["/c", "/b", "/a", "/e"]],
    ["duration", ["/b", "/c", "/a", "/e"]],
    ["size", ["/c", "/a", "/b", "/e"]],
    ["edited", ["/a", "/e", "/c", "/b"]],
    ["newest", ["/e", "/c", "/b", "/a"]],
    ["no-such-key", ["/e", "/c", "/b", "/a"]],
  ])("sorts by %s", (key, expected) => {
    const items = [
      item("/a", { name: "take 9", created_at: 1, edited_at: 100, duration_secs: 5, file_size: 50 }),
      item("/b", { name: "Take 10", created_at: 2, duration_secs: 30, file_size: 20 }),
      item("/c", { name: "Zoë", created_at: 3, duration_secs: 10, file_size: 900 }),
      item("/e", { name: "Écran", created_at: 4 }),
    ];
    expect(order(items, key)).toEqual(expected);
  });
});

describe("card texts", () => {
  it.each([
    [0, "Today"],
    [1, "Yesterday"],
    [6, "6d ago"],
  ])("%i days ago reads %s", (days, text) => {
    expect(relativeDate(daysAgo(days), now)).toBe(text);
  });

  it("writes older dates with month and day, and the year when it is another one", () => {
    expect(relativeDate(secs(new Date(2026, 0, 3)), now)).toMatch(/Jan/);
    expect(relativeDate(secs(new Date(2026, 0, 3)), now)).not.toMatch(/2026/);
    expect(relativeDate(secs(new Date(2024, 0, 3)), now)).toMatch(/2024/);
    expect(relativeDate(null, now)).toBe("");
  });

  it.each([
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [5 * 1024 * 1024 + 104858, "5.1 MB"],
  ])("%i bytes read %s", (bytes, text) => expect(fileSizeText(bytes)).toBe(text));

  it.each([
    [0, "0:00"],
    [65.9, "1:05"],
    [3600, "60:00"],
  ])("%f s reads %s", (s, text) => expect(durationText(s)).toBe(text));

  it("names items by their file name, never an asset address", () => {
    expect(itemName({ path: "/v/Projects/Take 1.framewell", name: null })).toBe("Take 1.framewell");
    expect(itemName({ path: "/v/x.mp4", name: "  Launch  " })).toBe("Launch");
    expect(baseName("asset://localhost/%2Ftmp%2Fclips%2FMy%20clip.mp4")).toBe("My clip.mp4");
    expect(baseName("/a/b/folder.framewell/")).toBe("folder.framewell");
  });
});
