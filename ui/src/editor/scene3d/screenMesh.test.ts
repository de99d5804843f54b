// Finding a device's screen mesh by its score, on synthetic three.js graphs (no WebGL).
import { describe, expect, it, vi } from "vitest";
import { BoxGeometry, Group, Mesh, MeshStandardMaterial, PlaneGeometry } from "three";
import { findScreenMesh, scoreScreenMeshes } from "./screenMesh";

const mesh = (name: string, size: [number, number, number], material: Partial<{ name: string; emissive: number }> = {}) => {
  const m = new Mesh(new BoxGeometry(...size), new MeshStandardMaterial({ emissive: material.emissive ?? 0 }));
  m.name = name;
  m.material.name = material.name ?? "";
  return m;
};

describe("finding the screen mesh", () => {
  it("prefers an emissive screen over a larger chassis and named parts", () => {
    const root = new Group();
    const base = new Group();
    base.add(mesh("bottom", [0.34, 0.015, 0.23]), mesh("keys", [0.3, 0.001, 0.1]), mesh("pad", [0.1, 0.001, 0.08]));
    const lid = new Group();
    lid.name = "Lid";
    const glass = mesh("glass", [0.3, 0.2, 0.001], { emissive: 0x808080 });
    lid.add(mesh("shell", [0.34, 0.24, 0.006]), glass);
    root.add(base, lid);
    const log = vi.fn();
    expect(findScreenMesh(root, "macbook-pro", log)).toBe(glass);
    expect(log).not.toHaveBeenCalled();
    // The shell scores by its ancestor's name and its area, the glass by emission as well.
    const scores = new Map(scoreScreenMeshes(root).map((s) => [s.mesh.name, s.score]));
    expect(scores.get("glass")!).toBeGreaterThan(scores.get("shell")!);
    expect(scores.get("shell")!).toBeCloseTo(5 + 2, 5);
  });

  it.each([
    ["its own name", mesh("Display_Panel", [0.3, 0.2, 0.001]), 5],
    ["its material's name", mesh("part7", [0.3, 0.2, 0.001], { name: "LCD glass" }), 3],
    ["an emissive map", (() => {
      const m = mesh("part8", [0.3, 0.2, 0.001]);
      m.material.emissiveMap = new (class { isTexture = true })() as never;
      return m;
    })(), 10],
  ])("scores a mesh marked by %s", (_, marked, points) => {
    const root = new Group();
    root.add(mesh("chassis", [0.6, 0.4, 0.02]), marked);
    expect(findScreenMesh(root, "x")).toBe(marked);
    const score = scoreScreenMeshes(root).find((s) => s.mesh === marked)!.score;
    expect(score).toBeCloseTo(points + 2 * (0.3 * 0.2) / (0.6 * 0.4), 5);
  });

  it("logs and answers null when nothing looks like a screen", () => {
    const root = new Group();
    root.add(mesh("a", [1, 1, 1]), new Mesh(new PlaneGeometry(2, 2), new MeshStandardMaterial({ emissive: 0x101010 })));
    const log = vi.fn();
    expect(findScreenMesh(root, "macbook-neo", log)).toBeNull();
    expect(log).toHaveBeenCalledWith("[MacBookModel] model=macbook-neo: could not identify a screen mesh");
    expect(findScreenMesh(new Group(), "empty", log)).toBeNull();
    expect(log).toHaveBeenLastCalledWith("[MacBookModel] model=empty: could not identify a screen mesh");
  });
});
