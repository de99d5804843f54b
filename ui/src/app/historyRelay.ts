// Relays the Edit menu's undo and redo to this window: a focused text control edits itself,
// anything else goes to the editor's history as the window event "framewell:document-history".
import { currentLabel, listen, type Unlisten } from "../api";

export const DOCUMENT_HISTORY_EVENT = "framewell:document-history";

type HistoryAction = "undo" | "redo";

function isTextEditing(element: Element | null): boolean {
  if (!element) return false;
  if (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement) return true;
  if (!(element instanceof HTMLElement)) return false;
  return (
    element.isContentEditable === true ||
    element.closest('[contenteditable=""],[contenteditable="true"],[contenteditable="plaintext-only"]') !== null
  );
}

export function relayHistoryAction(action: HistoryAction, doc: Document = document): void {
  if (isTextEditing(doc.activeElement)) {
    doc.execCommand(action);
    return;
  }
  doc.defaultView?.dispatchEvent(new CustomEvent(DOCUMENT_HISTORY_EVENT, { detail: action }));
}

/** Listens to "menu-editor-undo" and "menu-editor-redo"; resolves with a function that stops. */
export async function startHistoryRelay(): Promise<Unlisten> {
  const label = currentLabel();
  const forThisWindow = (payload: unknown) => {
    const target = (payload as { targetWindowLabel?: unknown } | null)?.targetWindowLabel;
    return target === undefined || target === null || target === label;
  };
  const stops = await Promise.all(
    (["undo", "redo"] as const).map((action) =>
      listen(`menu-editor-${action}`, ({ payload }) => {
        if (forThisWindow(payload)) relayHistoryAction(action);
      }),
    ),
  );
  return () => stops.forEach((stop) => stop());
}
