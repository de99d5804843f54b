// Flat 3D layouts of images: the perspective transform of each layout name, its lift, and the
// transition the transform eases with.

export interface MediaLayout3D {
  /** Perspective and rotations, without the lift. */
  transform: string;
  lift: string;
  zIndex: number;
  transition: string;
}

const LAYOUTS: Readonly<Record<string, { transform: string; zIndex: number }>> = {
  "tilt-up": { transform: "perspective(1000px) rotateX(-20deg)", zIndex: 10 },
  "tilt-down": { transform: "perspective(1000px) rotateX(20deg)", zIndex: 10 },
  "card-left": { transform: "perspective(800px) rotateY(-25deg) rotateX(10deg) translateZ(20px)", zIndex: 15 },
  "card-right": { transform: "perspective(800px) rotateY(25deg) rotateX(10deg) translateZ(20px)", zIndex: 15 },
  book: { transform: "perspective(1200px) rotateY(-45deg) rotateX(15deg) translateZ(30px)", zIndex: 20 },
  floating: { transform: "perspective(1000px) translateZ(50px) rotateX(-5deg) rotateY(10deg)", zIndex: 25 },
  billboard: { transform: "perspective(1500px) rotateX(-30deg) translateZ(40px)", zIndex: 20 },
  skewed: { transform: "perspective(600px) rotateY(-35deg) rotateX(25deg) skewX(-5deg)", zIndex: 30 },
};

const CAMEL: Readonly<Record<string, string>> = {
  tiltUp: "tilt-up", tiltDown: "tilt-down", cardLeft: "card-left", cardRight: "card-right",
};

export const FLAT_TRANSITION = "transform 0.6s cubic-bezier(0.25, 0.46, 0.45, 0.94), opacity 0.3s ease-out, filter 0.3s ease-out";

/** The layout key of `styles.layout3D`, camel-case names read as their kebab-case keys; null for none. */
export function layoutName(value: unknown): string | null {
  const raw = value && typeof value === "object" ? (value as Record<string, unknown>).layout : undefined;
  if (typeof raw !== "string" || raw === "" || raw === "none") return null;
  const key = CAMEL[raw] ?? raw;
  return Object.hasOwn(LAYOUTS, key) ? key : null;
}

function easing(name: string): string {
  if (name === "tilt-up" || name === "tilt-down") return "0.5s cubic-bezier(0.34, 1.56, 0.64, 1)";
  if (name === "card-left" || name === "card-right") return "0.8s cubic-bezier(0.175, 0.885, 0.32, 1.275)";
  if (name === "book" || name === "skewed") return "1.0s cubic-bezier(0.23, 1, 0.32, 1)";
  if (name === "floating" || name === "billboard") return "0.9s cubic-bezier(0.68, -0.55, 0.265, 1.55)";
  return "0.7s ease";
}

/** The image layout of `styles.layout3D`, or null without one. */
export function mediaLayout3D(value: unknown): MediaLayout3D | null {
  const name = layoutName(value);
  if (!name) return null;
  const lift = name === "floating" || name === "billboard" ? " scale(1.02)" : name === "card-left" || name === "card-right" || name === "book" ? " scale(1.01)" : "";
  return { transform: LAYOUTS[name].transform, lift, zIndex: LAYOUTS[name].zIndex, transition: `transform ${easing(name)}` };
}

/** An image's transform: source area, its own, the layout's with its lift, then the animation's. */
export function imageTransform(parts: { sourceArea?: string; own?: unknown; layout?: MediaLayout3D | null; animation?: string }): string | undefined {
  const out: string[] = [];
  if (parts.sourceArea) out.push(parts.sourceArea);
  if (typeof parts.own === "string" && parts.own.trim() !== "" && parts.own !== "none") out.push(parts.own);
  if (parts.layout) out.push(parts.layout.transform + parts.layout.lift);
  if (parts.animation) out.push(parts.animation);
  return out.length ? out.join(" ") : undefined;
}
