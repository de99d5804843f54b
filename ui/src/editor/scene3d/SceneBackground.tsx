// The background of the scene settings: studio, bokeh lights, a photographic environment or the
// user's picture; each brings the lighting file it is lit by.
import type { SceneSettings } from "../mockup/sceneDefaults";
import type { ScreenGeometry } from "../mockup/screenGeometry";
import { BokehBackground } from "./BokehBackground";
import { CustomImageBackground } from "./CustomImageBackground";
import { deskTopHeight } from "./deskGeometry";
import { EnvironmentBackground } from "./EnvironmentBackground";
import { StudioBackground } from "./StudioBackground";

export function SceneBackground({ settings, screen, composition }: { settings: SceneSettings; screen: ScreenGeometry; composition?(): HTMLElement | null }) {
  switch (settings.background.type) {
    case "studio": {
      const desk = settings.deskSurface;
      const floorY = desk.enabled ? deskTopHeight(desk) - desk.thickness - 0.002 : -0.0005;
      return <StudioBackground settings={settings} screen={screen} floorY={floorY} composition={composition} />;
    }
    case "bokeh":
      return <BokehBackground settings={settings} />;
    case "custom":
      return <CustomImageBackground settings={settings} />;
    default:
      return <EnvironmentBackground settings={settings} />;
  }
}
