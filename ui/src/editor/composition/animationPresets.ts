// Enter and exit presets of the animated layers, as key-frame tables over template frames 0..15.
// Exit curves are written with their end e at 15 (e - 15 is template frame 0). Values between key
// frames are interpolated linearly and held beyond them.

export type Keys = ReadonlyArray<readonly [number, number]>;

/** One transform function in the order it is written; translate takes two tracks. */
export type TransformPart =
  | { fn: "perspective"; px: number }
  | { fn: "translate"; unit: "px" | "%"; x: Keys; y: Keys }
  | { fn: "translateX" | "translateY"; unit: "px" | "%"; keys: Keys }
  | { fn: "rotate" | "rotateX" | "rotateY" | "skewX" | "skewY"; keys: Keys }
  | { fn: "scale" | "scaleX" | "scaleY"; keys: Keys };

export interface CurveSpec {
  parts: TransformPart[];
  opacity: Keys;
  blur?: Keys;
  /** clip-path inset from one side, in percent. */
  clip?: { side: "top" | "right" | "bottom" | "left"; keys: Keys };
  origin?: string;
  /** Computed curves (glitch): the style at template frame n. */
  custom?: (n: number, random: () => number) => PresetFrame;
}

export interface Preset {
  label: string;
  description: string;
  enter: CurveSpec;
  /** null: the preset does not animate the exit. */
  exit: CurveSpec | null;
}

export interface PresetFrame {
  transform: string[];
  opacity: number;
  filter?: string;
  clipPath?: string;
  transformOrigin?: string;
}

export const TEMPLATE_FRAMES = 15;

/** Linear interpolation between key frames, held before the first and after the last. */
export function atKeys(keys: Keys, n: number): number {
  if (n <= keys[0][0]) return keys[0][1];
  for (let i = 1; i < keys.length; i++) {
    const [f1, v1] = keys[i];
    if (n <= f1) {
      const [f0, v0] = keys[i - 1];
      return f1 === f0 ? v1 : v0 + (v1 - v0) * ((n - f0) / (f1 - f0));
    }
  }
  return keys[keys.length - 1][1];
}

/** h(x, c): the fractional part of sin((x + c) x 12.9898) x 43758.5453123. */
export function h(x: number, c: number): number {
  const v = Math.sin((x + c) * 12.9898) * 43758.5453123;
  return v - Math.floor(v);
}

const ramp = (a: number, b: number, from = 0, to = TEMPLATE_FRAMES): Keys => [[from, a], [to, b]];
const at = (values: number[], frames: number[]): Keys => values.map((v, i) => [frames[i], v] as const);
const FADE_IN = ramp(0, 1);
const FADE_OUT = ramp(1, 0);
/** "opacity 0..r": over frames 0..r on entry and e - r..e on exit. */
const fadeIn = (r: number) => ramp(0, 1, 0, r);
const fadeOut = (r: number) => ramp(1, 0, TEMPLATE_FRAMES - r, TEMPLATE_FRAMES);
const OPAQUE: Keys = [[0, 1]];
const curve = (parts: TransformPart[], opacity: Keys, extra: Partial<CurveSpec> = {}): CurveSpec => ({ parts, opacity, ...extra });
const px = (fn: "translateX" | "translateY", keys: Keys): TransformPart => ({ fn, unit: "px", keys });
const pct = (fn: "translateX" | "translateY", keys: Keys): TransformPart => ({ fn, unit: "%", keys });
const deg = (fn: "rotate" | "rotateX" | "rotateY" | "skewX" | "skewY", keys: Keys): TransformPart => ({ fn, keys });
const sc = (fn: "scale" | "scaleX" | "scaleY", keys: Keys): TransformPart => ({ fn, keys });
const persp = (value: number): TransformPart => ({ fn: "perspective", px: value });
// Exit key frames given as e - d become template frame 15 - d.
const e = (...offsets: number[]) => offsets.map((d) => TEMPLATE_FRAMES - d);

function glitch(entering: boolean, noise: (x: number, c: number, random: () => number) => number) {
  return (n: number, random: () => number): PresetFrame => {
    const transform: string[] = [];
    if (entering) {
      const p = Math.max(0, Math.min(1, n / TEMPLATE_FRAMES));
      const whole = Math.round(n);
      if (whole % 3 === 0) transform.push(`translateX(${(noise(whole, 0.17, random) * 10 - 5) * (1 - p)}px)`);
      if (whole % 4 === 0) transform.push(`translateY(${(noise(whole, 0.73, random) * 8 - 4) * (1 - p)}px)`);
      transform.push(`scale(${atKeys(at([0.9, 1.05, 0.95, 1.02, 1], [0, 3, 6, 10, 15]), n)})`);
      return { transform, opacity: atKeys(at([0, 0.7, 0.8, 1], [0, 3, 5, 15]), n) };
    }
    const r = Math.round(TEMPLATE_FRAMES - n);
    const p = Math.max(0, Math.min(1, n / TEMPLATE_FRAMES));
    if (r % 3 === 0) transform.push(`translateX(${(noise(r, 1.31, random) * 10 - 5) * p}px)`);
    if (r % 4 === 0) transform.push(`translateY(${(noise(r, 2.07, random) * 8 - 4) * p}px)`);
    transform.push(`scale(${atKeys(at([1, 1.02, 0.95, 1.05, 0.9], e(15, 10, 6, 3, 0)), n)})`);
    return { transform, opacity: atKeys(at([1, 0.8, 0.7, 0], e(15, 5, 3, 0)), n) };
  };
}

const hashNoise = (x: number, c: number) => h(x, c);
const randomNoise = (_x: number, _c: number, random: () => number) => random();

/** The table shared by the animated layers (videos, images and shapes). */
export const PRESETS: Readonly<Record<string, Preset>> = {
  fade: { label: "Fade", description: "Simple fade in/out", enter: curve([], FADE_IN), exit: curve([], FADE_OUT) },
  scale: { label: "Scale", description: "Scale in/out", enter: curve([sc("scale", ramp(0, 1))], FADE_IN), exit: curve([sc("scale", ramp(1, 0))], FADE_OUT) },
  bounce: {
    label: "Bounce", description: "Elastic bounce entrance",
    enter: curve([px("translateY", at([100, -10, 5, 0], [0, 10, 13, 15]))], fadeIn(10)),
    exit: curve([px("translateY", at([0, 5, -10, 100], e(15, 13, 10, 0)))], fadeOut(10)),
  },
  flip: {
    label: "Flip", description: "3D flip around X axis",
    enter: curve([persp(400), deg("rotateX", ramp(90, 0))], at([0, 0.7, 1], [0, 5, 15])),
    exit: curve([deg("rotateX", ramp(0, -90))], at([1, 0.7, 0], e(15, 5, 0))),
  },
  "zoom-blur": {
    label: "Zoom", description: "Zoom with blur effect",
    enter: curve([sc("scale", ramp(1.5, 1))], FADE_IN, { blur: ramp(10, 0) }),
    exit: curve([sc("scale", ramp(1, 1.5))], FADE_OUT, { blur: ramp(0, 10) }),
  },
  "slide-up": {
    label: "Slide", description: "Modern slide from bottom",
    enter: curve([px("translateY", ramp(30, 0))], FADE_IN), exit: curve([px("translateY", ramp(0, -30))], FADE_OUT),
  },
  "snap-rotate": {
    label: "Snap", description: "Quick rotate with snap",
    enter: curve([deg("rotate", at([-10, 5, -2, 0], [0, 8, 12, 15])), sc("scale", ramp(0.8, 1))], fadeIn(10)),
    exit: curve([deg("rotate", at([0, -2, 5, -10], e(15, 12, 8, 0))), sc("scale", ramp(1, 0.8))], fadeOut(10)),
  },
  glitch: {
    label: "Glitch", description: "Digital glitch effect",
    enter: curve([], FADE_IN, { custom: glitch(true, hashNoise) }), exit: curve([], FADE_OUT, { custom: glitch(false, hashNoise) }),
  },
  "swipe-reveal": {
    label: "Swipe", description: "Reveals content with a swipe",
    enter: curve([], OPAQUE, { clip: { side: "right", keys: ramp(100, 0) } }), exit: curve([], OPAQUE, { clip: { side: "left", keys: ramp(0, 100) } }),
  },
  "float-in": {
    label: "Float", description: "Smooth floating entrance",
    enter: curve([{ fn: "translate", unit: "px", x: ramp(10, 0), y: ramp(-20, 0) }], FADE_IN),
    exit: curve([{ fn: "translate", unit: "px", x: ramp(0, -10), y: ramp(0, -20) }], FADE_OUT),
  },
  spin: {
    label: "Spin", description: "360° rotation entrance",
    enter: curve([deg("rotate", ramp(360, 0)), sc("scale", ramp(0, 1))], fadeIn(10)),
    exit: curve([deg("rotate", ramp(0, -360)), sc("scale", ramp(1, 0))], fadeOut(10)),
  },
  "slide-down": {
    label: "Slide D", description: "Slide in from top",
    enter: curve([pct("translateY", ramp(-100, 0))], FADE_IN), exit: curve([pct("translateY", ramp(0, 100))], FADE_OUT),
  },
  "slide-left": {
    label: "Slide L", description: "Slide in from right",
    enter: curve([pct("translateX", ramp(100, 0))], FADE_IN), exit: curve([pct("translateX", ramp(0, -100))], FADE_OUT),
  },
  "diagonal-slide": {
    label: "Diagonal", description: "Diagonal slide entrance",
    enter: curve([{ fn: "translate", unit: "%", x: ramp(-100, 0), y: ramp(-100, 0) }], FADE_IN),
    exit: curve([{ fn: "translate", unit: "%", x: ramp(0, 100), y: ramp(0, 100) }], FADE_OUT),
  },
  wobble: {
    label: "Wobble", description: "Playful wobble effect",
    enter: curve([deg("rotate", at([0, -10, 8, -6, 3, 0], [0, 3, 6, 9, 12, 15]))], fadeIn(5)),
    exit: curve([deg("rotate", at([0, 3, -6, 8, -10, 0], e(15, 12, 9, 6, 3, 0)))], fadeOut(5)),
  },
  pulse: {
    label: "Pulse", description: "Heartbeat pulse effect",
    enter: curve([sc("scale", at([0, 1.2, 0.9, 1], [0, 5, 10, 15]))], fadeIn(5)),
    exit: curve([sc("scale", at([1, 0.9, 1.2, 0], e(15, 10, 5, 0)))], fadeOut(5)),
  },
  drop: {
    label: "Drop", description: "Gravity drop effect",
    enter: curve([px("translateY", at([-200, 20, 0], [0, 10, 15]))], fadeIn(8)),
    exit: curve([px("translateY", at([0, -20, 200], e(15, 10, 0)))], fadeOut(8)),
  },
  squeeze: {
    label: "Squeeze", description: "Squeeze and expand",
    enter: curve([sc("scaleX", at([0, 1.3, 1], [0, 8, 15])), sc("scaleY", at([0, 0.7, 1], [0, 8, 15]))], fadeIn(8)),
    exit: curve([sc("scaleX", at([1, 1.3, 0], e(15, 8, 0))), sc("scaleY", at([1, 0.7, 0], e(15, 8, 0)))], fadeOut(8)),
  },
  roll: {
    label: "Roll", description: "Rolling entrance",
    enter: curve([pct("translateX", ramp(-100, 0)), deg("rotate", ramp(-180, 0))], fadeIn(10)),
    exit: curve([pct("translateX", ramp(0, 100)), deg("rotate", ramp(0, 180))], fadeOut(10)),
  },
  swing: {
    label: "Swing", description: "Pendulum swing effect",
    enter: curve([deg("rotate", at([20, -15, 10, 0], [0, 5, 10, 15]))], fadeIn(5)),
    exit: curve([deg("rotate", at([0, 10, -15, 20], e(15, 10, 5, 0)))], fadeOut(5)),
  },
  twist: {
    label: "Twist", description: "3D twisting effect",
    enter: curve([persp(600), deg("rotateX", ramp(180, 0)), deg("rotateY", ramp(180, 0))], at([0, 0.5, 1], [0, 8, 15])),
    exit: curve([deg("rotateX", ramp(0, -180)), deg("rotateY", ramp(0, -180))], at([1, 0.5, 0], e(15, 8, 0))),
  },
  blur: { label: "Blur", description: "Blur in and out", enter: curve([], FADE_IN, { blur: ramp(20, 0) }), exit: curve([], FADE_OUT, { blur: ramp(0, 20) }) },
  spiral: {
    label: "Spiral", description: "Spiral rotation entrance",
    enter: curve([{ fn: "translate", unit: "px", x: ramp(-50, 0), y: ramp(-50, 0) }, deg("rotate", ramp(720, 0)), sc("scale", ramp(0, 1))], fadeIn(10)),
    exit: curve([{ fn: "translate", unit: "px", x: ramp(0, 50), y: ramp(0, 50) }, deg("rotate", ramp(0, -720)), sc("scale", ramp(1, 0))], fadeOut(10)),
  },
  shake: {
    label: "Shake", description: "Energetic shake entrance",
    enter: curve([px("translateX", at([0, -10, 10, -8, 8, -5, 5, 0], [0, 2, 4, 6, 8, 10, 12, 15]))], fadeIn(5)),
    exit: curve([px("translateX", at([0, 5, -5, 8, -8, 10, -10, 0], e(15, 12, 10, 8, 6, 4, 2, 0)))], fadeOut(5)),
  },
  curtain: {
    label: "Curtain", description: "Curtain reveal effect",
    enter: curve([], OPAQUE, { clip: { side: "bottom", keys: ramp(100, 0) } }), exit: curve([], OPAQUE, { clip: { side: "top", keys: ramp(0, 100) } }),
  },
  fold: {
    label: "Fold", description: "Paper fold effect",
    enter: curve([persp(800), deg("rotateX", ramp(-90, 0))], fadeIn(8)), exit: curve([deg("rotateX", ramp(0, 90))], fadeOut(8)),
  },
  zigzag: {
    label: "Zigzag", description: "Zigzag path entrance",
    enter: curve([{ fn: "translate", unit: "%", x: at([-100, -60, -40, -20, -10, 0], [0, 3, 6, 9, 12, 15]), y: at([0, 30, -20, 15, -10, 0], [0, 3, 6, 9, 12, 15]) }], fadeIn(10)),
    exit: curve([{ fn: "translate", unit: "%", x: at([0, 10, 20, 40, 60, 100], e(15, 12, 9, 6, 3, 0)), y: at([0, -10, 15, -20, 30, 0], e(15, 12, 9, 6, 3, 0)) }], fadeOut(10)),
  },
  elastic: {
    label: "Elastic", description: "Elastic bounce effect",
    enter: curve([sc("scale", at([0, 1.3, 0.9, 1.1, 0.95, 1], [0, 5, 8, 11, 13, 15]))], fadeIn(5)),
    exit: curve([sc("scale", at([1, 0.95, 1.1, 0.9, 1.3, 0], e(15, 13, 11, 8, 5, 0)))], fadeOut(5)),
  },
  slingshot: {
    label: "Slingshot", description: "Slingshot pull and release",
    enter: curve([px("translateX", at([-200, -50, 20, 0], [0, 8, 10, 15])), sc("scaleX", at([1.5, 1.2, 0.9, 1], [0, 8, 10, 15]))], fadeIn(8)),
    exit: curve([px("translateX", at([0, -20, 50, 200], e(15, 10, 8, 0))), sc("scaleX", at([1, 0.9, 1.2, 1.5], e(15, 10, 8, 0)))], fadeOut(8)),
  },
  skew: {
    label: "Skew", description: "Skew transformation",
    enter: curve([deg("skewX", ramp(45, 0)), deg("skewY", ramp(15, 0))], fadeIn(10)),
    exit: curve([deg("skewX", ramp(0, -45)), deg("skewY", ramp(0, -15))], fadeOut(10)),
  },
  peek: {
    label: "Peek", description: "Peek from edge",
    enter: curve([px("translateX", ramp(-50, 0))], OPAQUE, { clip: { side: "right", keys: ramp(95, 0) } }),
    exit: curve([px("translateX", ramp(0, 50))], OPAQUE, { clip: { side: "left", keys: ramp(0, 95) } }),
  },
  vortex: {
    label: "Vortex", description: "Vortex spin effect",
    enter: curve([deg("rotate", ramp(1080, 0)), sc("scale", ramp(0.2, 1))], fadeIn(10), { blur: at([15, 5, 0], [0, 10, 15]) }),
    exit: curve([deg("rotate", ramp(0, -1080)), sc("scale", ramp(1, 0.2))], fadeOut(10), { blur: at([0, 5, 15], e(15, 10, 0)) }),
  },
  "flip-y": {
    label: "Flip Y", description: "3D flip around Y axis",
    enter: curve([persp(400), deg("rotateY", ramp(90, 0))], at([0, 0.7, 1], [0, 5, 15])),
    exit: curve([deg("rotateY", ramp(0, -90))], at([1, 0.7, 0], e(15, 5, 0))),
  },
  "expand-vertical": {
    label: "Expand", description: "Vertical expansion",
    enter: curve([sc("scaleY", ramp(0, 1))], fadeIn(10)), exit: curve([sc("scaleY", ramp(1, 0))], fadeOut(10)),
  },
  "expand-horizontal": {
    label: "Expand", description: "Horizontal expansion",
    enter: curve([sc("scaleX", ramp(0, 1))], fadeIn(10)), exit: curve([sc("scaleX", ramp(1, 0))], fadeOut(10)),
  },
  "rotate-in": {
    label: "Rotate", description: "Rotate with scale entrance",
    enter: curve([deg("rotate", ramp(-180, 0)), sc("scale", ramp(0, 1))], fadeIn(10)),
    exit: curve([deg("rotate", ramp(0, 180)), sc("scale", ramp(1, 0))], fadeOut(10)),
  },
  // Their curves are computed by the animation engine.
  "soft-reveal": { label: "Soft Reveal", description: "Soft blur and horizontal settle", enter: curve([], FADE_IN), exit: curve([], FADE_OUT) },
  "spring-rise": { label: "Spring Rise", description: "Vertical rise with a small damped overshoot", enter: curve([], FADE_IN), exit: curve([], FADE_OUT) },
  typing: { label: "Typing", description: "Reveal characters", enter: curve([], FADE_IN), exit: null },
};

const TEXT_ONLY_ABSENT = ["flip-y", "expand-vertical", "expand-horizontal", "rotate-in", "soft-reveal", "spring-rise", "typing"];

/** The text layer's own table. */
export const TEXT_PRESETS: Readonly<Record<string, Preset>> = (() => {
  const table: Record<string, Preset> = {};
  for (const [key, preset] of Object.entries(PRESETS)) if (!TEXT_ONLY_ABSENT.includes(key)) table[key] = preset;
  table["slide-right"] = {
    label: "Slide", description: "Slide in from left",
    enter: curve([pct("translateX", ramp(-100, 0))], FADE_IN), exit: curve([pct("translateX", ramp(0, 100))], FADE_OUT),
  };
  table.glitch = {
    ...PRESETS.glitch,
    enter: curve([], FADE_IN, { custom: glitch(true, randomNoise) }), exit: curve([], FADE_OUT, { custom: glitch(false, randomNoise) }),
  };
  table["slide-down"] = { ...PRESETS["slide-down"], label: "Slide Dn" };
  table["slide-left"] = { ...PRESETS["slide-left"], label: "Slide Lt" };
  table.swing = {
    ...PRESETS.swing,
    enter: { ...PRESETS.swing.enter, origin: "top center" }, exit: { ...PRESETS.swing.exit!, origin: "top center" },
  };
  table.fold = { ...PRESETS.fold, enter: { ...PRESETS.fold.enter, origin: "bottom" }, exit: { ...PRESETS.fold.exit!, origin: "top" } };
  return table;
})();

function partText(part: TransformPart, n: number): string {
  switch (part.fn) {
    case "perspective":
      return `perspective(${part.px}px)`;
    case "translate":
      return `translate(${atKeys(part.x, n)}${part.unit}, ${atKeys(part.y, n)}${part.unit})`;
    case "translateX":
    case "translateY":
      return `${part.fn}(${atKeys(part.keys, n)}${part.unit})`;
    case "scale":
    case "scaleX":
    case "scaleY":
      return `${part.fn}(${atKeys(part.keys, n)})`;
    default:
      return `${part.fn}(${atKeys(part.keys, n)}deg)`;
  }
}

/** A curve's style at template frame n. */
export function curveFrame(spec: CurveSpec, n: number, random: () => number = Math.random): PresetFrame {
  const frame = spec.custom ? spec.custom(n, random) : { transform: spec.parts.map((p) => partText(p, n)), opacity: atKeys(spec.opacity, n) };
  if (spec.blur) frame.filter = `blur(${atKeys(spec.blur, n)}px)`;
  if (spec.clip) {
    const v = atKeys(spec.clip.keys, n);
    const sides = { top: 0, right: 0, bottom: 0, left: 0, [spec.clip.side]: v };
    frame.clipPath = `inset(${sides.top}% ${sides.right}% ${sides.bottom}% ${sides.left}%)`;
  }
  if (spec.origin) frame.transformOrigin = spec.origin;
  return frame;
}
