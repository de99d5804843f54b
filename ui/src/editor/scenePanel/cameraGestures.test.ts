import { describe, expect, it } from "vitest";
import { distance } from "../mockup/vec3";
import type { CameraPose } from "../mockup/mockupState";
import { projectPoint } from "../mockup/viewProjection";
import { dolly, DOLLY_LIMITS, orbit, pan, wheelMove } from "./cameraGestures";

const camera: CameraPose = { position: [0, 0.17, 0.95], lookAt: [0, 0.17, -0.05], focalLength: 85, zoom: 1.3, focusDistance: 1, aperture: 4, rollDegrees: 0 };
const viewport = { width: 1280, height: 720 };

describe("camera gestures of the preview's adjust mode", () => {
  it("orbits about the look-at point at the same distance, elevation held within ±89°", () => {
    const right = orbit(camera, -100, 0);
    expect(distance(right.position, right.lookAt)).toBeCloseTo(1, 9);
    expect(right.lookAt).toEqual(camera.lookAt);
    expect(right.position[0]).toBeGreaterThan(0);
    const over = orbit(camera, 0, 1e6);
    expect(over.position[1] - over.lookAt[1]).toBeCloseTo(Math.sin((89 * Math.PI) / 180), 9);
    expect(over.position[1]).toBeLessThan(camera.lookAt[1] + 1);
  });

  it("pans so that the look-at point follows the pointer on screen", () => {
    const moved = pan(camera, 40, -25, viewport);
    expect(distance(moved.position, moved.lookAt)).toBeCloseTo(1, 9);
    // The old look-at point now shows 40 px right and 25 px up of the centre.
    const p = projectPoint({ ...moved }, viewport, camera.lookAt);
    expect(p.x).toBeCloseTo(viewport.width / 2 + 40, 6);
    expect(p.y).toBeCloseTo(viewport.height / 2 - 25, 6);
  });

  it("dollies along the view within its limits, the focus following; the modifiers pick the lens", () => {
    const closer = dolly(camera, -200);
    expect(distance(closer.position, closer.lookAt)).toBeCloseTo(Math.exp(-0.2), 9);
    expect(closer.focusDistance).toBeCloseTo(Math.exp(-0.2), 9);
    expect(distance(dolly(camera, -1e5).position, camera.lookAt)).toBeCloseTo(DOLLY_LIMITS.min, 9);
    const none = { ctrlKey: false, metaKey: false, altKey: false };
    expect(wheelMove(camera, -100, { ...none, ctrlKey: true }).focalLength).toBeGreaterThan(85);
    expect(wheelMove(camera, 100, { ...none, altKey: true })).toMatchObject({ position: camera.position, focusDistance: Math.exp(0.1) });
  });
});
