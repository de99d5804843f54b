// Export audio, the pure part: which overlays sound, the fast-path plan the core mixes natively,
// the mix of one output frame into interleaved float samples, and the raw bodies they travel in.
import { mapThroughSegments, readSpeed, usableSegments } from "../editor/timeline/segmentMapping";
import { soundVolumeAt } from "../editor/audio/soundVolume";
import { renderVoiceChain } from "../editor/audio/voiceChain";
import { voiceSettingsOf, type VoiceSettings } from "../editor/audio/voicePresets";

export interface AudioOverlay {
  id: number;
  type: string;
  from: number;
  durationInFrames: number;
  src?: unknown;
  audioSrc?: unknown;
  speed?: unknown;
  segments?: unknown;
  startFromSound?: unknown;
  syncOffsetMs?: unknown;
  videoStartTime?: unknown;
  volume?: unknown;
  styles?: unknown;
}

/** Decoded samples per channel at their own rate. */
export interface DecodedAudio {
  sampleRate: number;
  channels: Float32Array[];
}

export interface FastPathSource {
  sourcePath: string;
  outputStartSeconds: number;
  sourceStartSeconds: number;
  durationSeconds: number;
  volume: number;
}

export interface FastPathPlan {
  durationSeconds: number;
  sources: FastPathSource[];
}

const PLAYABLE = new Set(["mp4", "m4a", "m4b", "m4v", "mov", "mp3", "wav", "wave", "aif", "aiff", "aifc", "caf", "aac", "adts", "3gp", "3g2"]);

const num = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
const stylesOf = (o: AudioOverlay): Record<string, unknown> => (o.styles && typeof o.styles === "object" ? (o.styles as Record<string, unknown>) : {});

/** A sound's `audioSrc`, else its `src`; a clip's or video's `audioSrc`; nothing for other overlays. */
export function audioSourceOf(o: AudioOverlay): string | null {
  const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);
  if (o.type === "sound") return text(o.audioSrc) ?? text(o.src);
  if (o.type === "clip" || o.type === "video") return text(o.audioSrc);
  return null;
}

function decodePath(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

/** The local file of an address: "/…" as it is, "asset:" and "file:" addresses percent-decoded. */
export function localPathOf(address: string): string | null {
  if (address.startsWith("/")) return address;
  const asset = /^asset:\/\/localhost(\/.*)$/.exec(address) ?? /^asset:(\/.*)$/.exec(address);
  if (asset) {
    const path = decodePath(asset[1].split(/[?#]/)[0]);
    return path ? path.replace(/^\/\/+/, "/") : null;
  }
  const file = /^file:\/\/(\/.*)$/.exec(address);
  if (file) return decodePath(file[1].split(/[?#]/)[0]);
  return null;
}

/** Whether the address (cut at the first "?" or "#") ends in a playable extension, any case. */
export function hasPlayableExtension(address: string): boolean {
  const bare = address.split(/[?#]/)[0];
  const dot = bare.lastIndexOf(".");
  return dot >= 0 && PLAYABLE.has(bare.slice(dot + 1).toLowerCase());
}

/** Effect settings other than gain (bass, treble, presence, compression, …). */
export function hasAudioEffects(styles: Record<string, unknown>): boolean {
  const nonZero = ["bass", "treble", "presence"].some((k) => num(styles[k], 0) !== 0);
  const positive = ["compression", "noiseGate", "highPassFreq", "lowPassFreq", "drive", "deEsser", "vocalRichness"].some((k) => num(styles[k], 0) > 0);
  return nonZero || positive || num(styles.maxPeakDb, 0) < 0;
}

/** volume (styles.volume wins, default 1) times styles.outputGain (default 1). */
export function overlayGain(o: AudioOverlay): number {
  const styles = stylesOf(o);
  return num(styles.volume, num(o.volume, 1)) * num(styles.outputGain, 1);
}

/** Seconds into the file at the overlay's start: a sound's startFromSound + syncOffsetMs/1000, a clip's videoStartTime. */
export function sourceBase(o: AudioOverlay): number {
  if (o.type === "sound") return num(o.startFromSound, 0) + num(o.syncOffsetMs, 0) / 1000;
  return num(o.videoStartTime, 0);
}

const playbackSpeed = (o: AudioOverlay) => (o.type === "sound" ? 1 : readSpeed(o.speed));

export interface Timeline {
  outputFps: number;
  outputFrames: number;
  sourceStartFrame: number;
  sourceFps: number;
}

/** The fast-path plan, or null when nothing sounds in the window or any sounding overlay disqualifies it. */
export function planFastPath(overlays: readonly AudioOverlay[], t: Timeline, unavailable: ReadonlySet<string> = new Set()): FastPathPlan | null {
  const sourceFps = Math.max(1, t.sourceFps);
  const outputFps = Math.max(1, t.outputFps);
  const start = t.sourceStartFrame / sourceFps;
  const duration = t.outputFrames / outputFps;
  const end = start + duration;
  const sounding = overlays.filter((o) => {
    const src = audioSourceOf(o);
    if (!src || unavailable.has(src)) return false;
    const from = o.from / sourceFps;
    return from < end && (o.from + o.durationInFrames) / sourceFps > start;
  });
  if (sounding.length === 0) return null;
  const sources: FastPathSource[] = [];
  for (const o of sounding) {
    const src = audioSourceOf(o) as string;
    const styles = stylesOf(o);
    if (o.type !== "sound" && o.type !== "clip" && o.type !== "video") return null;
    if (hasAudioEffects(effectSettingsOf(o)) || readSpeed(o.speed) !== 1 || usableSegments(o.segments).length > 0) return null;
    if (Array.isArray(o.segments) && o.segments.length > 0) return null;
    if (o.type === "sound" && (num(styles.fadeIn, 0) > 0 || num(styles.fadeOut, 0) > 0)) return null;
    const path = localPathOf(src);
    if (!path || !hasPlayableExtension(path)) return null;
    const overlayStart = o.from / sourceFps;
    const overlayEnd = (o.from + o.durationInFrames) / sourceFps;
    const overlapStart = Math.max(start, overlayStart);
    const overlapEnd = Math.min(end, overlayEnd);
    if (!(overlapEnd - overlapStart > 0)) return null;
    const source: FastPathSource = {
      sourcePath: path,
      outputStartSeconds: overlapStart - start,
      sourceStartSeconds: Math.max(0, sourceBase(o) + (overlapStart - overlayStart)),
      durationSeconds: overlapEnd - overlapStart,
      volume: overlayGain(o),
    };
    if (![source.outputStartSeconds, source.sourceStartSeconds, source.durationSeconds, source.volume].every(Number.isFinite)) return null;
    sources.push(source);
  }
  return { durationSeconds: duration, sources };
}

/** The plan as the core's `WebCodecsAudioSourceMuxInput` list (`audioPath` for the path). */
export function muxSources(plan: FastPathPlan) {
  return plan.sources.map(({ sourcePath, ...rest }) => ({ audioPath: sourcePath, ...rest }));
}

export function samplesPerFrame(sampleRate: number, outputFps: number): number {
  return Math.ceil(sampleRate / outputFps);
}

export interface MixFormat {
  sampleRate: number;
  channels: number;
  outputFps: number;
  sourceFps: number;
}

/** An overlay's effect settings: its styles merged over its voice preset. */
export function effectSettingsOf(o: AudioOverlay): Record<string, unknown> {
  return { ...voiceSettingsOf(stylesOf(o)) };
}

/** The chain settings an overlay is processed with (its volume folded into the output gain), or null without effects. */
export function processingSettings(o: AudioOverlay): VoiceSettings | null {
  const settings = voiceSettingsOf(stylesOf(o));
  if (!hasAudioEffects(settings as unknown as Record<string, unknown>)) return null;
  return { ...settings, outputGain: num(stylesOf(o).volume, num(o.volume, 1)) * settings.outputGain };
}

/** The cache key of a processed buffer: the source, two colons and the settings as JSON. */
export function processedKey(source: string, settings: VoiceSettings): string {
  return `${source}::${JSON.stringify(settings)}`;
}

/**
 * Decoded buffers through the voice chain, once per source and settings for the life of the page;
 * `prepare` renders what the overlays need, `lookup` answers processed or plain buffers.
 */
export class ProcessedAudio {
  private readonly done = new Map<string, DecodedAudio>();
  private readonly running = new Map<string, Promise<void>>();

  async prepare(overlays: readonly AudioOverlay[], decoded: (source: string) => DecodedAudio | undefined, render = renderVoiceChain): Promise<void> {
    const work: Promise<void>[] = [];
    for (const o of overlays) {
      const source = audioSourceOf(o);
      const settings = processingSettings(o);
      const audio = source ? decoded(source) : undefined;
      if (!source || !settings || !audio) continue;
      const key = processedKey(source, settings);
      if (this.done.has(key)) continue;
      let job = this.running.get(key);
      if (!job) {
        job = render(audio, settings).then((out) => void this.done.set(key, out)).finally(() => this.running.delete(key));
        this.running.set(key, job);
      }
      work.push(job);
    }
    await Promise.all(work);
  }

  lookup(decoded: (source: string) => DecodedAudio | undefined): DecodedLookup {
    return (o, source) => {
      const settings = processingSettings(o);
      const processed = settings ? this.done.get(processedKey(source, settings)) : undefined;
      if (processed) return { audio: processed, processed: true };
      const audio = decoded(source);
      return audio ? { audio, processed: false } : null;
    };
  }
}

/** The gain of a sound's fades at position p (frames into the overlay). */
function fadeGain(o: AudioOverlay, p: number, sourceFps: number): number {
  if (o.type !== "sound") return 1;
  const styles = stylesOf(o);
  return soundVolumeAt({ frame: p, durationInFrames: o.durationInFrames, fps: sourceFps, fadeIn: styles.fadeIn, fadeOut: styles.fadeOut });
}

/** Source time (seconds) of position p of an overlay. */
function sourceTime(o: AudioOverlay, p: number, sourceFps: number): number {
  const segments = usableSegments(o.segments);
  if (o.type !== "sound" && segments.length > 0) {
    const at = mapThroughSegments(p, segments, readSpeed(o.speed));
    if (at) return at.sourceFrame / sourceFps;
  }
  return Math.max(0, sourceBase(o)) + (p / sourceFps) * playbackSpeed(o);
}

export type DecodedLookup = (overlay: AudioOverlay, source: string) => { audio: DecodedAudio; processed: boolean } | null;

/**
 * The interleaved samples of source frame f (ceil(rate / fps) per channel), clamped to -1..1;
 * null when no overlay sounds at f. A failing overlay fails the mix with its id.
 */
export function mixFrame(overlays: readonly AudioOverlay[], f: number, format: MixFormat, lookup: DecodedLookup, out?: Float32Array): Float32Array | null {
  const n = samplesPerFrame(format.sampleRate, format.outputFps);
  const size = n * format.channels;
  const buffer = out && out.length === size ? out : new Float32Array(size);
  buffer.fill(0);
  let any = false;
  for (const o of overlays) {
    const source = audioSourceOf(o);
    if (!source || f < o.from || f >= o.from + o.durationInFrames) continue;
    try {
      const decoded = lookup(o, source);
      if (!decoded) continue;
      any = true;
      const p = f - o.from;
      const gain = (decoded.processed ? 1 : overlayGain(o)) * fadeGain(o, p, format.sourceFps);
      const rate = decoded.audio.sampleRate;
      const speed = playbackSpeed(o);
      const s0 = Math.floor(sourceTime(o, p, format.sourceFps) * rate);
      const channels = decoded.audio.channels;
      for (let c = 0; c < format.channels; c++) {
        const data = c < channels.length ? channels[c] : channels.length === 1 && format.channels === 2 && c === 1 ? channels[0] : null;
        if (!data) continue;
        for (let k = 0; k < n; k++) {
          const index = s0 + Math.floor((k * speed * rate) / format.sampleRate);
          if (index >= 0 && index < data.length) buffer[k * format.channels + c] += data[index] * gain;
        }
      }
    } catch (error) {
      throw new Error(`Failed to render audio overlay ${o.id}: ${error instanceof Error ? error.message : String(error)}`);
    }
  }
  if (!any) return null;
  for (let i = 0; i < size; i++) buffer[i] = Math.min(1, Math.max(-1, buffer[i]));
  return buffer;
}

/** A reused growing body: 8-byte big-endian timestamp (ms), then little-endian float samples. */
export class AudioBody {
  private bytes = new Uint8Array(0);

  encode(timestampMs: number, samples: Float32Array): Uint8Array {
    const length = 8 + samples.length * 4;
    if (this.bytes.length < length) this.bytes = new Uint8Array(Math.max(length, this.bytes.length * 2));
    const view = new DataView(this.bytes.buffer, 0, length);
    view.setBigInt64(0, BigInt(Math.trunc(timestampMs)), false);
    for (let i = 0; i < samples.length; i++) view.setFloat32(8 + i * 4, samples[i], true);
    return this.bytes.subarray(0, length);
  }
}

/** Reads a body back (timestamp and samples). */
export function decodeAudioBody(body: Uint8Array): { timestampMs: number; samples: Float32Array } {
  const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
  const samples = new Float32Array((body.byteLength - 8) / 4);
  for (let i = 0; i < samples.length; i++) samples[i] = view.getFloat32(8 + i * 4, true);
  return { timestampMs: Number(view.getBigInt64(0, false)), samples };
}

export interface StreamStep {
  /** Source frame to mix for output frame i. */
  sourceFrame: number;
  timestampMs: number;
}

/** Output frame i: its source frame and time. */
export function streamStep(i: number, t: Timeline): StreamStep {
  return { sourceFrame: t.sourceStartFrame + Math.round((i * t.sourceFps) / t.outputFps), timestampMs: Math.floor((i / t.outputFps) * 1000) };
}

export function batchFrames(outputFps: number): number {
  return Math.max(1, Math.round(outputFps));
}

export function leadFrames(outputFps: number): number {
  return Math.max(1, Math.ceil(outputFps / 4));
}
