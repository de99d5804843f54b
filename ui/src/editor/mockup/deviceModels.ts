// The laptop models the mock-up can show: label, model file, the screen geometry used until the
// loaded model reports its own (metres), the screen-overlay values each brings over the general
// defaults, the attribution shown under its picker tile and the camera of its thumbnail. The
// screen overlay's record and its general defaults live here too.
import { DEVICE_MODELS, type DeviceId } from "../../catalogue/scene";
import { DEFAULT_SCREEN_GEOMETRY, type ScreenGeometry } from "./screenGeometry";

export type { ScreenGeometry } from "./screenGeometry";

/** Cubic Bézier control values [x1, y1, x2, y2]. */
export type EasingCurve = [number, number, number, number];

export const LID_CAMERA_MODES = ["follow", "fixed"] as const;
export type LidCameraMode = (typeof LID_CAMERA_MODES)[number];

export const MENU_BAR_THEMES = ["auto", "light", "dark"] as const;
export type MenuBarTheme = (typeof MENU_BAR_THEMES)[number];

/** How the composition sits on the device's screen. Pads are fractions of the screen's edges;
 * radii are composition pixels; notch sizes are percentages of the screen's width and height. */
export interface ScreenOverlay {
  tilt: number;
  lidAngleDeg: number;
  lidCameraMode: LidCameraMode;
  offsetX: number;
  offsetY: number;
  offsetZ: number;
  padTop: number;
  padRight: number;
  padBottom: number;
  padLeft: number;
  contentScale: number;
  /** Used clamped to 0.1..3. */
  defaultZoom: number;
  followTimelineZoom: boolean;
  transitionZoomMultiplier: number;
  transitionZoomEasingCurve: EasingCurve;
  cornerRadius: number;
  cornerRadiusTL: number;
  cornerRadiusTR: number;
  cornerRadiusBL: number;
  cornerRadiusBR: number;
  notchEnabled: boolean;
  notchWidthPercent: number;
  notchHeightPercent: number;
  notchTopRadius: number;
  notchBottomRadius: number;
  menuBar: { enabled: boolean; appNameOverride: string; theme: MenuBarTheme };
}

export function defaultScreenOverlay(): ScreenOverlay {
  return {
    tilt: 0, lidAngleDeg: 0, lidCameraMode: "follow", offsetX: 0, offsetY: 0, offsetZ: 0,
    padTop: 0.003, padRight: 0.003, padBottom: 0.003, padLeft: 0.003, contentScale: 1, defaultZoom: 1,
    followTimelineZoom: true, transitionZoomMultiplier: 2, transitionZoomEasingCurve: [0.4, 0, 0.2, 1],
    cornerRadius: 8, cornerRadiusTL: 18, cornerRadiusTR: 18, cornerRadiusBL: 0, cornerRadiusBR: 0,
    notchEnabled: true, notchWidthPercent: 12, notchHeightPercent: 3, notchTopRadius: 8, notchBottomRadius: 8,
    menuBar: { enabled: false, appNameOverride: "", theme: "auto" },
  };
}

/** Who made a model and under which licence (shown as links). */
export interface ModelAttribution {
  title: string;
  author: string;
  authorUrl: string;
  sourceUrl: string;
  license: string;
  licenseUrl: string;
}

export interface DeviceModel {
  id: DeviceId;
  label: string;
  modelPath: string;
  scale: number;
  fallbackGeometry: ScreenGeometry;
  screenDefaults: Partial<ScreenOverlay>;
  /** Content scale that fills the display edge to edge. */
  fullDisplayContentScale: number;
  attribution: ModelAttribution;
  /** The picker thumbnail's camera position and target (metres). */
  thumbnailCamera: { position: [number, number, number]; target: [number, number, number] };
}

/** The models are Framewell's own, drawn from simple solids by its asset tools. */
const ownModel = (title: string): ModelAttribution => ({
  title,
  author: "The Framewell project",
  authorUrl: "https://framewell.app",
  sourceUrl: "https://framewell.app",
  license: "Framewell's own terms",
  licenseUrl: "https://framewell.app",
});

const SCREEN_CORNERS = { cornerRadiusTL: 18, cornerRadiusTR: 18, cornerRadiusBL: 0, cornerRadiusBR: 0 };

export const DEVICES: Readonly<Record<DeviceId, DeviceModel>> = {
  "macbook-pro": {
    id: "macbook-pro", label: "MacBook Pro", modelPath: DEVICE_MODELS["macbook-pro"], scale: 0.01,
    fallbackGeometry: DEFAULT_SCREEN_GEOMETRY,
    screenDefaults: {
      padTop: 0.003, padRight: 0.003, padBottom: 0.003, padLeft: 0.003,
      notchEnabled: true, notchWidthPercent: 12, notchHeightPercent: 3, notchTopRadius: 8, notchBottomRadius: 8,
      ...SCREEN_CORNERS, menuBar: { enabled: false, appNameOverride: "", theme: "auto" },
    },
    fullDisplayContentScale: 1,
    attribution: ownModel("MacBook Pro stand-in"),
    thumbnailCamera: { position: [0.45, 0.25, 0.5], target: [0, 0.12, -0.02] },
  },
  "macbook-neo": {
    id: "macbook-neo", label: "MacBook Neo", modelPath: DEVICE_MODELS["macbook-neo"], scale: 1,
    fallbackGeometry: {
      center: [0, 0.1, -0.1],
      corners: [[-0.14, 0.189, -0.1], [0.14, 0.189, -0.1], [0.14, 0.019, -0.1], [-0.14, 0.019, -0.1]],
    },
    screenDefaults: {
      padTop: 0.007, padRight: 0.007, padBottom: 0.007, padLeft: 0.007, defaultZoom: 0.85,
      notchEnabled: false, ...SCREEN_CORNERS, menuBar: { enabled: true, appNameOverride: "", theme: "auto" },
    },
    fullDisplayContentScale: 1.1,
    attribution: ownModel("MacBook Neo stand-in"),
    thumbnailCamera: { position: [0.35, 0.2, 0.4], target: [0, 0.1, -0.1] },
  },
};

export const DEVICE_IDS = Object.keys(DEVICES) as DeviceId[];

export const isDeviceId = (value: unknown): value is DeviceId => typeof value === "string" && Object.hasOwn(DEVICES, value);

/** "Reset to Defaults": the general screen defaults overlaid with the device's. */
export function deviceScreenOverlay(id: DeviceId): ScreenOverlay {
  const base = defaultScreenOverlay();
  const own = DEVICES[id].screenDefaults;
  return { ...base, ...structuredClone(own), menuBar: { ...base.menuBar, ...own.menuBar } };
}

export function fallbackGeometry(id: DeviceId): ScreenGeometry {
  return structuredClone(DEVICES[id].fallbackGeometry);
}
