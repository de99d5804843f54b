// For benchmarks only: in a test-rig build (the core marks every page with
// window.__FRAMEWELL_TEST_RIG__) the editor page offers window.__framewellSeekerBench, which times
// frames through a VideoFrameSeeker and through the browser's video element seeked to the same
// frames. Without the mark (every release build) nothing is installed.
import { frameEpsilon } from "./frameSeeker";
import { fromUrl } from "./seekerCreation";
import { openVideoInput } from "../surfaces/mediaInput";

export interface SeekerBenchRequest {
  url: string;
  fps: number;
  frames: number[];
}

export interface SeekerBenchRun {
  ms: number;
  /** Frames answered with the sample that frame lies in. */
  exact: number;
  error?: string;
}

async function timeSeeker({ url, fps, frames }: SeekerBenchRequest): Promise<SeekerBenchRun> {
  const seeker = await fromUrl(url, openVideoInput);
  try {
    let exact = 0;
    const began = performance.now();
    for (const frame of frames) {
      const sample = await seeker.getSampleAtFrame(frame, fps);
      const t = seeker.getFirstTimestamp() + frame / fps + frameEpsilon(fps);
      if (sample && sample.timestamp <= t && t < sample.timestamp + Math.max(sample.duration, 1e-6)) exact++;
    }
    return { ms: performance.now() - began, exact };
  } finally {
    await seeker.retire();
  }
}

function once(target: EventTarget, event: string, ms: number): Promise<void> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no "${event}" within ${ms} ms`)), ms);
    target.addEventListener(event, () => (clearTimeout(timer), resolve()), { once: true });
    target.addEventListener("error", () => (clearTimeout(timer), reject(new Error("media error"))), { once: true });
  });
}

async function timeElement({ url, fps, frames }: SeekerBenchRequest): Promise<SeekerBenchRun> {
  const video = document.createElement("video");
  video.muted = true;
  video.preload = "auto";
  video.src = url;
  try {
    await once(video, "loadeddata", 15000);
    let exact = 0;
    const began = performance.now();
    for (const frame of frames) {
      const target = frame / fps + frameEpsilon(fps);
      const seeked = once(video, "seeked", 15000);
      video.currentTime = target;
      await seeked;
      if (Math.abs(video.currentTime - target) <= 0.5 / fps) exact++;
    }
    return { ms: performance.now() - began, exact };
  } finally {
    video.pause();
    video.removeAttribute("src");
    video.load();
  }
}

export function installSeekerBench(): void {
  const page = window as unknown as { __FRAMEWELL_TEST_RIG__?: boolean; __framewellSeekerBench?: unknown };
  if (page.__FRAMEWELL_TEST_RIG__ !== true) return;
  page.__framewellSeekerBench = async (request: SeekerBenchRequest & { surface: "seeker" | "element" }) => {
    try {
      return await (request.surface === "seeker" ? timeSeeker(request) : timeElement(request));
    } catch (error) {
      return { ms: 0, exact: 0, error: error instanceof Error ? error.message : String(error) };
    }
  };
}
