// The sidebar's panel keys, what every panel is handed, and the panel a selection opens.
import { isCameraClip } from "../composition/cameraLayout";
import { isMediaClip } from "../composition/canvasLayout";
import type { EditorDocument } from "../document/savedState";
import type { Size } from "../firstTimeline";
import { isPanelMedia } from "../mediaPanel/MediaPanel";
import type { PlayerHandle } from "../playback/previewPlayer";

type Edit = (run: (doc: EditorDocument) => EditorDocument) => void;

/** The panels of the sidebar, by key. */
export type PanelKey =
  | "background" | "cursor" | "zoom" | "camera" | "annotate" | "scene3d" | "object3d" | "ai" | "text" | "audio" | "record" | "uploads"
  | "settings" | "image" | "video";

const PANEL_KEYS: readonly PanelKey[] = [
  "background", "cursor", "zoom", "camera", "annotate", "scene3d", "object3d", "ai", "text", "audio", "record", "uploads", "settings", "image", "video",
];

export const isPanelKey = (value: unknown): value is PanelKey => PANEL_KEYS.includes(value as PanelKey);

/** The window event by which agent commands open a sidebar panel: detail {panel}. */
export const AGENT_OPEN_PANEL_EVENT = "framewell:agent-open-sidebar-panel";

/** What a panel works on besides the document. */
export interface PanelContext {
  /** The playhead's composition frame. */
  currentFrame?: () => number;
  /** Opens another panel (a placed upload opens its item's panel). */
  openPanel?: (key: PanelKey) => void;
  /** The composition's size in pixels. */
  canvas?: Size;
  /** The preview player (the Record panel plays along with a take). */
  player?: () => PlayerHandle | null;
}

export interface PanelProps {
  doc: EditorDocument;
  edit: Edit;
  context: PanelContext;
}

/**
 * The panel a selection opens: a zoom the Zoom panel, a camera the Camera panel, an image or an
 * added video its media panel, the recording's own video the Background panel.
 */
export function panelForSelection(doc: EditorDocument): PanelKey | null {
  const selected = doc.overlays.find((o) => o.id === doc.selectedOverlayId);
  if (!selected) return null;
  if (selected.type === "zoom") return "zoom";
  if (selected.type === "sound") return "audio";
  if (selected.type === "caption") return "text";
  if (selected.type === "shape") return "annotate";
  if (selected.type === "model-3d") return "object3d";
  if (isCameraClip(selected)) return "camera";
  if (isPanelMedia(selected)) return selected.type === "image" ? "image" : "video";
  return isMediaClip(selected) ? "background" : null;
}
