// Light cast by the display onto the laptop, objects and desk: an area light of the glow's size
// facing out of the screen plus a point light with the glow's distance and decay, placed at the
// screen's centre moved by the offset (screen-local right, up, outward, metres). Its colour is the
// manual one or the composition's sampled colour.
import { useMemo } from "react";
import type { SceneSettings } from "../mockup/sceneDefaults";
import { screenFrame, type ScreenGeometry } from "../mockup/screenGeometry";
import type { Vec3 } from "../mockup/vec3";
import { GlowLights } from "./SceneLights";
import { useGlowColor } from "./useGlowColor";

export function ScreenGlow({ settings, screen, composition }: { settings: SceneSettings; screen: ScreenGeometry; composition?(): HTMLElement | null }) {
  const glow = settings.screenGlow;
  const color = useGlowColor(glow.mode, glow.color, composition);
  const { at, target } = useMemo(() => {
    const f = screenFrame(screen.corners);
    const [r, u, n] = glow.positionOffset;
    const p = screen.center.map((c, i) => c + f.right[i] * r + f.up[i] * u + f.normal[i] * n) as Vec3;
    return { at: p, target: p.map((c, i) => c + f.normal[i]) as Vec3 };
  }, [screen, glow.positionOffset]);
  return (
    <GlowLights
      color={color} position={at} target={target} width={glow.size} height={glow.size * 0.625}
      intensity={glow.intensity} pointIntensity={glow.intensity} distance={glow.distance} decay={glow.decay}
    />
  );
}
