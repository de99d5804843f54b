// Screen Studio projects as timeline rows: the first scene's slices become the video's source
// segments, the display recording becomes row 0 and the enabled zoom ranges row 1. Reading goes
// through the shell's fs plugin, which lets an editor read only the two files of the project just
// chosen in its file dialog.
import { segmentLength, usableSegments } from "./segmentMapping";
import type { Json, Overlay } from "../document/savedState";

export const NO_PROJECT_JSON = "That folder has no project.json, so it is not a Screen Studio project.";
export const PROJECT_JSON_UNREADABLE = "That project.json could not be read.";
export const NO_SCENES = "That Screen Studio project has no scenes.";
export const RECORDING_FOLDER_UNREADABLE = "That project's recording folder is missing or unreadable.";
export const NO_SCREEN_RECORDING = "No screen recording was found in that project.";

export const ZOOM_EASING_CURVE = { x1: 0.25, y1: 0.1, x2: 0.25, y2: 1 };
const DEFAULT_SIZE = { width: 1920, height: 1080 };
const FOLLOWING = ["follow-click-groups", "follow-cursor", "auto"];

export interface ImportRow {
  row: number;
  label: string;
  detail: string;
  overlays: Overlay[];
}

export interface MappedProject {
  rows: ImportRow[];
  dimensions: { width: number; height: number };
  /** The recording file the video plays. */
  recordingPath: string;
}

interface Segment {
  startFrame: number;
  endFrame: number;
  speed: number;
}

const isObject = (v: unknown): v is Json => typeof v === "object" && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const plural = (n: number, one: string) => `${n} ${one}${n === 1 ? "" : "s"}`;

/** A name that stays inside the recording folder: no separator, not "." or "..", no NUL. */
export function isPlainFileName(name: unknown): name is string {
  return typeof name === "string" && name !== "" && name !== "." && name !== ".." && !name.includes("/") && !name.includes("\0");
}

/** The display recording's session: the first session naming a file of the first display recorder. */
export function findScreenSession(metadata: unknown): { outputFilename: string; durationMs: number | null; width: number; height: number } | null {
  const recorders = isObject(metadata) && Array.isArray(metadata.recorders) ? metadata.recorders.filter(isObject) : [];
  const recorder = recorders.find((r) => r.type === "display") ?? recorders.find((r) => typeof r.id === "string" && r.id.includes("display"));
  if (!recorder || !Array.isArray(recorder.sessions)) return null;
  const session = recorder.sessions.filter(isObject).find((s) => typeof s.outputFilename === "string" && s.outputFilename !== "");
  if (!session || !isPlainFileName(session.outputFilename)) return null;
  const bounds = isObject(session.bounds) ? session.bounds : {};
  const sized = finite(bounds.width) && bounds.width > 0 && finite(bounds.height) && bounds.height > 0;
  return {
    outputFilename: session.outputFilename,
    durationMs: finite(session.durationMs) && session.durationMs > 0 ? session.durationMs : null,
    width: sized ? (bounds.width as number) : DEFAULT_SIZE.width,
    height: sized ? (bounds.height as number) : DEFAULT_SIZE.height,
  };
}

/** The first scene's usable slices as source segments at `fps`; none gives one segment over the recording. */
export function sliceSegments(scene: Json, fps: number, recordingMs: number): { segments: Segment[]; volume: number; cuts: number } {
  const slices = (Array.isArray(scene.slices) ? scene.slices : [])
    .filter(isObject)
    .filter((s) => finite(s.sourceStartMs) && finite(s.sourceEndMs) && s.sourceStartMs >= 0 && s.sourceEndMs > s.sourceStartMs)
    .sort((a, b) => (a.sourceStartMs as number) - (b.sourceStartMs as number));
  if (!slices.length) return { segments: [{ startFrame: 0, endFrame: Math.max(1, Math.round((recordingMs / 1000) * fps)), speed: 1 }], volume: 1, cuts: 0 };
  const segments = slices
    .map((s) => ({
      startFrame: Math.round(((s.sourceStartMs as number) / 1000) * fps),
      endFrame: Math.round(((s.sourceEndMs as number) / 1000) * fps),
      speed: finite(s.timeScale) && s.timeScale > 0 ? 1 / s.timeScale : 1,
    }))
    .filter((s) => s.endFrame > s.startFrame);
  const first = slices[0].volume;
  return { segments, volume: finite(first) && first >= 0 ? first : 1, cuts: Math.max(0, segments.length - 1) };
}

/** A source range through the segments: the composition span covering its kept parts (fractional frames). */
function mapRange(startMs: number, endMs: number, segments: Segment[], fps: number): [number, number] | null {
  const a = (startMs / 1000) * fps;
  const b = (endMs / 1000) * fps;
  let at = 0;
  let from: number | null = null;
  let to: number | null = null;
  for (const s of segments) {
    const lo = Math.max(a, s.startFrame);
    const hi = Math.min(b, s.endFrame);
    if (hi > lo) {
      const start = at + (lo - s.startFrame) / s.speed;
      const end = at + (hi - s.startFrame) / s.speed;
      from = from === null ? start : Math.min(from, start);
      to = to === null ? end : Math.max(to, end);
    }
    at += segmentLength(s, 1);
  }
  return from === null || to === null ? null : [from, to];
}

/** Maps project.json and recording/metadata.json of a project folder to import rows. */
export function mapScreenStudio(project: unknown, metadata: unknown, input: { fps: number; folder: string; toUrl: (path: string) => string; nowMs: number }): MappedProject {
  const scenes = isObject(project) && isObject(project.json) && Array.isArray(project.json.scenes) ? project.json.scenes.filter(isObject) : [];
  if (!scenes.length) throw new Error(NO_SCENES);
  const session = findScreenSession(metadata);
  if (!session) throw new Error(NO_SCREEN_RECORDING);
  const { fps } = input;
  const scene = scenes[0];
  const lastSliceEnd = Math.max(0, ...(Array.isArray(scene.slices) ? scene.slices : []).filter(isObject).map((s) => (finite(s.sourceEndMs) ? s.sourceEndMs : 0)));
  const recordingMs = session.durationMs ?? lastSliceEnd;
  const { segments, volume, cuts } = sliceSegments(scene, fps, recordingMs);
  const length = segments.reduce((n, s) => n + segmentLength(s, 1), 0);
  const path = `${input.folder.replace(/\/+$/, "")}/recording/${session.outputFilename}`;
  const group = `screenstudio-${input.nowMs}`;
  const size = { width: session.width, height: session.height };
  const video: Overlay = {
    id: 0, type: "video", from: 0, durationInFrames: Math.max(1, length), row: 0, content: "Recording",
    src: input.toUrl(path), sourcePath: path, left: 0, top: 0, width: size.width, height: size.height,
    objectFit: "contain", volume, speed: 1, segments: usableSegments(segments), mediaSrcDuration: recordingMs / 1000, _linkGroup: group,
  };
  const zooms: Overlay[] = [];
  const ranges = Array.isArray(scene.zoomRanges) ? scene.zoomRanges.filter(isObject) : [];
  for (const z of ranges) {
    if (z.isDisabled === true || !finite(z.startTime) || !finite(z.endTime) || z.startTime < 0 || z.endTime <= z.startTime) continue;
    const span = mapRange(z.startTime, z.endTime, segments, fps);
    if (!span || span[1] - span[0] < 1) continue;
    const start = Math.round(span[0]);
    const frames = Math.max(1, Math.round(span[1]) - start);
    const ease = Math.min(Math.round(1.1 * fps), Math.max(1, Math.floor(frames / 2)));
    const following = typeof z.type === "string" && FOLLOWING.includes(z.type);
    const zoom: Overlay = {
      id: zooms.length + 1, type: "zoom", from: start, durationInFrames: frames, row: 1,
      zoomScale: finite(z.zoom) && z.zoom > 0 ? z.zoom : 1.5, followMouse: following,
      snapToEdgesRatio: finite(z.snapToEdgesRatio) ? z.snapToEdgesRatio : 0.25, hasInstantAnimation: z.hasInstantAnimation === true,
      easeInFrames: ease, easeOutFrames: ease, easingCurve: { ...ZOOM_EASING_CURVE }, _linkGroup: group,
    };
    const target = isObject(z.manualTargetPoint) ? z.manualTargetPoint : null;
    if (!following && target && finite(target.x) && finite(target.y)) {
      zoom.customX = target.x;
      zoom.customY = target.y;
      zoom.manualFocusOverride = true;
    }
    zooms.push(zoom);
  }
  const seconds = Math.round((length / fps) * 10) / 10;
  const rows: ImportRow[] = [
    { row: 0, label: "Recording", detail: [cuts ? plural(cuts, "cut") : "no cuts", `${seconds}s after edits`, `${size.width}x${size.height}`].join(" | "), overlays: [video] },
  ];
  if (zooms.length) rows.push({ row: 1, label: "Zooms", detail: plural(zooms.length, "zoom"), overlays: zooms });
  return { rows, dimensions: size, recordingPath: path };
}

type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

/** Reads a Screen Studio project folder and maps it; throws with the texts above. */
export async function readScreenStudio(folder: string, invoke: Invoke, input: { fps: number; toUrl: (path: string) => string; nowMs: number }): Promise<MappedProject> {
  const base = folder.replace(/\/+$/, "");
  const projectPath = `${base}/project.json`;
  if ((await invoke("local_path_exists", { path: projectPath }).catch(() => false)) !== true) throw new Error(NO_PROJECT_JSON);
  let project: unknown;
  try {
    project = JSON.parse(String(await invoke("plugin:fs|read_text_file", { path: projectPath })));
  } catch {
    throw new Error(PROJECT_JSON_UNREADABLE);
  }
  let metadata: unknown;
  try {
    metadata = JSON.parse(String(await invoke("plugin:fs|read_text_file", { path: `${base}/recording/metadata.json` })));
  } catch {
    if (!isObject(project) || !isObject(project.json) || !Array.isArray(project.json.scenes) || !project.json.scenes.length) throw new Error(NO_SCENES);
    throw new Error(RECORDING_FOLDER_UNREADABLE);
  }
  const mapped = mapScreenStudio(project, metadata, { ...input, folder: base });
  if ((await invoke("local_path_exists", { path: mapped.recordingPath }).catch(() => false)) !== true) throw new Error(NO_SCREEN_RECORDING);
  return mapped;
}
