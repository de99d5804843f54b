// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mountTestRoot, settle, type TestRoot } from "../../pages/pageTestRoot";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { newDocument, type EditorDocument, type Overlay } from "../document/savedState";
import { MaskEditorButton } from "./MaskEditorButton";

let page: TestRoot;
let core: FakeCore;
let current: EditorDocument;

function Harness({ initial }: { initial: EditorDocument }) {
  const [doc, setDoc] = useState(initial);
  current = doc;
  const edit = (run: (d: EditorDocument) => EditorDocument) => {
    current = run(current);
    setDoc(current);
  };
  return <MaskEditorButton doc={doc} edit={edit} overlayId={3} currentFrame={() => 40} />;
}

const P = (...xy: number[]) => Array.from({ length: xy.length / 2 }, (_, i) => ({ x: xy[2 * i], y: xy[2 * i + 1] }));
const QUAD = P(0.2, 0.2, 0.8, 0.2, 0.8, 0.8, 0.2, 0.8);
const mask = (keyframes: unknown[], interpolation = "linear") => ({ version: 1, kind: "polygon", coordinateSpace: "source-normalized", enabled: true, interpolation, keyframes });
const GOOD = mask([{ sourceFrame: 0, points: QUAD }]);

/** A 1000 x 500 video clip from frame 10, 200 frames long, from a local file. */
const clip = (change: Partial<Overlay> = {}): Overlay => ({
  id: 3, type: "video", from: 10, durationInFrames: 200, row: 0, src: "asset://localhost/%2Fmedia%2Fclip.mp4", mediaSrcDuration: 10,
  styles: { importedSourceWidth: 1000, importedSourceHeight: 500, objectFit: "contain" }, ...change,
});
const docWith = (overlay: Overlay): EditorDocument => ({ ...newDocument(), overlays: [overlay] });

const $ = <T extends Element = HTMLElement>(selector: string) => document.body.querySelector(selector) as T | null;
const control = (name: string) => {
  const el = $<HTMLElement>(`[data-framewell-mask-control="${name}"]`);
  if (!el) throw new Error(`no mask control ${name}`);
  return el;
};
const click = (el: Element) => act(() => void el.dispatchEvent(new MouseEvent("click", { bubbles: true, button: 0 })));
const key = (k: string, shiftKey = false) => act(() => {
  $("[role=dialog]")!.dispatchEvent(new KeyboardEvent("keydown", { key: k, shiftKey, bubbles: true }));
});
const stored = () => current.overlays[0].mask as { keyframes: { sourceFrame: number; points: { x: number; y: number }[] }[] } | undefined;
const open = (overlay: Overlay) => {
  page.render(<Harness initial={docWith(overlay)} />);
  click(control("open"));
};
const pointerOn = (el: Element, type: string, x = 0, y = 0) => act(() => {
  el.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, clientX: x, clientY: y }));
});

beforeEach(() => {
  page = mountTestRoot();
  core = installFakeCore("editor-1");
});
afterEach(() => {
  page.unmount();
  core.uninstall();
  document.body.innerHTML = "";
});

describe("the mask editor", () => {
  it("nudges the selected vertex by one source pixel, ten with Shift, keyed at the current source frame", () => {
    open(clip({ mask: GOOD }));
    expect($("[data-framewell-mask-frame]")!.getAttribute("data-framewell-mask-frame")).toBe("30");
    pointerOn($("[data-framewell-mask-vertex='1']")!, "pointerdown");
    pointerOn(window as unknown as Element, "pointerup");
    key("ArrowRight");
    key("ArrowDown", true);
    expect($("[data-framewell-mask-position]")!.textContent).toBe("801, 110 px");
    click(control("unit.normalized"));
    expect($("[data-framewell-mask-position]")!.textContent).toBe("0.8010, 0.2200");
    click(control("apply"));
    expect($("[role=dialog]")).toBeNull();
    // The stored key stays; the nudge made a motion key at source frame 30.
    expect(stored()!.keyframes.map((k) => k.sourceFrame)).toEqual([0, 30]);
    const moved = stored()!.keyframes[1].points[1];
    expect(moved.x).toBeCloseTo(0.801, 9);
    expect(moved.y).toBeCloseTo(0.22, 9);
  });

  it("inserts a vertex midway on an edge and titles the polygon by its count", () => {
    open(clip({ mask: GOOD }));
    expect($("[data-framewell-mask-title]")!.textContent).toBe("Screen quad");
    click($("[data-framewell-mask-edge='0']")!);
    expect($("[data-framewell-mask-title]")!.textContent).toBe("Polygon · 5 points");
    click(control("remove-point"));
    expect($("[data-framewell-mask-title]")!.textContent).toBe("Screen quad");
  });

  it("zooms by wheel notches within 1..6 and pans with a middle drag, and Fit source undoes both", () => {
    open(clip({ mask: GOOD }));
    const stage = $("[data-framewell-mask-stage]")!;
    const zoom = () => $("[data-framewell-mask-zoom]")!.textContent;
    const corner = () => Number($("[data-framewell-mask-vertex='0']")!.getAttribute("cx"));
    for (let i = 0; i < 3; i++) act(() => void stage.dispatchEvent(new WheelEvent("wheel", { deltaY: -120, bubbles: true, cancelable: true })));
    expect(zoom()).toBe("160%");
    for (let i = 0; i < 40; i++) act(() => void stage.dispatchEvent(new WheelEvent("wheel", { deltaY: -120, bubbles: true, cancelable: true })));
    expect(zoom()).toBe("600%");
    const before = corner();
    act(() => void stage.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 1, clientX: 100, clientY: 100 })));
    act(() => void window.dispatchEvent(new MouseEvent("pointermove", { clientX: 100, clientY: 100 })));
    act(() => void window.dispatchEvent(new MouseEvent("pointermove", { clientX: 140, clientY: 90 })));
    act(() => void window.dispatchEvent(new MouseEvent("pointerup", {})));
    expect(corner()).toBeCloseTo(before + 40, 6);
    click(control("fit-source"));
    expect(zoom()).toBe("100%");
    expect(stored()).toEqual(GOOD);
  });

  it.each([
    ["a self-intersecting polygon", mask([{ sourceFrame: 0, points: P(0.1, 0.1, 0.9, 0.9, 0.9, 0.3, 0.1, 0.6) }]), "mask.keyframes[0].points must not self-intersect"],
    ["unsorted keys", mask([{ sourceFrame: 20, points: QUAD }, { sourceFrame: 5, points: QUAD }]), "mask.keyframes must be strictly sorted by sourceFrame with no duplicates"],
    ["mismatched vertex counts", mask([{ sourceFrame: 0, points: QUAD }, { sourceFrame: 50, points: P(0.2, 0.2, 0.8, 0.2, 0.5, 0.8) }]), "linear mask keyframes must all have the same number of vertices"],
  ])("refuses %s on Apply mask and keeps the stored mask", (_name, bad, text) => {
    open(clip({ mask: bad }));
    click(control("apply"));
    expect($("[data-framewell-mask-error]")!.textContent).toBe(text);
    expect($("[role=dialog]")).not.toBeNull();
    expect(stored()).toBe(bad);
    click(control("cancel"));
    expect(stored()).toBe(bad);
  });

  it("keeps the mask when the core has no tracking yet, and shows its message", async () => {
    core.handle("start_media_mask_tracking", () => {
      throw new Error("command start_media_mask_tracking is not available yet");
    });
    open(clip({ mask: GOOD }));
    click(control("tracking.start"));
    await settle(() => $("[data-framewell-mask-tracking-message]") !== null, "the tracking message");
    expect($("[data-framewell-mask-tracking-message]")!.textContent).toBe("command start_media_mask_tracking is not available yet");
    const request = core.callsOf("start_media_mask_tracking")[0].args as { request: Record<string, unknown> };
    expect(request.request).toMatchObject({ mediaPath: "/media/clip.mp4", sourceFps: 60, startFrame: 30, endFrame: 199, maxKeyframes: 239 });
    click(control("apply"));
    expect(stored()).toEqual(GOOD);
  });

  it("names the unmet precondition without asking the core", () => {
    open(clip({ type: "image", src: "asset://localhost/%2Fmedia%2Fstill.png", mask: GOOD }));
    click(control("tracking.start"));
    expect($("[data-framewell-mask-tracking-message]")!.textContent).toBe("Tracking needs a local video file. Re-import remote or in-memory media first.");
    expect(core.callsOf("start_media_mask_tracking")).toHaveLength(0);
  });

  it("reviews a finished pass, merges it on Apply tracking, and stores it on Apply mask", async () => {
    const moved = QUAD.map((p) => ({ x: p.x + 0.05, y: p.y }));
    let polls = 0;
    core.handle("start_media_mask_tracking", () => ({ jobId: "mask-track-1-1", phase: "queued", progress: 0 }));
    core.handle("get_media_mask_tracking_status", () => (++polls < 2
      ? { jobId: "mask-track-1-1", phase: "running", progress: 0.5 }
      : {
          jobId: "mask-track-1-1", phase: "completed", progress: 1,
          result: { endedEarly: true, lastTrackedSourceFrame: 90, keyframes: [{ sourceFrame: 30, points: QUAD }, { sourceFrame: 90, points: moved }], confidenceByKeyframe: [1, 0.7] },
        }));
    open(clip({ mask: GOOD }));
    click(control("tracking.start"));
    await settle(() => $("[data-framewell-mask-tracking=review]") !== null, "the review");
    expect($("[data-framewell-mask-tracking=review]")!.textContent).toContain("Tracked 2 poses. Tracking stopped at source frame 90. Review before applying.");
    expect(stored()).toEqual(GOOD);
    click(control("tracking.apply"));
    expect($("[data-framewell-mask-tracking-message]")!.textContent).toBe("Applied 2 tracked poses.");
    expect(stored()).toEqual(GOOD);
    click(control("apply"));
    expect(stored()!.keyframes.map((k) => k.sourceFrame)).toEqual([0, 30, 90]);
    expect(stored()!.keyframes[2].points).toEqual(moved);
  });

  it("cancels a running pass when the editor closes, keeping the mask", async () => {
    core.handle("start_media_mask_tracking", () => ({ jobId: "mask-track-1-2", phase: "queued", progress: 0 }));
    core.handle("get_media_mask_tracking_status", () => ({ jobId: "mask-track-1-2", phase: "running", progress: 0.2 }));
    core.handle("cancel_media_mask_tracking", () => ({ jobId: "mask-track-1-2", phase: "running", progress: 0.2 }));
    open(clip({ mask: GOOD }));
    click(control("tracking.start"));
    await settle(() => core.callsOf("get_media_mask_tracking_status").length > 0, "a status poll");
    expect($("progress")).not.toBeNull();
    click(control("cancel"));
    await settle(() => core.callsOf("cancel_media_mask_tracking").length === 1, "the cancel");
    expect(core.callsOf("cancel_media_mask_tracking")[0].args).toEqual({ jobId: "mask-track-1-2" });
    expect(stored()).toEqual(GOOD);
  });

  it("fits the clip to the model screen from the polygon at the current frame, and gives the fit back when off", () => {
    open(clip({ mask: GOOD, mockup3DPlacement: "viewport" }));
    expect((control("fit") as HTMLInputElement).checked).toBe(false);
    click(control("fit-model-screen"));
    click(control("apply"));
    const fitted = current.overlays[0];
    expect(fitted.mockup3DPlacement).toBe("screen");
    expect(fitted.styles).toMatchObject({ objectFit: "fill", _maskFitDynamic: true, _screenReplacement: true, _maskFitRestore: { hadObjectFit: true, objectFit: "contain", mockup3DPlacement: "viewport" } });
    const area = (fitted.styles as { _sourceArea: Record<string, number> })._sourceArea;
    [0.2, 0.2, 0.6, 0.6].forEach((v, i) => expect(Object.values(area)[i]).toBeCloseTo(v, 9));
    click(control("open"));
    expect((control("fit") as HTMLInputElement).checked).toBe(true);
    click(control("fit"));
    click(control("apply"));
    expect(current.overlays[0].styles).toEqual({ importedSourceWidth: 1000, importedSourceHeight: 500, objectFit: "contain" });
    expect(current.overlays[0].mockup3DPlacement).toBe("viewport");
  });

  it("says the clip vanished when it is gone", () => {
    function Gone() {
      const [doc, setDoc] = useState(docWith(clip()));
      return (
        <>
          <MaskEditorButton doc={doc} edit={() => {}} overlayId={3} currentFrame={() => 0} />
          <button type="button" data-testid="remove" onClick={() => setDoc({ ...doc, overlays: [] })}>remove</button>
        </>
      );
    }
    page.render(<Gone />);
    click(control("open"));
    click($("[data-testid=remove]")!);
    expect($("[data-framewell-mask-editor]")!.textContent).toContain("Mask unavailable");
    expect($("[data-framewell-mask-editor]")!.textContent).toContain("The selected media layer no longer exists.");
  });
});
