// The studio background's derived values: the floor's colour and blur, the contact shadows'
// opacities and where its lights stand (metres, the device at the origin facing +z).
import { Color, SRGBColorSpace } from "three";
import type { Vec3 } from "../mockup/vec3";

const FLOOR_LIGHT = 0xc8 / 255;

/** The sRGB channels (0..1) of a CSS colour. */
const srgb = (css: string) => {
  const c = new Color(css).getRGB({ r: 0, g: 0, b: 0 }, SRGBColorSpace);
  return [c.r, c.g, c.b];
};

/** Luminance (0..1) of a CSS colour's sRGB channels. */
export function luminance(css: string): number {
  const [r, g, b] = srgb(css);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** The studio colour, its sRGB channels moved 25 % toward #c8c8c8 when its luminance is above 0.5 (CSS hex). */
export function studioFloorColor(css: string): string {
  let channels = srgb(css);
  if (luminance(css) > 0.5) channels = channels.map((c) => c + (FLOOR_LIGHT - c) * 0.25);
  return `#${channels.map((c) => Math.round(Math.min(1, Math.max(0, c)) * 255).toString(16).padStart(2, "0")).join("")}`;
}

/** The floor reflection's blur (width by height) for a plane roughness 0..1. */
export function floorBlur(roughness: number): [number, number] {
  const r = Math.min(1, Math.max(0, roughness));
  return [300 + 700 * r, 100 + 400 * r];
}

/** The two contact shadows' opacities (a sharp and a soft one), each at most 1. */
export function contactShadowOpacities(shadowStrength: number): [number, number] {
  const s = Math.max(0, shadowStrength);
  return [Math.min(1, 1.4 * s), Math.min(1, 0.8 * s)];
}

export const STUDIO_KEY_LIGHT: Vec3 = [1.6, 2.2, 1.4];
export const STUDIO_RIM_LIGHT: Vec3 = [-0.8, 1.8, -1.5];
export const STUDIO_SPHERE_RADIUS = 200;

/** The four white area lights for reflections: position, size and intensity. */
export const STUDIO_AREA_LIGHTS: ReadonlyArray<{ position: Vec3; size: [number, number]; intensity: number }> = [
  { position: [0, 2.4, 1.2], size: [2.4, 1.2], intensity: 2.5 },
  { position: [-2, 1.2, 0.6], size: [1.2, 1.6], intensity: 1 },
  { position: [2, 1.2, 0.6], size: [1.2, 1.6], intensity: 0.8 },
  { position: [0, 1.4, -2], size: [2.4, 1], intensity: 1.4 },
];
