// The enter and exit animation engine of video, image and shape layers: which unit moves when
// (order positions, delays, stagger), the progress of its enter or exit, and its style from the
// preset tables or the engine's own soft-reveal and spring-rise curves.
import { curveFrame, PRESETS, TEMPLATE_FRAMES, type Preset, type PresetFrame } from "./animationPresets";

export type AnimationDirection = "forward" | "reverse" | "center";
export type AnimationUnit = "layer" | "word" | "character";

export interface AnimationRecord {
  enter: string;
  exit: string;
  enterDelayInFrames: number;
  enterDurationInFrames: number;
  exitDurationInFrames: number;
  staggerFrames: number;
  unit: AnimationUnit;
  direction: AnimationDirection;
}

export interface AnimationStyle {
  transform?: string;
  opacity: number;
  filter?: string;
  clipPath?: string;
  transformOrigin?: string;
}

function count(value: unknown, fallback: number, least = 0): number {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? Math.max(least, value) : fallback;
}

/** The record with every missing, negative or non-numeric value at its default. */
export function readAnimation(value: unknown): AnimationRecord | null {
  if (!value || typeof value !== "object") return null;
  const r = value as Record<string, unknown>;
  const key = (v: unknown) => (typeof v === "string" && v !== "" ? v : "none");
  return {
    enter: key(r.enter),
    exit: key(r.exit),
    enterDelayInFrames: count(r.enterDelayInFrames, 0),
    enterDurationInFrames: count(r.enterDurationInFrames, 15, 1),
    exitDurationInFrames: count(r.exitDurationInFrames, 15, 1),
    staggerFrames: count(r.staggerFrames, 0),
    unit: r.unit === "word" || r.unit === "character" ? r.unit : "layer",
    direction: r.direction === "reverse" || r.direction === "center" ? r.direction : "forward",
  };
}

/** Order position k of unit i of n, and the last position K. */
export function orderPosition(direction: AnimationDirection, i: number, n: number): { k: number; last: number } {
  if (direction === "reverse") return { k: n - 1 - i, last: n - 1 };
  if (direction === "center") return { k: Math.floor(Math.abs(i - (n - 1) / 2)), last: Math.floor((n - 1) / 2) };
  return { k: i, last: n - 1 };
}

export interface UnitTiming {
  phase: "enter" | "exit";
  start: number;
  progress: number;
}

/** Whether a unit is entering or leaving at layer frame `frame`, from when, and how far; null: no style. */
export function unitTiming(record: AnimationRecord, frame: number, layerLength: number, index = 0, units = 1): UnitTiming | null {
  const length = Math.max(1, layerLength);
  const n = Math.max(1, units);
  const { k, last } = orderPosition(record.direction, index, n);
  const stagger = record.staggerFrames;
  const clamp = (v: number) => Math.max(0, Math.min(1, v));
  if (record.exit !== "none") {
    const start = Math.max(0, length - record.exitDurationInFrames - last * stagger) + k * stagger;
    if (frame >= start) return { phase: "exit", start, progress: clamp((frame - start) / record.exitDurationInFrames) };
  }
  if (record.enter !== "none") {
    const start = record.enterDelayInFrames + k * stagger;
    return { phase: "enter", start, progress: clamp((frame - start) / record.enterDurationInFrames) };
  }
  return null;
}

const fixed = (v: number) => v.toFixed(3);

function smoothstep(x: number): number {
  const t = Math.max(0, Math.min(1, x));
  return t * t * (3 - 2 * t);
}

function softReveal(phase: "enter" | "exit", p: number): AnimationStyle {
  const q = 1 - (1 - p) ** 3;
  if (phase === "enter") return { opacity: Number(fixed(q)), filter: `blur(${fixed(4 * (1 - q))}px)`, transform: `translateX(${fixed(7 * (1 - q))}px)` };
  return { opacity: Number(fixed(1 - q)), filter: `blur(${fixed(4 * q)}px)`, transform: `translateX(${fixed(-5 * q)}px)` };
}

function springRise(phase: "enter" | "exit", p: number): AnimationStyle {
  if (phase === "exit") return { opacity: Number(fixed(1 - p)), filter: `blur(${fixed(3 * p)}px)`, transform: `translateY(${fixed(-28 * p * p)}px)` };
  let y: number;
  if (p < 0.72) y = -42 * (1 - smoothstep(p / 0.72));
  else if (p < 0.84) {
    const s = (p - 0.72) / 0.12;
    y = 6 * (1 - (1 - s) ** 2);
  } else {
    const s = (p - 0.84) / 0.16;
    y = 6 * (1 - s) ** 2;
  }
  return { opacity: Number(fixed(1 - (1 - p) ** 3)), filter: `blur(${fixed(3 * (1 - p))}px)`, transform: `translateY(${fixed(y)}px)` };
}

function fromFrame(frame: PresetFrame): AnimationStyle {
  const style: AnimationStyle = { opacity: frame.opacity };
  if (frame.transform.length) style.transform = frame.transform.join(" ");
  if (frame.filter) style.filter = frame.filter;
  if (frame.clipPath) style.clipPath = frame.clipPath;
  if (frame.transformOrigin) style.transformOrigin = frame.transformOrigin;
  return style;
}

/** The style of one key at progress p: the engine's curves, else the preset's at template frame 15p. */
export function keyStyle(key: string, phase: "enter" | "exit", p: number, table: Readonly<Record<string, Preset>> = PRESETS): AnimationStyle | null {
  if (key === "soft-reveal" && table === PRESETS) return softReveal(phase, p);
  if (key === "spring-rise" && table === PRESETS) return springRise(phase, p);
  const preset = Object.hasOwn(table, key) ? table[key] : undefined;
  const spec = preset ? (phase === "enter" ? preset.enter : preset.exit) : null;
  if (!spec) return null;
  // Rounded so that p = k/15 lands on template frame k exactly.
  return fromFrame(curveFrame(spec, Math.round(TEMPLATE_FRAMES * p * 1e9) / 1e9));
}

/** The style of unit `index` of `units` at layer frame `frame`; null when nothing animates. */
export function animationStyle(record: AnimationRecord | null, frame: number, layerLength: number, index = 0, units = 1): AnimationStyle | null {
  if (!record) return null;
  const timing = unitTiming(record, frame, layerLength, index, units);
  if (!timing) return null;
  return keyStyle(timing.phase === "exit" ? record.exit : record.enter, timing.phase, timing.progress);
}

export type TextPiece = { kind: "unit"; text: string; index: number } | { kind: "blank"; text: string } | { kind: "break" };

/** A text split into animated units (words or characters), the blanks between them and its line breaks. */
export function splitUnits(text: string, unit: "word" | "character"): { pieces: TextPiece[]; units: number } {
  const pieces: TextPiece[] = [];
  let index = 0;
  const tokens = unit === "word" ? text.match(/\n|[^\S\n]+|[^\s]+/g) ?? [] : [...text];
  for (const token of tokens) {
    if (token === "\n") pieces.push({ kind: "break" });
    else if (/^\s+$/.test(token)) pieces.push({ kind: "blank", text: token });
    else pieces.push({ kind: "unit", text: token, index: index++ });
  }
  return { pieces, units: Math.max(1, index) };
}

/** Characters of a typing reveal shown at layer frame `frame`: one more every 4 frames. */
export function typedCharacters(frame: number, delay: number, length: number): number {
  if (frame < delay) return 0;
  return Math.min(length, Math.floor((frame - delay) / 4) + 1);
}

/** The layer box's opacity: its own `styles.opacity` (default 1) times the animation's. */
export function layerOpacity(styles: Record<string, unknown>, style: AnimationStyle | null): number {
  const own = typeof styles.opacity === "number" && Number.isFinite(styles.opacity) ? styles.opacity : 1;
  return own * (style?.opacity ?? 1);
}
