// The media of a recording as the first timeline needs it: the video's probed size and length, the
// "metadata.json" beside it, the system-audio and microphone files and the camera clips.
import type { ExtraMedia, FirstTimelineInput, ProbedAudio, ProbedCamera, SourceArea } from "../firstTimeline";
import type { ProbeResult } from "./probe";
import type { Json } from "./savedState";

export interface MediaDeps {
  /** Page URL of a local file. */
  toUrl: (path: string) => string;
  /** The parsed JSON at url; rejects when it cannot be read. */
  fetchJson: (url: string) => Promise<unknown>;
  /** Size and length of the media at url, the fallback when probing fails (see probeMedia). */
  probe: (url: string, fallback: { width: number; height: number; duration: number }) => Promise<ProbeResult>;
  log?: (line: string, detail?: unknown) => void;
}

export type RecordingMedia = Pick<FirstTimelineInput, "media" | "audio" | "mic" | "cameras" | "sourceAreas" | "extras" | "cursorUnionBox"> & {
  /** The recording's own metadata, {} when there is none. */
  metadata: Json;
};

const text = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);
const flag = (value: unknown): boolean | null => (typeof value === "boolean" ? value : null);
const num = (value: unknown, fallback: number): number => {
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
};
const positive = (value: unknown, fallback: number): number => {
  const n = Number(value);
  return Number.isFinite(n) && n > 0 ? n : fallback;
};

/** The folder holding path ("/" for a file at the root). */
export function folderOf(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash <= 0 ? "/" : path.slice(0, slash);
}

/** A file of the recording folder: absolute names are kept, others are joined to the folder. */
function inFolder(folder: string, name: string): string {
  return name.startsWith("/") ? name : `${folder.replace(/\/+$/, "")}/${name}`;
}

interface CameraEntry {
  file: string;
  deviceId?: string;
  timelineStartMs: number;
  trimStartMs: number;
  activeDurationMs: number | null;
}

/** The camera files: metadata camera_recordings when present, else the union of the listed names. */
export function cameraEntries(mediaFiles: Json, metadata: Json): CameraEntry[] {
  const recordings = metadata.camera_recordings;
  if (Array.isArray(recordings) && recordings.length > 0) {
    return recordings.flatMap((r: Json) => {
      const file = r && typeof r === "object" ? text(r.video_file) : null;
      if (!file) return [];
      const active = Number(r.active_duration_ms);
      return [{
        file, deviceId: text(r.device_id) ?? undefined,
        timelineStartMs: Math.max(0, num(r.timeline_start_ms, 0)), trimStartMs: Math.max(0, num(r.trim_start_ms, 0)),
        activeDurationMs: Number.isFinite(active) && active > 0 ? active : null,
      }];
    });
  }
  const names: string[] = [];
  for (const list of [mediaFiles.cameraFiles, metadata.camera_files, [metadata.camera_file]]) {
    if (!Array.isArray(list)) continue;
    for (const name of list) if (text(name) && !names.includes(name)) names.push(name);
  }
  return names.map((file) => ({ file, timelineStartMs: 0, trimStartMs: 0, activeDurationMs: null }));
}

/** Reads and probes everything the first timeline of a recording payload uses. */
export async function gatherRecordingMedia(payload: Json, deps: MediaDeps): Promise<RecordingMedia> {
  const log = deps.log ?? console.warn;
  const filePath = String(payload.filePath ?? "");
  const folder = folderOf(filePath);
  const url = deps.toUrl(filePath);
  const fallback = { width: positive(payload.width, 1280), height: positive(payload.height, 720), duration: positive(payload.duration, 10) };
  const metadataRead: Promise<Json> =
    payload.hasRecordingMetadata === false
      ? Promise.resolve({})
      : deps.fetchJson(deps.toUrl(inFolder(folder, "metadata.json"))).then(
          (value) => (value && typeof value === "object" && !Array.isArray(value) ? (value as Json) : {}),
          (error) => {
            log("[editor] metadata.json not read:", error instanceof Error ? error.message : error);
            return {};
          },
        );
  const [video, metadata] = await Promise.all([deps.probe(url, fallback), metadataRead]);
  const mediaFiles = payload.mediaFiles && typeof payload.mediaFiles === "object" ? (payload.mediaFiles as Json) : {};

  const audioTrack = async (fileKey: string, hasKey: string, metaFile: string, metaHas: string, defaultName: string): Promise<ProbedAudio | null> => {
    const exists = flag(mediaFiles[hasKey]) ?? flag(metadata[metaHas]) ?? false;
    if (!exists) return null;
    const path = inFolder(folder, text(mediaFiles[fileKey]) ?? text(metadata[metaFile]) ?? defaultName);
    const audioUrl = deps.toUrl(path);
    const probed = await deps.probe(audioUrl, { width: 0, height: 0, duration: video.duration });
    return { url: audioUrl, path, duration: probed.probed ? probed.duration : null };
  };
  const cameraClip = async (entry: CameraEntry): Promise<ProbedCamera | null> => {
    const path = inFolder(folder, entry.file);
    const cameraUrl = deps.toUrl(path);
    const probed = await deps.probe(cameraUrl, { width: 0, height: 0, duration: 0 });
    if (!probed.probed) {
      log(`[editor] camera clip skipped: ${path}`);
      return null;
    }
    return {
      url: cameraUrl, path, fileName: entry.file.split("/").pop() ?? entry.file, deviceId: entry.deviceId,
      width: probed.width, height: probed.height, duration: probed.duration,
      timelineStartMs: entry.timelineStartMs, trimStartMs: entry.trimStartMs, activeDurationMs: entry.activeDurationMs,
    };
  };
  const [audio, mic, cameras] = await Promise.all([
    audioTrack("audioFile", "hasAudioFile", "audio_file", "has_audio_file", "audio.wav"),
    audioTrack("micAudioFile", "hasMicAudioFile", "mic_audio_file", "has_mic_audio_file", "audio-mic.wav"),
    Promise.all(cameraEntries(mediaFiles, metadata).map(cameraClip)),
  ]);

  const extras: ExtraMedia[] = (Array.isArray(payload.extraRecordings) ? payload.extraRecordings : []).flatMap((e: Json) => {
    if (!e || typeof e !== "object") return [];
    const source = text(e.filePath);
    const media = source ? deps.toUrl(source) : text(e.data);
    if (!media) return [];
    return [{ url: media, width: positive(e.width, video.width), height: positive(e.height, video.height), startOffsetMs: Math.max(0, num(e.startOffsetMs, 0)) }];
  });
  const sourceAreas = (Array.isArray(payload.sourceAreas) ? payload.sourceAreas : []).filter(
    (a: unknown): a is SourceArea => !!a && typeof a === "object" && Number((a as Json).width) > 0 && Number((a as Json).height) > 0,
  );
  const box = payload.cursorUnionBox as Json | null | undefined;
  return {
    media: { url, width: video.width, height: video.height, duration: video.duration, startOffsetMs: 0 },
    audio, mic,
    cameras: cameras.filter((c): c is ProbedCamera => c !== null),
    extras, sourceAreas,
    cursorUnionBox: box && Number(box.width) > 0 && Number(box.height) > 0 ? { width: Number(box.width), height: Number(box.height) } : null,
    metadata,
  };
}
