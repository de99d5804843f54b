// The lens settings as depth-of-field values: the focus distance (metres) when not focusing on
// the laptop, the sharp range around it (wider at higher f-stops and shorter focal lengths), and
// the blur scale from the maximum blur. Null when the lens draws no blur.
import type { SceneSettings } from "../mockup/sceneDefaults";

export interface LensBlur {
  worldFocusDistance: number;
  worldFocusRange: number;
  bokehScale: number;
}

export function lensBlur(lens: SceneSettings["lens"], laptopDistance: number): LensBlur | null {
  if (!(lens.maxBlur > 0)) return null;
  const focus = lens.autofocus && laptopDistance > 0 ? laptopDistance : Math.max(0.1, lens.focalDepth);
  const fstop = Math.min(22, Math.max(1, lens.fstop));
  const focal = Math.min(80, Math.max(16, lens.focalLength));
  const range = Math.min(20, Math.max(0.02, (focus * focus * fstop * 2) / focal));
  return { worldFocusDistance: focus, worldFocusRange: range, bokehScale: Math.min(1.5, lens.maxBlur) * 10 };
}
