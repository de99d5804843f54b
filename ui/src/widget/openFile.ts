// Opening a file in a new editor: projects, videos and images become editor payloads.
import { assetUrl, invoke } from "../api";
import { payloadRefusal, ProjectRefused } from "../app/documentBounds";
import { fileKind } from "../app/fileKinds";
import * as media from "./media";
import { editorTitle } from "./paths";
import type { CaptureArea, EditorPayload, SelectionResult } from "./types";

export interface OpenFileOptions {
  itemType?: string | null;
  width?: number | null;
  height?: number | null;
  saveTimestamp?: number | null;
  backgroundOnly?: boolean;
  /** Members of a bench open (benchOpenRequestId, benchProjectPath, …) copied into the payload. */
  bench?: Record<string, unknown>;
}

export interface MediaReaders {
  readVideoMetadata: typeof media.readVideoMetadata;
  readFileAsDataUrl: typeof media.readFileAsDataUrl;
  loadImageSize: typeof media.loadImageSize;
}

const realReaders: MediaReaders = {
  readVideoMetadata: media.readVideoMetadata,
  readFileAsDataUrl: media.readFileAsDataUrl,
  loadImageSize: media.loadImageSize,
};

type ProjectInfo = Record<string, unknown>;

const positive = (value: unknown): number | null => (typeof value === "number" && value > 0 ? value : null);
const orNull = <T>(value: T | undefined): T | null => (value === undefined ? null : value);

/** The selection of a recording made from its project info, or null without a recording area. */
export function selectionFromInfo(info: ProjectInfo): SelectionResult | null {
  const area = info.recordingArea as CaptureArea | null | undefined;
  if (!area) return null;
  const targetId = typeof info.targetId === "number" ? info.targetId : null;
  return { selection_type: targetId !== null ? "window" : "area", area, target_id: targetId };
}

function metadataFailure(filePath: string): Error {
  return new Error(
    `Could not read video metadata for ${filePath}. The video may be incomplete, damaged, or unsupported.`,
  );
}

async function videoMetadata(readers: MediaReaders, filePath: string) {
  try {
    return await readers.readVideoMetadata(assetUrl(filePath));
  } catch {
    throw metadataFailure(filePath);
  }
}

async function projectPayload(path: string, readers: MediaReaders): Promise<EditorPayload> {
  const info = await invoke<ProjectInfo>("load_framewell_project", { path });
  // Nothing is read or laid out for a project that no editor can show.
  const refusal = payloadRefusal(info);
  if (refusal) throw new ProjectRefused(refusal);
  const kind = info.kind ?? "recording";
  const filePath = String(info.filePath ?? "");
  const projectDir = (info.projectDir as string | undefined) || path;
  if (kind === "screenshot") {
    const extraImages = Array.isArray(info.extraImages) ? (info.extraImages as ProjectInfo[]) : [];
    const data = await readers.readFileAsDataUrl(filePath);
    const extras = [];
    for (const extra of extraImages) {
      extras.push({
        data: await readers.readFileAsDataUrl(String(extra.filePath)),
        width: extra.width,
        height: extra.height,
      });
    }
    const selection = selectionFromInfo(info);
    return {
      type: "screenshot",
      data,
      width: info.width,
      height: info.height,
      selection,
      selectionArea: selection?.area ?? null,
      sourceAreas: orNull(info.sourceAreas),
      cursorUnionBox: orNull(info.cursorUnionBox),
      extraRecordings: extras,
      projectDir,
      sourceFilePath: filePath,
    };
  }
  if (kind !== "recording") throw new Error(`Unsupported Framewell project kind: ${String(kind)}`);
  let width = positive(info.width) ?? media.VIDEO_DEFAULTS.width;
  let height = positive(info.height) ?? media.VIDEO_DEFAULTS.height;
  let duration = positive(info.duration) ?? media.VIDEO_DEFAULTS.duration;
  if (info.hasRecordingMetadata === false) {
    ({ width, height, duration } = await videoMetadata(readers, filePath));
  }
  const selection = selectionFromInfo(info);
  return {
    type: "recording",
    data: filePath,
    filePath,
    width,
    height,
    duration,
    selection,
    selectionArea: selection?.area ?? null,
    screenSize: null,
    projectDir,
    sourceAreas: orNull(info.sourceAreas),
    extraRecordings: Array.isArray(info.extraRecordings) ? info.extraRecordings : [],
    cursorUnionBox: orNull(info.cursorUnionBox),
    mediaFiles: orNull(info.mediaFiles),
    hasRecordingMetadata: info.hasRecordingMetadata,
  };
}

async function videoPayload(path: string, readers: MediaReaders): Promise<EditorPayload> {
  const { width, height, duration } = await videoMetadata(readers, path);
  return {
    type: "recording",
    data: path,
    filePath: path,
    width,
    height,
    duration,
    selection: null,
    selectionArea: null,
    screenSize: null,
    projectDir: null,
    sourceAreas: null,
    extraRecordings: [],
    cursorUnionBox: null,
  };
}

async function imagePayload(path: string, options: OpenFileOptions, readers: MediaReaders): Promise<EditorPayload> {
  const data = await readers.readFileAsDataUrl(path);
  const givenWidth = positive(options.width);
  const givenHeight = positive(options.height);
  let width = givenWidth ?? 1920;
  let height = givenHeight ?? 1080;
  if (givenWidth === null || givenHeight === null) {
    try {
      ({ width, height } = await readers.loadImageSize(data));
    } catch {
      // the given size, or 1920 × 1080, stands
    }
  }
  return { type: "screenshot", data, width, height, selection: null, sourceFilePath: path };
}

/** The editor payload of a file, by kind (the item type decides for a video or an image). */
export async function payloadForFile(
  path: string,
  options: OpenFileOptions = {},
  readers: MediaReaders = realReaders,
): Promise<EditorPayload> {
  const kind = fileKind(path);
  if (kind === "project") return projectPayload(path, readers);
  if (kind === "video" || options.itemType === "recording") return videoPayload(path, readers);
  if (kind === "image" || options.itemType === "screenshot") return imagePayload(path, options, readers);
  throw new Error(`Unsupported file type: ${path}`);
}

/** Sends the payload to a new editor window with its title; a failure is logged and passed on. */
export async function openEditor(payload: EditorPayload): Promise<void> {
  try {
    await invoke("open_editor_window", { payload, title: editorTitle(payload) });
  } catch (error) {
    console.error("[openEditor] Failed to open editor window:", error);
    throw error;
  }
}

export async function openFile(path: string, options: OpenFileOptions = {}, readers: MediaReaders = realReaders): Promise<void> {
  try {
    await invoke("allow_asset_access_for_path", { path });
  } catch (error) {
    console.error("[asset-scope] Failed to allow asset access:", error);
  }
  const payload = await payloadForFile(path, options, readers);
  if (typeof options.saveTimestamp === "number") payload.initialSaveTimestamp = options.saveTimestamp;
  if (options.backgroundOnly) payload.backgroundOnly = true;
  if (options.bench) Object.assign(payload, options.bench);
  await openEditor(payload);
}
