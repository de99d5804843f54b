// One open project: looks up the saved state, else builds the first timeline, then keeps the
// document saved (automatic, manual and at close) and answers the close handshake.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { assetUrl, currentLabel, currentWindow, emitTo, invoke, listen } from "../api";
import { canvasSize, presetCanvas, captureSize, snapAspect } from "./composition/aspect";
import { DOCUMENT_HISTORY_EVENT } from "../app/historyRelay";
import { schedulePrune } from "./document/cachePrune";
import { buildFirstTimeline, type Size } from "./firstTimeline";
import { commitOnInteraction, DocumentHistory, listenForHistoryRequests, type HistoryState } from "./document/history";
import { loadInitialRecord, restoreRecord } from "./document/loader";
import { projectKey, readLegacyAutosave } from "./document/legacyAutosave";
import { browserSaveWriter, setPageProjectKey } from "./document/browserAutosave";
import { bundlePathOf, type EditorPayload } from "./document/payload";
import { applyRecord, newDocument, type EditorDocument, type Overlay } from "./document/savedState";
import { documentCanvas, holdsOwnMedia, withFirstTimeline, type OwnMedia } from "./document/ownMedia";
import { applySnapshot } from "./document/snapshot";
import { probeMedia } from "./document/probe";
import { gatherRecordingMedia, type RecordingMedia } from "./document/recordingMedia";
import { ProjectSaver } from "./document/saver";
import { RESUME_PREDICATES, replayClickAt, startResumeHandoff } from "./document/resume";
import { startOpenReadiness } from "./openReadiness";
import { fetchProjectJson, payloadRefusal, ProjectRefused, projectRefusedMessage, recordRefusal } from "../app/documentBounds";
import { notify, Toasts } from "./toasts";
import { benchMark } from "./benchMarks";
import { PointerLoader, type PointerData } from "./pointer/pointerData";
import { UpdateButton } from "./UpdateButton";
import { takesPartInTeardown, teardownHandler } from "./document/teardown";
import { editorResources } from "./document/resourceShutdown";
import { PreviewFrame } from "./playback/PreviewFrame";
import { EDITOR_PAGE } from "./editorPageStyle";
import { CompositionRoot, type CompositionRootProps } from "./composition/CompositionRoot";
import { Player } from "./playback/Player";
import { EditorPlayerContext, type PlayerHandle } from "./playback/previewPlayer";
import { installSeekerBench } from "./playback/seekerBench";
import { installAutoZoomBench } from "./zoom/autoZoomBench";
import { Timeline, type TimelineTransferSource } from "./timeline/Timeline";
import { IMPORT_MENU_ENTRY, TransferLayer } from "./transfer/TransferLayer";
import { TRANSFER_STATUS_EVENT } from "./transfer/transferOut";
import { panelForSelection, Sidebar, type PanelKey } from "./panels/SidePanels";
import { recordingSize } from "./composition/canvasLayout";
import { cropNewProject, withCrops } from "./autoCrop/creation";
import { useEditorSettings } from "./editorSettings";
import { ReplicatePanel, ReplicateReference, useReplicate } from "./panels/ReplicatePanel";
import { compositionLength } from "./timeline/timelineModel";
import { playerPlayback } from "./playback/timelinePlayback";
import { surfacesPresent, waitUntilPresented } from "./playback/playbackStart";
import { withFirstZooms } from "./zoom/firstZooms";
import { primaryKeyStore, primaryPointerStore } from "./pointer/pointerStore";
import { useCursorSettingsStore } from "./pointer/cursorSettingsStore";
import { followEdit, isRecordingVideo, videoModeTimings, type VideoTiming } from "./zoom/zoomRemap";
import { generateAutoZooms } from "./zoom/autoZoom";
import { popupPageMenu } from "../api/menu";
import { ExportHeader, FRAME_MENU_ENTRIES, FrameExportLabel, useEditorExport } from "../export/EditorExport";
import { useMockupDocument } from "./mockup/useMockupDocument";
import { useMockupStore } from "./mockup/mockupStore";
import { useAgentRequests } from "./agent/useAgentRequests";
import { withImportedRows } from "./agent/rowImport";
import { AgentExports } from "./agent/agentExports";
import { DrawLayer } from "./annotate/DrawLayer";
import { MaskEditorDialog } from "./mask";
import { ReloadedNotice } from "./ReloadedNotice";
import { DebugOverlay } from "./diagnostics/DebugOverlay";
import { useEditorDiagnostics } from "./diagnostics/useEditorDiagnostics";
import { documentSnapshot } from "./document/snapshot";
import { copyText } from "../app/crashDialogPage";

type Phase = "checking" | "ready" | "refused";

const SAVED_INDICATOR_MS = 3000;

/** The payload's main media size and length: probed when there is a probe, else the payload's or defaults. */
function mainMedia(payload: EditorPayload, recording: RecordingMedia | null) {
  const still = payload.type !== "recording";
  return {
    width: recording?.media.width ?? (Number(payload.width) || (still ? 1920 : 1280)),
    height: recording?.media.height ?? (Number(payload.height) || (still ? 1080 : 720)),
    duration: recording?.media.duration ?? (Number(payload.duration) || 10),
  };
}

/** The recording's (or still's) own media as overlays name it. */
function ownMediaOf(payload: EditorPayload): OwnMedia {
  if (payload.type !== "recording") {
    const data = typeof payload.data === "string" ? payload.data : "";
    return data ? { url: data, path: null } : { url: payload.filePath ? assetUrl(payload.filePath) : "", path: payload.filePath || null };
  }
  return { url: payload.filePath ? assetUrl(payload.filePath) : "", path: payload.filePath || null };
}

/** The first timeline's overlays for a canvas and padding. */
function firstOverlays(payload: EditorPayload, recording: RecordingMedia | null, canvas: Size, padding: number): Overlay[] {
  const still = payload.type !== "recording";
  if (still || !recording) {
    const url = still ? String(payload.data ?? "") : payload.filePath ? assetUrl(payload.filePath) : "";
    return buildFirstTimeline({
      kind: still ? "image" : "recording", canvas, padding,
      media: { url, ...mainMedia(payload, recording), startOffsetMs: 0 }, nowMs: Date.now(),
    });
  }
  return buildFirstTimeline({ kind: "recording", canvas, padding, nowMs: Date.now(), ...recording });
}

function firstDocument(payload: EditorPayload, bundle: string | null, recording: RecordingMedia | null): EditorDocument {
  const still = payload.type !== "recording";
  const selection = payload.selection as { full_display?: boolean } | undefined;
  const fullDisplay = selection?.full_display === true;
  const doc = newDocument({ fullDisplay, bundlePath: bundle, timelineMode: still ? "image" : "video" });
  const size = captureSize(payload as never, mainMedia(payload, recording));
  const aspect = snapAspect(size.width, size.height);
  doc.aspectRatio = aspect;
  doc.overlays = firstOverlays(payload, recording, presetCanvas(aspect), doc.canvasPadding);
  doc.durationInFrames = Math.max(1, ...doc.overlays.map((o) => o.from + o.durationInFrames));
  return doc;
}

export default function EditorSession({ payload }: { payload: EditorPayload }) {
  const [phase, setPhase] = useState<Phase>("checking");
  // Set with the phase "refused": the editor's message for a project it cannot show.
  const [refusal, setRefusal] = useState<string | null>(null);
  const [doc, setDoc] = useState<EditorDocument | null>(null);
  // The pointer layer draws with the document's pointer settings.
  const cursorSettings = doc?.cursorSettings;
  useLayoutEffect(() => useCursorSettingsStore.getState().replace(cursorSettings), [cursorSettings]);
  const [savedAt, setSavedAt] = useState<string | null>(null);
  // Exports and frame grabs under way: the preview is not drawn (and holds no decoded frames) meanwhile.
  const [suspensions, setSuspensions] = useState(0);
  const previewSuspended = suspensions > 0;
  const savedTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const docRef = useRef<EditorDocument | null>(null);
  const [pointer, setPointer] = useState<PointerData | null>(null);
  const saverRef = useRef<ProjectSaver | null>(null);
  const historyRef = useRef<DocumentHistory | null>(null);
  const changeRef = useRef<((next: EditorDocument, options?: { asIs?: boolean }) => void) | null>(null);
  const playerRef = useRef<PlayerHandle | null>(null);
  // Undo and redo as the Edit menu applies them (set once the document loaded); true when applied.
  const historyStepRef = useRef<((direction: "undo" | "redo") => boolean) | null>(null);
  const autosaveSuspendedRef = useRef(false);
  const [playback] = useState(() =>
    playerPlayback(() => docRef.current?.durationInFrames ?? 1, (frame, signal) => waitUntilPresented(() => playerRef.current?.getContainerNode() ?? null, frame, signal)));
  const bundle = bundlePathOf(payload);
  // One key for the session: without a file path it is the time the editor opened.
  const [browserKey] = useState(() => projectKey(payload));
  const [panel, setPanel] = useState<PanelKey | null>(null);
  const [maskFor, setMaskFor] = useState<number | null>(null);
  const { playerBackground, showAlignmentGuides } = useEditorSettings();
  const [replicate, changeReplicate] = useReplicate();
  const editDoc = (run: (doc: EditorDocument) => EditorDocument) => {
    const current = docRef.current;
    if (current) changeRef.current?.(run(current));
  };
  const selectionPanel = doc ? panelForSelection(doc) : null;
  useEffect(() => {
    if (selectionPanel) setPanel(selectionPanel);
  }, [selectionPanel, doc?.selectedOverlayId]);

  useEffect(() => {
    let live = true;
    installSeekerBench();
    installAutoZoomBench();
    // The saved playhead is the frame the player shows.
    const saved = () => {
      const current = docRef.current ?? newDocument();
      const player = playerRef.current;
      return player ? { ...current, currentFrame: player.getCurrentFrame() } : current;
    };
    // Without a bundle the browser database keeps the saves.
    setPageProjectKey(bundle ? null : browserKey);
    const fallback = bundle ? null : browserSaveWriter(browserKey);
    const saver = new ProjectSaver(bundle, saved, async (args) => invoke("save_project_state", args), console.warn, fallback);
    saverRef.current = saver;
    const query = new URLSearchParams(window.location.search);
    const resuming = query.get("resuming") === "true";
    // A project whose numbers no editor can show is refused before anything is read or laid out
    // for it; the saver never starts, so its files stay as they are.
    const opened = payloadRefusal(payload);
    const probing: Promise<RecordingMedia | "failed" | null> =
      !opened && payload.type === "recording" && typeof payload.filePath === "string"
        ? gatherRecordingMedia(payload, { toUrl: assetUrl, fetchJson: fetchProjectJson, probe: (url, fallback) => probeMedia(url, fallback) }).catch((error) => {
            notify({ type: "error", message: `Failed to load media: ${error instanceof Error ? error.message : String(error)}` });
            return "failed" as const;
          })
        : Promise.resolve(null);
    // Pointer and key data follow the first video; a fresh project gets its automatic zooms once.
    let restoredWithOverlays = false;
    let zoomsTried = false;
    const pointerLoader = new PointerLoader(invoke, (data, outcome) => {
      if (!live) return;
      setPointer(data);
      primaryPointerStore.clear();
      primaryKeyStore.clear();
      if (data) {
        primaryPointerStore.loadCursorData(data.positions, data.width, data.height);
        primaryKeyStore.loadKeyData(data.keys);
      }
      if (outcome === "loaded") {
        benchMark("cursorDataLoaded");
        const current = docRef.current;
        if (data && current && !zoomsTried) {
          zoomsTried = true;
          const next = withFirstZooms(current, data, restoredWithOverlays);
          if (next) changeRef.current?.(next);
        }
        benchMark("autoZoomGenerated");
      }
      if (outcome !== "none") benchMark("fullyInteractive");
    });
    (async () => {
      let next: EditorDocument | null = null;
      try {
        if (opened) throw new ProjectRefused(opened);
        const legacy = () => readLegacyAutosave(browserKey);
        // A page reloaded after its web process ended comes back from the newest save, not the one it opened.
        const timestamp = query.has("reloaded") ? 0 : Number(payload.initialSaveTimestamp) || 0;
        const record = await loadInitialRecord(invoke, bundle, timestamp, legacy);
        const saved = recordRefusal(record);
        if (saved) throw new ProjectRefused(saved);
        if (record) {
          next = bundle
            ? await restoreRecord(newDocument({ bundlePath: bundle }), record, { invoke, bundle, resuming })
            : applyRecord(newDocument(), record, { resuming });
        }
      } catch (error) {
        if (error instanceof ProjectRefused) {
          console.warn("[editor]", error.message);
          if (live) {
            setRefusal(error.message);
            setPhase("refused");
          }
          return;
        }
        console.warn("[editor] Load saved state failed:", error);
      }
      const probed = await probing;
      if (!live) return;
      if (probed !== null) benchMark("videoMetadataReady");
      if (payload.type !== "recording") {
        benchMark("videoMetadataReady");
        setTimeout(() => live && benchMark("fullyInteractive"), 100);
      }
      const restored = next !== null;
      const applied = next;
      if (!next && probed === "failed") {
        next = newDocument({ bundlePath: bundle });
      }
      // A save that no longer shows the recording's own media gets the first timeline added; the
      // addition is new work, saved like any other change.
      const own = ownMediaOf(payload);
      if (next && restored && probed !== "failed" && own.url !== "" && !holdsOwnMedia(next.overlays, own)) {
        const recording = probed;
        const canvas = documentCanvas(next, mainMedia(payload, recording));
        next = withFirstTimeline(next, firstOverlays(payload, recording, canvas, next.canvasPadding));
      }
      next ??= firstDocument(payload, bundle, probed === "failed" ? null : probed);
      docRef.current = next;
      setDoc(next);
      historyRef.current = new DocumentHistory(next);
      restoredWithOverlays = applied !== null && applied.overlays.length > 0;
      saver.markLoaded(applied ?? next, restored);
      pointerLoader.update(next.overlays);
      saver.start();
      setPhase("ready");
      if (!restored) void cropNewProject(next, payload, (found) => live && docRef.current && changeRef.current?.(withCrops(docRef.current, found)));
    })();
    const label = currentLabel();
    let stopListening: (() => void) | null = null;
    if (takesPartInTeardown(label, query)) {
      invoke<string>("get_editor_teardown_token", { windowLabel: label })
        .then(async (token) => {
          const handle = teardownHandler({
            invoke: (cmd, args) => invoke(cmd, args), windowLabel: label, token: String(token),
            autosave: () => saver.autosave(), closeWindow: () => void currentWindow().close(),
            releaseMedia: () => editorResources.shutdown(),
          });
          const unlisten = await listen("editor-teardown-requested", (event) => void handle(event.payload));
          if (live) stopListening = unlisten;
          else unlisten();
        })
        .catch((error) => console.warn("[editor-lifecycle] token lookup failed:", error));
    }
    // Zooms follow the recording videos' timing as last seen (forgotten when a history state applies).
    let timings: VideoTiming[] | null = null;
    const regenerate = (doc: EditorDocument, motion: Record<string, unknown>, maxId: number) => generateAutoZooms({
      cursorPositions: primaryPointerStore.cursorPositions, clickEvents: primaryPointerStore.clickEvents, keyEvents: primaryKeyStore.keyEvents,
      recordingWidth: primaryPointerStore.recordingWidth, recordingHeight: primaryPointerStore.recordingHeight, fps: doc.compositionFps,
      existingOverlayMaxId: maxId, videoOverlays: doc.overlays.filter(isRecordingVideo), overlayDefaults: motion, granularity: doc.autoZoomGranularity,
    });
    // Every change of the document passes here, so that the history observes it. Items imported
    // from elsewhere come `asIs`: their zooms are kept rather than regenerated for the new videos.
    // Image mode only parks the timing, so zooms follow the timings the videos have in video mode.
    const change = (edited: EditorDocument, options?: { asIs?: boolean }) => {
      const followed = followEdit(edited, timings ?? (docRef.current ? videoModeTimings(docRef.current) : null), regenerate, options?.asIs);
      const next = followed.doc;
      timings = followed.timings;
      const sized = { ...next, durationInFrames: compositionLength(next.overlays, next.compositionFps) };
      docRef.current = sized;
      setDoc(sized);
      historyRef.current?.observe(sized);
      pointerLoader.update(sized.overlays);
    };
    changeRef.current = change;
    const applyHistory = (state: HistoryState | null) => {
      const current = docRef.current;
      if (!state || !current) return;
      timings = videoModeTimings({ ...current, ...state });
      change({ ...current, ...state, selectedOverlayId: null, selectedOverlayIds: [] });
    };
    let stopSnapshots: (() => void) | null = null;
    void listen("editor-state-loaded", ({ payload: state }) => {
      const current = docRef.current;
      const history = historyRef.current;
      if (!current || !history) return;
      try {
        history.edit(() => change(applySnapshot(current, state)));
      } catch (error) {
        console.warn("[editor] editor state not applied:", error instanceof Error ? error.message : error);
      }
    }).then((unlisten) => {
      if (live) stopSnapshots = unlisten;
      else unlisten();
    });
    const historyStep = (action: "undo" | "redo") => {
      const history = historyRef.current;
      const state = history ? (action === "undo" ? history.undo() : history.redo()) : null;
      applyHistory(state);
      return state !== null;
    };
    historyStepRef.current = historyStep;
    const stopRequests = listenForHistoryRequests(window, DOCUMENT_HISTORY_EVENT, (action) => void historyStep(action));
    const cancelPrune = bundle ? schedulePrune(invoke, bundle) : () => {};
    const stopCommits = commitOnInteraction(window, { commit: () => historyRef.current?.commit() });
    return () => {
      live = false;
      stopRequests();
      stopCommits();
      cancelPrune();
      saver.stop();
      playback.pause();
      changeRef.current = null;
      historyStepRef.current = null;
      stopListening?.();
      stopSnapshots?.();
    };
  }, []);

  const manualSave = async () => {
    setSavedAt("Saving...");
    if (await saverRef.current?.save()) {
      const now = new Date();
      setSavedAt(`Saved at ${String(now.getHours()).padStart(2, "0")}:${String(now.getMinutes()).padStart(2, "0")}`);
      clearTimeout(savedTimer.current);
      savedTimer.current = setTimeout(() => setSavedAt(null), SAVED_INDICATOR_MS);
    } else {
      setSavedAt(null);
      notify({ type: "error", message: "Framewell could not write the project save" });
    }
  };
  useEffect(() => () => clearTimeout(savedTimer.current), []);

  // The player's frame is the document's playhead.
  const bindPlayer = (handle: PlayerHandle | null) => {
    playerRef.current = handle;
    playback.attach(handle);
  };
  useEffect(() => {
    const player = playerRef.current;
    if (phase !== "ready" || !player) return;
    return player.subscribe(({ frame }) => {
      useMockupStore.getState().setPlayheadFrame(frame);
      if (docRef.current && docRef.current.currentFrame !== frame) docRef.current = { ...docRef.current, currentFrame: frame };
    });
  }, [phase, previewSuspended]);
  const changeOverlay: CompositionRootProps["changeOverlay"] = (id, patch) =>
    editDoc((current) => ({
      ...current,
      overlays: current.overlays.map((o) => (o.id !== id ? o : typeof patch === "function" ? patch(o) : ({ ...o, ...patch } as Overlay))),
    }));
  const setOverlays = (overlays: Overlay[], selected?: number | null) =>
    editDoc((current) => ({
      ...current, overlays,
      ...(selected === undefined ? null : { selectedOverlayId: selected, selectedOverlayIds: selected === null ? [] : [selected] }),
    }));
  const setSelectedOverlayId = (id: number | null) =>
    editDoc((current) => ({ ...current, selectedOverlayId: id, selectedOverlayIds: id === null ? [] : [id] }));

  // A resumed editor hands off once presentable, and a background editor reports itself ready
  // then. This page has no preview engine or 3D scene yet, so those predicates hold as soon as
  // the document is shown.
  const presentable = () => {
    const shown = document.querySelector("[data-editor-overlays]") !== null;
    const state = Object.fromEntries(RESUME_PREDICATES.map((p) => [p, shown]));
    state["positive-duration"] = (docRef.current?.durationInFrames ?? 0) > 0;
    const player = playerRef.current;
    state["player-mounted"] = player?.getContainerNode() != null;
    state["player-frame-matches-context"] = player !== null && Math.abs(player.getCurrentFrame() - (docRef.current?.currentFrame ?? 0)) <= 1;
    return state;
  };
  useEffect(() => startOpenReadiness({ payload, label: currentLabel(), check: presentable }), []);
  useEffect(() => {
    if (phase !== "ready" || new URLSearchParams(window.location.search).get("resuming") !== "true") return;
    const label = currentLabel();
    return startResumeHandoff({
      check: presentable,
      complete: async () => {
        const token = await invoke<string>("get_editor_teardown_token", { windowLabel: label });
        return invoke("complete_editor_window_resume", { windowLabel: label, token: String(token) });
      },
      replayClick: (x, y) => replayClickAt(x, y),
    });
  }, [phase]);

  // Transfers and imports land as one undo step.
  const commitImport = (next: EditorDocument) => {
    const history = historyRef.current;
    if (history) history.edit(() => changeRef.current?.(next, { asIs: true }));
    else changeRef.current?.(next, { asIs: true });
  };
  const canvasOf = (d: EditorDocument) => canvasSize(d.aspectRatio, d.customDimensions, recordingSize(d.overlays));
  const openImport = useRef<(() => void) | null>(null);
  const [transferSource] = useState<TimelineTransferSource>(() => ({
    invoke: (cmd, args) => invoke(cmd, args as never), label: currentLabel(), sourcePath: bundle ?? "",
    dimensions: () => (docRef.current ? canvasOf(docRef.current) : { width: 1280, height: 720 }),
    status: (state) => {
      void emitTo(currentLabel(), TRANSFER_STATUS_EVENT, state).catch(() => {});
      if (state.error) notify({ type: "error", message: state.error });
    },
  }));
  const laneMenu = { entries: [IMPORT_MENU_ENTRY], run: (id: string) => id === IMPORT_MENU_ENTRY.id && openImport.current?.() };

  const canvas = doc ? canvasOf(doc) : { width: 1280, height: 720 };
  // The 3D mock-up follows the document; agents reach it through the bridge.
  useMockupDocument({ doc, canvas, current: () => docRef.current, change: (next) => changeRef.current?.(next, { asIs: true }) });
  const replicateRef = useRef(replicate);
  replicateRef.current = replicate;
  const exporterRef = useRef<ReturnType<typeof useEditorExport> | null>(null);
  const [agentExports] = useState(() => new AgentExports({
    run: (choice) => exporterRef.current?.startUnattended(choice) ?? Promise.reject(new Error("the editor's export is not ready")),
    canvas: () => (docRef.current ? canvasOf(docRef.current) : { width: 1280, height: 720 }),
    fps: () => docRef.current?.compositionFps ?? 60,
  }));
  useAgentRequests({
    history: () => historyRef.current,
    project: () => ({ durationInFrames: docRef.current?.durationInFrames ?? 1, aspect: canvas.width / Math.max(1, canvas.height) }),
    document: () => docRef.current,
    change: (next, options) => changeRef.current?.(next, options),
    currentFrame: () => playerRef.current?.getCurrentFrame() ?? docRef.current?.currentFrame ?? 0,
    undo: () => historyStepRef.current?.("undo") ?? false,
    redo: () => historyStepRef.current?.("redo") ?? false,
    player: () => playerRef.current,
    samples: () => primaryPointerStore.cursorPositions.length > 0 || primaryKeyStore.keyEvents.length > 0
      ? { positions: primaryPointerStore.cursorPositions, clicks: primaryPointerStore.clickEvents, keys: primaryKeyStore.keyEvents,
          width: primaryPointerStore.recordingWidth, height: primaryPointerStore.recordingHeight }
      : null,
    importRows: (sourcePath, rows) => withImportedRows({
      invoke: (cmd, args) => invoke(cmd, args as never), toUrl: assetUrl, fetchJson: fetchProjectJson, label: currentLabel(), bundle,
      document: () => docRef.current, canvas: canvasOf,
    }, sourcePath, rows),
    save: async () => (await saverRef.current?.save()) ?? false,
    setAutosaveSuspended: async (suspended) => {
      const saver = saverRef.current;
      if (!saver) throw new Error("no project is open in this editor");
      const answer = await saver.setAutosaveSuspended(suspended);
      autosaveSuspendedRef.current = answer.suspended;
      return answer;
    },
    autosaveSuspended: () => autosaveSuspendedRef.current,
    startExport: (options) => agentExports.start(options),
    exportStatus: (id) => agentExports.status(id) as unknown as Record<string, unknown> | null,
    replicate: () => replicateRef.current,
    setReplicate: (patch) => changeReplicate(patch),
    // The open's resume predicates as they hold now, with the preview's activity.
    resumeTrace: () => {
      const player = playerRef.current;
      const telemetry = player?.getPlaybackTelemetry();
      return {
        resuming: new URLSearchParams(window.location.search).get("resuming") === "true", predicates: presentable(),
        preview: player ? { currentFrame: player.getCurrentFrame(), isPlaying: player.isPlaying(), nativeClockSeen: telemetry?.nativeClockSeen ?? false, samples: telemetry?.samples.length ?? 0 } : null,
        seekers: document.querySelectorAll("[data-framewell-video-instance]").length,
      };
    },
    presented: async (frame, timeoutMs) => {
      const container = () => playerRef.current?.getContainerNode() ?? null;
      await waitUntilPresented(container, frame, new AbortController().signal, timeoutMs).catch(() => {});
      const node = container();
      return node !== null && surfacesPresent(node, frame);
    },
  });
  const exporter = useEditorExport({
    doc: doc ?? newDocument(), canvas, bundle,
    current: () => (docRef.current ? { doc: docRef.current, canvas: canvasOf(docRef.current) } : null),
    // The preview stops drawing while an export runs (render windows need the machine) and is
    // drawn again when the last export that suspended it ends.
    suspendPreview: () => {
      playback.pause();
      setSuspensions((n) => n + 1);
      let resumed = false;
      return () => {
        if (resumed) return;
        resumed = true;
        setSuspensions((n) => Math.max(0, n - 1));
      };
    },
  });
  exporterRef.current = exporter;
  const debugLog = useEditorDiagnostics({
    player: () => playerRef.current,
    composition: () => {
      const current = docRef.current;
      const size = current ? canvasOf(current) : { width: 1280, height: 720 };
      return { fps: current?.compositionFps ?? 60, durationInFrames: current?.durationInFrames ?? 0, canvasWidth: size.width, canvasHeight: size.height };
    },
    mounted: phase === "ready" && doc !== null && !previewSuspended,
    backgroundOnly: payload.backgroundOnly === true,
    document: () => docRef.current,
    change: (next) => changeRef.current?.(next),
    startExport: (options) => agentExports.start(options),
    exportStatus: (id) => agentExports.status(id),
  });
  const debugActions = {
    copy: (text: string) => copyText(document, text),
    save: (content: string) => invoke("write_debug_state", { content }),
    snapshot: () => {
      const history = historyRef.current;
      const current = docRef.current;
      if (!current) throw new Error("no document is open");
      return JSON.stringify(documentSnapshot(current, { canUndo: history?.canUndo() ?? false, canRedo: history?.canRedo() ?? false }), null, 2);
    },
    apply: (value: unknown) => {
      const current = docRef.current;
      if (!current) throw new Error("no document is open");
      const next = applySnapshot(current, value);
      const change = changeRef.current;
      if (!change) return;
      if (historyRef.current) historyRef.current.edit(() => change(next));
      else change(next);
    },
  };
  const playheadFrame = () => playerRef.current?.getCurrentFrame() ?? docRef.current?.currentFrame ?? 0;
  const onFrameEntry = (id: string) => void exporter.frameAction(id, playheadFrame());
  // A right click on the preview outside any overlay offers the frame entries alone.
  const onPreviewMenu = (event: React.MouseEvent) => {
    event.preventDefault();
    void popupPageMenu(FRAME_MENU_ENTRIES).then((id) => exporter.frameAction(id, playheadFrame()))
      .catch((error) => console.warn("[editor] preview menu failed:", error instanceof Error ? error.message : error));
  };
  const content =
    phase === "refused" ? (
      <main data-framewell-page="editor" data-project-refused="true" style={{ ...EDITOR_PAGE, display: "grid", placeItems: "center" }}>
        <div role="alert"><h2>{refusal ?? projectRefusedMessage("unknown cause")}</h2></div>
      </main>
    ) : phase === "checking" || !doc ? (
      <main data-framewell-page="editor" style={{ ...EDITOR_PAGE, display: "grid", placeItems: "center" }}>
        <div><h2>Loading Editor</h2><p>Checking for saved work...</p></div>
      </main>
    ) : (
      <main data-framewell-page="editor" data-editor-overlays={doc.overlays.length} data-pointer-samples={pointer?.positions.length ?? 0} style={{ ...EDITOR_PAGE, display: "flex", flexDirection: "column" }}>
        <header style={{ display: "flex", justifyContent: "flex-end", gap: 8, padding: 8 }}>
          <UpdateButton />
          <button type="button" aria-label="Save" onClick={() => void manualSave()}>Save</button>
          <ExportHeader doc={doc} canvas={canvas} exporter={exporter} />
        </header>
        <ReplicatePanel state={replicate} change={changeReplicate} />
        <div style={{ flex: "1 1 50%", minHeight: 0, display: "flex" }}>
          <div style={{ flex: "1 1 50%", minHeight: 0, display: "flex", position: "relative" }}>
          {replicate.layout === "side" && <ReplicateReference state={replicate} frame={doc.currentFrame} fps={doc.compositionFps} />}
          <PreviewFrame {...canvas} background={playerBackground ?? doc.backgroundColor} onContextMenu={onPreviewMenu} label={<FrameExportLabel status={exporter.status} />}>
            {previewSuspended ? (
              <div data-framewell-preview-paused="" style={{ width: "100%", height: "100%", display: "grid", placeItems: "center", color: "#aaa" }}>Preview paused during export</div>
            ) : (
            <Player
              ref={bindPlayer}
              component={CompositionRoot}
              compositionWidth={canvas.width}
              compositionHeight={canvas.height}
              durationInFrames={doc.durationInFrames}
              fps={doc.compositionFps}
              initialFrame={docRef.current?.currentFrame ?? doc.currentFrame}
              playbackRate={doc.playbackRate}
              inputProps={{
                overlays: doc.overlays, selectedOverlayId: doc.selectedOverlayId, setSelectedOverlayId, changeOverlay,
                durationInFrames: doc.durationInFrames, fps: doc.compositionFps, ...canvas,
                backgroundColor: doc.backgroundColor, canvasPadding: doc.canvasPadding, backgroundImage: doc.backgroundImage,
                windowFocusEnabled: doc.windowFocusEnabled, windowFocusIntensity: doc.windowFocusIntensity, windowFocusMode: doc.windowFocusMode,
                windowFocusTransitionMs: doc.windowFocusTransitionMs, keystrokeDisplayEnabled: doc.keystrokeDisplayEnabled,
                keystrokeScale: doc.keystrokeScale, windowCrossBlendMs: doc.windowCrossBlendMs, zoomTransitionStyle: doc.zoomTransitionStyle,
                mockupEnabled: doc.mockup3d?.enabled === true, showAlignmentGuides,
                editing: { setOverlays, frameEntries: FRAME_MENU_ENTRIES, onFrameEntry, onOpenMask: setMaskFor },
              }}
            />
            )}
            <DrawLayer canvas={canvas} edit={editDoc} playhead={playheadFrame} />
          </PreviewFrame>
          {replicate.layout === "overlay" && <ReplicateReference state={replicate} frame={doc.currentFrame} fps={doc.compositionFps} />}
          </div>
          <Sidebar doc={doc} edit={editDoc} open={panel} setOpen={setPanel} context={{ currentFrame: playheadFrame, canvas, player: () => playerRef.current }} />
        </div>
        <Timeline doc={doc} change={(next) => changeRef.current?.(next)} playback={playback} media={{ invoke, bundle }} transfer={transferSource} laneMenu={laneMenu} />
        <TransferLayer document={() => docRef.current} commit={commitImport} bundle={bundle} canvas={canvasOf} openImport={openImport} />
        {maskFor !== null && <MaskEditorDialog doc={doc} edit={editDoc} overlayId={maskFor} currentFrame={playheadFrame} onClose={() => setMaskFor(null)} />}
        {savedAt && <div role="status" style={{ position: "fixed", right: 12, bottom: 12 }}>{savedAt}</div>}
      </main>
    );
  return (
    <EditorPlayerContext.Provider value={playerRef}>
      {content}
      <ReloadedNotice />
      {phase === "ready" && doc && <DebugOverlay log={debugLog} actions={debugActions} />}
      <Toasts />
    </EditorPlayerContext.Provider>
  );
}
