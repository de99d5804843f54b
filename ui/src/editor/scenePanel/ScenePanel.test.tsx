// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { FakeCore } from "../../testing/fakeCore";
import { installEditorCore, stubMediaElements } from "../../testing/editorPageHarness";
import { mountTestRoot, settle, type TestRoot } from "../../pages/pageTestRoot";
import EditorPage from "../../pages/EditorPage";
import { useMockupStore } from "../mockup/mockupStore";
import type { ViewSegment } from "../mockup/mockupState";
import { ruleRange } from "./fieldRanges";
import { ALL_SETTINGS_SECTIONS } from "./settingsFields";
import { useCameraAdjust } from "./cameraAdjust";

let core: FakeCore;
let page: TestRoot;
stubMediaElements();

beforeAll(async () => {
  await import("../EditorSession");
}, 60000);

beforeEach(() => {
  sessionStorage.clear();
  localStorage.clear();
  core = installEditorCore();
  page = mountTestRoot();
});

afterEach(() => {
  useCameraAdjust.getState().stop();
  page.unmount();
  core.uninstall();
});

const q = <T extends HTMLElement = HTMLElement>(selector: string) => page.container.querySelector<T>(selector);
const control = <T extends HTMLElement = HTMLElement>(name: string) => {
  const el = q<T>(`[data-framewell-scene-control="${name}"]`);
  if (!el) throw new Error(`no scene control ${name}`);
  return el;
};
const press = (el: Element, type = "pointerdown") => act(() => void el.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0 })));
const click = (el: HTMLElement) => {
  press(el);
  press(el, "pointerup");
  act(() => el.click());
};
/** A slider drag: one press, several values, one release. */
const drag = (input: HTMLInputElement, values: number[]) => {
  press(input);
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  for (const v of values) {
    act(() => {
      setValue.call(input, String(v));
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  }
  press(input, "pointerup");
};
const undo = () => act(() => void window.dispatchEvent(new CustomEvent("framewell:document-history", { detail: "undo" })));
const store = () => useMockupStore.getState();
const segment = (id: number) => store().viewSegments.find((s) => s.id === id)!;
const newSegment = (id: number, from: number): ViewSegment => ({
  id, from, durationInFrames: 60, presetKey: "centerMid", scalePreset: "fit", transitionMode: "smooth",
  visualSettingsManuallyAdjusted: false, layoutSettingsManuallyAdjusted: false,
});

async function openEditor() {
  page.render(<EditorPage />);
  await settle(() => q("[data-editor-overlays]") !== null, "editor");
}

const SECTIONS = [
  "device", "background", "desk-surface", "view", "camera-adjust", "framing", "transition", "lid-angle", "lens", "custom",
  "camera", "device-transform", "chassis-material", "lighting", "depth-haze", "screen-glow", "display-appearance", "screen-behavior",
  "menu-bar", "background-tuning", "desk-tuning", "calibration", "camera-position", "look-at", "camera-lens", "bokeh-lens",
  "bokeh-fine-tuning", "screen-reflections", "post-processing",
];

describe("3D Scene panel", { timeout: 60000 }, () => {
  it("shows every section in order, each marked, with its controls named", async () => {
    await openEditor();
    act(() => q<HTMLButtonElement>('[data-framewell-rail="scene3d"]')!.click());
    const panel = q('[data-framewell-panel="scene3d"]')!;
    expect(panel.textContent).toContain("3D Scene");
    expect(panel.textContent).toContain("Render the composition on a 3D MacBook model.");
    const shown = [...panel.querySelectorAll<HTMLElement>("[data-framewell-scene-section]")].map((s) => s.dataset.framewellSceneSection);
    expect(shown).toEqual(SECTIONS);
    // Every input and button of the panel is addressable, except the colour pickers' inner parts.
    const unnamed = [...panel.querySelectorAll<HTMLElement>("input, button")].filter((el) => !el.closest("[data-framewell-scene-control]") && !el.closest("[data-framewell-color-picker]"));
    expect(unnamed.map((el) => el.outerHTML.slice(0, 80))).toEqual([]);
    for (const name of ["Studio", "Bokeh", "Photo", "Image", "Wide", "Fit", "Close", "Smooth", "Instant", "Adjust Camera in Preview"]) expect(panel.textContent).toContain(name);
    expect(panel.textContent).toContain("Select a 3D segment on the timeline to adjust its camera angle.");
    expect(panel.querySelectorAll('[data-framewell-scene-control^="view."]')).toHaveLength(9);
    expect(panel.querySelector('[data-framewell-scene-attribution="macbook-neo"]')!.textContent).toContain("MacBook Neo stand-in by The Framewell project");
  });

  it("asks for a segment before adjusting the camera, and adjusts the selected one", async () => {
    await openEditor();
    act(() => q<HTMLButtonElement>('[data-framewell-rail="scene3d"]')!.click());
    click(control("camera.adjust"));
    expect(q('[data-framewell-panel="scene3d"]')!.textContent).toContain("Select a 3D scene segment in the timeline first.");
    expect(useCameraAdjust.getState().segmentId).toBeNull();
    act(() => {
      store().addViewSegment(newSegment(1, 0));
      store().setEnabled(true);
      store().setSelectedSegmentIds([1]);
    });
    click(control("camera.adjust"));
    expect(useCameraAdjust.getState().segmentId).toBe(1);
    expect(control("camera.adjust").textContent).toBe("Done Adjusting Camera");
    expect(q('[data-framewell-panel="scene3d"]')!.textContent).toContain("Left drag orbit · right drag pan · scroll dolly · Enter saves");
    // A left drag on the layer over the preview orbits: the segment keeps the camera as its own.
    await settle(() => q('[data-framewell-scene-camera-adjust="1"]') !== null, "the adjust layer over the preview");
    const layer = q('[data-framewell-scene-camera-adjust="1"]')!;
    const at = (type: string, clientX: number) => act(() => void layer.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, clientX, clientY: 50 })));
    at("pointerdown", 100);
    at("pointermove", 160);
    at("pointerup", 160);
    expect(segment(1)).toMatchObject({ scalePreset: "custom", scale: 1 });
    expect(segment(1).customCamera!.position[0]).toBeLessThan(-0.1);
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" })));
    expect(useCameraAdjust.getState().segmentId).toBeNull();
  });

  it("routes the pointer to the shown segment's camera while Control or Command is held", async () => {
    await openEditor();
    act(() => {
      store().addViewSegment(newSegment(1, 0));
      store().setEnabled(true);
    });
    await settle(() => q("[data-framewell-mockup-scene]") !== null, "the 3D scene in the preview");
    expect(q("[data-framewell-scene-camera-adjust]")).toBeNull();
    for (const modifier of [{ ctrlKey: true }, { metaKey: true }]) {
      const before = segment(1).customCamera?.position[0] ?? 0;
      act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "ctrlKey" in modifier ? "Control" : "Meta", ...modifier })));
      await settle(() => q('[data-framewell-scene-camera-adjust="1"]') !== null, "the camera layer while the modifier is held");
      const layer = q('[data-framewell-scene-camera-adjust="1"]')!;
      const at = (type: string, clientX: number) => act(() => void layer.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, clientX, clientY: 50 })));
      at("pointerdown", 100);
      at("pointermove", 160);
      at("pointerup", 160);
      expect(segment(1).customCamera!.position[0]).toBeLessThan(before - 0.1);
      act(() => void window.dispatchEvent(new KeyboardEvent("keyup", { key: "ctrlKey" in modifier ? "Control" : "Meta" })));
      expect(q("[data-framewell-scene-camera-adjust]")).toBeNull();
    }
    expect(useCameraAdjust.getState().segmentId).toBeNull();
  });

  it("edits the global settings without segments and the selected segment with them, one undo step per edit", async () => {
    await openEditor();
    act(() => q<HTMLButtonElement>('[data-framewell-rail="scene3d"]')!.click());
    click(control("background.type.studio"));
    click(control("background.studio.color.midnight"));
    expect(store().sceneSettings.background).toMatchObject({ type: "studio", studio: { color: "#0c1424" } });

    act(() => {
      store().addViewSegment(newSegment(1, 0));
      store().addViewSegment(newSegment(2, 120));
      store().setEnabled(true);
    });
    // Closing the panel, then selecting a segment on the 3D lane opens it again.
    act(() => q<HTMLButtonElement>('[data-framewell-rail="scene3d"]')!.click());
    expect(q('[data-framewell-panel="scene3d"]')).toBeNull();
    press(q('[data-scene-segment="2"]')!);
    press(window as unknown as Element, "pointerup");
    await settle(() => q('[data-framewell-panel="scene3d"]') !== null, "panel opened by the segment");
    expect(q("[data-framewell-scene-target]")!.dataset.framewellSceneTarget).toBe("2");

    drag(control<HTMLInputElement>("screen.lidAngleDeg"), [10, 20, 35]);
    expect(segment(2).visualSettings!.screenOverlay.lidAngleDeg).toBe(35);
    expect(segment(2).visualSettingsManuallyAdjusted).toBe(true);
    // The segment took the whole set, the studio background included; the global settings and the other segment are untouched.
    expect(segment(2).visualSettings!.sceneSettings.background.type).toBe("studio");
    expect(store().screenOverlay.lidAngleDeg).toBe(0);
    expect(segment(1).visualSettings?.screenOverlay.lidAngleDeg ?? 0).toBe(0);

    undo();
    await settle(() => (segment(2).visualSettings?.screenOverlay.lidAngleDeg ?? 0) === 0, "the drag undone as one step");
    expect(store().sceneSettings.background.type).toBe("studio");

    // Without a selection the segment under the playhead (frame 0) is the target.
    act(() => store().setSelectedSegmentIds([]));
    click(control("framing.close"));
    click(control("transition.instant"));
    expect(segment(1)).toMatchObject({ scalePreset: "close", transitionMode: "instant" });
    click(control("view.leftHigh"));
    expect(segment(1).presetKey).toBe("leftHigh");
    undo();
    await settle(() => segment(1).presetKey === "centerMid", "the preset undone");
    expect(segment(1).transitionMode).toBe("instant");
  });

  it("chooses a background image through the open dialog and grants it first", async () => {
    core.handle("plugin:dialog|open", () => "/home/u/Pictures/desk.png");
    await openEditor();
    act(() => q<HTMLButtonElement>('[data-framewell-rail="scene3d"]')!.click());
    click(control("background.type.custom"));
    click(control("background.customImage.choose"));
    await settle(() => store().sceneSettings.background.customImagePath === "/home/u/Pictures/desk.png", "image chosen");
    expect(core.callsOf("allow_asset_access_for_path").some((c) => (c.args as { path: string }).path === "/home/u/Pictures/desk.png")).toBe(true);
    expect(core.callsOf("plugin:dialog|open")[0].args).toMatchObject({ multiple: false, filters: [{ name: "Images" }] });
    await settle(() => q('[data-framewell-scene-control="background.customImage.replace"]') !== null, "Replace shown");
    click(control("background.customImage.clear"));
    expect(store().sceneSettings.background.customImagePath).toBeNull();
  });

  it("keeps every slider inside what agents may set", () => {
    for (const fields of ALL_SETTINGS_SECTIONS) {
      for (const f of fields) {
        if (f.kind !== "slider") continue;
        const rule = ruleRange(f.root, f.path);
        if (rule) expect(f.range.min >= rule.min && f.range.max <= rule.max, f.control).toBe(true);
        expect(f.range.max, f.control).toBeGreaterThan(f.range.min);
      }
    }
  });
});
