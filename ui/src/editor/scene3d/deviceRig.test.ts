// The generated device models, parsed with three's GLTFLoader in Node: the screen found, its world
// corners where the model draws them, the hinge along the lid's width at its lower front edge,
// and the lid turning about it.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { Group, Vector3 } from "three";
import { GLTFLoader } from "three/examples/jsm/loaders/GLTFLoader.js";
import { DEVICES } from "../mockup/deviceModels";
import { defaultSceneSettings } from "../mockup/sceneDefaults";
import { applyDeviceSettings, rigDevice, rigScreenGeometry, type DeviceRig } from "./deviceRig";

const repo = resolve(import.meta.dirname, "../../../..");
const built = join(repo, "build/src/config/assets/models");

/** The models folder of the build, else one generated here. */
function modelsFolder(): string {
  if (existsSync(join(built, "macbook-pro/scene.gltf"))) return built;
  const out = mkdtempSync(join(tmpdir(), "fw-models-"));
  execFileSync("node", [join(repo, "tools/assets/models.mjs"), "--catalogue", join(repo, "ui/src/catalogue/scene.json"), "--out", out]);
  return out;
}

/** Packs a .gltf and its one buffer into a GLB, pictures left out (Node has no image decoder). */
function glbOf(dir: string): ArrayBuffer {
  const json = JSON.parse(readFileSync(join(dir, "scene.gltf"), "utf8"));
  const bin = readFileSync(join(dir, json.buffers[0].uri));
  json.buffers = [{ byteLength: bin.length }];
  delete json.images;
  delete json.textures;
  delete json.samplers;
  for (const m of json.materials ?? []) if (m.pbrMetallicRoughness) delete m.pbrMetallicRoughness.baseColorTexture;
  const pad = (b: Buffer, fill: number) => Buffer.concat([b, Buffer.alloc((4 - (b.length % 4)) % 4, fill)]);
  const text = pad(Buffer.from(JSON.stringify(json)), 0x20);
  const data = pad(bin, 0);
  const chunk = (body: Buffer, type: number) => {
    const head = Buffer.alloc(8);
    head.writeUInt32LE(body.length, 0);
    head.writeUInt32LE(type, 4);
    return Buffer.concat([head, body]);
  };
  const body = Buffer.concat([chunk(text, 0x4e4f534a), chunk(data, 0x004e4942)]);
  const header = Buffer.alloc(12);
  header.writeUInt32LE(0x46546c67, 0);
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + body.length, 8);
  const glb = Buffer.concat([header, body]);
  return glb.buffer.slice(glb.byteOffset, glb.byteOffset + glb.length) as ArrayBuffer;
}

async function loadDevice(folder: string, id: string) {
  const gltf = await new GLTFLoader().parseAsync(glbOf(join(folder, id)), "");
  return gltf.scene;
}

/** The rig placed as the scene places it: inside a group at the device's scale. */
function place(rig: DeviceRig, scale: number) {
  const holder = new Group();
  holder.add(rig.root);
  rig.root.scale.setScalar(scale);
  return holder;
}

const close = (a: readonly number[], b: readonly number[], eps = 1e-4) => a.every((v, i) => Math.abs(v - b[i]) <= eps);

describe("the generated device models", () => {
  let folder: string;
  beforeAll(() => {
    folder = modelsFolder();
  });

  it.each(["macbook-pro", "macbook-neo"] as const)("%s: the screen, its corners and the hinge", async (id) => {
    const logs: string[] = [];
    const rig = rigDevice(await loadDevice(folder, id), id, (l) => logs.push(l));
    expect(logs).toEqual([]);
    expect(rig.screen?.name).toBe("screen");
    expect(rig.screen?.material).toMatchObject({ type: "MeshBasicMaterial", transparent: false });
    place(rig, DEVICES[id].scale);

    // The world corners are the model's own screen, which it draws at the fallback geometry.
    const g = rigScreenGeometry(rig)!;
    const fallback = DEVICES[id].fallbackGeometry;
    g.corners.forEach((c, i) => expect(close(c, fallback.corners[i], 2e-4), `${id} corner ${i}: ${c} vs ${fallback.corners[i]}`).toBe(true));

    // The hinge: the lid group beside the base, its axis along the lid's width (x), at the lid's
    // lowest edge on the side facing the base.
    const hinge = rig.hinge!;
    expect(hinge.lid.name).toBe("lid");
    expect(hinge.base.name).toBe("base");
    expect(Math.abs(hinge.axis.x)).toBeCloseTo(1, 6);
    const lidBox = { minY: Infinity, maxZ: -Infinity };
    hinge.lid.traverse((n) => {
      const p = (n as { geometry?: { attributes: { position: { count: number; getY(i: number): number; getZ(i: number): number } } } }).geometry?.attributes.position;
      for (let i = 0; p && i < p.count; i++) {
        lidBox.minY = Math.min(lidBox.minY, p.getY(i));
        lidBox.maxZ = Math.max(lidBox.maxZ, p.getZ(i));
      }
    });
    expect(hinge.pivot.y).toBeCloseTo(lidBox.minY, 6);
    expect(hinge.pivot.z).toBeCloseTo(lidBox.maxZ, 6);
  });

  it("opens the lid about the hinge: the top edge goes back, the hinge side stays", async () => {
    const rig = rigDevice(await loadDevice(folder, "macbook-neo"), "macbook-neo");
    place(rig, 1);
    const rest = rigScreenGeometry(rig)!;
    applyDeviceSettings(rig, defaultSceneSettings(), 20);
    const open = rigScreenGeometry(rig)!;
    const [tl, , , bl] = open.corners;
    expect(tl[2]).toBeLessThan(rest.corners[0][2] - 0.03);
    expect(tl[1]).toBeLessThan(rest.corners[0][1]);
    // The bottom edge is near the hinge: it moves far less than the top.
    const moved = (a: readonly number[], b: readonly number[]) => new Vector3(...a).distanceTo(new Vector3(...b));
    expect(moved(bl, rest.corners[3])).toBeLessThan(moved(tl, rest.corners[0]) / 4);
    applyDeviceSettings(rig, defaultSceneSettings(), 0);
    rigScreenGeometry(rig)!.corners.forEach((c, i) => expect(close(c, rest.corners[i], 1e-6)).toBe(true));
  });

  it("tints the chassis and restores it, never the screen", async () => {
    const rig = rigDevice(await loadDevice(folder, "macbook-pro"), "macbook-pro");
    const settings = defaultSceneSettings();
    const before = rig.chassis.map((p) => p.material.color.getHex());
    applyDeviceSettings(rig, { ...settings, modelMaterial: { ...settings.modelMaterial, enabled: true, tintStrength: 1, tint: "#ff0000", roughness: 0.3, metalness: 0.2 } }, 0);
    expect(rig.chassis.every((p) => p.material.color.getHexString() === "ff0000" && p.material.roughness === 0.3)).toBe(true);
    expect(rig.chassis.some((p) => p.material === rig.screen!.material)).toBe(false);
    applyDeviceSettings(rig, settings, 0);
    expect(rig.chassis.map((p) => p.material.color.getHex())).toEqual(before);
  });
});
