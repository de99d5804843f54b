// The agent preview card: each "agent-preview-frame" sets what the card shows (the picture with the
// agent's pointer, the subject and beat, a mouse request or a hand-off step), and the card's buttons
// send `agent_preview_action`. The five answers go only on the user's own press: the core checks
// that the press is still held, so they are sent on the press itself, never on a click.
export type PreviewInvoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface PreviewFrame {
  frame?: string | null;
  subject?: string | null;
  beat?: string | null;
  preparing?: string | null;
  pointerApproval?: { phase: string; message?: string; requestId?: string } | null;
  cursor?: { x: number; y: number } | null;
  handoff?: { phase: string; message?: string; requestId?: string; appName?: string; recording?: boolean } | null;
  expanded?: boolean;
}

export type AnswerAction = "approve" | "decline" | "reveal" | "complete" | "cancel";
export const ANSWER_ACTIONS: readonly AnswerAction[] = ["approve", "decline", "reveal", "complete", "cancel"];

export const POINTER_LIFETIME_MS = 500;
const POINTER_TIP = { x: 1.2, y: 0.6 };

export interface CardOptions {
  invoke: PreviewInvoke;
  /** Whether an event comes from the user's own input (the browser's isTrusted). */
  trusted?: (event: Event) => boolean;
  now?: () => number;
}

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));
const text = (value: unknown): string | null => (typeof value === "string" ? value : null);

export interface PreviewCard {
  show(payload: PreviewFrame): void;
  /** Whether an action is in flight. */
  busy(): boolean;
  detach(): void;
}

export function createPreviewCard(root: ParentNode, options: CardOptions): PreviewCard {
  const trusted = options.trusted ?? ((event: Event) => event.isTrusted);
  const now = options.now ?? (() => performance.now());
  const el = <T extends HTMLElement = HTMLElement>(name: string) => root.querySelector(`[data-field="${name}"]`) as T;
  const card = el("card");
  const subject = el("subject");
  const expandButton = el<HTMLButtonElement>("expand");
  const minimizeButton = el<HTMLButtonElement>("minimize");
  const frameArea = el("frame");
  const picture = el<HTMLImageElement>("picture");
  const pointer = el<HTMLImageElement>("pointer");
  const waiting = el("waiting");
  const footer = el("footer");
  const approval = el("approval");
  const approvalMessage = el("approval-message");
  const handoff = el("handoff");
  const handoffMessage = el("handoff-message");
  const errorLine = el("error");
  const answerButton = (action: AnswerAction) => root.querySelector(`[data-action="${action}"]`) as HTMLButtonElement;

  let expanded = false;
  let handoffShown = false;
  let busy = false;
  let approvalId: string | null = null;
  let handoffId: string | null = null;
  let cursor: { x: number; y: number; at: number } | null = null;
  let pointerTimer: ReturnType<typeof setTimeout> | undefined;

  const setExpanded = (value: boolean) => {
    expanded = value;
    card.classList.toggle("expanded", value);
    expandButton.setAttribute("aria-label", value ? "Collapse preview" : "Expand preview");
    expandButton.title = value ? "Collapse" : "Expand";
  };
  const showHandoffSection = () => {
    handoff.hidden = !(handoffShown || !errorLine.hidden);
  };
  const setError = (message: string | null) => {
    errorLine.textContent = message ?? "";
    errorLine.hidden = message === null;
    showHandoffSection();
  };

  // The picture as drawn inside the frame area, letterboxed to keep its aspect ratio.
  const drawnPicture = () => {
    const w = frameArea.clientWidth;
    const h = frameArea.clientHeight;
    const nw = picture.naturalWidth;
    const nh = picture.naturalHeight;
    if (!nw || !nh || !w || !h) return { left: 0, top: 0, width: w, height: h };
    const scale = Math.min(w / nw, h / nh);
    return { left: (w - nw * scale) / 2, top: (h - nh * scale) / 2, width: nw * scale, height: nh * scale };
  };
  const hidePointer = () => {
    cursor = null;
    clearTimeout(pointerTimer);
    pointer.hidden = true;
    pointer.classList.remove("moving");
  };
  const drawPointer = () => {
    if (!cursor || picture.hidden) {
      pointer.hidden = true;
      return;
    }
    const wasHidden = pointer.hidden;
    const at = drawnPicture();
    pointer.classList.toggle("moving", !wasHidden);
    pointer.style.transform = `translate(${at.left + cursor.x * at.width - POINTER_TIP.x}px, ${at.top + cursor.y * at.height - POINTER_TIP.y}px)`;
    pointer.hidden = false;
  };
  const takeCursor = (value: PreviewFrame["cursor"]) => {
    if (value && Number.isFinite(value.x) && Number.isFinite(value.y)) {
      cursor = { x: clamp01(value.x), y: clamp01(value.y), at: now() };
      clearTimeout(pointerTimer);
      pointerTimer = setTimeout(() => {
        if (cursor && now() - cursor.at >= POINTER_LIFETIME_MS) hidePointer();
      }, POINTER_LIFETIME_MS);
    } else if (cursor && now() - cursor.at >= POINTER_LIFETIME_MS) {
      hidePointer();
    }
    drawPointer();
  };
  const hidePicture = () => {
    picture.hidden = true;
    waiting.hidden = false;
    hidePointer();
  };

  const show = (payload: PreviewFrame) => {
    const step = payload.handoff ?? null;
    const stepActive = step?.phase === "requested" || step?.phase === "user";
    const asking = !stepActive && payload.pointerApproval?.phase === "requested";
    const preparing = stepActive ? null : text(payload.preparing);
    approvalId = text(payload.pointerApproval?.requestId);
    handoffId = text(step?.requestId);

    setExpanded(payload.expanded === true);
    card.classList.toggle("handoff", stepActive);
    card.classList.toggle("attention", stepActive || asking || preparing !== null);
    handoffShown = stepActive;
    handoffMessage.textContent = stepActive ? (step?.message ?? "") : "";
    const reveal = answerButton("reveal");
    reveal.textContent = step?.phase === "user" ? "Show app again" : "Open app";
    reveal.classList.toggle("primary", step?.phase !== "user");
    answerButton("complete").hidden = step?.phase !== "user";
    showHandoffSection();

    const frame = text(payload.frame);
    if (frame) {
      if (picture.getAttribute("src") !== frame) picture.src = frame;
      picture.hidden = false;
      waiting.hidden = true;
    }

    approval.hidden = !asking;
    if (asking) {
      approvalMessage.textContent = payload.pointerApproval?.message ?? "";
      subject.textContent = "Needs your mouse";
      waiting.textContent = "Waiting for you";
      footer.textContent = "No recording yet";
      hidePicture();
      return;
    }
    if (preparing !== null) {
      const name = text(payload.subject);
      subject.textContent = name ? `Preparing ${name}` : "Preparing";
      waiting.textContent = preparing;
      footer.textContent = "No recording yet";
      hidePicture();
      return;
    }
    takeCursor(payload.cursor);
    const name = text(payload.subject);
    subject.textContent = stepActive ? "Your turn" : name ? `Filming ${name}` : "Recording";
    if (footer.textContent === "No recording yet") footer.textContent = "Recording";
    if (stepActive) {
      footer.textContent =
        step?.phase === "requested" ? "The agent is waiting for you" : step?.recording ? "You’re in control · Recording continues" : "You’re in control";
      waiting.textContent = `Continue in ${text(step?.appName) ?? "the app"}`;
      waiting.hidden = false;
    } else {
      const beat = text(payload.beat);
      if (beat !== null) footer.textContent = beat;
    }
  };

  const send = async (action: string, requestId?: string | null) => {
    if (busy) return;
    busy = true;
    setError(null);
    try {
      const reply = (await options.invoke("agent_preview_action", requestId === undefined ? { action } : { action, requestId })) as
        | { expanded?: unknown }
        | null;
      if (reply && typeof reply.expanded === "boolean") setExpanded(reply.expanded);
    } catch (error) {
      setError(error instanceof Error ? error.message : String(error));
    } finally {
      busy = false;
    }
  };
  const toggle = () => void send(expanded ? "collapse" : "expand");
  const requestIdOf = (action: AnswerAction) => (action === "approve" || action === "decline" ? approvalId : handoffId);

  const listeners: [EventTarget, string, EventListener][] = [];
  const on = <E extends Event>(target: EventTarget, type: string, handler: (event: E) => void) => {
    target.addEventListener(type, handler as EventListener);
    listeners.push([target, type, handler as EventListener]);
  };
  for (const action of ANSWER_ACTIONS) {
    const button = answerButton(action);
    on<PointerEvent>(button, "pointerdown", (event) => {
      if (!trusted(event) || event.button !== 0 || event.isPrimary === false) return;
      void send(action, requestIdOf(action));
    });
    on<KeyboardEvent>(button, "keydown", (event) => {
      if (event.key !== "Enter" && event.key !== " ") return;
      event.preventDefault();
      if (!trusted(event) || event.repeat) return;
      void send(action, requestIdOf(action));
    });
  }
  on(expandButton, "click", toggle);
  on(frameArea, "click", toggle);
  on(minimizeButton, "click", () => void send("minimize"));
  on(picture, "load", drawPointer);
  const resizes = typeof ResizeObserver === "function" ? new ResizeObserver(drawPointer) : null;
  resizes?.observe(frameArea);

  return {
    show,
    busy: () => busy,
    detach() {
      for (const [target, type, handler] of listeners) target.removeEventListener(type, handler);
      resizes?.disconnect();
      clearTimeout(pointerTimer);
    },
  };
}
