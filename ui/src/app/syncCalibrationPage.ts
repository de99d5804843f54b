// The sync calibration stimulus ("sync-calibration.html"): full-screen red and green pulses with a
// matching tone each, in a fixed pseudo-random order, for a recording to film and hear.

export interface CalibrationParams {
  durationS: number;
  periodMs: number;
  pulseMs: number;
  redHz: number;
  greenHz: number;
  gain: number;
}

export const START_LEAD_MS = 1200;
export const RISE_S = 0.004;
export const FALL_S = 0.018;

function number(params: URLSearchParams, key: string, fallback: number, min: number, max: number): number {
  const raw = params.get(key);
  const value = raw === null || raw.trim() === "" ? Number.NaN : Number(raw);
  return Number.isFinite(value) ? Math.min(max, Math.max(min, value)) : fallback;
}

export function calibrationParams(search: string): CalibrationParams {
  const params = new URLSearchParams(search);
  const periodMs = number(params, "periodMs", 1000, 250, 5000);
  return {
    durationS: number(params, "durationS", 45, 5, 600),
    periodMs,
    pulseMs: number(params, "pulseMs", 140, 40, Math.max(40, periodMs - 40)),
    redHz: number(params, "redHz", 1200, 120, 6000),
    greenHz: number(params, "greenHz", 650, 120, 6000),
    gain: number(params, "gain", 0.72, 0.01, 1),
  };
}

export type PulseColour = "red" | "green";

/** The colour of pulse `index`: the same sequence on every run. */
export function pulseColour(index: number): PulseColour {
  let v = (0x5a ^ Math.imul(index + 1, 0x45d9f3b)) >>> 0;
  v = (v ^ (v >>> 16)) >>> 0;
  v = Math.imul(v, 0x45d9f3b) >>> 0;
  v = (v ^ (v >>> 16)) >>> 0;
  return v % 2 === 0 ? "red" : "green";
}

export interface StimulusFrame {
  background: string;
  corner: string;
  /** The pulse whose first frame this is: its tone starts now. */
  toneStart: { index: number; colour: PulseColour } | null;
  done: boolean;
}

/**
 * What one animation frame shows, `sinceStartMs` after the test's start (negative before it);
 * `lastPulse` is the index of the last pulse whose tone was played (-1 for none).
 */
export function stimulusFrame(p: CalibrationParams, sinceStartMs: number, lastPulse: number): StimulusFrame {
  if (sinceStartMs < 0) {
    return { background: "#000000", corner: `starting in ${(-sinceStartMs / 1000).toFixed(1)}s`, toneStart: null, done: false };
  }
  if (sinceStartMs >= p.durationS * 1000) return { background: "#000000", corner: "", toneStart: null, done: true };
  const index = Math.floor(sinceStartMs / p.periodMs);
  const colour = pulseColour(index);
  const inPulse = sinceStartMs - index * p.periodMs < p.pulseMs;
  const remaining = Math.max(0, p.durationS - sinceStartMs / 1000).toFixed(1);
  return {
    background: inPulse ? (colour === "red" ? "#ff0000" : "#00ff00") : "#000000",
    corner: `pulse ${index + 1} ${colour} | remaining ${remaining}s`,
    toneStart: inPulse && index > lastPulse ? { index, colour } : null,
    done: false,
  };
}

/** The tone of one pulse: a sine with a 4 ms linear rise to `gain`, held, and an 18 ms linear fall. */
export function playTone(context: AudioContext, p: CalibrationParams, colour: PulseColour): void {
  const at = context.currentTime;
  const length = p.pulseMs / 1000;
  const oscillator = context.createOscillator();
  oscillator.type = "sine";
  oscillator.frequency.value = colour === "red" ? p.redHz : p.greenHz;
  const envelope = context.createGain();
  envelope.gain.setValueAtTime(0, at);
  envelope.gain.linearRampToValueAtTime(p.gain, at + RISE_S);
  envelope.gain.setValueAtTime(p.gain, at + Math.max(RISE_S, length - FALL_S));
  envelope.gain.linearRampToValueAtTime(0, at + length);
  oscillator.connect(envelope).connect(context.destination);
  oscillator.start(at);
  oscillator.stop(at + length);
}

interface WakeLock {
  release(): Promise<void>;
}

export interface StimulusEnv {
  now(): number;
  requestFrame(callback: () => void): number;
  cancelFrame(id: number): void;
  audioContext(): AudioContext | null;
}

/** Builds the panel into `doc` and wires Start, Space and Escape. Answers the start and stop actions. */
export function renderSyncCalibration(doc: Document, p: CalibrationParams, env: StimulusEnv) {
  doc.title = "Framewell Sync Calibration";
  const panel = doc.createElement("section");
  panel.id = "panel";
  const heading = doc.createElement("h1");
  heading.textContent = "Framewell Sync Calibration";
  const instructions = doc.createElement("p");
  instructions.textContent =
    "Start this, then record the full screen in Framewell with system audio, mic, and camera enabled. If you are testing a separate phone capture, point the phone at the screen and let it hear the speakers.";
  const values = doc.createElement("dl");
  for (const [name, value] of [
    ["Duration", `${p.durationS} s`],
    ["Pulse interval", `${p.periodMs} ms`],
    ["Pulse width", `${p.pulseMs} ms`],
    ["Audio", `${p.redHz}Hz on red, ${p.greenHz}Hz on green`],
  ]) {
    const dt = doc.createElement("dt");
    dt.textContent = name;
    const dd = doc.createElement("dd");
    dd.textContent = value;
    values.append(dt, dd);
  }
  const start = doc.createElement("button");
  start.id = "start";
  start.textContent = "Start Full Screen Test";
  panel.append(heading, instructions, values, start);
  const corner = doc.createElement("div");
  corner.id = "corner";
  doc.body.replaceChildren(panel, corner);
  doc.body.style.background = "#000000";

  let running = false;
  let frameId: number | null = null;
  let wakeLock: WakeLock | null = null;
  let audio: AudioContext | null = null;

  const stop = () => {
    if (frameId !== null) env.cancelFrame(frameId);
    frameId = null;
    running = false;
    doc.body.style.background = "#000000";
    doc.body.style.cursor = "";
    corner.textContent = "";
    panel.hidden = false;
    const lock = wakeLock;
    wakeLock = null;
    void lock?.release().catch(() => {});
  };

  const begin = () => {
    if (running) return;
    running = true;
    audio = env.audioContext();
    void audio?.resume().catch(() => {});
    // Full screen and the wake lock are best effort: a refusal leaves the test running as it is.
    void Promise.resolve()
      .then(() => doc.documentElement.requestFullscreen?.())
      .catch(() => {});
    const wake = (doc.defaultView?.navigator as Navigator & { wakeLock?: { request(kind: string): Promise<WakeLock> } } | undefined)?.wakeLock;
    void wake?.request("screen").then((lock) => {
      if (running) wakeLock = lock;
      else void lock.release().catch(() => {});
    }).catch(() => {});
    panel.hidden = true;
    doc.body.style.cursor = "none";
    const startAt = env.now() + START_LEAD_MS;
    let lastPulse = -1;
    const tick = () => {
      if (!running) return;
      const frame = stimulusFrame(p, env.now() - startAt, lastPulse);
      if (frame.done) {
        stop();
        return;
      }
      doc.body.style.background = frame.background;
      corner.textContent = frame.corner;
      if (frame.toneStart) {
        lastPulse = frame.toneStart.index;
        if (audio) playTone(audio, p, frame.toneStart.colour);
      }
      frameId = env.requestFrame(tick);
    };
    frameId = env.requestFrame(tick);
  };

  start.addEventListener("click", begin);
  doc.addEventListener("keydown", (event) => {
    if (event.key === " " && !running) {
      event.preventDefault();
      begin();
    } else if (event.key === "Escape" && running) {
      stop();
    }
  });
  return { begin, stop, isRunning: () => running };
}
