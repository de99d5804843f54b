// Another project's timeline as rows to import: a Framewell bundle's newest save (or, without one,
// the first timeline of its recording) or a Screen Studio project.
import { canvasSize } from "../composition/aspect";
import { buildFirstTimeline } from "../firstTimeline";
import { restoreRecord, loadSaveData, type Invoke } from "../document/loader";
import { probeMedia, type ProbeResult } from "../document/probe";
import { gatherRecordingMedia } from "../document/recordingMedia";
import { COMPOSITION_FPS, newDocument, type Json, type Overlay } from "../document/savedState";
import { readScreenStudio, type ImportRow } from "./screenStudio";

export const IMPORT_DIALOG_TITLE = "Import Timeline Rows";
export const SAME_PROJECT = "Choose a different project.";
export const NO_SAVED_TIMELINE = "No saved timeline was found in that project.";
export const NO_ROWS = "That project has no timeline rows to import.";
export const MEDIA_TIMEOUT = "Timed out reading recorded media";
export const MEDIA_NO_DURATION = "Recorded media has no valid duration";
export const MEDIA_UNREADABLE = "Could not read recorded media";
export const RECORDING_PROBE_MS = 10000;

export type { ImportRow };

export interface ProjectRows {
  sourcePath: string;
  sourceName: string;
  rows: ImportRow[];
  sourceDimensions: { width: number; height: number };
  sourceFps: number;
}

export interface ReadDeps {
  invoke: Invoke;
  toUrl: (path: string) => string;
  fetchJson: (url: string) => Promise<unknown>;
  /** Probes one media file (a video element with a time-out in the page). */
  probe?: (url: string, timeoutMs: number) => Promise<ProbeResult & { timedOut?: boolean }>;
  nowMs?: () => number;
}

const trim = (p: string) => p.replace(/\/+$/, "");
const plural = (n: number, one: string) => `${n} ${one}${n === 1 ? "" : "s"}`;

/** The bundle's name without its extension. */
export function projectName(path: string | null): string {
  const name = path ? trim(path).split("/").pop() ?? "" : "";
  const bare = name.replace(/\.(framewell|screenstudio)$/, "");
  return bare || IMPORT_DIALOG_TITLE;
}

const TYPE_NAMES: Record<string, string> = { video: "video", sound: "audio", text: "text", image: "image", caption: "caption", zoom: "zoom", sticker: "sticker", shape: "shape" };

/** Rows of an overlay list: one per used row in order, zooms last as their own row. */
export function rowsOf(overlays: Overlay[], fps: number): ImportRow[] {
  const used = [...new Set(overlays.filter((o) => o.type !== "zoom" && o.row >= 0).map((o) => o.row))].sort((a, b) => a - b);
  const rows: ImportRow[] = used.map((row) => ({ row, label: `Row ${row + 1}`, detail: "", overlays: overlays.filter((o) => o.type !== "zoom" && o.row === row) }));
  const zooms = overlays.filter((o) => o.type === "zoom");
  if (zooms.length) rows.push({ row: -1, label: "Zooms", detail: "", overlays: zooms });
  for (const r of rows) {
    const end = Math.max(...r.overlays.map((o) => o.from + o.durationInFrames));
    const start = Math.min(...r.overlays.map((o) => o.from));
    const kinds = [...new Set(r.overlays.map((o) => TYPE_NAMES[o.type] ?? o.type))].join(", ");
    r.detail = [plural(r.overlays.length, "item"), `${Math.round(((end - start) / fps) * 10) / 10}s`, kinds].join(" | ");
  }
  return rows;
}

/** A probe that fails with the texts above; a size the element does not report is the fallback's. */
async function strictProbe(deps: ReadDeps, url: string, fallback: { width: number; height: number }): Promise<ProbeResult> {
  const probe = deps.probe ?? ((u: string, timeoutMs: number) => {
    let timedOut = false;
    return probeMedia(u, { ...fallback, duration: 0 }, { timeoutMs, log: () => (timedOut = true) }).then((r) => ({ ...r, timedOut }));
  });
  const result = await probe(url, RECORDING_PROBE_MS);
  if (result.timedOut) throw new Error(MEDIA_TIMEOUT);
  if (!result.probed) throw new Error(MEDIA_UNREADABLE);
  if (!(result.duration > 0) || !Number.isFinite(result.duration)) throw new Error(MEDIA_NO_DURATION);
  return result;
}

/** The first timeline of a bundle's recording, at the video's own size with no padding. */
async function recordingRows(bundle: string, deps: ReadDeps): Promise<ProjectRows> {
  const info = (await deps.invoke("load_framewell_project", { path: bundle }).catch(() => null)) as Json | null;
  if (!info || info.kind !== "recording" || typeof info.filePath !== "string") throw new Error(NO_SAVED_TIMELINE);
  await deps.invoke("allow_asset_access_for_path", { path: bundle });
  const probe = async (url: string, fallback: { width: number; height: number; duration: number }) => {
    if (url === deps.toUrl(String(info.filePath))) return strictProbe(deps, url, fallback);
    const r = await strictProbe(deps, url, fallback).catch(() => null);
    return r ?? { ...fallback, probed: false };
  };
  const media = await gatherRecordingMedia(info, { toUrl: deps.toUrl, fetchJson: deps.fetchJson, probe });
  const size = { width: media.media.width, height: media.media.height };
  const group = `recording-${typeof info.recordingId === "string" && info.recordingId ? info.recordingId : (deps.nowMs ?? Date.now)()}`;
  const overlays = buildFirstTimeline({ kind: "recording", canvas: size, padding: 0, nowMs: (deps.nowMs ?? Date.now)(), ...media }).map((o) => ({ ...o, _linkGroup: group }));
  return { sourcePath: bundle, sourceName: projectName(bundle), rows: rowsOf(overlays, COMPOSITION_FPS), sourceDimensions: size, sourceFps: COMPOSITION_FPS };
}

/** Reads the project at `path` for an editor whose bundle is `ownBundle` and rate `fps`; throws with the texts above. */
export async function readProjectRows(path: string, ownBundle: string | null, fps: number, deps: ReadDeps): Promise<ProjectRows> {
  const source = trim(path);
  if (ownBundle && source === trim(ownBundle)) throw new Error(SAME_PROJECT);
  if (source.endsWith(".screenstudio")) {
    const mapped = await readScreenStudio(source, deps.invoke, { fps, toUrl: deps.toUrl, nowMs: (deps.nowMs ?? Date.now)() });
    await deps.invoke("allow_asset_access_for_path", { path: mapped.recordingPath }).catch(() => null);
    return { sourcePath: source, sourceName: projectName(source), rows: mapped.rows, sourceDimensions: mapped.dimensions, sourceFps: fps };
  }
  const record = await loadSaveData(deps.invoke, source, 0);
  if (!record) return recordingRows(source, deps);
  const doc = await restoreRecord(newDocument({ bundlePath: source }), record, { invoke: deps.invoke, bundle: source, toUrl: deps.toUrl });
  const rows = rowsOf(doc.overlays, doc.compositionFps);
  return {
    sourcePath: source, sourceName: projectName(source), rows,
    sourceDimensions: canvasSize(doc.aspectRatio, doc.customDimensions, null), sourceFps: doc.compositionFps,
  };
}
