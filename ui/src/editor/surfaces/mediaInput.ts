// Opens a video file for a frame seeker through Mediabunny: ranged reads of an address (or a
// blob), the primary video track, and WebCodecs decoding of its samples.
import { ALL_FORMATS, BlobSource, Input, UrlSource, VideoSampleSink, type VideoSample } from "mediabunny";
import type { SeekerInput } from "../playback/frameSeeker";

function sizeText(width: number, height: number): string {
  return `${width > 0 ? width : "?"}x${height > 0 ? height : "?"}`;
}

/** Throws "No video track found", "Unsupported video codec" or "Browser cannot decode this video track (<codec> <w>x<h>)". */
export async function openVideoInput(source: string | Blob): Promise<SeekerInput<VideoSample>> {
  const input = new Input({ source: typeof source === "string" ? new UrlSource(source) : new BlobSource(source), formats: ALL_FORMATS });
  try {
    const track = await input.getPrimaryVideoTrack();
    if (!track) throw new Error("No video track found");
    const codec = track.codec;
    if (!codec) throw new Error("Unsupported video codec");
    if (typeof VideoDecoder === "undefined" || !(await track.canDecode())) {
      throw new Error(`Browser cannot decode this video track (${codec} ${sizeText(track.codedWidth, track.codedHeight)})`);
    }
    const sink = new VideoSampleSink(track);
    const firstTimestamp = await track.getFirstTimestamp();
    const audio = await input.getPrimaryAudioTrack().catch(() => undefined);
    return {
      hasAudio: audio === undefined ? undefined : audio !== null,
      sink: {
        samplesAt: (t) => sink.samplesAtTimestamps([t]),
        samplesFrom: (start) => sink.samples(start),
      },
      firstTimestamp,
      codedWidth: track.codedWidth,
      codedHeight: track.codedHeight,
      dispose: () => input.dispose(),
    };
  } catch (error) {
    input.dispose();
    throw error;
  }
}
