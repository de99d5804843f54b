// The zoom planner, the camera of a frame and the pointer layer's maths (the interface's pure
// modules, bundled by esbuild and run under Node) over every frame of a one-hour 60 fps project
// with 2000 clicks, in order and as 1000 random seeks, beside a plain pass that only reads the
// same pointer samples. Prints µs per frame for each and the ratios to the plain pass:
//   "figure zoom_pointer_1h plan=<ms> camera_seq=<µs> camera_seek=<µs> pointer_seq=<µs> pointer_seek=<µs>
//    read=<µs> camera_ratio=<camera_seq÷read> pointer_ratio=<pointer_seq÷read> zooms=<n> samples=<n>"
//   node bench/zoom_pointer_bench.mjs [--minutes N]
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { performance } from 'node:perf_hooks';
import { build } from 'esbuild';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const minutesArg = process.argv.indexOf('--minutes');
const minutes = minutesArg > 0 ? Number(process.argv[minutesArg + 1]) : 60;

const dir = await mkdtemp(path.join(os.tmpdir(), 'framewell-zoom-bench-'));
const out = path.join(dir, 'modules.mjs');
await build({
  stdin: {
    contents: `
      export { PointerStore } from './editor/pointerStore';
      export { buildZoomPlanner } from './editor/zoomPlanner';
      export { cameraAt } from './editor/zoomCamera';
      export { pointerFrame } from './editor/pointerLayerMath';
      export { readCursorSettings } from './editor/cursorSettings';
    `,
    resolveDir: path.join(root, 'ui', 'src'), loader: 'ts',
  },
  bundle: true, format: 'esm', platform: 'node', outfile: out, logLevel: 'error',
});
const m = await import(pathToFileURL(out).href);
await rm(dir, { recursive: true, force: true });

const FPS = 60;
const W = 1920;
const H = 1080;
const totalMs = minutes * 60000;
const frames = Math.round((totalMs / 1000) * FPS);

// Pointer samples every 3 ms wandering over the screen, 2000 clicks spread over the hour.
const samples = [];
let seed = 7;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const clicks = 2000 * (minutes / 60);
const clickEvery = totalMs / clicks;
let nextClick = clickEvery / 2;
for (let t = 0; t <= totalMs; t += 3) {
  const x = W / 2 + Math.sin(t / 2300) * 700 + Math.sin(t / 370) * 90;
  const y = H / 2 + Math.cos(t / 3100) * 380 + Math.cos(t / 410) * 60;
  if (t >= nextClick) {
    samples.push({ x, y, timestamp: t, eventType: 'mouseDown' }, { x, y, timestamp: t + 1, eventType: 'mouseUp' });
    nextClick += clickEvery;
  } else samples.push({ x, y, timestamp: t, eventType: 'position', cursorType: t % 9000 < 4000 ? 'arrow' : 'iBeam' });
}
const store = new m.PointerStore();
store.loadCursorData(samples, W, H);

const video = { id: 0, type: 'video', from: 0, durationInFrames: frames, row: 0, left: 160, top: 90, width: 1600, height: 900, speed: 1,
  src: 'asset://localhost/r.mp4', segments: [{ startFrame: 0, endFrame: frames, speed: 1 }], styles: {} };
// Zooms of 6 s; every other gap is short enough to chain.
const zooms = [];
for (let from = 60, id = 1; from + 360 < frames; id++) {
  zooms.push({ id, type: 'zoom', from, durationInFrames: 360, row: -1, zoomScale: 2, followMouse: true, snapToEdgesRatio: 0.25, easeInFrames: 67, easeOutFrames: 68 });
  from += 360 + (id % 2 ? 30 : 240);
}
const overlays = [video, ...zooms];
const settings = m.readCursorSettings({ smoothing: 0.3, clickAnimationType: 'press', idleHideEnabled: true, tiltEnabled: true });

let t0 = performance.now();
const planner = m.buildZoomPlanner({ zooms, overlays: [video], width: W, height: H, fps: FPS, transitionStyle: 'smooth', primary: store });
for (const z of planner.sorted) planner.getFocus(z, z.from);
const planMs = performance.now() - t0;

let sink = 0;
const camera = (f) => {
  const c = m.cameraAt({ planner, frame: f, width: W, height: H, padding: 80, stillImage: false });
  sink += c.translateX;
};
const pointer = (f) => {
  const d = m.pointerFrame({ overlays: [video], frame: f, fps: FPS, settings, focusEntries: null, windowCrossBlendMs: 500, primary: store });
  sink += d.left;
};
const read = (f) => {
  const p = store.getCursorAtMs((f / FPS) * 1000);
  sink += p.x;
};
const perFrame = (fn, list) => {
  const start = performance.now();
  for (const f of list) fn(f);
  return ((performance.now() - start) * 1000) / list.length;
};
const all = Array.from({ length: frames }, (_, f) => f);
const seeks = Array.from({ length: 1000 }, () => Math.floor(random() * frames));
const readUs = perFrame(read, all);
const cameraSeq = perFrame(camera, all);
const cameraSeek = perFrame(camera, seeks);
const pointerSeq = perFrame(pointer, all);
const pointerSeek = perFrame(pointer, seeks);
const name = minutes === 60 ? '1h' : `${minutes}min`;
console.log(`figure zoom_pointer_${name} plan=${planMs.toFixed(1)} camera_seq=${cameraSeq.toFixed(2)} camera_seek=${cameraSeek.toFixed(2)} ` +
  `pointer_seq=${pointerSeq.toFixed(2)} pointer_seek=${pointerSeek.toFixed(2)} read=${readUs.toFixed(3)} ` +
  `camera_ratio=${(cameraSeq / readUs).toFixed(1)} pointer_ratio=${(pointerSeq / readUs).toFixed(1)} zooms=${zooms.length} samples=${samples.length}` +
  (Number.isFinite(sink) ? '' : ' (non-finite result)'));
