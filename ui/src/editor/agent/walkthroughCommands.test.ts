// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AGENT_OPEN_PANEL_EVENT } from "../panels/panelKeys";
import type { PreviewClock } from "./sessionCommands";
import type { ClockTiming } from "./valueAnimations";
import { activateUnderPointer, prepareSidebarPanel } from "./walkthroughCommands";

const ATTRIBUTE = "data-framewell-annotation-control";
const frame = () => Promise.resolve();

// jsdom lays nothing out: each element has the box of its data-box attribute, the last one on top.
beforeEach(() => {
  Object.defineProperty(window, "innerWidth", { value: 1400, configurable: true });
  Object.defineProperty(window, "innerHeight", { value: 900, configurable: true });
  document.body.innerHTML = `
    <div data-framewell-panel="annotate" data-box="0,0,300,900">
      <button ${ATTRIBUTE}="tool-arrow" aria-pressed="false" data-box="10,10,60,30">Arrow</button>
      <button ${ATTRIBUTE}="tool-box" data-box="80,10,60,30">Box</button>
      <button ${ATTRIBUTE}="tool-off" data-box="150,10,60,30" disabled>Off</button>
    </div>`;
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    const [x, y, w, h] = (this.getAttribute("data-box") ?? "0,0,0,0").split(",").map(Number);
    return new DOMRect(x, y, w, h);
  });
  document.elementFromPoint = (x: number, y: number) =>
    [...document.querySelectorAll("[data-box]")].reverse().find((e) => {
      const r = e.getBoundingClientRect();
      return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
    }) ?? null;
  document.querySelector('[data-framewell-annotation-control="tool-arrow"]')!.addEventListener("click", (e) => {
    (e.currentTarget as Element).setAttribute("aria-pressed", "true");
  });
});
afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

const press = (controlId: string, x: number, y: number, size = { captureLogicalWidth: 1400, captureLogicalHeight: 900 }) =>
  activateUnderPointer("activate-annotation-control", ATTRIBUTE, "annotation control", { controlId, targetPoint: { x: x / 1400, y: y / 900 }, ...size }, { frame, now: () => 5 });

describe("walkthrough presses", () => {
  it("presses the control under the pointer once it shows the change", async () => {
    expect(await press("tool-arrow", 40, 25)).toMatchObject({ controlId: "tool-arrow", point: { x: 40, y: 25 }, pressedAtEpochMs: 5, changed: true });
    expect(document.querySelector('[data-framewell-annotation-control="tool-arrow"]')!.getAttribute("aria-pressed")).toBe("true");
  });

  it.each<[string, () => Promise<unknown>, string]>([
    ["a capture of another size", () => press("tool-arrow", 40, 25, { captureLogicalWidth: 1920, captureLogicalHeight: 1080 }),
      "capture size 1920x1080 must equal the editor window's size 1400x900"],
    ["a point outside 0..1", () => activateUnderPointer("activate-annotation-control", ATTRIBUTE, "annotation control",
      { controlId: "tool-arrow", targetPoint: { x: 1.2, y: 0 }, captureLogicalWidth: 1400, captureLogicalHeight: 900 }, { frame }), "args.targetPoint.x must be <= 1"],
    ["another control under the pointer", () => press("tool-arrow", 100, 25), "annotation control tool-arrow is not under the pointer at 100,25 (control tool-box is)"],
    ["a disabled control", () => press("tool-off", 170, 25), "annotation control tool-off is disabled"],
    ["a control that is not there", () => press("tool-text", 40, 25), "annotation control tool-text is not on screen"],
    ["a press that changes nothing", () => press("tool-box", 100, 25), "annotation control tool-box showed no change after the press"],
  ])("refuses %s", async (_name, run, message) => {
    await expect(run()).rejects.toThrow(message);
  });
});

describe("opening a sidebar panel", () => {
  it("asks the sidebar and waits for the panel to show", async () => {
    const asked: unknown[] = [];
    window.addEventListener(AGENT_OPEN_PANEL_EVENT, (e) => asked.push((e as CustomEvent).detail));
    expect(await prepareSidebarPanel({ panel: "annotate" }, { frame })).toEqual({ panel: "annotate", open: true });
    expect(asked).toEqual([{ panel: "annotate" }]);
    await expect(prepareSidebarPanel({ panel: "zoom" }, { frame })).rejects.toThrow("sidebar panel zoom did not open");
    await expect(prepareSidebarPanel({ panel: "timeline" }, { frame })).rejects.toThrow("args.panel must be a sidebar panel key");
  });
});

describe("timed walkthrough presses", () => {
  const START = 1_800_000_000_000;
  /** A clock whose waits land `late` ms after their deadline; page timers jump straight to it. */
  const timing = (opts: { at: number; late?: number; native?: boolean; running?: boolean }) => {
    let now = START + opts.at;
    const waits: number[] = [];
    const clock: ClockTiming = {
      label: "editor-1", now: () => now, clock: { clockId: opts.native === false ? null : 4 } as PreviewClock,
      invoke: async (_cmd, args) => {
        const due = Number((args as { deadlineEpochMs: number }).deadlineEpochMs);
        waits.push(due - START);
        now = Math.max(now, due + (opts.late ?? 0));
        return {};
      },
      sleep: async (ms) => void (now += ms),
    };
    return { waits, ctx: { frame, timing: { clock, choreographyStartEpochMs: () => (opts.running === false ? null : START) } } };
  };
  const events: [string, number][] = [];
  const timedPress = (args: Record<string, unknown>, t: ReturnType<typeof timing>) => {
    const element = document.querySelector('[data-framewell-annotation-control="tool-arrow"]')!;
    for (const type of ["pointerdown", "pointerup", "click"]) element.addEventListener(type, () => events.push([type, t.ctx.timing.clock.now() - START]));
    return activateUnderPointer("activate-annotation-control", ATTRIBUTE, "annotation control",
      { controlId: "tool-arrow", targetPoint: { x: 40 / 1400, y: 25 / 900 }, captureLogicalWidth: 1400, captureLogicalHeight: 900, ...args }, t.ctx);
  };
  beforeEach(() => void (events.length = 0));

  it.each([
    ["native-preview-clock", true],
    ["javascript-fallback", false],
  ])("lands down and up at their choreography times on the %s", async (source, native) => {
    const t = timing({ at: 200, late: 3, native });
    const answer = await timedPress({ pointerDownAtMs: 400, pointerUpAtMs: 520 }, t);
    expect(events).toEqual([["pointerdown", native ? 403 : 400], ["pointerup", native ? 523 : 520], ["click", native ? 523 : 520]]);
    expect(answer).toMatchObject({
      pressedAtEpochMs: START + (native ? 403 : 400),
      timing: { clock: source, pointerDown: { scheduledMs: 400, atMs: native ? 403 : 400, latenessMs: native ? 3 : 0 }, pointerUp: { scheduledMs: 520, atMs: native ? 523 : 520 } },
    });
    expect(t.waits).toEqual(native ? [400, 520] : []);
  });

  it("presses on a clock that wakes late and reports by how much", async () => {
    const answer = await timedPress({ pointerDownAtMs: 400, pointerUpAtMs: 500 }, timing({ at: 0, late: 180 }));
    expect(events.map(([name]) => name)).toEqual(["pointerdown", "pointerup", "click"]);
    expect(answer).toMatchObject({ timing: { pointerDown: { scheduledMs: 400, atMs: 580, latenessMs: 180 } } });
  });

  it.each<[string, Record<string, unknown>, Parameters<typeof timing>[0], string]>([
    ["no running choreography", { pointerDownAtMs: 400, pointerUpAtMs: 500 }, { at: 0, running: false }, "pointer times need a running choreography"],
    ["an up before its down", { pointerDownAtMs: 400, pointerUpAtMs: 300 }, { at: 0 }, "args.pointerUpAtMs must be >= 400"],
    ["only one of the two", { pointerDownAtMs: 400 }, { at: 0 }, "args.pointerUpAtMs must be a finite number"],
    ["a down already past", { pointerDownAtMs: 400, pointerUpAtMs: 500 }, { at: 650 }, "pointer down of annotation control tool-arrow at 400ms is already past (choreography time 650ms)"],
  ])("refuses %s before pressing", async (_name, args, opts, message) => {
    await expect(timedPress(args, timing(opts))).rejects.toThrow(message);
    expect(events).toEqual([]);
  });
});
