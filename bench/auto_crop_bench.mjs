// The automatic window crop's analysis on a 4K window capture (3840×2160, a 40 px-radius window 1 px
// inside the frame on a uniform colour): as the editor runs it, drawn at 1600 px on the longer side,
// and on the whole 4K frame. Prints "figure auto_crop_4k analysed=<ms> full=<ms> radius=<px>" (medians).
//   node bench/auto_crop_bench.mjs [--runs N]
import { build } from 'esbuild';
import { fileURLToPath } from 'node:url';

const runsArg = process.argv.indexOf('--runs');
const runs = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 15;
const entry = fileURLToPath(new URL('../ui/src/editor/autoCrop/analysis.ts', import.meta.url));
const bundled = await build({ entryPoints: [entry], bundle: true, write: false, format: 'esm', platform: 'neutral', logLevel: 'error' });
const { analyseFrame, cropFromAnalysis } = await import(`data:text/javascript;base64,${Buffer.from(bundled.outputFiles[0].text).toString('base64')}`);

// A window of radius r (source pixels) drawn at `scale`, 1 source pixel inside the frame.
function windowFrame(width, height, radius) {
  const data = new Uint8ClampedArray(width * height * 4);
  const r = radius;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      const cx = Math.min(Math.max(x + 0.5, 1 + r), width - 1 - r);
      const cy = Math.min(Math.max(y + 0.5, 1 + r), height - 1 - r);
      const inside = x >= 1 && y >= 1 && x < width - 1 && y < height - 1 && (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r;
      data[i] = inside ? 240 - (x % 50) : 46;
      data[i + 1] = inside ? 238 - (y % 40) : 52;
      data[i + 2] = inside ? 245 : 64;
      data[i + 3] = 255;
    }
  }
  return { data, width, height };
}

const settings = { maxTrimPixels: 2, colorTolerance: 54 };
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const time = (run) => {
  const spent = [];
  let last = run(); // warm-up
  for (let k = 0; k < runs; k++) {
    const start = performance.now();
    last = run();
    spent.push(performance.now() - start);
  }
  return { ms: median(spent), last };
};

const scale = 1600 / 3840;
const drawn = windowFrame(1600, 900, 40 * scale);
const full = windowFrame(3840, 2160, 40);
const analysed = time(() => cropFromAnalysis(analyseFrame(drawn, settings, { scale }), scale, { width: 3840, height: 2160 }));
const whole = time(() => cropFromAnalysis(analyseFrame(full, settings), 1, { width: 3840, height: 2160 }));
console.log(`figure auto_crop_4k analysed=${analysed.ms.toFixed(2)} full=${whole.ms.toFixed(2)} radius=${analysed.last?.detectedBorderRadius ?? 'none'} runs=${runs}`);
