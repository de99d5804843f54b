// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { invoke, listen } from "../api";
import { mountTestRoot, settle } from "../pages/pageTestRoot";
import AiSetupPage from "../pages/AiSetupPage";
import { installFakeCore, type FakeCore } from "../testing/fakeCore";
import { addressesWindow, attachAgentBridge, SETTINGS_SURFACE, WIDGET_SURFACE } from "./pageBridge";

let core: FakeCore;
let answers: Record<string, unknown>[];
let detach: () => void;
let boxes: Map<Element, DOMRect>;

// jsdom lays nothing out: each element gets the box the test gives it, and the point test finds the
// topmost (last given) box under the point.
function box(element: Element, x: number, y: number, width = 40, height = 20) {
  boxes.set(element, new DOMRect(x, y, width, height));
}

beforeEach(() => {
  core = installFakeCore("capture-widget");
  answers = [];
  core.handle("write_agent_response", (args) => {
    answers.push(JSON.parse((args as { content: string }).content));
    return null;
  });
  boxes = new Map();
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    return boxes.get(this) ?? new DOMRect(0, 0, 0, 0);
  });
  document.elementFromPoint = (x: number, y: number) =>
    [...boxes].reverse().find(([, r]) => x >= r.left && x <= r.right && y >= r.top && y <= r.bottom)?.[0] ?? null;
  Object.defineProperty(window, "innerWidth", { value: 320, configurable: true });
  Object.defineProperty(window, "innerHeight", { value: 200, configurable: true });
  document.body.innerHTML = `
    <button data-framewell-control="capture.start" aria-label="Start">Start</button>
    <button data-framewell-control="" data-framewell-overview-control="settings.open">Settings</button>
    <input type="range" data-framewell-settings-control="capture.volume" min="0" max="10" value="4" />
    <button data-framewell-control="capture.stop" disabled>Stop</button>
    <button data-framewell-control="capture.offscreen">Far</button>
    <button data-framewell-control="capture.covered">Covered</button>
    <div data-framewell-control="capture.cover-sheet">sheet</div>
    <div style="display:none"><button data-framewell-control="capture.hidden">Hidden</button></div>`;
  const at = (id: string) => document.querySelector(`[data-framewell-control="${id}"], [data-framewell-overview-control="${id}"], [data-framewell-settings-control="${id}"]`)!;
  box(at("capture.start"), 10, 10);
  box(at("settings.open"), 60, 10);
  box(at("capture.volume"), 10, 40, 100, 16);
  box(at("capture.stop"), 120, 10);
  box(at("capture.offscreen"), 10, 400);
  box(at("capture.covered"), 200, 100);
  box(at("capture.cover-sheet"), 190, 90, 80, 40);
  box(at("capture.hidden"), 10, 150);
  detach = attachAgentBridge({ windowLabel: "capture-widget", invoke, listen });
});

afterEach(() => {
  detach();
  core.uninstall();
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

async function ask(command: string, args: Record<string, unknown>, id = `req-${Math.random()}`) {
  const before = answers.length;
  core.emitToAll("agent-request", { id, command, args: { windowLabel: "capture-widget", ...args } });
  await settle(() => answers.length > before, `the answer to ${command}`);
  return answers.at(-1)!;
}

describe("the page side of the agent bridge", () => {
  it("lists only shown, live controls with their ids read in attribute order", async () => {
    const answer = await ask("ui-snapshot", {}, "snap-1");
    expect(answer).toMatchObject({ id: "snap-1", ok: true, command: "ui-snapshot" });
    const result = answer.result as Record<string, unknown>;
    expect(Object.keys(result.controls as object).sort()).toEqual(["capture.cover-sheet", "capture.start", "capture.stop", "capture.volume", "settings.open"]);
    expect(result).toMatchObject({ readOnly: true, units: "css-px", viewport: { width: 320, height: 200 }, missing: [], surface: WIDGET_SURFACE, windowLabel: "capture-widget" });
    expect((result.controls as Record<string, unknown>)["capture.start"]).toEqual({
      id: "capture.start", rect: { x: 10, y: 10, width: 40, height: 20 }, tagName: "button", role: null, ariaLabel: "Start", disabled: false, slider: null,
    });
    expect((result.controls as Record<string, { disabled: boolean }>)["capture.stop"].disabled).toBe(true);
    expect((result.controls as Record<string, { slider: unknown }>)["capture.volume"].slider).toEqual({
      min: 0, max: 10, step: 1, value: 4, trackRect: { x: 18, y: 45, width: 84, height: 6 },
    });
    expect(result).not.toHaveProperty("diagnostics");
    const longest = "a".repeat(64);
    expect((await ask("ui-snapshot", { controlIds: [longest] })).result).toMatchObject({ controls: {}, missing: [longest] });

    const asked = (await ask("ui-snapshot", { controlIds: ["capture.offscreen", "capture.covered", "capture.start"], includeDiagnostics: true })).result as Record<string, unknown>;
    expect(Object.keys(asked.controls as object)).toEqual(["capture.start"]);
    expect(asked.missing).toEqual(["capture.offscreen", "capture.covered"]);
    expect((asked.diagnostics as Record<string, { live: boolean }>)["capture.covered"].live).toBe(false);
  });

  it("answers every refusal with its own text and never throws into the page", async () => {
    const cases: [string, Record<string, unknown>, string][] = [
      ["ui-snapshot", { controlIds: ["Capture.Start"] }, "args.controlIds must be stable widget control IDs"],
      ["ui-snapshot", { controlIds: "capture.start" }, "args.controlIds must be stable widget control IDs"],
      ["ui-snapshot", { controlIds: ["a".repeat(65)] }, "args.controlIds must be stable widget control IDs"],
      ["ui-activate", { controlId: "  " }, "args.controlId must name a control"],
      ["ui-activate", { controlId: 5 }, "args.controlId must name a control"],
      ["ui-activate", { controlId: "capture.nothing" },
        "no control 'capture.nothing' is on screen; available: capture.cover-sheet, capture.covered, capture.hidden, capture.offscreen, capture.start, capture.stop, capture.volume, settings.open"],
      ["ui-activate", { controlId: "capture.stop" }, "control 'capture.stop' is disabled"],
      ["editor-snapshot", {}, "framewell.widget handles ui-snapshot and ui-activate; 'editor-snapshot' belongs to another window"],
    ];
    const clicks = vi.fn();
    document.querySelector('[data-framewell-control="capture.stop"]')!.addEventListener("click", clicks);
    for (const [command, args, error] of cases) {
      expect(await ask(command, args)).toEqual({ id: expect.any(String), ok: false, command, error });
    }
    expect(clicks).not.toHaveBeenCalled();
    // Written pretty-printed with two-space indentation.
    expect(core.callsOf("write_agent_response").at(-1)!.args).toEqual({ content: JSON.stringify(answers.at(-1), null, 2) });
  });

  it("presses a control at its centre like a pointer, at the asked time", async () => {
    const seen: string[] = [];
    const button = document.querySelector('[data-framewell-overview-control="settings.open"]')!;
    for (const type of ["pointerdown", "mousedown", "pointerup", "mouseup", "click"]) button.addEventListener(type, (e) => seen.push(`${type}:${(e as MouseEvent).clientX},${(e as MouseEvent).clientY}`));
    const at = performance.timeOrigin + performance.now() + 60;
    const answer = await ask("ui-activate", { controlId: " settings.open ", atEpochMs: at });
    expect(answer.ok).toBe(true);
    const result = answer.result as { activatedAtEpochMs: number };
    expect(result).toEqual({ surface: WIDGET_SURFACE, windowLabel: "capture-widget", controlId: "settings.open", activatedAtEpochMs: expect.any(Number), point: { x: 80, y: 20 }, units: "css-px" });
    expect(result.activatedAtEpochMs).toBeGreaterThanOrEqual(at);
    expect(seen).toEqual(["pointerdown:80,20", "mousedown:80,20", "pointerup:80,20", "mouseup:80,20", "click:0,0"]);
  });

  it("answers only requests addressed to this window, each id once, and nothing once detached", async () => {
    const cases: [unknown, boolean][] = [
      [{ windowLabel: "capture-widget" }, true],
      [{ windowLabel: "  capture-widget\n" }, true],
      [{ editorWindowLabel: "capture-widget" }, true],
      [{ windowLabel: "settings", editorWindowLabel: "capture-widget" }, false],
      [{ windowLabel: 7, editorWindowLabel: "capture-widget" }, false],
      [{}, false],
      [Object.create({ windowLabel: "capture-widget" }), false],
      [null, false],
    ];
    for (const [args, addressed] of cases) expect(addressesWindow(args, "capture-widget"), JSON.stringify(args)).toBe(addressed);

    const deliver = (payload: unknown) => core.emitToAll("agent-request", payload);
    await ask("ui-snapshot", {}, "twice");
    deliver({ id: "twice", command: "ui-snapshot", args: { windowLabel: "capture-widget" } });
    deliver({ id: "other", command: "ui-snapshot", args: { windowLabel: "settings" } });
    deliver({ command: "ui-snapshot", args: { windowLabel: "capture-widget" } });
    deliver({ id: "no-command", args: { windowLabel: "capture-widget" } });
    await ask("ui-snapshot", {}, "after");
    expect(answers.map((a) => a.id)).toEqual(["twice", "after"]);

    detach();
    expect(core.listenerCount("agent-request")).toBe(0);
    deliver({ id: "late", command: "ui-snapshot", args: { windowLabel: "capture-widget" } });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(answers.map((a) => a.id)).toEqual(["twice", "after"]);
  });

  it("names the settings surface and noun, and logs a failed write", async () => {
    detach();
    core.label = "settings";
    detach = attachAgentBridge({ surface: SETTINGS_SURFACE, windowLabel: "settings", invoke, listen });
    core.handle("write_agent_response", () => {
      throw new Error("disk full");
    });
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    core.emitToAll("agent-request", { id: "s-1", command: "ui-snapshot", args: { windowLabel: "settings", controlIds: ["X"] } });
    await settle(() => logged.mock.calls.length > 0, "the logged failure");
    expect(logged.mock.calls[0][0]).toBe("[framewell.settings] failed to write response:");
    const content = JSON.parse((core.callsOf("write_agent_response").at(-1)!.args as { content: string }).content);
    expect(content.error).toBe("args.controlIds must be stable settings control IDs");
  });

  it("is attached by a page while it is mounted", async () => {
    detach();
    await settle(() => core.listenerCount("agent-request") === 0, "the test's own bridge detached");
    const page = mountTestRoot();
    page.render(<AiSetupPage />);
    await settle(() => core.listenerCount("agent-request") === 1, "the page attached");
    page.unmount();
    await settle(() => core.listenerCount("agent-request") === 0, "the page detached");
  });
});
