// The render page's configuration: the query plus the render parameters that the editor stored in
// the core (`get_render_params`, snake_case keys, each JSON field a JSON text parsed here). A field
// that does not parse is skipped with "[RenderView] Failed to parse <what>:".
import type { Overlay } from "../editor/document/savedState";
import type { RenderQuery } from "./renderQuery";

export interface EditorSettings {
  windowFocusEnabled?: boolean;
  windowFocusIntensity?: number;
  windowFocusMode?: "center" | "move" | "stack";
  windowFocusTransitionMs?: number;
  keystrokeDisplayEnabled?: boolean;
  keystrokeScale?: number;
  windowCrossBlendMs?: number;
  zoomTransitionStyle?: "smooth" | "instant";
}

export interface CursorData {
  positions: unknown[];
  width: number;
  height: number;
}

export interface RenderConfig extends Omit<RenderQuery, "frame" | "webcodecsCanvas"> {
  initialFrame: number;
  sourceWidth: number;
  sourceHeight: number;
  backgroundColor: string;
  backgroundImage: string;
  overlays: Overlay[];
  /** The parsed mock-up state when its `enabled` is true, else null. */
  mockup3d: Record<string, unknown> | null;
  canvasPadding: number | undefined;
  editorSettings: EditorSettings;
  cursorData: CursorData | null;
  cursorSettings: Record<string, unknown> | null;
  sourceAreas: { sourceAreas: unknown[]; cursorWidth?: number; cursorHeight?: number } | null;
  bundlePath: string | null;
}

type Warn = (message: string, detail: unknown) => void;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** A JSON text (or an already parsed value); undefined when absent or unparsable. */
function parseField(value: unknown, what: string, warn: Warn): unknown {
  if (value === null || value === undefined || value === "") return undefined;
  if (typeof value !== "string") return value;
  try {
    return JSON.parse(value);
  } catch (error) {
    warn(`[RenderView] Failed to parse ${what}:`, error);
    return undefined;
  }
}

const text = (v: unknown, fallback: string) => (typeof v === "string" && v !== "" ? v : fallback);
const size = (v: unknown, fallback: number) => {
  const n = typeof v === "string" ? Number(v) : v;
  return typeof n === "number" && Number.isFinite(n) ? Math.max(1, n) : fallback;
};

function readOverlays(value: unknown, warn: Warn): Overlay[] {
  const parsed = parseField(value, "overlays", warn);
  return Array.isArray(parsed) ? (parsed.filter(isObject) as unknown as Overlay[]) : [];
}

/** The configuration for a query and the params answer (null or not an object gives defaults). */
export function buildRenderConfig(query: RenderQuery, params: unknown, warn: Warn = console.warn): RenderConfig {
  const p = isObject(params) ? params : {};
  const mockup = parseField(p.mockup3d_json, "mockup3d state", warn);
  const cursor = parseField(p.cursor_data_json, "cursor data", warn);
  const cursorSettings = parseField(p.cursor_settings_json, "cursor settings", warn);
  const editor = parseField(p.editor_settings_json, "editor settings", warn);
  const areas = parseField(p.source_areas_json, "source areas", warn);
  const padding = typeof p.canvas_padding === "number" && Number.isFinite(p.canvas_padding) ? p.canvas_padding : undefined;
  const { frame, webcodecsCanvas: _webcodecs, ...rest } = query;
  return {
    ...rest,
    initialFrame: frame,
    sourceWidth: size(p.source_width, query.width),
    sourceHeight: size(p.source_height, query.height),
    backgroundColor: text(p.background_color, "white"),
    backgroundImage: text(p.background_image, "white"),
    overlays: readOverlays(p.overlays_json, warn),
    mockup3d: isObject(mockup) && mockup.enabled === true ? mockup : null,
    canvasPadding: padding,
    editorSettings: isObject(editor) ? (editor as EditorSettings) : {},
    cursorData:
      isObject(cursor) && Array.isArray(cursor.positions) && typeof cursor.width === "number" && typeof cursor.height === "number"
        ? { positions: cursor.positions, width: cursor.width, height: cursor.height }
        : null,
    cursorSettings: isObject(cursorSettings) ? cursorSettings : null,
    sourceAreas: isObject(areas) && Array.isArray(areas.sourceAreas) ? (areas as RenderConfig["sourceAreas"]) : null,
    bundlePath: typeof p.bundle_path === "string" && p.bundle_path !== "" ? p.bundle_path : null,
  };
}

export interface CompositionScale {
  x: number;
  y: number;
  /** CSS zoom when the factors agree within 0.001, else a transform scale(x, y). */
  useZoom: boolean;
}

export function compositionScale(config: Pick<RenderConfig, "width" | "height" | "sourceWidth" | "sourceHeight">): CompositionScale {
  const x = config.width / config.sourceWidth;
  const y = config.height / config.sourceHeight;
  return { x, y, useZoom: Math.abs(x - y) < 0.001 };
}
