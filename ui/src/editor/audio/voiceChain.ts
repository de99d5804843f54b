// The live voice chain of a sound clip, one order for the preview and the export:
// high-pass, bass shelf, richness shelf, presence peak, treble shelf, air shelf, low-pass,
// compressor, drive shaper, de-esser, output gain, peak limiter (its make-up gain taken back),
// noise gate, level meter.
import type { VoiceSettings } from "./voicePresets";

export interface CompressorParams {
  /** dB. */
  threshold: number;
  ratio: number;
  /** dB. */
  knee: number;
  /** Seconds. */
  attack: number;
  release: number;
}

/** The compressor at c = compression / 100 (off at 0). */
export function compressorParams(compression: number): CompressorParams {
  const c = Math.min(1, Math.max(0, (Number.isFinite(compression) ? compression : 0) / 100));
  if (c === 0) return { threshold: 0, ratio: 1, knee: 40, attack: 0.008, release: 0.25 };
  return { threshold: -8 - 30 * c, ratio: 1 + 7 * c, knee: 26 - 12 * c, attack: 0.008, release: 0.18 + 0.16 * c };
}

/** The peak limiter: off (ratio 1) at maxPeakDb >= 0, else a hard knee at the ceiling. */
export function limiterParams(maxPeakDb: number): CompressorParams {
  if (!Number.isFinite(maxPeakDb) || maxPeakDb >= 0) return { threshold: 0, ratio: 1, knee: 0, attack: 0.001, release: 0.06 };
  return { threshold: Math.max(-24, maxPeakDb), ratio: 20, knee: 0, attack: 0.001, release: 0.06 };
}

/**
 * The gain (linear) that takes back a compressor node's automatic make-up gain, so that the peak
 * limiter's output stays at its ceiling. Web Audio raises the output by (1 / the curve's gain at
 * full scale)^0.6; at knee 0 the curve maps 0 dB to threshold × (1 - 1/ratio) dB.
 */
export function makeupCompensation(p: Pick<CompressorParams, "threshold" | "ratio">): number {
  const fullScaleDb = p.threshold * (1 - 1 / Math.max(1, p.ratio));
  return 10 ** ((0.6 * fullScaleDb) / 20);
}

/** The low-pass corner in Hz: clamped to 1000 .. sampleRate/2 - 100; 0 or invalid is fully open. */
export function lowPassFrequency(lowPassFreq: number, sampleRate: number): number {
  const top = sampleRate / 2 - 100;
  if (!Number.isFinite(lowPassFreq) || lowPassFreq <= 0) return top;
  return Math.min(top, Math.max(1000, lowPassFreq));
}

/** The high-pass corner in Hz (0 = off, still at least 1 Hz). */
export function highPassFrequency(highPassFreq: number): number {
  return Number.isFinite(highPassFreq) ? Math.max(1, highPassFreq) : 1;
}

export const SHAPER_POINTS = 1024;

/** The drive curve: linear at 0, else tanh(x k) / tanh(k) with k = 1 + drive/100 × 18. */
export function shaperCurve(drive: number): Float32Array<ArrayBuffer> {
  const curve = new Float32Array(SHAPER_POINTS);
  const k = 1 + (Math.max(0, Number.isFinite(drive) ? drive : 0) / 100) * 18;
  for (let i = 0; i < SHAPER_POINTS; i++) {
    const x = (i / (SHAPER_POINTS - 1)) * 2 - 1;
    curve[i] = drive > 0 ? Math.tanh(x * k) / Math.tanh(k) : x;
  }
  return curve;
}

export interface FilterParams {
  type: BiquadFilterType;
  /** Hz. */
  frequency: number;
  /** dB, for shelves and peaks. */
  gain: number;
  Q: number;
}

/** The seven filters before the compressor, in order. */
export function filterParams(s: VoiceSettings, sampleRate: number): FilterParams[] {
  const rich = s.vocalRichness;
  return [
    { type: "highpass", frequency: highPassFrequency(s.highPassFreq), gain: 0, Q: 0.7 },
    { type: "lowshelf", frequency: 250, gain: s.bass, Q: 1 },
    { type: "lowshelf", frequency: 120, gain: (rich * 4) / 100, Q: 1 },
    { type: "peaking", frequency: 2500, gain: s.presence + (rich * 2) / 100, Q: 1.2 },
    { type: "highshelf", frequency: 4000, gain: s.treble, Q: 1 },
    { type: "highshelf", frequency: 12000, gain: (rich * 5) / 100, Q: 1 },
    { type: "lowpass", frequency: lowPassFrequency(s.lowPassFreq, sampleRate), gain: 0, Q: 0.7 },
  ];
}

/** The de-esser's cut at 6500 Hz, Q 4.5, in dB. */
export function deEsserGain(deEsser: number): number {
  return -(Math.max(0, deEsser) / 100) * 9;
}

/** The gate's RMS threshold (linear amplitude). */
export function gateThreshold(noiseGate: number): number {
  return (Math.max(0, noiseGate) / 100) * 0.05;
}

/** One gate update: towards open by 0.15, towards closed by 0.05 of the difference. */
export function gateStep(gain: number, rms: number, noiseGate: number): number {
  if (noiseGate <= 0) return 1;
  const open = rms >= gateThreshold(noiseGate);
  return open ? gain + (1 - gain) * 0.15 : gain - gain * 0.05;
}

export function rmsOf(samples: ArrayLike<number>): number {
  let sum = 0;
  for (let i = 0; i < samples.length; i++) sum += samples[i] * samples[i];
  return samples.length > 0 ? Math.sqrt(sum / samples.length) : 0;
}

export function peakOf(samples: ArrayLike<number>): number {
  let peak = 0;
  for (let i = 0; i < samples.length; i++) peak = Math.max(peak, Math.abs(samples[i]));
  return peak;
}

const db = (amplitude: number) => (amplitude > 0 ? 20 * Math.log10(amplitude) : -Infinity);

/** The meter's label for the output's peak (linear) with the gate's state. */
export function meterLabel(peak: number, s: VoiceSettings, gateGain: number): string {
  const peakDb = db(peak);
  if (peakDb >= -0.1) return "Clip risk";
  if (peakDb >= -3) return "Hot";
  if (s.maxPeakDb < 0 && peakDb >= s.maxPeakDb - 0.5) return `Limit ${Math.max(-24, s.maxPeakDb)} dB`;
  if (s.noiseGate > 0 && gateGain < 0.5) return "Noise gate";
  if (peakDb < -36) return "Low";
  return "Safe";
}

/** The active stages of a setting. */
export function activeStages(s: VoiceSettings): string[] {
  const stages: string[] = [];
  if (s.highPassFreq > 0) stages.push("high-pass");
  if (s.bass !== 0 || s.treble !== 0 || s.presence !== 0) stages.push("tone");
  if (s.vocalRichness > 0) stages.push("richness");
  if (s.lowPassFreq > 0) stages.push("low-pass");
  if (s.compression > 0) stages.push("compressor");
  if (s.drive > 0) stages.push("drive");
  if (s.deEsser > 0) stages.push("de-esser");
  if (s.outputGain !== 1) stages.push("gain");
  if (s.maxPeakDb < 0) stages.push("limiter");
  if (s.noiseGate > 0) stages.push("gate");
  return stages;
}

/** "<n> active", "Bypass" when only the output gain acts, "No processing" when nothing does. */
export function chainSummary(s: VoiceSettings): string {
  const stages = activeStages(s);
  if (stages.length === 0) return "No processing";
  if (stages.length === 1 && stages[0] === "gain") return "Bypass";
  return `${stages.length} active`;
}

export interface VoiceChain {
  input: AudioNode;
  output: AudioNode;
  /** Applies new settings to the running nodes. */
  update(settings: VoiceSettings): void;
  /** The meter's last reading (peak linear, label), updated by the gate. */
  reading(): { peak: number; label: string; gateGain: number };
  dispose(): void;
}

function setCompressor(node: DynamicsCompressorNode, p: CompressorParams) {
  node.threshold.value = p.threshold;
  node.ratio.value = p.ratio;
  node.knee.value = p.knee;
  node.attack.value = p.attack;
  node.release.value = p.release;
}

/** Gate and meter updates in the live chain (ms). */
export const GATE_INTERVAL_MS = 20;

/**
 * Builds the chain in a context (live or offline). The gate and meter follow an analyser every
 * GATE_INTERVAL_MS while the context runs; an offline context runs the gate block by block through
 * `renderGate` instead. Main thread; the caller connects input and output and calls dispose.
 */
export function buildVoiceChain(context: BaseAudioContext, initial: VoiceSettings, options: { liveGate?: boolean } = {}): VoiceChain {
  let settings = initial;
  const filters = filterParams(settings, context.sampleRate).map(() => context.createBiquadFilter());
  const compressor = context.createDynamicsCompressor();
  const shaper = context.createWaveShaper();
  shaper.oversample = "2x";
  const deEsser = context.createBiquadFilter();
  deEsser.type = "peaking";
  deEsser.frequency.value = 6500;
  deEsser.Q.value = 4.5;
  const gain = context.createGain();
  const limiter = context.createDynamicsCompressor();
  const ceiling = context.createGain();
  const gate = context.createGain();
  const meter = context.createAnalyser();
  meter.fftSize = 2048;
  const chain: AudioNode[] = [...filters, compressor, shaper, deEsser, gain, limiter, ceiling, gate, meter];
  for (let i = 0; i + 1 < chain.length; i++) chain[i].connect(chain[i + 1]);

  let gateGain = 1;
  let peak = 0;
  const apply = (s: VoiceSettings) => {
    filterParams(s, context.sampleRate).forEach((p, i) => {
      filters[i].type = p.type;
      filters[i].frequency.value = p.frequency;
      filters[i].gain.value = p.gain;
      filters[i].Q.value = p.Q;
    });
    setCompressor(compressor, compressorParams(s.compression));
    shaper.curve = shaperCurve(s.drive);
    deEsser.gain.value = deEsserGain(s.deEsser);
    gain.gain.value = Number.isFinite(s.outputGain) ? s.outputGain : 1;
    const limit = limiterParams(s.maxPeakDb);
    setCompressor(limiter, limit);
    ceiling.gain.value = makeupCompensation(limit);
    if (s.noiseGate <= 0) {
      gateGain = 1;
      gate.gain.value = 1;
    }
  };
  apply(settings);

  // The gate listens before itself (the limiter's output), so a closed gate can open again.
  const listen = context.createAnalyser();
  listen.fftSize = 1024;
  ceiling.connect(listen);
  const samples = new Float32Array(listen.fftSize);
  const out = new Float32Array(meter.fftSize);
  let timer: ReturnType<typeof setInterval> | undefined;
  if (options.liveGate !== false && "close" in context) {
    timer = setInterval(() => {
      listen.getFloatTimeDomainData(samples);
      gateGain = gateStep(gateGain, rmsOf(samples), settings.noiseGate);
      gate.gain.setTargetAtTime(gateGain, context.currentTime, 0.005);
      meter.getFloatTimeDomainData(out);
      peak = peakOf(out);
    }, GATE_INTERVAL_MS);
  }
  return {
    input: filters[0],
    output: meter,
    update(next) {
      settings = next;
      apply(next);
    },
    reading: () => ({ peak, label: meterLabel(peak, settings, gateGain), gateGain }),
    dispose() {
      clearInterval(timer);
      for (const node of [...chain, listen]) node.disconnect();
    },
  };
}

/**
 * The gate over rendered samples, in place: one update per GATE_INTERVAL_MS block from the RMS of
 * the block's last 1024 samples (all channels), as the live chain's analyser sees them.
 */
export function gateRendered(channels: Float32Array[], sampleRate: number, noiseGate: number): void {
  if (noiseGate <= 0 || channels.length === 0) return;
  const block = Math.max(1, Math.round((sampleRate * GATE_INTERVAL_MS) / 1000));
  const length = channels[0].length;
  let gain = 1;
  for (let start = 0; start < length; start += block) {
    const end = Math.min(length, start + block);
    const from = Math.max(0, end - 1024);
    let sum = 0;
    for (const data of channels) for (let i = from; i < end; i++) sum += data[i] * data[i];
    const rms = Math.sqrt(sum / Math.max(1, (end - from) * channels.length));
    const next = gateStep(gain, rms, noiseGate);
    for (const data of channels) {
      for (let i = start; i < end; i++) data[i] *= gain + ((next - gain) * (i - start)) / (end - start);
    }
    gain = next;
  }
}

/** Renders decoded samples through the chain offline (the export's processed buffers). */
export async function renderVoiceChain(audio: { sampleRate: number; channels: Float32Array[] }, settings: VoiceSettings): Promise<{ sampleRate: number; channels: Float32Array[] }> {
  const channelCount = Math.max(1, audio.channels.length);
  const length = audio.channels[0]?.length ?? 0;
  if (length === 0) return audio;
  const context = new OfflineAudioContext(channelCount, length, audio.sampleRate);
  const buffer = context.createBuffer(channelCount, length, audio.sampleRate);
  audio.channels.forEach((data, c) => buffer.copyToChannel(new Float32Array(data), c));
  const source = context.createBufferSource();
  source.buffer = buffer;
  const chain = buildVoiceChain(context, settings, { liveGate: false });
  source.connect(chain.input);
  chain.output.connect(context.destination);
  source.start();
  const rendered = await context.startRendering();
  chain.dispose();
  const channels = Array.from({ length: rendered.numberOfChannels }, (_, c) => new Float32Array(rendered.getChannelData(c)));
  gateRendered(channels, rendered.sampleRate, settings.noiseGate);
  return { sampleRate: rendered.sampleRate, channels };
}
