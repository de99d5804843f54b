// The audio-only import on real files: ffmpeg makes short videos with AAC, FLAC, MP3 and Opus sound, and the
// copy must keep the codec (no re-encoding) in the container its name promises.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { ALL_FORMATS, BlobSource, Input } from "mediabunny";
import { extractAudioTrack, IMPORT_ERRORS, probeVideoTracks } from "./uploadImport";

const dir = mkdtempSync(path.join(tmpdir(), "upload-import-"));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

function video(name: string, audio: string[] | null): File {
  const out = path.join(dir, name);
  const args = ["-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x90:rate=30:duration=1"];
  if (audio) args.push("-f", "lavfi", "-i", "sine=frequency=440:duration=1", ...audio);
  execFileSync("ffmpeg", [...args, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-shortest", out]);
  return new File([readFileSync(out)], name);
}

async function audioCodecOf(file: Blob): Promise<string | null> {
  const input = new Input({ source: new BlobSource(file), formats: ALL_FORMATS });
  try {
    return (await input.getPrimaryAudioTrack())?.codec ?? null;
  } finally {
    input.dispose();
  }
}

describe("audio-only import", () => {
  it.each([
    ["talk.mp4", ["-c:a", "aac"], "aac", "talk-audio.m4a", "audio/mp4"],
    ["cast.mkv", ["-c:a", "flac"], "flac", "cast-audio.flac", "audio/flac"],
    // MP3 starts a little before zero in MP4; the copy shifts it rather than re-encoding.
    ["song.mp4", ["-c:a", "libmp3lame"], "mp3", "song-audio.mp3", "audio/mpeg"],
    ["voice.mkv", ["-c:a", "libopus"], "opus", "voice-audio.webm", "audio/webm"],
  ])("%s keeps its %s track in %s", async (name, encode, codec, expectedName, mime) => {
    const source = video(name, encode);
    const tracks = await probeVideoTracks(source);
    expect(tracks).toMatchObject({ hasVideo: true, hasAudio: true, audioCodec: codec, width: 160, height: 90 });
    expect(tracks.duration).toBeGreaterThan(0.9);
    const audio = await extractAudioTrack(source, tracks.audioCodec!);
    expect([audio.name, audio.type]).toEqual([expectedName, mime]);
    expect(await audioCodecOf(audio)).toBe(codec);
  }, 30000);

  it("a video without sound reports no audio track", async () => {
    const tracks = await probeVideoTracks(video("silent.mp4", null));
    expect([tracks.hasVideo, tracks.hasAudio]).toEqual([true, false]);
    expect(IMPORT_ERRORS.noAudioTrack).toBe("This video does not contain an audio track");
  }, 30000);
});
