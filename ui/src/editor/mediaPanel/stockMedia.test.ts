import { afterEach, describe, expect, it } from "vitest";
import { newDocument, type Overlay } from "../document/savedState";
import { placeStockItem, replaceWithStockItem } from "./stockChoice";
import { mediaSources, noMediaText, registerMediaSource, searchStock, type StockItem } from "./stockMedia";

const item: StockItem = { id: "s1", name: "Sea", kind: "image", src: "https://stock.example/sea.jpg", width: 1600, height: 900 };
const removals: (() => void)[] = [];
afterEach(() => removals.splice(0).forEach((r) => r()));

describe("stock media sources", () => {
  it("has none registered, so a search finds nothing", async () => {
    expect(mediaSources("image")).toEqual([]);
    expect(await searchStock("sea", "video", new AbortController().signal)).toEqual([]);
    expect([noMediaText("image"), noMediaText("video")]).toEqual(["No images available", "No videos available"]);
  });

  it("asks the sources of the kind; a failing source adds nothing", async () => {
    removals.push(registerMediaSource({ id: "good", name: "Good", kinds: ["image"], search: async (q) => (q === "sea" ? [item] : []) }));
    removals.push(registerMediaSource({ id: "bad", name: "Bad", kinds: ["image", "video"], search: async () => Promise.reject(new Error("offline")) }));
    expect(await searchStock("sea", "image", new AbortController().signal)).toEqual([item]);
    expect(mediaSources("video").map((s) => s.id)).toEqual(["bad"]);
  });
});

describe("choosing a stock item", () => {
  const clip: Overlay = {
    id: 2, type: "image", from: 30, durationInFrames: 90, row: 0, left: 10, top: 20, width: 300, height: 200, src: "asset://localhost/old.png",
    sourcePath: "/old.png", localMediaId: "u1", styles: { objectFit: "cover", filter: "grayscale(1)" },
  };

  it("replaces the clip's media, keeping its box, timing and look", () => {
    const next = replaceWithStockItem({ ...newDocument(), overlays: [clip] }, 2, item).overlays[0];
    expect(next).toMatchObject({ left: 10, top: 20, width: 300, height: 200, from: 30, src: item.src, content: item.src });
    expect(next.styles).toMatchObject({ objectFit: "cover", filter: "grayscale(1)", importedSourceWidth: 1600, importedSourceHeight: 900 });
    expect(next.sourcePath).toBeUndefined();
  });

  it("places it at the playhead on a new top row without a clip, selected", () => {
    const next = placeStockItem({ ...newDocument(), overlays: [clip], durationInFrames: 600 }, item, 45, { width: 1280, height: 720 });
    const added = next.overlays.find((o) => o.id === 3)!;
    expect(added).toMatchObject({ type: "image", row: 0, from: 45, src: item.src, width: 1280, height: 720 });
    expect(next.overlays.find((o) => o.id === 2)!.row).toBe(1);
    expect(next.selectedOverlayId).toBe(3);
  });
});
