import { describe, expect, it } from "vitest";
import { buildFirstTimeline } from "../firstTimeline";
import { gatherRecordingMedia, type MediaDeps } from "./recordingMedia";
import type { Json } from "./savedState";

const DIR = "/home/u/Framewell/Take.framewell/recording";

/** Fake files: path -> probe answer (null = the probe fails); "metadata" is metadata.json's value. */
function deps(files: Record<string, { width?: number; height?: number; duration: number } | null>, metadata?: unknown) {
  const probed: string[] = [];
  const fetched: string[] = [];
  const lines: string[] = [];
  const d: MediaDeps = {
    toUrl: (p) => `asset://localhost${encodeURI(p)}`,
    fetchJson: async (url) => {
      fetched.push(url);
      if (metadata === undefined) throw new Error("404");
      return metadata;
    },
    probe: async (url, fallback) => {
      probed.push(url);
      const path = decodeURI(url.replace("asset://localhost", ""));
      const answer = files[path.slice(DIR.length + 1)];
      if (!answer) return { ...fallback, probed: false };
      return { width: answer.width ?? 0, height: answer.height ?? 0, duration: answer.duration, probed: true };
    },
    log: (line) => lines.push(line),
  };
  return { d, probed, fetched, lines };
}

const payload = (extra: Json = {}): Json => ({ type: "recording", filePath: `${DIR}/recording.mp4`, width: 1280, height: 720, duration: 10, ...extra });

describe("gatherRecordingMedia", () => {
  it("takes the probed size and length over the payload's", async () => {
    const { d } = deps({ "recording.mp4": { width: 640, height: 360, duration: 4 } });
    const media = await gatherRecordingMedia(payload(), d);
    expect(media.media).toMatchObject({ width: 640, height: 360, duration: 4 });
    const video = buildFirstTimeline({ kind: "recording", canvas: { width: 1280, height: 720 }, padding: 80, nowMs: 1, ...media })[0];
    expect(video.durationInFrames).toBe(240);
  });

  it.each([
    ["payload media files win", { mediaFiles: { audioFile: "sys.wav", hasAudioFile: true, micAudioFile: "m.wav", hasMicAudioFile: true } },
      { audio_file: "other.wav", has_audio_file: false }, "sys.wav", "m.wav"],
    ["metadata names and flags fill in", {}, { audio_file: "a.wav", has_audio_file: true, has_mic_audio_file: true }, "a.wav", "audio-mic.wav"],
    ["no flag means no track", { mediaFiles: { audioFile: "audio.wav" } }, {}, null, null],
    ["a false flag drops the track", { mediaFiles: { hasAudioFile: false, hasMicAudioFile: true } }, { has_audio_file: true }, null, "audio-mic.wav"],
  ])("audio files: %s", async (_name, extra, metadata, audioName, micName) => {
    const { d } = deps({ "recording.mp4": { duration: 4 }, "sys.wav": { duration: 3 }, "a.wav": { duration: 3 }, "m.wav": { duration: 2 }, "audio-mic.wav": { duration: 2 } }, metadata);
    const media = await gatherRecordingMedia(payload(extra), d);
    expect(media.audio?.path ?? null).toBe(audioName && `${DIR}/${audioName}`);
    expect(media.mic?.path ?? null).toBe(micName && `${DIR}/${micName}`);
  });

  it("falls back for a track whose probe fails: mic to audio length, audio to the video's", async () => {
    const { d } = deps({ "recording.mp4": { duration: 4 } }, { has_audio_file: true, has_mic_audio_file: true });
    const media = await gatherRecordingMedia(payload(), d);
    expect([media.audio?.duration, media.mic?.duration]).toEqual([null, null]);
    const overlays = buildFirstTimeline({ kind: "recording", canvas: { width: 1280, height: 720 }, padding: 80, nowMs: 1, ...media });
    expect(overlays.map((o) => [o.type, o.row, o.durationInFrames])).toEqual([["video", 0, 240], ["sound", 1, 240], ["sound", 2, 240]]);
  });

  it("skips metadata.json when the payload says there is none, and survives an unreadable one", async () => {
    const none = deps({ "recording.mp4": { duration: 4 } }, { has_audio_file: true });
    expect((await gatherRecordingMedia(payload({ hasRecordingMetadata: false }), none.d)).audio).toBeNull();
    expect(none.fetched).toEqual([]);
    const broken = deps({ "recording.mp4": { duration: 4 } });
    expect((await gatherRecordingMedia(payload(), broken.d)).metadata).toEqual({});
    expect(broken.fetched).toEqual([`asset://localhost${DIR}/metadata.json`]);
    expect(broken.lines).toEqual(["[editor] metadata.json not read:"]);
  });

  it("camera_recordings give timing; files that do not probe are skipped", async () => {
    const { d, lines } = deps(
      { "recording.mp4": { duration: 4 }, "cam-a.mp4": { width: 640, height: 480, duration: 3 } },
      { camera_recordings: [
        { video_file: "cam-a.mp4", device_id: "v4l2:/dev/video0", timeline_start_ms: 500, trim_start_ms: 250, active_duration_ms: 2000 },
        { video_file: "cam-b.mp4", timeline_start_ms: 0 },
      ], camera_files: ["cam-c.mp4"] },
    );
    const media = await gatherRecordingMedia(payload({ mediaFiles: { cameraFiles: ["cam-c.mp4"] } }), d);
    expect(media.cameras).toEqual([expect.objectContaining({
      path: `${DIR}/cam-a.mp4`, fileName: "cam-a.mp4", deviceId: "v4l2:/dev/video0", width: 640, height: 480, duration: 3,
      timelineStartMs: 500, trimStartMs: 250, activeDurationMs: 2000,
    })]);
    expect(lines).toEqual([`[editor] camera clip skipped: ${DIR}/cam-b.mp4`]);
  });

  it("without camera_recordings takes the de-duplicated union of the listed camera files", async () => {
    const { d, probed } = deps(
      { "recording.mp4": { duration: 4 }, "c1.mp4": { width: 4, height: 3, duration: 4 }, "c2.mp4": { width: 4, height: 3, duration: 4 }, "c3.mp4": { width: 4, height: 3, duration: 4 } },
      { camera_files: ["c2.mp4", "c1.mp4"], camera_file: "c3.mp4" },
    );
    const media = await gatherRecordingMedia(payload({ mediaFiles: { cameraFiles: ["c1.mp4"] } }), d);
    expect(media.cameras!.map((c) => [c.fileName, c.timelineStartMs, c.trimStartMs])).toEqual([["c1.mp4", 0, 0], ["c2.mp4", 0, 0], ["c3.mp4", 0, 0]]);
    expect(probed.filter((u) => u.includes("/c")).length).toBe(3);
  });

  it("keeps extra recordings, valid source areas and the pointer box", async () => {
    const { d } = deps({ "recording.mp4": { width: 800, height: 600, duration: 4 } });
    const media = await gatherRecordingMedia(payload({
      extraRecordings: [{ filePath: `${DIR}/recording-2.mp4`, width: 400, height: 300, startOffsetMs: 120 }, { width: 1 }, null],
      sourceAreas: [{ x: 0, y: 0, width: 800, height: 600 }, { x: 0, y: 0, width: 0, height: 10 }],
      cursorUnionBox: { width: 1200, height: 600 },
    }), d);
    expect(media.extras).toEqual([{ url: `asset://localhost${DIR}/recording-2.mp4`, width: 400, height: 300, startOffsetMs: 120 }]);
    expect(media.sourceAreas).toHaveLength(1);
    expect(media.cursorUnionBox).toEqual({ width: 1200, height: 600 });
  });
});
