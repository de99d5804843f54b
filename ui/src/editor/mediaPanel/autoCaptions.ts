// "Auto Captions" of a video clip in its demo form: no caption service is configured, so a
// simulated progress runs and two fixed cues are offered.
import type { CaptionCue } from "../text/captionRecord";

export const NO_SERVICE_TEXT = "AI service not configured. Using demo mode.";

/** One progress step of 10 % every 200 ms, from 0 to 100 %. */
export const PROGRESS_STEP = 10;
export const PROGRESS_INTERVAL_MS = 200;

/** The caption item lasts until this long after its last cue. */
export const TAIL_MS = 500;

function demoCue(text: string, startMs: number, endMs: number): CaptionCue {
  const words = text.split(/\s+/).filter(Boolean);
  const d = (endMs - startMs) / words.length;
  return {
    text, startMs, endMs, timestampMs: startMs, confidence: 1,
    words: words.map((word, i) => ({ word, startMs: Math.round(startMs + i * d), endMs: Math.round(startMs + (i + 1) * d) })),
  };
}

export const DEMO_CUES: readonly CaptionCue[] = [
  demoCue("This is a demo caption.", 0, 2000),
  demoCue("AI service not configured.", 2500, 4500),
];

/**
 * Runs the simulated progress: `onProgress` hears 0, 10, … 100, one step every 200 ms; resolves
 * true at 100 %, false when the signal aborts first.
 */
export function runDemoProgress(onProgress: (percent: number) => void, signal: AbortSignal): Promise<boolean> {
  return new Promise((resolve) => {
    if (signal.aborted) return resolve(false);
    let percent = 0;
    onProgress(percent);
    const timer = setInterval(() => {
      percent += PROGRESS_STEP;
      onProgress(percent);
      if (percent >= 100) {
        clearInterval(timer);
        resolve(true);
      }
    }, PROGRESS_INTERVAL_MS);
    signal.addEventListener("abort", () => {
      clearInterval(timer);
      resolve(false);
    }, { once: true });
  });
}
