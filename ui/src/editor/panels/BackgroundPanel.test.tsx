// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { mountTestRoot, settle, type TestRoot } from "../../pages/pageTestRoot";
import { CAMERA_CONTENT } from "../firstTimeline";
import { NO_CAMERA_TEXT } from "./CameraPanel";
import { newDocument, type EditorDocument, type Overlay } from "../document/savedState";
import { Sidebar, type PanelKey } from "./SidePanels";

let page: TestRoot;
let current: EditorDocument;

function Harness({ initial, open }: { initial: EditorDocument; open: PanelKey }) {
  const [doc, setDoc] = useState(initial);
  const [panel, setPanel] = useState<PanelKey | null>(open);
  current = doc;
  const edit = (run: (d: EditorDocument) => EditorDocument) => {
    current = run(current);
    setDoc(current);
  };
  return <Sidebar doc={doc} edit={edit} open={panel} setOpen={setPanel} context={{ canvas: { width: 1280, height: 720 } }} />;
}

const screen: Overlay = { id: 0, type: "video", from: 0, durationInFrames: 600, row: 0, left: 80, top: 80, width: 1120, height: 560, src: "asset://s.mp4", styles: { borderRadius: "18px" } };
const buttons = (label: string) => [...page.container.querySelectorAll("button")].filter((b) => b.textContent === label || b.getAttribute("aria-label") === label);

let core: FakeCore;
beforeEach(() => {
  core = installFakeCore("editor-1");
  page = mountTestRoot();
});
afterEach(() => {
  page.unmount();
  core.uninstall();
});

describe("the Background panel", () => {
  it("offers the platform's wallpapers and edits the project defaults", () => {
    page.render(<Harness initial={{ ...newDocument(), overlays: [screen] }} open="background" />);
    expect(page.container.querySelector("[data-wallpaper-preset-count]")?.getAttribute("data-wallpaper-preset-count")).toBe("81");
    expect(page.container.querySelector("[data-framewell-background-target]")?.textContent).toBe("Project defaults");
    act(() => buttons("Subtle")[0].click());
    expect(current.mediaShadow).toBe("0 12px 30px rgba(0, 0, 0, 0.2)");
    expect((current.overlays[0].styles as Record<string, unknown>).boxShadow).toBe("0 12px 30px rgba(0, 0, 0, 0.2)");
    const first = page.container.querySelector("[data-wallpaper-preset-count] button") as HTMLButtonElement;
    act(() => first.click());
    expect(current.backgroundImage).toMatch(/^url\(\/wallpapers\//);
  });

  it("sets a custom wallpaper as a data URL on the selected clip", async () => {
    page.render(<Harness initial={{ ...newDocument(), overlays: [screen], selectedOverlayId: 0 }} open="background" />);
    expect(page.container.querySelector("[data-framewell-background-target]")?.textContent).toBe("Selected clip");
    const input = page.container.querySelector('input[type="file"]') as HTMLInputElement;
    Object.defineProperty(input, "files", { value: [new File([new Uint8Array([137, 80, 78, 71])], "w.png", { type: "image/png" })] });
    act(() => input.dispatchEvent(new Event("change", { bubbles: true })));
    await settle(() => typeof current.overlays[0].backgroundSettings === "object", "the custom wallpaper");
    expect((current.overlays[0].backgroundSettings as { backgroundImage: string }).backgroundImage).toMatch(/^url\(data:image\/png;base64,/);
    expect(current.backgroundImage).toBe(newDocument().backgroundImage);
  });
});

describe("the Camera entry", () => {
  it("shows only with camera footage; without a clip the panel says how to get one", () => {
    page.render(<Harness initial={{ ...newDocument(), overlays: [screen] }} open="camera" />);
    expect(buttons("Camera")).toHaveLength(0);
    expect(page.container.textContent).toContain(NO_CAMERA_TEXT);
    page.unmount();
    page = mountTestRoot();
    const camera: Overlay = { id: 3, type: "video", content: CAMERA_CONTENT, from: 0, durationInFrames: 600, row: 1, left: 900, top: 400, width: 300, height: 300, src: "asset://c.mp4", styles: {} };
    page.render(<Harness initial={{ ...newDocument(), overlays: [screen, camera] }} open="camera" />);
    expect(buttons("Camera")).toHaveLength(1);
    act(() => buttons("Top left")[0].click());
    expect(current.overlays[1]).toMatchObject({ left: 38, top: 38, styles: { _positionPreset: "tl" } });
    act(() => (page.container.querySelector('input[aria-label="Show camera"]') as HTMLInputElement).click());
    expect(current.overlays.map((o) => o.id)).toEqual([0]);
    expect(page.container.querySelector('input[aria-label="Show camera"]')).not.toBeNull();
  });
});
