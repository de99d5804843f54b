import { afterEach, describe, expect, it, vi } from "vitest";
import { LOAD_STATUS_EVENT, loadStatusOf } from "./loadStatus";
import { loadModel } from "./modelLoader";

const gltf = (buffers: unknown[]) => JSON.stringify({ asset: { version: "2.0" }, scene: 0, scenes: [{ nodes: [] }], nodes: [], buffers });

afterEach(() => vi.unstubAllGlobals());

describe("loading a model file", () => {
  it("leaves out a glTF whose buffer lies outside its folder, with the load text and a failed status", async () => {
    const heard: unknown[] = [];
    vi.stubGlobal("window", Object.assign(new EventTarget(), { location: { search: "" } }));
    window.addEventListener(LOAD_STATUS_EVENT, (e) => heard.push((e as CustomEvent).detail));
    const fetched: string[] = [];
    vi.stubGlobal("fetch", async (url: string) => {
      fetched.push(url);
      return new Response(gltf([{ uri: "../x.bin", byteLength: 4 }]));
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const source = "/models/reference-props/escape/scene.gltf";
    await expect(loadModel(source)).rejects.toThrow("reference '../x.bin' leaves the model's folder");
    expect(fetched).toEqual([source]);
    expect(warn).toHaveBeenCalledWith(`[DeskProps] failed to load prop '${source}':`, "reference '../x.bin' leaves the model's folder");
    expect(heard).toEqual([
      { source, status: "loading" },
      { source, status: "error", message: "reference '../x.bin' leaves the model's folder" },
    ]);
    expect(loadStatusOf(source)?.status).toBe("error");
  });

  it("parses a glTF that keeps to its folder and reports it ready", async () => {
    vi.stubGlobal("window", Object.assign(new EventTarget(), { location: { search: "" } }));
    vi.stubGlobal("fetch", async () => new Response(gltf([])));
    const source = "/models/reference-props/empty/scene.gltf";
    const scene = await loadModel(source);
    expect(scene.type).toBe("Group");
    expect(loadStatusOf(source)).toEqual({ source, status: "ready" });
  });
});
