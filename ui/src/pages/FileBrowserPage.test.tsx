// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, installFakeCore, type FakeCore } from "../testing/fakeCore";
import { openThroughWidget, OPEN_TIMEOUT_MESSAGE } from "../library/openThroughWidget";
import { FAVOURITES_KEY, NOTES_KEY } from "../library/libraryStorage";
import FileBrowserPage from "./FileBrowserPage";
import { controlIn, flush, mountTestRoot, settle, type TestRoot } from "./pageTestRoot";

let core: FakeCore;
let page: TestRoot;
let container: HTMLElement;

const today = Date.now() / 1000;
const recording = (path: string, name: string, extra: Record<string, unknown> = {}) => ({
  path, name, item_type: "recording", thumbnail_path: `${path}/recording/recording.mp4`, poster_path: null,
  source_names: [], duration_secs: 12, created_at: today, file_size: 2048, width: 1920, height: 1080, ...extra,
});

beforeEach(() => {
  core = installFakeCore("file-browser");
  page = mountTestRoot();
  container = page.container;
});

afterEach(() => {
  page.unmount();
  core.uninstall();
  localStorage.clear();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const cards = () => [...container.querySelectorAll<HTMLElement>("[data-framewell-library-card]")].map((c) => c.dataset.framewellLibraryCard);
const status = () => container.querySelector("[data-framewell-library-status]")?.textContent;
const buttonNamed = (text: string) => [...container.querySelectorAll("button")].find((b) => b.textContent === text)!;
const cardOf = (path: string) => container.querySelector<HTMLElement>(`[data-framewell-library-card="${path}"]`)!;
const hover = (card: HTMLElement) => act(() => card.dispatchEvent(new MouseEvent("mouseover", { bubbles: true, relatedTarget: document.body })));
const type = (input: HTMLInputElement, value: string) =>
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });

async function showPage(items: unknown[]) {
  core.handle("list_framewell_files", () => items);
  core.handle("ensure_recording_posters", (args) => (args as { paths: string[] }).paths.map(() => null));
  page.render(<FileBrowserPage />);
  await settle(() => !container.querySelector("[data-framewell-library-skeleton]"), "the first load");
}

describe("file browser loading", () => {
  it("shows the skeleton, then the newest load's answer only", async () => {
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    const answers = [first, second];
    core.handle("list_framewell_files", () => answers.shift()!.promise);
    core.handle("ensure_recording_posters", () => []);
    page.render(<FileBrowserPage />);
    expect(container.querySelector("[data-framewell-library-skeleton]")?.getAttribute("aria-label")).toBe("Loading captures");
    expect(container.querySelectorAll("[data-framewell-library-skeleton] > div")).toHaveLength(9);
    act(() => buttonNamed("Refreshing…").click());
    second.resolve([recording("/lib/new.framewell", "New")]);
    await settle(() => cards().length === 1, "the second answer");
    first.resolve([recording("/lib/old.framewell", "Old")]);
    await flush();
    expect(cards()).toEqual(["/lib/new.framewell"]);
    expect(status()).toBe("1 captures");
  });

  it("replaces the grid with the failure", async () => {
    core.handle("list_framewell_files", () => {
      throw new Error("scan failed: disk gone");
    });
    page.render(<FileBrowserPage />);
    await settle(() => container.textContent!.includes("Failed to load files"), "the failure");
    expect(container.textContent).toContain("scan failed: disk gone");
  });

  it("narrows the grid by search and says when nothing matches", async () => {
    await showPage([
      recording("/lib/a.framewell", "Launch demo"),
      { path: "/lib/b.png", name: "Screenshot 1", item_type: "screenshot", created_at: today },
    ]);
    const search = container.querySelector<HTMLInputElement>('input[aria-label="Search captures"]')!;
    await type(search, "video today");
    expect(cards()).toEqual(["/lib/a.framewell"]);
    await type(search, "  zebra ");
    expect(cards()).toEqual([]);
    expect(container.textContent).toContain("Nothing matches “zebra”");
    expect(container.textContent).toContain("Try a window name, a note, or part of the file name");
    act(() => container.querySelector<HTMLButtonElement>('button[aria-label="Clear search"]')!.click());
    expect(cards()).toHaveLength(2);
  });

  it("reads broken storage as empty and writes a sound list on the next change", async () => {
    localStorage.setItem(FAVOURITES_KEY, "{oops");
    localStorage.setItem(NOTES_KEY, "[1]");
    await showPage([recording("/lib/a.framewell", "A")]);
    expect(cards()).toEqual(["/lib/a.framewell"]);
    expect(container.querySelector('button[aria-label="Add to favourites"]')).toBeNull();
    hover(cardOf("/lib/a.framewell"));
    act(() => container.querySelector<HTMLButtonElement>('button[aria-label="Add to favourites"]')!.click());
    expect(JSON.parse(localStorage.getItem(FAVOURITES_KEY)!)).toEqual(["/lib/a.framewell"]);
    expect(container.textContent).toContain("Favourites");
  });
});

describe("file browser posters", () => {
  it("asks for visible cards only, at most 12 a batch, one batch at a time", async () => {
    const shown = new Set(Array.from({ length: 15 }, (_, i) => `/lib/${String(i).padStart(2, "0")}.framewell`));
    class FakeObserver {
      constructor(private readonly callback: IntersectionObserverCallback) {}
      observe(target: Element) {
        const path = (target as HTMLElement).dataset.framewellLibraryCard!;
        queueMicrotask(() => this.callback([{ target, isIntersecting: shown.has(path) } as IntersectionObserverEntry], this as never));
      }
      unobserve() {}
      disconnect() {}
    }
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    const items = Array.from({ length: 20 }, (_, i) => recording(`/lib/${String(i).padStart(2, "0")}.framewell`, `Take ${String(i).padStart(2, "0")}`, { created_at: 1000 - i }));
    const batches: string[][] = [];
    const pending = deferred<unknown>();
    core.handle("list_framewell_files", () => items);
    core.handle("ensure_recording_posters", (args) => {
      const paths = (args as { paths: string[] }).paths;
      batches.push(paths);
      return batches.length === 1 ? pending.promise : paths.map((p) => `${p}/poster.jpg`);
    });
    page.render(<FileBrowserPage />);
    await settle(() => batches.length === 1, "the first batch");
    expect(batches[0]).toHaveLength(12);
    await flush();
    expect(batches).toHaveLength(1);
    pending.resolve(batches[0].map((p, i) => (i === 0 ? `${p}/poster.jpg` : "")));
    await settle(() => batches.length === 2, "the second batch");
    expect(batches[1]).toEqual(["/lib/12.framewell", "/lib/13.framewell", "/lib/14.framewell"]);
    await settle(() => container.querySelectorAll("img").length === 4, "the posters");
    await flush();
    expect(batches).toHaveLength(2);
  });
});

describe("opening and deleting", () => {
  it("asks the widget to open a card and shows its answer", async () => {
    await showPage([recording("/lib/a.framewell", "Alpha")]);
    act(() => container.querySelector<HTMLElement>("[data-framewell-library-card]")!.click());
    await flush();
    expect(status()).toBe("Opening project…");
    expect(container.textContent).toContain("Opening…");
    const request = core.emitted.find((e) => e.event === "file-browser-select")!.payload as { item: { path: string; requestId: string } };
    expect(request.item.path).toBe("/lib/a.framewell");
    act(() => core.emitToAll("file-browser-select-result", { requestId: "someone-else", ok: false, message: "no" }));
    act(() => core.emitToAll("file-browser-select-result", { requestId: request.item.requestId, ok: false, message: "bad file" }));
    await settle(() => container.querySelector("[data-framewell-open-error]") !== null, "the error bar");
    expect(container.querySelector("[data-framewell-open-error]")!.textContent).toContain("Could not open file");
    expect(container.querySelector("[data-framewell-open-error]")!.textContent).toContain("bad file");
    expect(core.listenerCount("file-browser-select-result")).toBe(0);
  });

  it("opens at a save from the save history", async () => {
    await showPage([recording("/lib/a.framewell", "Alpha")]);
    core.handle("list_project_saves", () => [
      { timestamp: 1000, manual: true, sizeBytes: 2048, label: null },
      { timestamp: 5000, manual: false, sizeBytes: 10, label: null },
    ]);
    hover(cardOf("/lib/a.framewell"));
    act(() => container.querySelector<HTMLButtonElement>('button[aria-label="Show save history"]')!.click());
    await settle(() => container.querySelectorAll("[data-framewell-save-history] button").length === 2, "the saves");
    expect(container.querySelector("[data-framewell-save-history]")!.textContent).toContain("2 KB");
    act(() => container.querySelectorAll<HTMLButtonElement>("[data-framewell-save-history] button")[1].click());
    await flush();
    const request = core.emitted.find((e) => e.event === "file-browser-select")!.payload as { item: { saveTimestamp: number; requestId: string } };
    expect(request.item.saveTimestamp).toBe(1000);
    act(() => core.emitToAll("file-browser-select-result", { requestId: request.item.requestId, ok: true }));
    await settle(() => status() === "Opened Alpha", "the opened status");
  });

  it("moves a favourite to the Trash and forgets it", async () => {
    localStorage.setItem(FAVOURITES_KEY, JSON.stringify(["/lib/a.framewell", "/lib/b.framewell"]));
    localStorage.setItem(NOTES_KEY, JSON.stringify({ "/lib/a.framewell": "keep for launch" }));
    await showPage([recording("/lib/a.framewell", "Alpha"), recording("/lib/b.framewell", "Beta")]);
    const asked: unknown[] = [];
    core.handle("plugin:dialog|confirm", (args) => (asked.push(args), true));
    core.handle("delete_browser_item", () => null);
    const card = container.querySelector<HTMLElement>('[data-framewell-library-card="/lib/a.framewell"]')!;
    act(() => card.querySelector<HTMLButtonElement>('button[aria-label="Delete"]')!.click());
    await settle(() => cards().length === 1, "the deletion");
    expect(asked[0]).toMatchObject({ title: "Delete capture", message: 'Delete "Alpha"? It will be moved to the Trash.', okButtonLabel: "Delete", cancelButtonLabel: "Cancel" });
    expect(core.callsOf("delete_browser_item")[0].args).toEqual({ path: "/lib/a.framewell" });
    expect(JSON.parse(localStorage.getItem(FAVOURITES_KEY)!)).toEqual(["/lib/b.framewell"]);
    expect(JSON.parse(localStorage.getItem(NOTES_KEY)!)).toEqual({});
  });

  it("keeps the card when the deletion fails or is cancelled", async () => {
    await showPage([recording("/lib/a.framewell", "Alpha")]);
    vi.spyOn(console, "error").mockImplementation(() => {});
    let answer = false;
    core.handle("plugin:dialog|confirm", () => answer);
    core.handle("delete_browser_item", () => {
      throw new Error("trash: not allowed");
    });
    hover(cardOf("/lib/a.framewell"));
    const del = () => container.querySelector<HTMLButtonElement>('button[aria-label="Delete"]')!;
    act(() => del().click());
    await flush();
    expect(core.callsOf("delete_browser_item")).toHaveLength(0);
    answer = true;
    act(() => del().click());
    await settle(() => core.callsOf("delete_browser_item").length === 1, "the delete call");
    await settle(() => !del().disabled, "the button back");
    expect(cards()).toEqual(["/lib/a.framewell"]);
  });

  it("refuses a browsed file of an unknown kind", async () => {
    await showPage([]);
    expect(container.textContent).toContain("No files found");
    core.handle("plugin:dialog|open", () => "/home/u/notes.txt");
    act(() => controlIn(container, "library.browse").click());
    await settle(() => container.querySelector("[data-framewell-open-error]") !== null, "the error");
    expect(container.querySelector("[data-framewell-open-error]")!.textContent).toContain("Unsupported file type: /home/u/notes.txt");
  });
});

describe("hover previews", () => {
  beforeEach(() => {
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
    vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
  });

  it("start after 250 ms of hovering and never under reduced motion", async () => {
    await showPage([recording("/lib/a.framewell", "Alpha"), { path: "/lib/b.png", name: "B", item_type: "screenshot", thumbnail_path: "/lib/b.png" }]);
    vi.useFakeTimers();
    const preview = () => container.querySelector("[data-framewell-preview]");
    hover(cardOf("/lib/a.framewell"));
    await act(() => vi.advanceTimersByTimeAsync(249));
    expect(preview()).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(preview()).not.toBeNull();
    act(() => cardOf("/lib/a.framewell").dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: document.body })));
    expect(preview()).toBeNull();
    hover(cardOf("/lib/b.png"));
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(preview()).toBeNull();
  });

  it("are off when the system asks for reduced motion", async () => {
    vi.stubGlobal("matchMedia", (query: string) => ({ matches: query.includes("reduce"), addEventListener() {}, removeEventListener() {} }));
    await showPage([recording("/lib/a.framewell", "Alpha")]);
    vi.useFakeTimers();
    hover(cardOf("/lib/a.framewell"));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(container.querySelector("[data-framewell-preview]")).toBeNull();
  });
});

describe("large libraries", () => {
  it("puts every card on the page within a few frames", async () => {
    await showPage(Array.from({ length: 250 }, (_, i) => recording(`/lib/${i}.framewell`, `Take ${i}`)));
    expect(cards().length).toBeLessThan(250);
    await settle(() => cards().length === 250, "all cards");
    expect(status()).toBe("250 captures");
  });
});

describe("waiting for the widget", () => {
  it("gives up after 30 s", async () => {
    vi.useFakeTimers();
    const result = openThroughWidget({ path: "/lib/a.framewell", item_type: "recording" });
    await vi.advanceTimersByTimeAsync(29_999);
    expect(core.listenerCount("file-browser-select-result")).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await expect(result).resolves.toEqual({ ok: false, message: OPEN_TIMEOUT_MESSAGE });
    expect(core.listenerCount("file-browser-select-result")).toBe(0);
  });
});
