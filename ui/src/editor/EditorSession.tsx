// One open project: looks up the saved state, else builds the first timeline, then keeps the
// document saved (automatic, manual and at close) and answers the close handshake.
import { useEffect, useRef, useState } from "react";
import { assetUrl, currentLabel, currentWindow, invoke, listen } from "../api";
import { presetCanvas, captureSize, snapAspect } from "./aspect";
import { DOCUMENT_HISTORY_EVENT } from "../app/historyRelay";
import { schedulePrune } from "./cachePrune";
import { buildFirstTimeline } from "./firstTimeline";
import { commitOnInteraction, DocumentHistory, listenForHistoryRequests, type HistoryState } from "./history";
import { loadSaveData, restoreRecord } from "./loader";
import { bundlePathOf, type EditorPayload } from "./payload";
import { newDocument, type EditorDocument } from "./savedState";
import { probeMedia } from "./probe";
import { ProjectSaver } from "./saver";
import { takesPartInTeardown, teardownHandler } from "./teardown";

type Phase = "checking" | "ready";

function firstDocument(payload: EditorPayload, bundle: string | null, probed: { width: number; height: number; duration: number } | null): EditorDocument {
  const still = payload.type !== "recording";
  const selection = payload.selection as { full_display?: boolean } | undefined;
  const fullDisplay = selection?.full_display === true;
  const doc = newDocument({ fullDisplay, bundlePath: bundle, timelineMode: still ? "image" : "video" });
  const width = probed?.width ?? (Number(payload.width) || (still ? 1920 : 1280));
  const height = probed?.height ?? (Number(payload.height) || (still ? 1080 : 720));
  const duration = probed?.duration ?? (Number(payload.duration) || 10);
  const aspect = snapAspect(...(Object.values(captureSize(payload as never, { width, height })) as [number, number]));
  const canvas = presetCanvas(aspect);
  const url = still ? String(payload.data ?? "") : payload.filePath ? assetUrl(payload.filePath) : "";
  doc.aspectRatio = aspect;
  doc.overlays = buildFirstTimeline({
    kind: still ? "image" : "recording", canvas, padding: doc.canvasPadding,
    media: { url, width, height, duration, startOffsetMs: 0 }, nowMs: Date.now(),
  });
  doc.durationInFrames = Math.max(1, ...doc.overlays.map((o) => o.from + o.durationInFrames));
  return doc;
}

export default function EditorSession({ payload }: { payload: EditorPayload }) {
  const [phase, setPhase] = useState<Phase>("checking");
  const [doc, setDoc] = useState<EditorDocument | null>(null);
  const [savedAt, setSavedAt] = useState<string | null>(null);
  const docRef = useRef<EditorDocument | null>(null);
  const saverRef = useRef<ProjectSaver | null>(null);
  const historyRef = useRef<DocumentHistory | null>(null);
  const bundle = bundlePathOf(payload);

  useEffect(() => {
    let live = true;
    const saver = new ProjectSaver(bundle, () => docRef.current ?? newDocument(), async (args) => invoke("save_project_state", args));
    saverRef.current = saver;
    const query = new URLSearchParams(window.location.search);
    const resuming = query.get("resuming") === "true";
    const probing =
      payload.type === "recording" && typeof payload.filePath === "string"
        ? probeMedia(assetUrl(payload.filePath), {
            width: Number(payload.width) || 1280, height: Number(payload.height) || 720, duration: Number(payload.duration) || 10,
          })
        : Promise.resolve(null);
    (async () => {
      let next: EditorDocument | null = null;
      if (bundle) {
        try {
          const record = await loadSaveData(invoke, bundle, Number(payload.initialSaveTimestamp) || 0);
          if (record) next = await restoreRecord(newDocument({ bundlePath: bundle }), record, { invoke, bundle, resuming });
        } catch (error) {
          console.warn("[editor] Load saved state failed:", error);
        }
      }
      const probed = await probing;
      if (!live) return;
      const restored = next !== null;
      next ??= firstDocument(payload, bundle, probed);
      docRef.current = next;
      setDoc(next);
      historyRef.current = new DocumentHistory(next);
      saver.markLoaded(next, restored);
      saver.start();
      setPhase("ready");
    })();
    const label = currentLabel();
    let stopListening: (() => void) | null = null;
    if (takesPartInTeardown(label, query)) {
      invoke<string>("get_editor_teardown_token", { windowLabel: label })
        .then(async (token) => {
          const handle = teardownHandler({
            invoke: (cmd, args) => invoke(cmd, args), windowLabel: label, token: String(token),
            autosave: () => saver.autosave(), closeWindow: () => void currentWindow().close(),
          });
          const unlisten = await listen("editor-teardown-requested", (event) => void handle(event.payload));
          if (live) stopListening = unlisten;
          else unlisten();
        })
        .catch((error) => console.warn("[editor-lifecycle] token lookup failed:", error));
    }
    const applyHistory = (state: HistoryState | null) => {
      const current = docRef.current;
      if (!state || !current) return;
      const next = { ...current, ...state, selectedOverlayId: null, selectedOverlayIds: [] };
      docRef.current = next;
      setDoc(next);
    };
    const stopRequests = listenForHistoryRequests(window, DOCUMENT_HISTORY_EVENT, (action) => {
      const history = historyRef.current;
      if (history) applyHistory(action === "undo" ? history.undo() : history.redo());
    });
    const cancelPrune = bundle ? schedulePrune(invoke, bundle) : () => {};
    const stopCommits = commitOnInteraction(window, { commit: () => historyRef.current?.commit() });
    return () => {
      live = false;
      stopRequests();
      stopCommits();
      cancelPrune();
      saver.stop();
      stopListening?.();
    };
  }, []);

  const manualSave = async () => {
    if (await saverRef.current?.save()) {
      const now = new Date();
      setSavedAt(`Saved at ${String(now.getHours()).padStart(2, "0")}:${String(now.getMinutes()).padStart(2, "0")}`);
    } else {
      console.warn("Framewell could not write the project save");
    }
  };

  if (phase === "checking" || !doc) {
    return (
      <main data-framewell-page="editor" style={{ background: "#1a1a1a", color: "#eee", height: "100vh", display: "grid", placeItems: "center" }}>
        <div><h2>Loading Editor</h2><p>Checking for saved work...</p></div>
      </main>
    );
  }
  return (
    <main data-framewell-page="editor" data-editor-overlays={doc.overlays.length} style={{ background: "#1a1a1a", color: "#eee", height: "100vh" }}>
      <header style={{ display: "flex", justifyContent: "flex-end", gap: 8, padding: 8 }}>
        <button type="button" aria-label="Save" onClick={() => void manualSave()}>Save</button>
        <button type="button" disabled>Export</button>
      </header>
      <ul aria-label="Timeline">
        {doc.overlays.map((o) => (
          <li key={o.id}>{`${o.type} ${o.id}: row ${o.row}, ${o.durationInFrames} frames`}</li>
        ))}
      </ul>
      {savedAt && <div style={{ position: "fixed", right: 12, bottom: 12 }}>{savedAt}</div>}
    </main>
  );
}
