// For benchmarks only: in a test-rig build (pages marked with window.__FRAMEWELL_TEST_RIG__) the
// editor page offers window.__framewellAutoZoomBench, which makes a synthetic pointer track of the
// given length and times automatic zoom generation over it beside a pass that only reads every
// sample. Without the mark (every release build) nothing is installed.
import { generateAutoZooms } from "./autoZoom";
import type { PointerSample } from "../pointer/pointerData";
import type { KeyRecord } from "../pointer/pointerStore";

export interface AutoZoomBenchRun {
  samples: number;
  zooms: number;
  generateMs: number;
  readMs: number;
  /** Sum of the read pass, so that it cannot be skipped. */
  checksum: number;
}

/** A 3 ms pointer track: a wandering walk with a click every 20 s and typing bursts every minute. */
export function syntheticTrack(durationMs: number): { positions: PointerSample[]; keys: KeyRecord[] } {
  const positions: PointerSample[] = [];
  const keys: KeyRecord[] = [];
  let x = 960;
  let y = 540;
  let seed = 1;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  for (let t = 0; t < durationMs; t += 3) {
    const moving = Math.floor(t / 7000) % 3 !== 0;
    if (moving) {
      x = Math.min(1919, Math.max(0, x + (random() - 0.5) * 12));
      y = Math.min(1079, Math.max(0, y + (random() - 0.5) * 12));
    }
    positions.push({ x, y, timestamp: t, eventType: t % 20000 === 0 && t > 0 ? "mouseDown" : "position" });
    if (t % 60000 === 30000) for (let k = 0; k < 10; k++) keys.push({ timestamp: t + k * 150, eventType: "keyDown", keyChar: "a", keyCode: 0 });
  }
  return { positions, keys };
}

export function runAutoZoomBench(durationMs: number): AutoZoomBenchRun {
  const { positions, keys } = syntheticTrack(durationMs);
  const readStart = performance.now();
  let sum = 0;
  for (const p of positions) sum += p.x + p.y + p.timestamp;
  const readMs = performance.now() - readStart;
  const began = performance.now();
  const zooms = generateAutoZooms({
    cursorPositions: positions, keyEvents: keys, recordingWidth: 1920, recordingHeight: 1080, fps: 60, existingOverlayMaxId: 0,
    videoOverlays: [{ id: 0, type: "video", from: 0, durationInFrames: Math.round((durationMs / 1000) * 60), row: 0, speed: 1, segments: [{ startFrame: 0, endFrame: Math.round((durationMs / 1000) * 60), speed: 1 }] }],
    totalDurationMs: durationMs,
  });
  return { samples: positions.length, zooms: zooms.length, generateMs: performance.now() - began, readMs, checksum: sum };
}

export function installAutoZoomBench(): void {
  const page = window as unknown as { __FRAMEWELL_TEST_RIG__?: boolean; __framewellAutoZoomBench?: unknown };
  if (page.__FRAMEWELL_TEST_RIG__ !== true) return;
  page.__framewellAutoZoomBench = (durationMs: number) => runAutoZoomBench(durationMs);
}
