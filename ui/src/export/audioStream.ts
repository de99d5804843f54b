// Streams the PCM mix of an export to the core in batches of about one second: into the running
// render (`add_composition_audio_raw`, kept at most a lead of frames ahead of the drawn video) or
// into the render's WAV file (`append_render_audio_raw`). Always ends with
// `signal_render_audio_complete`.
import { AudioBody, ProcessedAudio, batchFrames, leadFrames, mixFrame, samplesPerFrame, streamStep, type AudioOverlay, type Timeline } from "./audioMix";
import type { ExportAudioSources, ExportInvoke } from "./audioSources";

export interface StreamOptions extends Timeline {
  overlays: readonly AudioOverlay[];
  sampleRate: number;
  channels: number;
  session: number;
  target: "render" | "file";
  waitForVideo: boolean;
  cancelled(): boolean;
  invoke: ExportInvoke;
  sources: ExportAudioSources;
  sleep?: (ms: number) => Promise<void>;
}

/** Processed buffers live as long as the page. */
const processedAudio = new ProcessedAudio();

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export async function streamExportAudio(o: StreamOptions): Promise<void> {
  const sleep = o.sleep ?? defaultSleep;
  const body = new AudioBody();
  const command = o.target === "render" ? "add_composition_audio_raw" : "append_render_audio_raw";
  const perFrame = samplesPerFrame(o.sampleRate, o.outputFps) * o.channels;
  const batchLimit = batchFrames(o.outputFps);
  const lead = leadFrames(o.outputFps);
  let batch: { firstFrame: number; timestampMs: number; frames: number; samples: Float32Array } | null = null;
  let stopped = false;

  // Waits until the render has drawn far enough; false when the batch must not be sent.
  const videoCaughtUp = async (firstFrame: number): Promise<boolean> => {
    for (;;) {
      if (o.cancelled()) return false;
      const progress = (await o.invoke("get_browser_render_progress")) as { active?: boolean; stage?: string; current_frame?: number } | null;
      if (!progress || progress.active === false || progress.stage === "error") return false;
      if (progress.stage === "encoding" || (progress.current_frame ?? 0) >= firstFrame - lead) return true;
      await sleep(40);
    }
  };
  const send = async () => {
    const current = batch;
    batch = null;
    if (!current || stopped) return;
    if (o.waitForVideo && !(await videoCaughtUp(current.firstFrame))) {
      stopped = true;
      return;
    }
    await o.invoke(command, body.encode(current.timestampMs, current.samples.subarray(0, current.frames * perFrame)));
  };

  try {
    const decoded = (source: string) => (o.sources.unavailable.has(source) ? undefined : o.sources.get(source));
    await o.sources.preload(o.overlays);
    await processedAudio.prepare(o.overlays, decoded);
    const lookup = processedAudio.lookup(decoded);
    for (let i = 0; i < o.outputFrames && !o.cancelled() && !stopped; i++) {
      const step = streamStep(i, o);
      const mixed = mixFrame(o.overlays, step.sourceFrame, o, lookup);
      if (!mixed) {
        await send();
        continue;
      }
      if (!batch || batch.frames >= batchLimit) {
        await send();
        batch = { firstFrame: i, timestampMs: step.timestampMs, frames: 0, samples: new Float32Array(batchLimit * perFrame) };
      }
      batch.samples.set(mixed, batch.frames * perFrame);
      batch.frames++;
    }
    await send();
  } catch (error) {
    console.error("Audio render failed:", error);
    throw error;
  } finally {
    await o.invoke("signal_render_audio_complete", { session: o.session }).catch((error) => console.warn("signal_render_audio_complete failed:", error));
  }
}
