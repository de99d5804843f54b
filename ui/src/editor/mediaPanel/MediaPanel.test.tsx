// @vitest-environment jsdom
// The media clip panel in the editor page: a selected image opens it, a fit and a filter edit the
// clip as one undo step each, and with nothing selected the stock search is empty.
import { act } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { FakeCore } from "../../testing/fakeCore";
import { installEditorCore, stubMediaElements } from "../../testing/editorPageHarness";
import EditorPage from "../../pages/EditorPage";
import { mountTestRoot, settle, type TestRoot } from "../../pages/pageTestRoot";

let core: FakeCore;
let page: TestRoot;
const bundle = "/home/u/Media.framewell";
const payload = { type: "recording", filePath: `${bundle}/recording/screen.mp4`, width: 1280, height: 720, duration: 4, projectDir: bundle };
const screen = { id: 0, type: "video", from: 0, durationInFrames: 240, row: 1, left: 0, top: 0, width: 1280, height: 720, rotation: 0, src: `asset://localhost/${encodeURIComponent(payload.filePath)}`, styles: {} };
const image = {
  id: 5, type: "image", from: 0, durationInFrames: 240, row: 0, left: 100, top: 100, width: 400, height: 300, rotation: 0, isImportedMedia: true,
  src: "asset://localhost/%2Fhome%2Fu%2Fpic.png", content: "pic.png", styles: { objectFit: "fill" },
};

stubMediaElements({ width: 1280, height: 720 });

beforeAll(async () => {
  await import("../EditorSession");
}, 60000);

beforeEach(() => {
  sessionStorage.clear();
  core = installEditorCore();
  core.handle("consume_editor_payload", () => payload);
  core.handle("load_project_save", () => ({ timestamp: 1, data: { _projectBundlePath: bundle, overlays: [screen, image] } }));
  page = mountTestRoot();
});
afterEach(() => {
  page.unmount();
  core.uninstall();
});

const q = <T extends Element = HTMLElement>(selector: string) => page.container.querySelector<T>(selector);
// A user's press: the pointer goes down (which commits the history step before it), then clicks.
const press = (el: Element) => act(() => {
  el.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0 }));
  el.dispatchEvent(new MouseEvent("pointerup", { bubbles: true, button: 0 }));
  (el as HTMLElement).click();
});
const control = (id: string) => q(`[data-framewell-media-control="${id}"]`)!;
const selectImage = async () => {
  press(q('[data-timeline-item][data-id="5"]')!);
  await settle(() => q("[data-framewell-media-clip]") !== null, "the image panel");
};
const relay = (action: "undo" | "redo") => act(() => void window.dispatchEvent(new CustomEvent("framewell:document-history", { detail: action })));
const shown = () => ({
  fit: q('[data-framewell-media-control^="fit."][aria-checked="true"]')?.textContent,
  filter: q("[data-framewell-media-filter]")?.getAttribute("data-framewell-media-filter"),
});

describe("media clip panel", { timeout: 20000 }, () => {
  it("edits the selected image's fit and filter, one undo step each", async () => {
    page.render(<EditorPage />);
    await settle(() => q('[data-timeline-item][data-id="5"]') !== null, "the timeline");
    await selectImage();
    expect(q("[data-framewell-panel-host]")?.getAttribute("data-framewell-panel-host")).toBe("image");
    expect([...page.container.querySelectorAll('[role="tab"]')].map((t) => t.textContent)).toEqual(["Settings", "Style", "AI"]);
    expect(shown().fit).toBe("Fill");

    press(control("fit.contain"));
    expect(shown().fit).toBe("Contain");
    press(control("tab.style"));
    expect(shown().filter).toBe("None");
    press(control("filter.vintage"));
    expect(shown().filter).toBe("Vintage");

    // Undo clears the selection; selecting again shows the clip as each step left it.
    relay("undo");
    await settle(() => q("[data-framewell-media-clip]") === null, "selection cleared");
    expect(q("[data-framewell-media-stock-empty]")?.textContent).toBe("No images available");
    await selectImage();
    press(control("tab.style"));
    expect(shown().filter).toBe("None");
    press(control("tab.settings"));
    expect(shown().fit).toBe("Contain");
    relay("undo");
    await settle(() => q("[data-framewell-media-clip]") === null, "selection cleared");
    await selectImage();
    expect(shown().fit).toBe("Fill");
    relay("redo");
    await selectImage();
    expect(shown().fit).toBe("Contain");
  });

  it("opens the mask editor; a clip's Replace leads to the empty stock search, which Cancel leaves", async () => {
    page.render(<EditorPage />);
    await settle(() => q('[data-timeline-item][data-id="5"]') !== null, "the timeline");
    await selectImage();
    press(q('[data-framewell-media-mask] [data-framewell-mask-control="open"]')!);
    // The dialog may sit outside the panel's tree.
    const dialog = () => document.querySelector('[role="dialog"][aria-label="Edit media mask"]');
    await settle(() => dialog() !== null, "the mask editor");
    press([...dialog()!.querySelectorAll("button")].find((b) => b.textContent === "Cancel")!);
    await settle(() => dialog() === null, "the mask editor closed");
    press(control("replace"));
    expect(q("[data-framewell-media-stock-empty]")?.textContent).toBe("No images available");
    press([...page.container.querySelectorAll("button")].find((b) => b.textContent === "Cancel")!);
    expect(q("[data-framewell-media-clip]")?.getAttribute("data-framewell-media-clip")).toBe("5");
  });
});
