// Start of agent-preview.html: the card follows each "agent-preview-frame", and the header moves
// the window when dragged.
import { invoke, isInsideApp, listen, pluginCall } from "./api";
import { currentWindow } from "./api/windows";
import { createPreviewCard, type PreviewFrame } from "./agentPreview/previewCard";

if (isInsideApp()) {
  const card = createPreviewCard(document, { invoke: (cmd, args) => invoke(cmd, args) });
  void listen<PreviewFrame>("agent-preview-frame", (event) => card.show(event.payload));
  document.querySelector('[data-field="header"]')?.addEventListener("mousedown", (event) => {
    const press = event as MouseEvent;
    if (press.button !== 0 || (press.target as Element | null)?.closest("button")) return;
    void pluginCall("window", "start_dragging", { label: currentWindow().label }).catch(() => undefined);
  });
}
