// What an editor window shows and hears of transfers: the drop outline while another editor's
// selection hovers over it, the receiving of selections and recordings, the progress toast and
// error alert, and the "Import Timeline Rows" dialog.
import { useEffect, useRef, useState } from "react";
import { assetUrl, currentLabel, invoke, listen } from "../../api";
import type { EditorDocument } from "../document/savedState";
import type { Size } from "../timeline/timelineInsert";
import { IMPORT_DIALOG_TITLE, NO_ROWS, readProjectRows, type ProjectRows } from "../timeline/projectRows";
import { SAME_EDITOR, SAME_EDITOR_HINT, TransferReceiver } from "./transferReceiver";
import { timelinePoint } from "../timeline/timelinePoint";
import { fetchProjectJson } from "../../app/documentBounds";

export const IMPORT_MENU_EVENT = "menu-import-timeline-rows";
export const IMPORT_MENU_ENTRY = { id: "import-timeline-rows", text: "Import Timeline Rows..." };

interface LayerProps {
  document: () => EditorDocument | null;
  /** Applies an import as one undo step. */
  commit: (next: EditorDocument) => void;
  bundle: string | null;
  canvas: (doc: EditorDocument) => Size;
  /** Opening the import dialog from elsewhere (the timeline's menu). */
  openImport: React.MutableRefObject<(() => void) | null>;
}

interface Hover {
  x: number;
  y: number;
  itemCount: number;
}

type DialogState = (ProjectRows & { selectedRows: number[]; error: string | null; busy: boolean }) | { error: string; rows?: undefined; busy?: false };

export function TransferLayer({ document: getDocument, commit, bundle, canvas, openImport }: LayerProps) {
  const [hover, setHover] = useState<Hover | null>(null);
  const [busy, setBusy] = useState(false);
  const [alert, setAlert] = useState<string | null>(null);
  const [dialog, setDialog] = useState<DialogState | null>(null);
  const receiverRef = useRef<TransferReceiver | null>(null);
  const deps = { invoke: (cmd: string, args?: Record<string, unknown>) => invoke(cmd, args as never), toUrl: assetUrl, fetchJson: fetchProjectJson };

  useEffect(() => {
    const label = currentLabel();
    const receiver = new TransferReceiver({
      ...deps, label, bundle, document: getDocument, commit, canvas, dropAt: (x, y, doc) => timelinePoint(x, y, doc.compositionFps),
      busy: setBusy, failed: (error) => setAlert(error),
    });
    receiverRef.current = receiver;
    const stops: (() => void)[] = [];
    let live = true;
    const on = (event: string, run: (payload: unknown) => void) =>
      void listen(event, ({ payload }) => run(payload)).then((stop) => (live ? stops.push(stop) : stop()));
    on("timeline-transfer-hover", (payload) => {
      const p = payload as { targetLabel?: unknown; x?: unknown; y?: unknown; itemCount?: unknown } | null;
      if (p && p.targetLabel === label) setHover({ x: Number(p.x) || 0, y: Number(p.y) || 0, itemCount: Number(p.itemCount) || 0 });
      else setHover(null);
    });
    on("editor-receive-timeline-selection", (payload) => {
      setHover(null);
      void receiver.receiveSelection(payload);
    });
    on("editor-add-recording", (payload) => void receiver.addRecording(payload));
    on(IMPORT_MENU_EVENT, (payload) => {
      const target = (payload as { targetWindowLabel?: unknown } | null)?.targetWindowLabel;
      if (target === undefined || target === label) void chooseProject();
    });
    return () => {
      live = false;
      for (const stop of stops) stop();
    };
  }, []);

  const chooseProject = async () => {
    let chosen: unknown;
    try {
      chosen = await invoke("plugin:dialog|open", {
        directory: true, title: IMPORT_DIALOG_TITLE, filters: [{ name: "Projects", extensions: ["framewell", "screenstudio"] }],
      });
    } catch (error) {
      setDialog({ error: `Could not import rows: ${error instanceof Error ? error.message : String(error)}` });
      return;
    }
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (typeof path !== "string" || path === "") return;
    const doc = getDocument();
    if (!doc) return;
    try {
      const read = await readProjectRows(path, bundle, doc.compositionFps, deps);
      if (!read.rows.length) throw new Error(NO_ROWS);
      setDialog({ ...read, selectedRows: read.rows.map((r) => r.row), error: null, busy: false });
    } catch (error) {
      setDialog({ error: error instanceof Error ? error.message : String(error) });
    }
  };
  useEffect(() => {
    openImport.current = () => void chooseProject();
    return () => {
      openImport.current = null;
    };
  });

  const importChosen = async () => {
    const receiver = receiverRef.current;
    const doc = getDocument();
    if (!dialog?.rows || !receiver || !doc) return;
    const overlays = dialog.rows.filter((r) => dialog.selectedRows.includes(r.row)).flatMap((r) => r.overlays);
    setDialog({ ...dialog, busy: true, error: null });
    try {
      const result = await receiver.appendRows(doc, overlays, dialog.sourceFps, dialog.sourceDimensions, crypto.randomUUID());
      if (!result.ok) throw new Error(result.error);
      commit(result.state);
      setDialog(null);
    } catch (error) {
      setDialog({ ...dialog, busy: false, error: `Could not import rows: ${error instanceof Error ? error.message : String(error)}` });
    }
  };

  const panel: React.CSSProperties = { background: "#222", color: "#eee", border: "1px solid #444", borderRadius: 8, padding: 16, boxShadow: "0 8px 32px rgba(0,0,0,0.5)" };
  const count = dialog?.rows ? dialog.selectedRows.length : 0;
  return (
    <>
      {hover && (
        <div data-transfer-outline="" style={{ position: "fixed", inset: 0, border: "3px solid #3b82f6", pointerEvents: "none", zIndex: 900, display: "grid", placeItems: "center" }}>
          <div style={{ ...panel, padding: "8px 16px" }}>{`Copy ${hover.itemCount} ${hover.itemCount === 1 ? "item" : "items"} into this editor`}</div>
        </div>
      )}
      {busy && <div role="status" data-transfer-busy="" style={{ ...panel, position: "fixed", bottom: 12, left: "50%", transform: "translateX(-50%)", zIndex: 950, padding: "8px 16px" }}>Adding timeline items…</div>}
      {alert !== null && (
        <div role="alert" data-transfer-error="" style={{ ...panel, position: "fixed", top: 12, left: "50%", transform: "translateX(-50%)", zIndex: 960, display: "flex", gap: 12, alignItems: "center" }}>
          <span>{alert}</span>
          {alert === SAME_EDITOR && <span style={{ color: "#aaa" }}>{SAME_EDITOR_HINT}</span>}
          <button type="button" onClick={() => setAlert(null)}>Dismiss</button>
        </div>
      )}
      {dialog && (
        <div role="dialog" aria-label={IMPORT_DIALOG_TITLE} data-import-rows="" style={{ position: "fixed", inset: 0, background: "rgba(0,0,0,0.5)", display: "grid", placeItems: "center", zIndex: 970 }}>
          <div style={{ ...panel, minWidth: 420, maxWidth: 640 }}>
            <h3 style={{ marginTop: 0 }}>{dialog.rows ? dialog.sourceName : IMPORT_DIALOG_TITLE}</h3>
            {dialog.rows?.map((r) => (
              <label key={r.row} style={{ display: "flex", gap: 8, alignItems: "baseline", padding: "4px 0" }}>
                <input
                  type="checkbox" data-import-row={r.row} checked={dialog.selectedRows.includes(r.row)}
                  onChange={(e) => setDialog({ ...dialog, selectedRows: e.target.checked ? [...dialog.selectedRows, r.row] : dialog.selectedRows.filter((n) => n !== r.row) })}
                />
                <span>{r.label}</span>
                <span style={{ color: "#999", fontSize: 12 }}>{r.detail}</span>
              </label>
            ))}
            {dialog.error && <p role="alert" style={{ color: "#f87171" }}>{dialog.error}</p>}
            <div style={{ display: "flex", justifyContent: "flex-end", gap: 8, marginTop: 12 }}>
              <button type="button" onClick={() => setDialog(null)}>Cancel</button>
              {dialog.rows && (
                <button type="button" disabled={count === 0 || dialog.busy} onClick={() => void importChosen()}>
                  {`Import ${count} ${count === 1 ? "Row" : "Rows"}`}
                </button>
              )}
            </div>
          </div>
        </div>
      )}
    </>
  );
}
