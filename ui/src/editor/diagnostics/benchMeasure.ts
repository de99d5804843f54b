// Measurements shared by the editor's bench modes: what the preview's video surfaces present,
// and the spread of a list of samples.
import { percentile } from "../../render/perfRecorder";
import { surfacesPresent } from "../playback/playbackStart";

const POLL_MS = 16;

/** The composition frame the first shown video surface presents; null without one. */
export function presentedFrame(container: ParentNode | null): number | null {
  if (!container) return null;
  for (const surface of container.querySelectorAll("[data-framewell-video-instance]")) {
    if (surface.closest('[data-framewell-premounted="true"]')) continue;
    const value = Number(surface.getAttribute("data-framewell-presented-composition-frame"));
    return surface.hasAttribute("data-framewell-presented-composition-frame") && Number.isFinite(value) ? value : null;
  }
  return null;
}

function anySurfacePresents(container: ParentNode, frame: number): boolean {
  for (const surface of container.querySelectorAll("[data-framewell-video-instance]")) {
    if (surface.closest('[data-framewell-premounted="true"]')) continue;
    if (surface.getAttribute("data-framewell-presented-composition-frame") === String(frame)) return true;
  }
  return false;
}

export interface WaitEnv {
  clock(): number;
  sleep(ms: number): Promise<void>;
}

/** ms until the preview presents `frame` (every surface, or any one), null after `timeoutMs`. */
export async function timeUntilPresented(
  container: () => ParentNode | null, frame: number, timeoutMs: number, all: boolean, env: WaitEnv,
): Promise<number | null> {
  const began = env.clock();
  for (;;) {
    const root = container();
    if (root && (all ? surfacesPresent(root, frame) : anySurfacePresents(root, frame))) return env.clock() - began;
    if (env.clock() - began >= timeoutMs) return null;
    await env.sleep(POLL_MS);
  }
}

const round2 = (v: number) => Math.round(v * 100) / 100;

export interface Spread {
  mean: number;
  p50: number;
  p90: number;
  p95: number;
  max: number;
}

export function spreadOf(values: readonly number[]): Spread | null {
  if (values.length === 0) return null;
  const sorted = [...values].sort((a, b) => a - b);
  return {
    mean: round2(sorted.reduce((a, b) => a + b, 0) / sorted.length),
    p50: round2(percentile(sorted, 0.5)),
    p90: round2(percentile(sorted, 0.9)),
    p95: round2(percentile(sorted, 0.95)),
    max: round2(sorted[sorted.length - 1]),
  };
}
