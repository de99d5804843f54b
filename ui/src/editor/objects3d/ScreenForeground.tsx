// Objects that occlude the laptop's display ("In front of screen"). The composition is a CSS layer
// above the scene's canvas, so nothing the canvas draws can cover it. These objects are therefore
// drawn a second time, by a renderer of their own, on a canvas in the mock-up's foreground layer
// (z 35, clipped to the projected screen by the projection): after each render of the scene, the
// same camera renders only the objects on OCCLUDER_LAYER (and the lights), without the
// background. Outside the screen the scene's own drawing of them shows through the clip.
import { useEffect, useRef, useState } from "react";
import { useFrame, useThree } from "@react-three/fiber";
import { WebGLRenderer, type Camera, type Light, type Object3D, type Scene } from "three";

/** three.js layer of the objects drawn over the screen. */
export const OCCLUDER_LAYER = 2;

/** The foreground layer beside the scene layer that holds the canvas. */
function foregroundHost(canvas: HTMLCanvasElement): { host: HTMLElement; scene: HTMLElement } | null {
  const scene = canvas.closest<HTMLElement>("[data-framewell-mockup-scene]");
  const host = scene?.parentElement?.querySelector<HTMLElement>("[data-framewell-mockup-foreground]");
  return scene && host ? { host, scene } : null;
}

/** Renders the occluders of `scene` as `camera` sees them; restores what it changes. */
export function drawOccluders(renderer: WebGLRenderer, scene: Scene, camera: Camera): void {
  scene.traverse((node: Object3D) => {
    if ((node as Light).isLight) node.layers.enable(OCCLUDER_LAYER);
  });
  const mask = camera.layers.mask;
  const { background, environment } = scene;
  camera.layers.set(OCCLUDER_LAYER);
  scene.background = null;
  scene.environment = null;
  try {
    renderer.render(scene, camera);
  } finally {
    camera.layers.mask = mask;
    scene.background = background;
    scene.environment = environment;
  }
}

export function ScreenForeground({ needed, active }: { needed: boolean; active: boolean }) {
  const gl = useThree((s) => s.gl);
  const scene = useThree((s) => s.scene);
  const size = useThree((s) => s.size);
  const [target, setTarget] = useState<{ renderer: WebGLRenderer; canvas: HTMLCanvasElement; sceneLayer: HTMLElement } | null>(null);
  const activeRef = useRef(active);
  activeRef.current = active;
  const due = useRef(false);

  useEffect(() => {
    if (!needed) return;
    const found = foregroundHost(gl.domElement);
    if (!found) return;
    const canvas = document.createElement("canvas");
    canvas.setAttribute("data-framewell-model-3d-foreground", "true");
    Object.assign(canvas.style, { position: "absolute", left: "0", top: "0", width: "100%", height: "100%", pointerEvents: "none" });
    found.host.appendChild(canvas);
    let renderer: WebGLRenderer;
    try {
      renderer = new WebGLRenderer({ canvas, alpha: true, antialias: true, preserveDrawingBuffer: true });
    } catch (error) {
      console.warn("[MockupScene3D] objects in front of the screen are drawn behind it:", error);
      canvas.remove();
      return;
    }
    renderer.setClearColor(0x000000, 0);
    renderer.toneMapping = gl.toneMapping;
    renderer.outputColorSpace = gl.outputColorSpace;
    setTarget({ renderer, canvas, sceneLayer: found.scene });
    return () => {
      setTarget(null);
      renderer.dispose();
      canvas.remove();
    };
  }, [needed, gl]);

  useEffect(() => {
    target?.renderer.setPixelRatio(gl.getPixelRatio());
    target?.renderer.setSize(size.width, size.height, false);
  }, [target, size.width, size.height]);

  // Each drawn frame marks the foreground due; the first render of the scene after it (the
  // picture itself, whatever effect chain renders it) draws the foreground with its camera.
  useFrame(() => {
    due.current = true;
  });
  useEffect(() => {
    if (!target) return;
    const previous = scene.onAfterRender;
    scene.onAfterRender = function (renderer, s, camera, geometry, material, group) {
      previous.call(this, renderer, s, camera, geometry, material, group);
      if (!due.current || renderer === target.renderer) return;
      due.current = false;
      const shown = activeRef.current;
      target.canvas.style.display = shown ? "" : "none";
      target.canvas.style.opacity = target.sceneLayer.style.opacity;
      if (shown) drawOccluders(target.renderer, scene, camera);
    };
    return () => {
      scene.onAfterRender = previous;
    };
  }, [target, scene]);
  return null;
}
