// Pointer drawing settings: defaults, the range of each, clamping setters and the loader,
// presets and the choices the Cursor panel offers.

export type CursorStyle = "macos-tahoe" | "macos-classic";
export type ClickAnimationType = "press" | "ripple";

export interface CursorSettings {
  visible: boolean;
  cursorStyle: CursorStyle;
  scale: number;
  opacity: number;
  smoothing: number;
  smoothingCurve: [number, number, number, number];
  snapToInteractions: number;
  driftAmount: number;
  driftSpeed: number;
  motionEase: number;
  idleHideEnabled: boolean;
  /** ms */
  idleHideDelayMs: number;
  idleFadeMs: number;
  tiltEnabled: boolean;
  /** degrees */
  tiltAmount: number;
  /** px/s */
  tiltReferenceSpeed: number;
  clickAnimationEnabled: boolean;
  clickAnimationType: ClickAnimationType;
  clickColor: string;
  clickScale: number;
  /** ms, a multiple of 50 */
  clickDuration: number;
}

export const DEFAULT_CURSOR_SETTINGS: Readonly<CursorSettings> = Object.freeze({
  visible: true, cursorStyle: "macos-tahoe", scale: 2, opacity: 1, smoothing: 0.3, smoothingCurve: [0.4, 0, 0.2, 1],
  snapToInteractions: 0, driftAmount: 0, driftSpeed: 0.5, motionEase: 0, idleHideEnabled: false, idleHideDelayMs: 1500,
  idleFadeMs: 350, tiltEnabled: false, tiltAmount: 8, tiltReferenceSpeed: 1400, clickAnimationEnabled: true,
  clickAnimationType: "press", clickColor: "#3B82F6", clickScale: 2.5, clickDuration: 400,
}) as CursorSettings;

/** The settings a project save holds under cursorSettings, in their order. */
export const SAVED_CURSOR_KEYS = [
  "visible", "cursorStyle", "scale", "opacity", "smoothing", "clickAnimationEnabled", "clickAnimationType", "clickColor",
  "clickScale", "clickDuration",
] as const satisfies ReadonlyArray<keyof CursorSettings>;

/** A new project's saved pointer settings: the ten saved keys at their defaults. */
export function savedCursorDefaults(): Pick<CursorSettings, (typeof SAVED_CURSOR_KEYS)[number]> {
  return Object.fromEntries(SAVED_CURSOR_KEYS.map((key) => [key, DEFAULT_CURSOR_SETTINGS[key]])) as Pick<CursorSettings, (typeof SAVED_CURSOR_KEYS)[number]>;
}

const RANGES: Partial<Record<keyof CursorSettings, [number, number]>> = {
  scale: [0.5, 7], opacity: [0, 1], smoothing: [0, 1], snapToInteractions: [0, 1], driftAmount: [0, 1], driftSpeed: [0.1, 3],
  motionEase: [0, 1], idleHideDelayMs: [200, 10000], idleFadeMs: [0, 2000], tiltAmount: [0, 45], tiltReferenceSpeed: [200, 4000],
  clickScale: [1, 5], clickDuration: [200, 800],
};
const BOOLEANS = ["visible", "idleHideEnabled", "tiltEnabled", "clickAnimationEnabled"] as const;
export const CURSOR_STYLES: ReadonlyArray<{ value: CursorStyle; label: string }> = [
  { value: "macos-tahoe", label: "macOS Tahoe" }, { value: "macos-classic", label: "macOS Classic" },
];
const CLICK_TYPES: ClickAnimationType[] = ["press", "ripple"];
const HEX = /^#[0-9a-fA-F]{6}$/;

export const CURSOR_PRESETS = [
  { name: "Default", scale: 2, opacity: 1, smoothing: 0.3, snapToInteractions: 0 },
  { name: "Large", scale: 3.5, opacity: 1, smoothing: 0.3, snapToInteractions: 0 },
  { name: "Subtle", scale: 1.5, opacity: 1, smoothing: 0.5, snapToInteractions: 0.3 },
] as const;
export const RIPPLE_COLORS = [
  { name: "Blue", value: "#3B82F6" }, { name: "Red", value: "#EF4444" }, { name: "Green", value: "#10B981" },
  { name: "Amber", value: "#F59E0B" }, { name: "Purple", value: "#8B5CF6" },
] as const;
export const PREVIEW_SHAPES = [
  { name: "Arrow", kind: "pointer" }, { name: "Link", kind: "pointinghand" }, { name: "Text", kind: "ibeam" }, { name: "Grab", kind: "openhand" },
] as const;

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/**
 * One setting checked and clamped; undefined when the value has the wrong type or names an
 * unknown style or click type (the caller then keeps what it had).
 */
export function validSetting<K extends keyof CursorSettings>(key: K, value: unknown): CursorSettings[K] | undefined {
  const range = RANGES[key];
  if (range) {
    if (!finite(value)) return undefined;
    let v = Math.min(range[1], Math.max(range[0], value));
    if (key === "clickDuration") v = Math.min(range[1], Math.max(range[0], Math.round(v / 50) * 50));
    return v as CursorSettings[K];
  }
  if ((BOOLEANS as readonly string[]).includes(key)) return typeof value === "boolean" ? (value as CursorSettings[K]) : undefined;
  switch (key) {
    case "cursorStyle":
      return CURSOR_STYLES.some((s) => s.value === value) ? (value as CursorSettings[K]) : undefined;
    case "clickAnimationType":
      return CLICK_TYPES.includes(value as ClickAnimationType) ? (value as CursorSettings[K]) : undefined;
    case "clickColor":
      return typeof value === "string" && HEX.test(value) ? (value as CursorSettings[K]) : undefined;
    case "smoothingCurve":
      return Array.isArray(value) && value.length === 4 && value.every(finite) ? ([...value] as CursorSettings[K]) : undefined;
  }
  return undefined;
}

/** A setter: the clamped value, or the settings unchanged when the value is refused. */
export function setCursorSetting<K extends keyof CursorSettings>(settings: CursorSettings, key: K, value: unknown): CursorSettings {
  const v = validSetting(key, value);
  return v === undefined ? settings : { ...settings, [key]: v };
}

/** Stored settings over the defaults, each checked and clamped. */
export function readCursorSettings(stored: unknown): CursorSettings {
  let out: CursorSettings = { ...DEFAULT_CURSOR_SETTINGS, smoothingCurve: [...DEFAULT_CURSOR_SETTINGS.smoothingCurve] };
  if (stored && typeof stored === "object" && !Array.isArray(stored)) {
    for (const key of Object.keys(DEFAULT_CURSOR_SETTINGS) as (keyof CursorSettings)[]) {
      if (key in stored) out = setCursorSetting(out, key, (stored as Record<string, unknown>)[key]);
    }
  }
  return out;
}

/** Loads stored settings as a project opens: checked, clamped, and snapToInteractions back at 0. */
export function loadCursorSettings(stored: unknown): CursorSettings {
  return { ...readCursorSettings(stored), snapToInteractions: 0 };
}

export function applyCursorPreset(settings: CursorSettings, name: (typeof CURSOR_PRESETS)[number]["name"]): CursorSettings {
  const preset = CURSOR_PRESETS.find((p) => p.name === name);
  if (!preset) return settings;
  const { name: _n, ...values } = preset;
  return { ...settings, ...values };
}
