// Marks on the scene's canvas for diagnostics and tests: `data-framewell-scene-background` names
// the background drawn ("studio", "environment:<id>", ...) and `data-framewell-scene-loaded` is
// "true" once the scene's files have settled and two frames have passed, "false" while loading.
import { useEffect } from "react";
import { useThree } from "@react-three/fiber";
import type { SceneSettings } from "../mockup/sceneDefaults";
import { useLoadGate } from "./loadGate";

const backgroundName = (b: SceneSettings["background"]) =>
  b.type === "environment" ? `environment:${b.environmentPreset}` : b.type;

export function SceneMarks({ settings }: { settings: SceneSettings }) {
  const canvas = useThree((s) => s.gl.domElement);
  const gate = useLoadGate();
  const name = backgroundName(settings.background);
  useEffect(() => {
    canvas.setAttribute("data-framewell-scene-background", name);
  }, [canvas, name]);
  useEffect(() => {
    if (!gate) return;
    let frame = 0;
    const mark = (idle: boolean) => {
      cancelAnimationFrame(frame);
      if (!idle) canvas.setAttribute("data-framewell-scene-loaded", "false");
      else frame = requestAnimationFrame(() => (frame = requestAnimationFrame(() => gate.idle && canvas.setAttribute("data-framewell-scene-loaded", "true"))));
    };
    gate.onIdleChange = mark;
    mark(gate.idle);
    return () => {
      cancelAnimationFrame(frame);
      gate.onIdleChange = null;
    };
  }, [canvas, gate]);
  return null;
}
