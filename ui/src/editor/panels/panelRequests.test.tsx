// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountTestRoot, type TestRoot } from "../../pages/pageTestRoot";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { newDocument, type EditorDocument, type Overlay } from "../document/savedState";
import { runEditorCommand } from "../agent/editorCommands";
import { easeInOut } from "../agent/valueAnimations";
import { PreviewClock } from "../agent/sessionCommands";
import type { PanelKey } from "./panelKeys";
import { checkPanelRequest, readPanelRequest, type PanelRequestEvent } from "./panelRequests";
import { Sidebar } from "./SidePanels";

describe("panel request details", () => {
  it.each<[PanelRequestEvent, unknown, string | null]>([
    ["framewell:agent-settings-sidebar-request", { revealControlId: "toggle.alignment-guides", revealRatio: 0.2 }, null],
    ["framewell:agent-settings-sidebar-request", { revealRatio: 0.81 }, "Settings reveal ratio must be between 0.2 and 0.8"],
    ["framewell:agent-settings-sidebar-request", { revealRatio: "0.5" }, "Settings reveal ratio must be between 0.2 and 0.8"],
    ["framewell:agent-scene-sidebar-request", { revealRatio: 0.1 }, "revealRatio must be between 0.2 and 0.8"],
    ["framewell:agent-annotation-sidebar-request", { revealControlId: "a".repeat(65) }, "Annotate reveal target must be a stable semantic control ID"],
    ["framewell:agent-annotation-select-request", {}, "Annotate reveal target must be a stable semantic control ID"],
    ["framewell:agent-annotation-select-request", { revealControlId: "Text Preset" }, "Annotate reveal target must be a stable semantic control ID"],
    ["framewell:agent-zoom-sidebar-request", { revealControlId: "a".repeat(90) }, null],
    ["framewell:agent-zoom-sidebar-request", { advancedOpen: "yes" }, "advancedOpen must be a boolean"],
    ["framewell:agent-cursor-sidebar-request", { view: "motion" }, null],
    ["framewell:agent-cursor-sidebar-request", { view: "colours" }, "view must be one of style, motion, idle, tilt, click"],
    ["framewell:agent-scene-sidebar-request", { selectControlId: "menu-bar.theme", selectOpen: true }, null],
    ["framewell:agent-scene-sidebar-request", { selectControlId: "menu-bar.theme" }, "selectOpen must be given with selectControlId"],
    ["framewell:agent-scene-sidebar-request", { selectControlId: "screen.size", selectOpen: true }, "selectControlId must be one of screen-glow.color-source, menu-bar.theme"],
    ["framewell:agent-model-3d-sidebar-request", [1], "a panel request's detail must be an object"],
  ])("%s %j", (event, detail, message) => {
    if (message === null) expect(() => checkPanelRequest(event, detail)).not.toThrow();
    else expect(() => checkPanelRequest(event, detail)).toThrow(message);
    expect(readPanelRequest(event, detail) === null).toBe(message !== null);
  });
});

let page: TestRoot;
let core: FakeCore;
let current: EditorDocument;
let opened: PanelKey | null;

const video: Overlay = { id: 0, type: "video", from: 0, durationInFrames: 600, row: 0, speed: 1, mediaSrcDuration: 10, segments: [{ startFrame: 0, endFrame: 600, speed: 1 }] };
const arrow: Overlay = { id: 4, type: "shape", shapeType: "arrow", from: 0, durationInFrames: 90, row: 1, left: 10, top: 10, width: 100, height: 40 } as Overlay;

const text: Overlay = { ...arrow, shapeType: "text", content: "Hello" } as Overlay;

function Harness({ initial, shape = arrow, selected = false }: { initial: PanelKey | null; shape?: Overlay; selected?: boolean }) {
  const [doc, setDoc] = useState<EditorDocument>({ ...newDocument(), overlays: [video, shape], selectedOverlayId: selected ? shape.id : null });
  const [open, setOpen] = useState<PanelKey | null>(initial);
  current = doc;
  opened = open;
  const edit = (run: (d: EditorDocument) => EditorDocument) => {
    current = run(current);
    setDoc(current);
  };
  return <Sidebar doc={doc} edit={edit} open={open} setOpen={setOpen} />;
}

// jsdom lays nothing out: the panel host is 400 px high and every element in it 20 px high, one below
// another in document order, moved by the host's scroll.
function layOut() {
  const all = () => [...document.querySelectorAll("[data-framewell-panel-host] *")];
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    const host = document.querySelector("[data-framewell-panel-host]");
    if (this === host) return new DOMRect(1000, 0, 380, 400);
    const at = all().indexOf(this);
    return at < 0 ? new DOMRect(0, 0, 0, 0) : new DOMRect(1010, at * 24 - (host?.scrollTop ?? 0), 110, 20);
  });
  vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockReturnValue(100000);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(400);
  document.elementFromPoint = (x: number, y: number) => [...document.querySelectorAll("[data-framewell-panel-host]"), ...all()].reverse().find((e) => {
    const r = e.getBoundingClientRect();
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom && y >= 0 && y <= 400;
  }) ?? null;
}

const frame = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
// The command runs outside act, as the page's own requests do; each awaited frame lets React render.
const command = (name: string, args: Record<string, unknown>) => runEditorCommand(name, args, {
  settle: frame, session: { label: "editor-5", invoke: core.invoke, clock: new PreviewClock(core.invoke, "editor-5") } as never,
} as never);

beforeEach(() => {
  core = installFakeCore("editor-5");
  core.handle("detect_ai_clients", () => []);
  page = mountTestRoot();
  Object.defineProperty(window, "innerWidth", { value: 1400, configurable: true });
  Object.defineProperty(window, "innerHeight", { value: 900, configurable: true });
});
afterEach(() => {
  page.unmount();
  core.uninstall();
  vi.restoreAllMocks();
});

describe("panel requests in the sidebar", () => {
  it("opens the Settings panel and scrolls the named control to the asked share of its height", async () => {
    page.render(<Harness initial={null} />);
    layOut();
    const answer = await command("prepare-editor-settings", { revealControlId: "toggle.webgpu-renderer", revealRatio: 0.25 });
    expect(opened).toBe("settings");
    const host = document.querySelector("[data-framewell-panel-host]")!;
    const control = document.querySelector('[data-framewell-settings-control="toggle.webgpu-renderer"]')!.getBoundingClientRect();
    expect(control.top + control.height / 2).toBeCloseTo(400 * 0.25, 6);
    expect(host.scrollTop).toBeGreaterThan(0);
    expect(answer).toMatchObject({ panel: "settings", open: true, revealControlId: "toggle.webgpu-renderer", units: "css-px" });
    await expect(command("prepare-editor-settings", { revealRatio: 0.9 })).rejects.toThrow("Settings reveal ratio must be between 0.2 and 0.8");
    await expect(command("prepare-editor-settings", { revealControlId: "toggle.nowhere" })).rejects.toThrow("settings control toggle.nowhere is not on screen after opening the settings panel");
  });

  it("ignores a malformed detail", async () => {
    page.render(<Harness initial={null} />);
    await act(async () => {
      window.dispatchEvent(new CustomEvent("framewell:agent-settings-sidebar-request", { detail: { revealRatio: 2 } }));
      window.dispatchEvent(new CustomEvent("framewell:agent-annotation-sidebar-request", { detail: { revealControlId: 7 } }));
    });
    expect(opened).toBeNull();
    await act(async () => void window.dispatchEvent(new CustomEvent("framewell:agent-zoom-sidebar-request", { detail: { advancedOpen: true } })));
    expect(opened).toBe("zoom");
    expect(document.querySelector('[data-framewell-zoom-control="detection.toggle"]')!.closest("details")!.open).toBe(true);
  });

  it("chooses an Annotate select's option and waits until it shows selected", async () => {
    page.render(<Harness initial="annotate" shape={text} selected />);
    layOut();
    const answer = await command("set-annotation-select-menu", { controlId: "text-preset", value: "editorial-card" });
    expect(answer).toMatchObject({ controlId: "text-preset", from: "", value: "editorial-card", selected: true });
    expect(current.overlays.find((o) => o.id === 4)?.textPresetId).toBe("editorial-card");
    await expect(command("set-annotation-select-menu", { controlId: "text-preset", value: "poster" })).rejects.toThrow('annotation control text-preset has no option "poster"');
    await expect(command("set-annotation-select-menu", { controlId: "delete", value: "x" })).rejects.toThrow("annotation control delete is not a select menu");
    await expect(command("set-annotation-select-menu", { controlId: "Text Preset", value: "x" })).rejects.toThrow("Annotate reveal target must be a stable semantic control ID");
  });

  it("drags an Annotate slider of the next shape along the eased values, as the pointer would", async () => {
    page.render(<Harness initial="annotate" />);
    layOut();
    const slider = document.querySelector<HTMLInputElement>('[data-framewell-annotate-next] [data-framewell-annotation-control="stroke-width"]')!;
    const from = Number(slider.value);
    const step = Number(slider.step || 1);
    const n = 4;
    const values = Array.from({ length: n }, (_, k) => from + Math.round((6 * easeInOut(k / (n - 1))) / step) * step);
    const answer = await command("animate-annotation-setting", { controlId: "stroke-width", values, durationMs: 50 });
    expect(answer).toMatchObject({ controlId: "stroke-width", sampleCount: 4, finalValue: from + 6, clock: "javascript-fallback" });
    expect(Number(slider.value)).toBe(from + 6);
    await expect(command("animate-annotation-edit", { controlId: "stroke-width", values, durationMs: 50 })).rejects.toThrow("no annotation is selected in the Annotate panel");
    await expect(command("animate-annotation-setting", { controlId: "stroke-width", values: [from + 1, from + 2], durationMs: 16 })).rejects.toThrow(`args.values[0] must start at the live value ${from + 6} of stroke-width`);
  });
});
