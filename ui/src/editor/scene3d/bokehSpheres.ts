// The bokeh background's spheres, laid out from a seed: across the spread (metres) left to right
// and up, between the two depths, sized between the bounds with the size bias (-2..2, above 0
// favours large spheres), each with a colour of the preset's palette.
import type { SceneSettings } from "../mockup/sceneDefaults";
import { bokehPalette } from "../mockup/sceneDefaults";

export interface BokehSphere {
  position: [number, number, number];
  radius: number;
  color: string;
}

/** A small, fast seeded generator (mulberry32) answering values in [0, 1). */
export function seededRandom(seed: number): () => number {
  let a = Math.trunc(seed) >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export function bokehSpheres(bokeh: SceneSettings["bokeh"]): BokehSphere[] {
  const random = seededRandom(bokeh.seed);
  const palette = bokehPalette(bokeh.preset);
  const count = Math.max(0, Math.min(1000, Math.trunc(bokeh.sphereCount)));
  const exponent = Math.pow(2, -Math.max(-2, Math.min(2, bokeh.sizeBias)));
  const [near, far] = [bokeh.depthMin, bokeh.depthMax];
  const out: BokehSphere[] = [];
  for (let i = 0; i < count; i++) {
    const x = (random() * 2 - 1) * bokeh.spread;
    const y = 0.15 + (random() * 2 - 1) * bokeh.spread * 0.5;
    const z = near + (far - near) * random();
    const size = bokeh.sizeMin + (bokeh.sizeMax - bokeh.sizeMin) * Math.pow(random(), exponent);
    out.push({ position: [x, y, z], radius: Math.max(0.001, size), color: palette[Math.floor(random() * palette.length) % palette.length] });
  }
  return out;
}
