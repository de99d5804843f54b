// Lights the scene's parts share: the key light casting shadows on a 2048 x 2048 map, and a
// glow (an area light facing a target plus a point light) whose colour follows a three.js colour.
import { useRef } from "react";
import { useFrame } from "@react-three/fiber";
import type { Color, PointLight, RectAreaLight } from "three";
import { RectAreaLightUniformsLib } from "three/examples/jsm/lights/RectAreaLightUniformsLib.js";
import type { Vec3 } from "../mockup/vec3";

RectAreaLightUniformsLib.init();

export function KeyLight({ position, intensity, color }: { position: Vec3; intensity: number; color: string }) {
  return (
    <directionalLight
      position={position}
      intensity={intensity}
      color={color}
      castShadow
      shadow-mapSize={[2048, 2048]}
      shadow-bias={-0.0004}
      shadow-camera-left={-1}
      shadow-camera-right={1}
      shadow-camera-top={1}
      shadow-camera-bottom={-1}
      shadow-camera-far={60}
    />
  );
}

export interface GlowLightsProps {
  color: Color;
  position: Vec3;
  /** The point the area light faces. */
  target: Vec3;
  width: number;
  height: number;
  intensity: number;
  pointIntensity: number;
  distance: number;
  decay: number;
}

export function GlowLights(props: GlowLightsProps) {
  const rect = useRef<RectAreaLight>(null);
  const point = useRef<PointLight>(null);
  useFrame(() => {
    rect.current?.color.copy(props.color);
    point.current?.color.copy(props.color);
    rect.current?.lookAt(...props.target);
  });
  return (
    <>
      <rectAreaLight ref={rect} position={props.position} width={props.width} height={props.height} intensity={props.intensity} />
      <pointLight ref={point} position={props.position} intensity={props.pointIntensity} distance={props.distance} decay={props.decay} />
    </>
  );
}
