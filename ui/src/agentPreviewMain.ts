// The agent preview card: shows each "agent-preview-frame" the core sends (the agent's subject, its
// current beat or preparing phase, a waiting question and the newest picture of the recording), and
// moves the window when the card is dragged.
import { isInsideApp, pluginCall } from "./api/core";
import { currentWindow } from "./api/windows";
import { listen } from "./api/events";

interface PreviewFrame {
  frame: string | null;
  subject: string | null;
  beat: string | null;
  preparing: string | null;
  pointerApproval: { phase: string; message?: string };
  handoff: { phase: string; message?: string };
}

function field(name: string): HTMLElement {
  return document.querySelector(`[data-field="${name}"]`) as HTMLElement;
}

export function showPreviewFrame(payload: PreviewFrame): void {
  field("subject").textContent = payload.subject ?? "Agent";
  field("status").textContent = payload.beat ?? payload.preparing ?? "";
  const question =
    payload.handoff.phase === "requested"
      ? payload.handoff.message
      : payload.pointerApproval.phase === "requested"
        ? payload.pointerApproval.message
        : undefined;
  field("question").textContent = question ?? "";
  const image = field("frame") as HTMLImageElement;
  if (payload.frame) {
    image.src = payload.frame;
    image.hidden = false;
  } else {
    image.hidden = true;
  }
}

if (isInsideApp()) {
  void listen<PreviewFrame>("agent-preview-frame", (event) => showPreviewFrame(event.payload));
  document.querySelector("main")?.addEventListener("mousedown", (event) => {
    if (event.button !== 0) return;
    void pluginCall("window", "start_dragging", { label: currentWindow().label }).catch(() => undefined);
  });
}
