// The screen glow's colour in "auto" mode: every 200 ms the first ready video, canvas or image of
// the composition is drawn into a 16 x 16 canvas, its mean colour blended into the running colour
// with weight 0.35, and each channel raised to at least 0.03. Colours are 0..1 RGB triples.
export type Rgb = [number, number, number];

export const GLOW_SAMPLE_MS = 200;
export const GLOW_SAMPLE_SIZE = 16;
export const GLOW_WEIGHT = 0.35;
export const GLOW_FLOOR = 0.03;

/** The running colour moved toward the sample by the weight, each channel at least the floor. */
export function blendGlow(running: Rgb, sample: Rgb, weight = GLOW_WEIGHT): Rgb {
  return running.map((c, i) => Math.max(GLOW_FLOOR, c + (sample[i] - c) * weight)) as Rgb;
}

/** Blending the sample would move no channel by a visible step: the running colour has caught up. */
export function glowSettled(running: Rgb, sample: Rgb, weight = GLOW_WEIGHT): boolean {
  const next = blendGlow(running, sample, weight);
  return next.every((c, i) => Math.abs(c - running[i]) < 1 / 512);
}

/** The mean colour (0..1) of RGBA pixel data; null when it has no pixels. */
export function meanColor(data: ArrayLike<number>): Rgb | null {
  const pixels = Math.floor(data.length / 4);
  if (pixels === 0) return null;
  let [r, g, b] = [0, 0, 0];
  for (let i = 0; i < pixels * 4; i += 4) {
    r += data[i];
    g += data[i + 1];
    b += data[i + 2];
  }
  return [r / pixels / 255, g / pixels / 255, b / pixels / 255];
}

type Source = HTMLVideoElement | HTMLCanvasElement | HTMLImageElement;

/** The composition's first video with a current frame, canvas with a size, or loaded image. */
export function firstReadySource(root: ParentNode): Source | null {
  for (const el of root.querySelectorAll("video, canvas, img")) {
    if (el instanceof HTMLVideoElement && el.readyState >= 2 && el.videoWidth > 0) return el;
    if (el instanceof HTMLCanvasElement && el.width > 0 && el.height > 0) return el;
    if (el instanceof HTMLImageElement && el.complete && el.naturalWidth > 0) return el;
  }
  return null;
}

/** Samples sources into one small canvas; answers null when nothing can be read (tainted or empty). */
export class GlowSampler {
  private canvas: HTMLCanvasElement | null = null;

  sample(source: Source): Rgb | null {
    this.canvas ??= Object.assign(document.createElement("canvas"), { width: GLOW_SAMPLE_SIZE, height: GLOW_SAMPLE_SIZE });
    const ctx = this.canvas.getContext("2d", { willReadFrequently: true });
    if (!ctx) return null;
    try {
      ctx.clearRect(0, 0, GLOW_SAMPLE_SIZE, GLOW_SAMPLE_SIZE);
      ctx.drawImage(source, 0, 0, GLOW_SAMPLE_SIZE, GLOW_SAMPLE_SIZE);
      return meanColor(ctx.getImageData(0, 0, GLOW_SAMPLE_SIZE, GLOW_SAMPLE_SIZE).data);
    } catch {
      return null;
    }
  }
}
