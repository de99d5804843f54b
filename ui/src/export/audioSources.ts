// Decoded export audio per source for the life of the editor page: fetched and decoded by the
// page's audio context, else decoded from the WAV that `decode_audio_for_render` answers. One
// request per source while in flight; a failed source is unavailable for later planning.
import { audioSourceOf, localPathOf, type AudioOverlay, type DecodedAudio } from "./audioMix";

export type ExportInvoke = (cmd: string, args?: Record<string, unknown> | Uint8Array) => Promise<unknown>;

export interface AudioDecodeEnv {
  fetchBytes(address: string): Promise<ArrayBuffer>;
  decode(bytes: ArrayBuffer): Promise<DecodedAudio>;
  invoke: ExportInvoke;
}

function bytesOf(answer: unknown): ArrayBuffer {
  if (answer instanceof ArrayBuffer) return answer;
  if (answer instanceof Uint8Array) return answer.slice().buffer;
  if (Array.isArray(answer)) return Uint8Array.from(answer as number[]).buffer;
  throw new Error("decode_audio_for_render answered no bytes");
}

export class ExportAudioSources {
  private readonly decoded = new Map<string, DecodedAudio>();
  private readonly inFlight = new Map<string, Promise<DecodedAudio>>();
  readonly unavailable = new Set<string>();

  constructor(private readonly env: AudioDecodeEnv) {}

  get(source: string): DecodedAudio | undefined {
    return this.decoded.get(source);
  }

  load(source: string): Promise<DecodedAudio> {
    if (this.unavailable.has(source)) return Promise.reject(new Error(`Audio source is unavailable: ${source}`));
    const done = this.decoded.get(source);
    if (done) return Promise.resolve(done);
    let request = this.inFlight.get(source);
    if (!request) {
      request = this.decodeSource(source).then(
        (audio) => {
          this.decoded.set(source, audio);
          this.inFlight.delete(source);
          return audio;
        },
        (error) => {
          this.unavailable.add(source);
          this.inFlight.delete(source);
          throw error;
        },
      );
      this.inFlight.set(source, request);
    }
    return request;
  }

  private async decodeSource(source: string): Promise<DecodedAudio> {
    try {
      return await this.env.decode(await this.env.fetchBytes(source));
    } catch (first) {
      const path = localPathOf(source);
      if (!path) throw new Error(`Cannot decode export audio ${source}: ${first instanceof Error ? first.message : String(first)}`);
      try {
        return await this.env.decode(bytesOf(await this.env.invoke("decode_audio_for_render", { sourcePath: path })));
      } catch (cause) {
        throw new Error(`Cannot decode export audio ${source}: ${cause instanceof Error ? cause.message : String(cause)}`);
      }
    }
  }

  /** Decodes every usable source of the overlays; fails with the first failure. */
  async preload(overlays: readonly AudioOverlay[]): Promise<void> {
    const sources = [...new Set(overlays.map(audioSourceOf).filter((s): s is string => s !== null && !this.unavailable.has(s)))];
    await Promise.all(sources.map((s) => this.load(s)));
  }

  clear(): void {
    this.decoded.clear();
    this.inFlight.clear();
    this.unavailable.clear();
  }
}

/** The browser's fetch and an audio context's decodeAudioData. */
export function browserDecodeEnv(invoke: ExportInvoke, context: () => BaseAudioContext): AudioDecodeEnv {
  return {
    invoke,
    async fetchBytes(address) {
      const answer = await fetch(address);
      if (!answer.ok) throw new Error(`Audio fetch failed: ${answer.status}`);
      return answer.arrayBuffer();
    },
    async decode(bytes) {
      const buffer = await context().decodeAudioData(bytes);
      return { sampleRate: buffer.sampleRate, channels: Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c)) };
    },
  };
}
