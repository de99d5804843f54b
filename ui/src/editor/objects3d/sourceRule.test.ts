import { describe, expect, it } from "vitest";
import { BUILTIN_OBJECTS, BUILTIN_NAMES, unknownBuiltinText } from "./catalogue";
import { gltfJson, gltfReferenceProblem, openLocalModel, sourceKind } from "./sourceRule";

/** What opening a source does: the calls made and the answer. */
async function open(source: string, existing: string[]) {
  const calls: string[] = [];
  const deps = {
    exists: async (path: string) => {
      calls.push(`exists ${path}`);
      return existing.includes(path);
    },
    grant: async (path: string) => void calls.push(`grant ${path}`),
  };
  const kind = sourceKind(source);
  if (kind !== "local") return { kind, calls, error: null };
  const error = await openLocalModel(source, deps).then(() => null, (e: Error) => e.message);
  return { kind, calls, error };
}

describe("the source rule", () => {
  const table: [string, string, string[], { kind: string | null; calls: string[]; error: string | null }][] = [
    ["a built-in needs no file", "builtin:cube", [], { kind: "builtin", calls: [], error: null }],
    ["a bundle model is served as it is", "/models/reference-props/photoreal-books/model.glb", [], { kind: "bundled", calls: [], error: null }],
    ["a bundle texture too", "/textures/wood-table/diffuse.webp", [], { kind: "bundled", calls: [], error: null }],
    ["an existing local GLB opens its folder", "/home/u/Models/chair.glb", ["/home/u/Models/chair.glb"],
      { kind: "local", calls: ["exists /home/u/Models/chair.glb", "grant /home/u/Models/chair.glb"], error: null }],
    ["any case of the extension", "/home/u/Models/Lamp.GLTF", ["/home/u/Models/Lamp.GLTF"],
      { kind: "local", calls: ["exists /home/u/Models/Lamp.GLTF", "grant /home/u/Models/Lamp.GLTF"], error: null }],
    ["a missing file is not opened", "/home/u/Models/gone.glb", [],
      { kind: "local", calls: ["exists /home/u/Models/gone.glb"], error: "model file not found: /home/u/Models/gone.glb" }],
    ["an .obj is not opened, nor asked about", "/home/u/Models/chair.obj", ["/home/u/Models/chair.obj"],
      { kind: "local", calls: [], error: "not a GLB or GLTF file: /home/u/Models/chair.obj" }],
    ["a folder is not a model", "/home/u", ["/home/u"], { kind: "local", calls: [], error: "not a GLB or GLTF file: /home/u" }],
    ["a path climbing out is refused", "/home/u/../../etc/x.glb", ["/home/u/../../etc/x.glb"],
      { kind: "local", calls: [], error: "not an absolute model path: /home/u/../../etc/x.glb" }],
    ["a relative path is no source", "models/x.glb", [], { kind: null, calls: [], error: null }],
  ];
  it.each(table)("%s", async (_, source, existing, expected) => {
    expect(await open(source, existing)).toEqual(expected);
  });

  it("does not grant when the existence check fails", async () => {
    const granted: string[] = [];
    const deps = { exists: () => Promise.reject(new Error("bridge down")), grant: async (p: string) => void granted.push(p) };
    await expect(openLocalModel("/a/b.glb", deps)).rejects.toThrow("model file not found: /a/b.glb");
    expect(granted).toEqual([]);
  });
});

describe("a glTF's references stay in its folder", () => {
  const gltf = (buffers: unknown[], images: unknown[] = []) => ({ asset: { version: "2.0" }, buffers, images });
  const table: [string, unknown, string | null][] = [
    ["a file beside it", gltf([{ uri: "scene.bin" }], [{ uri: "textures/wood.png" }]), null],
    ["embedded data", gltf([{ uri: "data:application/octet-stream;base64,AAAA" }]), null],
    ["a buffer inside a GLB", gltf([{ byteLength: 4 }]), null],
    ["a way down and back", gltf([{ uri: "a/../scene.bin" }]), null],
    ["a buffer above it", gltf([{ uri: "../x.bin" }]), "reference '../x.bin' leaves the model's folder"],
    ["an encoded climb", gltf([{ uri: "%2e%2e/x.bin" }]), "reference '%2e%2e/x.bin' leaves the model's folder"],
    ["an image above it", gltf([], [{ uri: "a/../../secret.png" }]), "reference 'a/../../secret.png' leaves the model's folder"],
    ["an absolute path", gltf([{ uri: "/etc/passwd" }]), "reference '/etc/passwd' is not a relative path inside the model's folder"],
    ["another scheme", gltf([], [{ uri: "file:///etc/x.png" }]), "reference 'file:///etc/x.png' is not a relative path inside the model's folder"],
    ["a web address", gltf([{ uri: "https://example.com/x.bin" }]), "reference 'https://example.com/x.bin' is not a relative path inside the model's folder"],
    ["not a document", null, "not a glTF document"],
  ];
  it.each(table)("%s", (_, json, problem) => {
    expect(gltfReferenceProblem(json)).toBe(problem);
  });

  it("reads the JSON of a GLB container and of a text file", () => {
    const json = new TextEncoder().encode(JSON.stringify({ buffers: [{ uri: "../x.bin" }] }) + "  ");
    const glb = new ArrayBuffer(20 + json.length);
    const view = new DataView(glb);
    view.setUint32(0, 0x46546c67, true);
    view.setUint32(4, 2, true);
    view.setUint32(8, glb.byteLength, true);
    view.setUint32(12, json.length, true);
    view.setUint32(16, 0x4e4f534a, true);
    new Uint8Array(glb, 20).set(json);
    expect(gltfReferenceProblem(gltfJson(glb))).toBe("reference '../x.bin' leaves the model's folder");
    expect(gltfJson(new TextEncoder().encode('{"asset":{}}').buffer as ArrayBuffer)).toEqual({ asset: {} });
  });
});

describe("built-ins", () => {
  it("are the 17, each drawn from shapes, and an unknown name is reported with the list", async () => {
    const { buildBuiltin } = await import("./builtinShapes");
    const { MeshStandardMaterial, Box3, Vector3 } = await import("three");
    expect(BUILTIN_OBJECTS).toHaveLength(17);
    for (const name of BUILTIN_NAMES) {
      const group = buildBuiltin(name, new MeshStandardMaterial());
      expect(group.children.length, name).toBeGreaterThan(0);
      const box = new Box3().setFromObject(group);
      expect(box.min.y, `${name} stands on y = 0`).toBeGreaterThanOrEqual(-1e-6);
      expect(box.min.y, `${name} stands on y = 0`).toBeLessThan(0.02);
    }
    const cube = new Box3().setFromObject(buildBuiltin("cube", new MeshStandardMaterial())).getSize(new Vector3());
    expect(cube.toArray().map((v) => Math.round(v * 1000) / 1000)).toEqual([0.08, 0.08, 0.08]);
    expect(() => buildBuiltin("teapot", new MeshStandardMaterial())).toThrow(
      "[DeskProps] unknown builtin prop 'teapot' — available: cube, figurine, flower-figurine, controller, laptop-base, lamp, plant, bowl, "
      + "plate, floor, books, monitor, warm-room, brick-wall, blue-curtain, mug, pencil-cup");
    expect(unknownBuiltinText("x")).toMatch(/^\[DeskProps\] unknown builtin prop 'x' — available: cube, /);
  });
});
