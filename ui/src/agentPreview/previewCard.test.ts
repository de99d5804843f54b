// @vitest-environment jsdom
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createPreviewCard, type PreviewCard, type PreviewFrame } from "./previewCard";

const page = readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), "../../agent-preview.html"), "utf8");
const JPEG_A = "data:image/jpeg;base64,AAAA";
const JPEG_B = "data:image/jpeg;base64,BBBB";

let card: PreviewCard;
let calls: Record<string, unknown>[];
let answer: (args: Record<string, unknown>) => unknown;
let clock: number;

const field = (name: string) => document.querySelector(`[data-field="${name}"]`) as HTMLElement;
const button = (action: string) => document.querySelector(`[data-action="${action}"]`) as HTMLButtonElement;
const shown = (name: string) => !field(name).hidden;

/** `trusted` stands in for the browser's isTrusted; none: the card's own check. */
function mount(trusted?: boolean) {
  document.body.innerHTML = page.slice(page.indexOf("<body>") + 6, page.indexOf("<script"));
  card = createPreviewCard(document, {
    invoke: async (cmd, args) => {
      expect(cmd).toBe("agent_preview_action");
      calls.push(args!);
      return answer(args!);
    },
    ...(trusted === undefined ? {} : { trusted: () => trusted }),
    now: () => clock,
  });
}

const idle: PreviewFrame = {
  frame: null, subject: null, beat: null, preparing: null, cursor: null, expanded: false,
  pointerApproval: { phase: "idle" }, handoff: { phase: "idle" },
};
const asking: PreviewFrame = { ...idle, frame: JPEG_A, pointerApproval: { phase: "requested", message: "drag the file", requestId: "mouse-1-2" } };
const step = (phase: string, extra: Partial<NonNullable<PreviewFrame["handoff"]>> = {}): PreviewFrame => ({
  ...idle, frame: JPEG_A, subject: "Notes",
  handoff: { phase, message: "Sign in, then hand back", requestId: "user-1-2-0", appName: "Calculator", recording: false, ...extra },
});

// jsdom has no PointerEvent: a mouse event of that type, with isPrimary.
function press(action: string, init: { button?: number; isPrimary?: boolean } = {}) {
  const event = new MouseEvent("pointerdown", { bubbles: true, button: init.button ?? 0 });
  Object.defineProperty(event, "isPrimary", { value: init.isPrimary ?? true });
  button(action).dispatchEvent(event);
}
const key = (action: string, init: KeyboardEventInit) => button(action).dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, ...init }));
const settled = () => vi.waitFor(() => expect(card.busy()).toBe(false));

beforeEach(() => {
  calls = [];
  answer = () => ({});
  clock = 1000;
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});
afterEach(() => {
  card.detach();
  vi.useRealTimers();
  document.body.innerHTML = "";
});

describe("the agent preview card", () => {
  it("starts with its own texts and labels", () => {
    mount(false);
    expect([field("subject").textContent, field("waiting").textContent, field("footer").textContent]).toEqual(["Recording", "waiting for the first frame…", "starting…"]);
    expect(field("minimize").getAttribute("aria-label")).toBe("Hide preview (show it again from the menu bar icon)");
    expect(field("minimize").title).toBe("Hide. Show again from the menu bar icon.");
    expect([field("expand").getAttribute("aria-label"), field("expand").title]).toEqual(["Expand preview", "Expand"]);
    expect((field("pointer") as HTMLImageElement).getAttribute("src")).toBe("/cursors/macos-tahoe/pointer.svg");
    expect([shown("approval"), shown("handoff")]).toEqual([false, false]);
  });

  it("shows each state of a frame", () => {
    type Look = { subject: string; waiting?: string; footer: string; picture: boolean; approval: boolean; handoff: boolean; attention: boolean };
    const cases: [string, PreviewFrame, Look][] = [
      ["preparing Calculator", { ...idle, frame: JPEG_A, preparing: "Launching Calculator", subject: "Calculator" },
        { subject: "Preparing Calculator", waiting: "Launching Calculator", footer: "No recording yet", picture: false, approval: false, handoff: false, attention: true }],
      ["preparing without a subject", { ...idle, preparing: "Getting ready" },
        { subject: "Preparing", waiting: "Getting ready", footer: "No recording yet", picture: false, approval: false, handoff: false, attention: true }],
      ["asking for the mouse", asking,
        { subject: "Needs your mouse", waiting: "Waiting for you", footer: "No recording yet", picture: false, approval: true, handoff: false, attention: true }],
      ["filming with a beat", { ...idle, frame: JPEG_A, subject: "Notes", beat: "2/2 · Pick Save" },
        { subject: "Filming Notes", footer: "2/2 · Pick Save", picture: true, approval: false, handoff: false, attention: false }],
      ["recording without a subject", { ...idle, frame: JPEG_A },
        { subject: "Recording", footer: "starting…", picture: true, approval: false, handoff: false, attention: false }],
      ["a step waiting", step("requested"),
        { subject: "Your turn", waiting: "Continue in Calculator", footer: "The agent is waiting for you", picture: true, approval: false, handoff: true, attention: true }],
      ["the user's step", step("user", { appName: undefined }),
        { subject: "Your turn", waiting: "Continue in the app", footer: "You’re in control", picture: true, approval: false, handoff: true, attention: true }],
      ["the user's step while recording", step("user", { recording: true }),
        { subject: "Your turn", footer: "You’re in control · Recording continues", picture: true, approval: false, handoff: true, attention: true }],
      ["a step outranks the mouse request and preparing", { ...step("requested"), preparing: "x", pointerApproval: asking.pointerApproval },
        { subject: "Your turn", footer: "The agent is waiting for you", picture: true, approval: false, handoff: true, attention: true }],
      ["a finished step", step("completed"),
        { subject: "Filming Notes", footer: "starting…", picture: true, approval: false, handoff: false, attention: false }],
    ];
    for (const [name, frame, look] of cases) {
      mount(false);
      card.show(frame);
      const seen: Look = {
        subject: field("subject").textContent!, footer: field("footer").textContent!, picture: shown("picture"),
        approval: shown("approval"), handoff: shown("handoff"), attention: field("card").classList.contains("attention"),
      };
      if (look.waiting !== undefined) seen.waiting = field("waiting").textContent!;
      expect(seen, name).toEqual(look);
      card.detach();
    }
  });

  it("turns the recording-less footer into Recording, and the step's buttons by phase", () => {
    mount(false);
    card.show({ ...idle, preparing: "Opening" });
    card.show({ ...idle, frame: JPEG_A });
    expect(field("footer").textContent).toBe("Recording");
    card.show(step("requested"));
    expect([button("reveal").textContent, button("reveal").classList.contains("primary"), button("complete").hidden]).toEqual(["Open app", true, true]);
    expect(field("handoff-message").textContent).toBe("Sign in, then hand back");
    card.show(step("user"));
    expect([button("reveal").textContent, button("reveal").classList.contains("primary"), button("complete").hidden]).toEqual(["Show app again", false, false]);
  });

  it("replaces the picture only when it changes, and shows the expanded look", () => {
    mount(false);
    const picture = field("picture") as HTMLImageElement;
    card.show({ ...idle, frame: JPEG_A });
    const set = vi.spyOn(picture, "src", "set");
    card.show({ ...idle, frame: JPEG_A, expanded: true });
    expect(set).not.toHaveBeenCalled();
    expect([field("card").classList.contains("expanded"), field("expand").getAttribute("aria-label"), field("expand").title]).toEqual([true, "Collapse preview", "Collapse"]);
    card.show({ ...idle, frame: JPEG_B });
    expect(set).toHaveBeenCalledWith(JPEG_B);
  });

  it("draws the agent's pointer on the letterboxed picture and drops it after 500 ms", () => {
    mount(false);
    const frame = field("frame");
    const picture = field("picture") as HTMLImageElement;
    const pointer = field("pointer");
    Object.defineProperty(frame, "clientWidth", { value: 300 });
    Object.defineProperty(frame, "clientHeight", { value: 200 });
    Object.defineProperty(picture, "naturalWidth", { value: 1440 });
    Object.defineProperty(picture, "naturalHeight", { value: 900 });
    card.show({ ...idle, frame: JPEG_A, cursor: { x: 0.5, y: 2 } });
    // 300 × 187.5 drawn, 6.25 from the top; y clamped to 1.
    expect(pointer.hidden).toBe(false);
    expect(pointer.style.transform).toBe("translate(148.8px, 193.15px)");
    expect(pointer.classList.contains("moving")).toBe(false);
    clock += 200;
    card.show({ ...idle, frame: JPEG_A, cursor: { x: 0, y: 0 } });
    expect(pointer.classList.contains("moving")).toBe(true);
    clock += 300;
    card.show({ ...idle, frame: JPEG_A, cursor: null });
    expect(pointer.hidden).toBe(false);
    clock += 200;
    vi.advanceTimersByTime(500);
    expect(pointer.hidden).toBe(true);
    card.show({ ...idle, frame: JPEG_A, cursor: { x: 0.2, y: 0.2 } });
    expect(pointer.classList.contains("moving")).toBe(false);
    card.show({ ...asking, cursor: { x: 0.2, y: 0.2 } });
    expect(pointer.hidden).toBe(true);
  });

  it("sends the answers with their request ids only on the user's own press or key", async () => {
    mount(true);
    card.show(asking);
    const cases: [() => void, Record<string, unknown> | null][] = [
      [() => press("approve"), { action: "approve", requestId: "mouse-1-2" }],
      [() => press("approve", { button: 2 }), null],
      [() => press("approve", { isPrimary: false }), null],
      [() => key("decline", { key: "Enter" }), { action: "decline", requestId: "mouse-1-2" }],
      [() => key("decline", { key: " " }), { action: "decline", requestId: "mouse-1-2" }],
      [() => key("decline", { key: "Enter", repeat: true }), null],
      [() => key("decline", { key: "a" }), null],
      [() => button("approve").click(), null],
      [() => press("reveal"), { action: "reveal", requestId: null }],
    ];
    for (const [act, sent] of cases) {
      calls = [];
      act();
      await settled();
      expect(calls).toEqual(sent ? [sent] : []);
    }
    card.show(step("user"));
    for (const action of ["reveal", "complete", "cancel"]) {
      calls = [];
      press(action);
      await settled();
      expect(calls).toEqual([{ action, requestId: "user-1-2-0" }]);
    }
  });

  it("ignores presses and keys synthesised by script", async () => {
    mount();
    card.show(asking);
    press("approve");
    key("approve", { key: "Enter" });
    button("approve").click();
    await settled();
    expect(calls).toEqual([]);
  });

  it("runs one action at a time and shows a failure until the next action starts", async () => {
    mount(true);
    card.show(step("requested"));
    let release: (value: unknown) => void = () => undefined;
    answer = () => new Promise((resolve) => (release = resolve));
    press("reveal");
    press("cancel");
    key("cancel", { key: "Enter" });
    expect(calls).toEqual([{ action: "reveal", requestId: "user-1-2-0" }]);
    release({});
    await settled();

    answer = () => Promise.reject(new Error("This window is larger than the visible display. Resize it before starting the take."));
    card.show(idle);
    press("approve");
    await settled();
    expect(field("error").textContent).toBe("This window is larger than the visible display. Resize it before starting the take.");
    expect([shown("error"), shown("handoff")]).toEqual([true, true]);
    card.show(idle);
    expect(shown("handoff")).toBe(true);

    answer = () => ({ expanded: true });
    field("frame").click();
    await settled();
    expect(calls.at(-1)).toEqual({ action: "expand" });
    expect([shown("error"), shown("handoff")]).toEqual([false, false]);
    expect(field("expand").getAttribute("aria-label")).toBe("Collapse preview");
    answer = () => ({ expanded: false });
    field("expand").click();
    await settled();
    expect(calls.at(-1)).toEqual({ action: "collapse" });
    answer = () => ({ hidden: true });
    field("minimize").click();
    await settled();
    expect(calls.at(-1)).toEqual({ action: "minimize" });
  });
});
