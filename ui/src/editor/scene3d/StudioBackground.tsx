// The studio: a sphere of radius 200 in the studio colour around everything, four white area
// lights for reflections, a reflective floor (its blur from the plane roughness, its colour
// lightened toward #c8c8c8 on light studios), two contact shadows, the key light with a 2048 x
// 2048 shadow map, a glow light in front of the screen with a point light at a quarter of its
// intensity, the optional rim light and a hemisphere light in the studio colour.
import { useMemo } from "react";
import { BackSide, type RectAreaLight } from "three";
import { DEFAULT_LIGHTING } from "../../catalogue/scene";
import type { SceneSettings } from "../mockup/sceneDefaults";
import type { ScreenGeometry } from "../mockup/screenGeometry";
import { screenFrame } from "../mockup/screenGeometry";
import { ContactShadow, ShadowCatcher } from "./ContactShadow";
import { EnvironmentLighting } from "./EnvironmentLighting";
import { GlowLights, KeyLight } from "./SceneLights";
import { contactShadowOpacities, floorBlur, STUDIO_AREA_LIGHTS, STUDIO_KEY_LIGHT, STUDIO_RIM_LIGHT, STUDIO_SPHERE_RADIUS, studioFloorColor } from "./studioRig";
import { useGlowColor } from "./useGlowColor";

export interface StudioProps {
  settings: SceneSettings;
  screen: ScreenGeometry;
  /** Height of the floor (metres). */
  floorY: number;
  composition?(): HTMLElement | null;
}

export function StudioBackground({ settings, screen, floorY, composition }: StudioProps) {
  const studio = settings.background.studio;
  const floorColor = useMemo(() => studioFloorColor(studio.color), [studio.color]);
  // The blur's width over 1000 stands in as the floor's roughness (0.3 .. 1).
  const floorRoughness = floorBlur(studio.planeRoughness)[0] / 1000;
  const [sharp, soft] = contactShadowOpacities(studio.shadowStrength);
  const glow = useGlowColor(studio.glowMode, studio.glowColor, composition);
  const frame = useMemo(() => screenFrame(screen.corners), [screen]);
  const glowAt = useMemo(() => screen.center.map((c, i) => c + frame.normal[i] * 0.12) as [number, number, number], [screen, frame]);
  const glowTarget = useMemo(() => screen.center.map((c, i) => c + frame.normal[i]) as [number, number, number], [screen, frame]);
  return (
    <>
      <color attach="background" args={[studio.color]} />
      <mesh scale={STUDIO_SPHERE_RADIUS}>
        <sphereGeometry args={[1, 48, 24]} />
        <meshBasicMaterial color={studio.color} side={BackSide} fog={false} toneMapped={false} />
      </mesh>
      {STUDIO_AREA_LIGHTS.map((light, i) => (
        <rectAreaLight
          key={i}
          position={light.position}
          width={light.size[0]}
          height={light.size[1]}
          intensity={light.intensity}
          color="#ffffff"
          ref={(l: RectAreaLight | null) => l?.lookAt(0, 0.1, 0)}
        />
      ))}
      <mesh position={[0, floorY, 0]} rotation={[-Math.PI / 2, 0, 0]} receiveShadow>
        <circleGeometry args={[30, 64]} />
        <meshPhysicalMaterial color={floorColor} roughness={floorRoughness} metalness={0} reflectivity={studio.planeReflectivity} />
      </mesh>
      <ShadowCatcher y={floorY} opacity={sharp} />
      <ContactShadow y={floorY} opacity={soft} size={[0.9, 0.7]} />
      <KeyLight position={STUDIO_KEY_LIGHT} intensity={settings.lighting.key.enabled ? settings.lighting.key.intensity : 0} color={settings.lighting.key.color} />
      <GlowLights
        color={glow} position={glowAt} target={glowTarget} width={studio.glowSize} height={studio.glowSize * 0.7}
        intensity={studio.glowIntensity} pointIntensity={studio.glowIntensity / 4} distance={2} decay={2}
      />
      {studio.rimLight && <directionalLight position={STUDIO_RIM_LIGHT} intensity={1.2} color="#ffffff" />}
      <hemisphereLight args={[studio.color, studio.color, 0.25]} />
      <EnvironmentLighting path={DEFAULT_LIGHTING} intensity={settings.lighting.environmentIntensity} />
    </>
  );
}
