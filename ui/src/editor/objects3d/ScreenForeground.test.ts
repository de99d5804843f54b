import { describe, expect, it } from "vitest";
import { Color, DirectionalLight, Mesh, PerspectiveCamera, Scene, Texture, type WebGLRenderer } from "three";
import { drawOccluders, OCCLUDER_LAYER } from "./ScreenForeground";

describe("drawing the objects in front of the screen", () => {
  it("renders only the occluders and the lights, without background, and restores the scene and camera", () => {
    const scene = new Scene();
    const background = new Color("#123456");
    const environment = new Texture();
    scene.background = background;
    scene.environment = environment;
    const light = new DirectionalLight();
    const occluder = new Mesh();
    occluder.layers.enable(OCCLUDER_LAYER);
    const other = new Mesh();
    scene.add(light, occluder, other);
    const camera = new PerspectiveCamera();
    const seen: unknown[] = [];
    const renderer = {
      render: (s: Scene, c: PerspectiveCamera) => {
        seen.push({
          background: s.background, environment: s.environment,
          drawn: [light, occluder, other].map((o) => o.layers.test(c.layers)),
        });
      },
    } as unknown as WebGLRenderer;
    drawOccluders(renderer, scene, camera);
    expect(seen).toEqual([{ background: null, environment: null, drawn: [true, true, false] }]);
    expect([scene.background, scene.environment, camera.layers.mask]).toEqual([background, environment, 1]);
    // The scene's own picture still sees everything on its layer.
    expect([light, occluder, other].map((o) => o.layers.test(camera.layers))).toEqual([true, true, true]);
  });
});
