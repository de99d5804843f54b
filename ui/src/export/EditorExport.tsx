// The editor's export controls: the header button with the recent renders, the export dialog,
// and the preview's frame grabs with their status label.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { invoke, listen, pluginCall } from "../api";
import type { PageMenuEntry } from "../api/menu";
import type { EditorDocument } from "../editor/document/savedState";
import { browserDecodeEnv, ExportAudioSources, type ExportInvoke } from "./audioSources";
import { BrowserRenderer } from "./browserRenderer";
import { runExport, type ExportFailure, type ExportProject } from "./exportFlow";
import { IDLE_PROGRESS, type ExportProgress } from "./exportProgress";
import type { SaveDialogSpec, Size } from "./exportSettings";
import { compositionFrames } from "./exportSettings";
import { copyFrameToClipboard, exportFrameToFile, type FrameExportStatus } from "./frameExport";
import { ageInWords, fileNameOf, newRenderId, type RecentRender } from "./recentRenders";
import { RenderModal } from "./RenderModal";
import { saveInFolder, type SaveKind } from "./saveFolders";
import { cursorDataPath, editorSettingsJson, loadCursorPayload, loadedCursorPayload, prepareOverlays } from "./renderPrep";
import { StillRenderer } from "./stillRenderer";

const call: ExportInvoke = (cmd, args) => invoke(cmd, args);

export const FRAME_MENU_ENTRIES: PageMenuEntry[] = [
  { id: "copy-frame", text: "Copy Frame to Clipboard" },
  { id: "export-frame", text: "Export Frame to File…" },
];

async function showSaveDialog(spec: SaveDialogSpec): Promise<string | null> {
  const chosen = await pluginCall<string | null>("dialog", "save", spec as unknown as Record<string, unknown>);
  return typeof chosen === "string" && chosen !== "" ? chosen : null;
}

/** The system save dialog for a kind of file, in its remembered or standard folder (`show` answers it). */
const saveDialogFor = (kind: SaveKind, show = showSaveDialog) => (spec: SaveDialogSpec) => saveInFolder({
  storage: typeof localStorage === "undefined" ? null : localStorage,
  userFolder: (directory) => pluginCall<string>("path", "resolve_directory", { directory }),
  show,
}, kind, spec);

function settleFrames(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 80);
    requestAnimationFrame(() => requestAnimationFrame(() => {
      clearTimeout(timer);
      resolve();
    }));
  });
}

/** The project's main recording size (the first imported or id 0 video's source size). */
function recordingSizeOf(doc: EditorDocument): Size | null {
  const main = doc.overlays.find((o) => o.type === "video" && (o.id === 0 || (o as { isImported?: unknown }).isImported === true));
  const styles = (main?.styles ?? {}) as Record<string, unknown>;
  const width = Number(styles.importedSourceWidth);
  const height = Number(styles.importedSourceHeight);
  return width > 0 && height > 0 ? { width, height } : null;
}

export interface EditorExportProps {
  doc: EditorDocument;
  canvas: Size;
  bundle: string | null;
  /**
   * The document as it is now, when the page keeps it outside React state: an export started by
   * an agent right after its edits renders those edits even before the page has drawn them (a
   * background editor may not draw for a while).
   */
  current?(): { doc: EditorDocument; canvas: Size } | null;
  /** Pauses playback; the answer resumes the preview. */
  suspendPreview(): () => void;
}

function projectOf(doc: EditorDocument, canvas: Size, bundle: string | null): ExportProject {
  const settings = doc as unknown as Record<string, unknown>;
  const areas = (doc as unknown as { sourceAreas?: unknown[] }).sourceAreas;
  return {
    overlays: prepareOverlays(doc.overlays), canvas, fps: doc.compositionFps, durationInFrames: doc.durationInFrames,
    scene: {
      backgroundColor: doc.backgroundColor, backgroundImage: doc.backgroundImage,
      mockup3d: doc.mockup3d && (doc.mockup3d as { enabled?: unknown }).enabled === true ? (doc.mockup3d as Record<string, unknown>) : null,
      cursorSettings: doc.cursorSettings, canvasPadding: doc.canvasPadding, editorSettingsJson: editorSettingsJson(settings),
      sourceAreas: Array.isArray(areas) && areas.length ? { sourceAreas: areas } : null, bundlePath: bundle,
    },
  };
}

/**
 * The export progress outside React state: only the dialog that shows it renders again at each
 * poll, not the editor page around it.
 */
class ProgressStore {
  private value: ExportProgress = IDLE_PROGRESS;
  private readonly listeners = new Set<() => void>();
  readonly get = (): ExportProgress => this.value;
  readonly set = (next: ExportProgress): void => {
    this.value = next;
    for (const listener of this.listeners) listener();
  };
  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}

/** The drivers and the frame grabs of one editor page. */
export function useEditorExport(props: EditorExportProps) {
  const latest = useRef(props);
  latest.current = props;
  const progress = useMemo(() => new ProgressStore(), []);
  const setProgress = progress.set;
  const [status, setStatus] = useState<FrameExportStatus>({ state: "idle", message: "" });
  const audio = useRef<AudioContext | null>(null);
  const drivers = useMemo(() => {
    const sources = new ExportAudioSources(browserDecodeEnv(call, () => (audio.current ??= new AudioContext())));
    const video = new BrowserRenderer({
      invoke: call, sources, onProgress: setProgress,
      listen: (event, handler) => listen(event, (e) => handler(e.payload)),
      loadCursor: (overlays) => loadCursorPayload(call, cursorDataPath(latest.current.bundle, overlays)),
    });
    const still = new StillRenderer(call, setProgress);
    return { sources, video, still };
  }, []);
  useEffect(() => () => {
    drivers.sources.clear();
    void audio.current?.close().catch(() => {});
    audio.current = null;
  }, [drivers]);
  useEffect(() => {
    if (status.state !== "done" && status.state !== "error") return;
    const timer = setTimeout(() => setStatus({ state: "idle", message: "" }), 4000);
    return () => clearTimeout(timer);
  }, [status]);

  const grabEnv = {
    invoke: call,
    editor: () => (latest.current ? latest.current.canvas : null),
    suspendPreview: () => latest.current.suspendPreview(),
    renderStill: (frame: number, format: "png" | "jpeg" | "webp", outputFilename: string, size: Size) => {
      const { doc, canvas, bundle } = latest.current;
      const project = projectOf(doc, canvas, bundle);
      return drivers.still.renderStillImage(
        { ...project.scene, overlays: project.overlays, sourceWidth: canvas.width, sourceHeight: canvas.height, fps: doc.compositionFps, length: compositionFrames(project.overlays, doc.durationInFrames), cursor: loadedCursorPayload() },
        { ...size, format, quality: 1, outputFilename, frame },
      );
    },
    saveDialog: saveDialogFor("image"),
    setStatus,
  };
  const exportTo = (choice: Parameters<typeof runExport>[2], saveDialog: ((spec: SaveDialogSpec) => Promise<string | null>) | null) => {
    const { bundle } = latest.current;
    const { doc, canvas } = latest.current.current?.() ?? latest.current;
    return runExport({ invoke: call, saveDialog, suspendPreview: () => latest.current.suspendPreview(), settle: settleFrames, video: drivers.video, still: drivers.still }, projectOf(doc, canvas, bundle), choice);
  };
  return {
    progress,
    status,
    start: (choice: Parameters<typeof runExport>[2]) => exportTo(choice, saveDialogFor(choice.kind)),
    /**
     * An export without the dialog (agent exports): the file stays in the library folder the render
     * writes to, the one place a page may write without the user's choice.
     */
    startUnattended: (choice: Parameters<typeof runExport>[2]) => exportTo(choice, null),
    cancel: (kind: "video" | "image") => void (kind === "video" ? drivers.video.cancelRender() : drivers.still.cancelRender()),
    /** Applies a frame entry of the preview's menu; false for other entries. */
    frameAction: (id: string | null, frame: number): boolean => {
      if (id === "copy-frame") void copyFrameToClipboard(grabEnv, frame);
      else if (id === "export-frame") void exportFrameToFile(grabEnv, frame, "png");
      else return false;
      return true;
    },
  };
}

/** The frame grab's status, a small dark label at the bottom centre of the preview. */
export function FrameExportLabel({ status }: { status: FrameExportStatus }) {
  if (status.state === "idle") return null;
  return (
    <div role="status" data-framewell-frame-export={status.state}
      style={{ position: "absolute", left: "50%", bottom: 12, transform: "translateX(-50%)", background: "rgba(0,0,0,0.75)", color: "#fff", padding: "4px 10px", borderRadius: 6, fontSize: 12, pointerEvents: "none", zIndex: 50 }}>
      {status.message}
    </div>
  );
}

/** The header's export button, the recent renders popover and the dialog. */
export function ExportHeader({ doc, canvas, exporter }: { doc: EditorDocument; canvas: Size; exporter: ReturnType<typeof useEditorExport> }) {
  const [open, setOpen] = useState(false);
  const [renders, setRenders] = useState<RecentRender[]>([]);
  const [listOpen, setListOpen] = useState(false);
  const [unseen, setUnseen] = useState(false);
  const image = doc.timelineMode === "image";
  const progress = useSyncExternalStore(exporter.progress.subscribe, exporter.progress.get);
  const reveal = (path: string) => void pluginCall("opener", "reveal_item_in_dir", { path }).catch((error) => console.warn("Could not reveal the export:", error));
  const add = (entry: Omit<RecentRender, "id" | "timestamp">) => {
    setRenders((list) => [{ ...entry, id: newRenderId(), timestamp: Date.now() }, ...list]);
    setUnseen(true);
  };
  const start: typeof exporter.start = async (choice) => {
    try {
      const path = await exporter.start(choice);
      if (path) add({ path, status: "success" });
      return path;
    } catch (error) {
      add({ path: (error as ExportFailure).destPath ?? "", status: "error", error: error instanceof Error ? error.message : String(error) });
      throw error;
    }
  };
  const toggleList = () => {
    setListOpen(!listOpen);
    setUnseen(false);
  };
  return (
    <>
      <div style={{ position: "relative" }}>
        <button type="button" aria-label="Recent Renders" onClick={toggleList} style={{ position: "relative" }}>
          Recent Renders
          {unseen && <span data-framewell-recent-dot="true" style={{ position: "absolute", top: 2, right: 2, width: 7, height: 7, borderRadius: 4, background: "#e33" }} />}
        </button>
        {listOpen && (
          <div role="dialog" aria-label="Recent Renders" style={{ position: "absolute", right: 0, top: "100%", zIndex: 1000, background: "#222", color: "#eee", padding: 10, borderRadius: 8, width: 300 }}>
            {renders.length === 0 ? <p>No renders yet</p> : renders.map((r) => (
              <div key={r.id} style={{ padding: "6px 0", borderBottom: "1px solid #333" }}>
                <div style={{ color: r.status === "error" ? "#f55" : undefined }}>{r.status === "error" ? "Render Failed" : fileNameOf(r.path)}</div>
                <div style={{ color: "#999", fontSize: 11 }}>{ageInWords(r.timestamp, Date.now())}</div>
                {r.error && <div title={r.error} style={{ fontSize: 11, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{r.error}</div>}
                {r.status === "success" && r.path && <button type="button" onClick={() => reveal(r.path)}>Show in Finder</button>}
              </div>
            ))}
          </div>
        )}
      </div>
      <button type="button" data-framewell-overview-control="header.export" onClick={() => setOpen(true)}>{image ? "Render Image" : "Render Video"}</button>
      <RenderModal
        open={open} onOpenChange={setOpen} timelineMode={image ? "image" : "video"} canvas={canvas} projectFps={doc.compositionFps}
        recordingSize={recordingSizeOf(doc)} progress={progress} start={start} cancel={() => exporter.cancel(image ? "image" : "video")} reveal={reveal}
      />
    </>
  );
}
