// The Uploads panel ("Saved Uploads"): files chosen with Upload, listed by type with size and
// duration, placed at the playhead or dragged onto the timeline, or deleted; and the window's
// desktop file drops. A placed item is selected and opens its own panel.
import { useCallback, useEffect, useRef, useState, type CSSProperties } from "react";
import { listen } from "../../api";
import { canvasSize } from "../composition/aspect";
import { ADDING_MEDIA, DRAG_DROP_EVENT, DROP_ERROR_MS, dropRejection, importDroppedFiles, readDropPayload } from "../uploads/fileDrops";
import type { EditorDocument } from "../document/savedState";
import { probeVideoTracks, typeOfFile, type ImportMode } from "../uploads/uploadImport";
import { addUpload, listUploads, removeUpload } from "../uploads/uploadLibrary";
import { placeUploads, placeUploadsAt } from "../uploads/uploadPlacement";
import { DragGhost, useUploadDrag } from "../uploads/uploadDrag";
import { panelForSelection, type PanelContext, type PanelProps } from "./panelKeys";
import { timelinePoint } from "../timeline/timelinePoint";
import { sizeText } from "../document/saveHistory";
import type { MediaRecord, MediaType, MetadataRecord } from "../uploads/uploadsDb";

const button: CSSProperties = { background: "#2a2a2a", color: "#eee", border: "1px solid #3a3a3a", borderRadius: 4, padding: "2px 8px", fontSize: 12 };
const FILTERS: { value: MediaType | "all"; label: string }[] = [
  { value: "all", label: "All" }, { value: "image", label: "Images" }, { value: "video", label: "Videos" }, { value: "audio", label: "Audio" },
];

const durationText = (s: number) => (s > 0 ? `${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, "0")}` : "");
const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

const canvasOf = (doc: EditorDocument) => canvasSize(doc.aspectRatio, doc.customDimensions, null);

function placeAtPlayhead(doc: EditorDocument, records: readonly MediaRecord[], frame: number): EditorDocument {
  return placeUploads(doc, records, frame, canvasOf(doc));
}

/** Commits a placement and opens the panel of the item it selected. */
function placeAndOpen(edit: PanelProps["edit"], context: PanelContext, place: (doc: EditorDocument) => EditorDocument): void {
  let placed: EditorDocument | null = null;
  edit((d) => (placed = place(d)));
  const panel = placed ? panelForSelection(placed) : null;
  if (panel) context.openPanel?.(panel);
}

export function UploadsPanel({ doc, edit, context }: PanelProps) {
  const bundle = doc._projectBundlePath;
  const [items, setItems] = useState<MetadataRecord[]>([]);
  const [filter, setFilter] = useState<MediaType | "all">("all");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [asking, setAsking] = useState<File | null>(null);
  const input = useRef<HTMLInputElement>(null);

  const refresh = useCallback(() => listUploads(bundle).then(setItems).catch((e) => setError(message(e))), [bundle]);
  useEffect(() => void refresh(), [refresh]);

  const store = async (file: File, mode: ImportMode) => {
    setBusy(true);
    try {
      await addUpload(file, mode, bundle);
      setError(null);
      await refresh();
    } catch (e) {
      setError(message(e));
    } finally {
      setBusy(false);
    }
  };
  const chosen = async (files: File[]) => {
    for (const file of files) {
      if (typeOfFile(file) === "video") {
        const tracks = await probeVideoTracks(file).catch(() => null);
        if (tracks?.hasAudio && tracks.hasVideo) {
          setAsking(file);
          continue;
        }
      }
      await store(file, "full");
    }
  };
  // An item dropped on the timeline lands at the frame and on the row under the pointer.
  const drag = useUploadDrag<MetadataRecord>((item, point) => {
    const at = timelinePoint(point.x, point.y, doc.compositionFps);
    if (!at.onTimeline) return;
    const row = at.row ?? (at.aboveTracks ? 0 : Number.MAX_SAFE_INTEGER);
    placeAndOpen(edit, context, (d) => placeUploadsAt(d, [item as MediaRecord], at.frame, row, canvasOf(d)));
  });
  const shown = items.filter((i) => filter === "all" || i.type === filter);
  return (
    <div data-framewell-panel="uploads">
      <h3 style={{ fontSize: 13, margin: "0 0 8px" }}>Saved Uploads</h3>
      <div style={{ display: "flex", gap: 4, marginBottom: 8 }}>
        <button type="button" style={button} disabled={busy} onClick={() => input.current?.click()}>Upload</button>
        <input ref={input} type="file" hidden multiple accept="image/*,video/*,audio/*" data-framewell-uploads-control="file-input"
          onChange={(e) => {
            const files = [...(e.target.files ?? [])];
            e.target.value = "";
            void chosen(files);
          }} />
        {FILTERS.map((f) => <button key={f.value} type="button" aria-pressed={filter === f.value} style={{ ...button, ...(filter === f.value ? { background: "#3b82f6" } : {}) }} onClick={() => setFilter(f.value)}>{f.label}</button>)}
      </div>
      {error && <p role="alert" style={{ color: "#f87171", fontSize: 12 }}>{error}</p>}
      {asking && (
        <div role="dialog" aria-label="Import video with audio" style={{ border: "1px solid #3a3a3a", padding: 8, marginBottom: 8 }}>
          <h4 style={{ margin: 0, fontSize: 12 }}>Import video with audio</h4>
          <p style={{ fontSize: 12 }}>Choose whether to import the full video or only its audio track.</p>
          {(["audio", "full"] as const).map((mode) => (
            <button key={mode} type="button" style={button} onClick={() => {
              const file = asking;
              setAsking(null);
              void store(file, mode);
            }}>{mode === "audio" ? "Audio only" : "Full video"}</button>
          ))}
        </div>
      )}
      <ul style={{ listStyle: "none", padding: 0, margin: 0 }}>
        {shown.map((item) => (
          <li key={item.id} data-framewell-upload={item.id} title="Drag onto the timeline to place it there" onPointerDown={(e) => drag.start(item, item.name, e)}
            style={{ display: "flex", gap: 6, alignItems: "center", fontSize: 12, margin: "4px 0", cursor: "grab", touchAction: "none", userSelect: "none" }}>
            {item.type === "image" && item.thumbnail ? <img src={item.thumbnail} alt="" width={36} height={24} style={{ objectFit: "cover" }} /> : null}
            <span style={{ flex: 1, overflow: "hidden", textOverflow: "ellipsis" }} title={item.name}>{item.name}</span>
            <span>{sizeText(item.size)}</span>
            <span>{durationText(item.duration)}</span>
            <button type="button" style={button} onClick={() => placeAndOpen(edit, context, (d) => placeAtPlayhead(d, [item as MediaRecord], context.currentFrame?.() ?? d.currentFrame))}>Add to Timeline</button>
            <button type="button" style={button} aria-label="Delete media" onClick={() => void removeUpload(item).then(refresh, (e) => setError(message(e)))}>Delete</button>
          </li>
        ))}
      </ul>
      <DragGhost ghost={drag.ghost} />
    </div>
  );
}

/**
 * Desktop drops on the editor window: "Adding media..." while they are stored, then the items on
 * new top rows at the playhead with the first selected; an error line for 4200 ms on failure.
 */
export function FileDrops({ doc, edit, context }: PanelProps) {
  const [line, setLine] = useState<string | null>(null);
  const latest = useRef({ doc, edit, context });
  latest.current = { doc, edit, context };
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => {
    let live = true;
    const fail = (text: string) => {
      setLine(text);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setLine(null), DROP_ERROR_MS);
    };
    const stop = listen(DRAG_DROP_EVENT, async ({ payload }) => {
      const drop = readDropPayload(payload);
      const rejected = dropRejection(drop);
      if (rejected) return fail(rejected);
      clearTimeout(timer.current);
      setLine(ADDING_MEDIA);
      try {
        const bundle = latest.current.doc._projectBundlePath;
        const records = await importDroppedFiles(drop, (file) => addUpload(file, "full", bundle));
        if (!live) return;
        setLine(null);
        const { edit, context } = latest.current;
        const frame = context.currentFrame?.() ?? latest.current.doc.currentFrame;
        placeAndOpen(edit, context, (d) => placeAtPlayhead(d, records, frame));
      } catch (e) {
        if (live) fail(message(e));
      }
    });
    return () => {
      live = false;
      clearTimeout(timer.current);
      void stop.then((unlisten) => unlisten());
    };
  }, []);
  if (!line) return null;
  return (
    <div role={line === ADDING_MEDIA ? "status" : "alert"} data-framewell-file-drop-status=""
      style={{ position: "fixed", left: "50%", top: 60, transform: "translateX(-50%)", background: "#242424", color: line === ADDING_MEDIA ? "#eee" : "#f87171", padding: "6px 12px", borderRadius: 6, zIndex: 950, fontSize: 13 }}>
      {line}
    </div>
  );
}
