// What the 3D scene tells the content mounted into it (its `children`): the frame being drawn,
// the composition's overlays, the scene settings in effect at that frame, the desk's top surface
// height and the device screen's world geometry. Read with useSceneInfo() inside the scene only.
import { createContext, useContext } from "react";
import type { Overlay } from "../document/savedState";
import type { ScreenGeometry } from "../mockup/screenGeometry";
import type { SceneSettings } from "../mockup/sceneDefaults";
import { defaultSceneSettings } from "../mockup/sceneDefaults";
import { DEFAULT_SCREEN_GEOMETRY } from "../mockup/screenGeometry";

export interface SceneInfo {
  /** Timeline frame the scene draws. */
  frame: number;
  overlays: readonly Overlay[];
  /** The scene settings of the frame's view segment, else the global ones. */
  settings: SceneSettings;
  /** World height of the desk's top surface (metres; the device stands on y = 0). */
  deskTopY: number;
  /** The device screen's world centre and corners: the model's once loaded, else its fallback. */
  screen: ScreenGeometry;
}

const defaults = defaultSceneSettings();

export const SceneInfoContext = createContext<SceneInfo>({
  frame: 0, overlays: [], settings: defaults, deskTopY: defaults.deskSurface.heightOffset, screen: DEFAULT_SCREEN_GEOMETRY,
});

export const useSceneInfo = (): SceneInfo => useContext(SceneInfoContext);
