import { beforeEach, describe, expect, it } from "vitest";
import { useMockupStore } from "../mockup/mockupStore";
import { newDocument, type EditorDocument, type Overlay } from "../document/savedState";
import { clearLoadStatus, setLoadStatus } from "../objects3d/loadStatus";
import { runEditorCommand } from "./editorCommands";

let doc: EditorDocument;
let opened: string[];
let loaded: string[];
let openFails: string | null;
let frame: number;

const video = (): Overlay => ({ id: 0, type: "video", from: 0, durationInFrames: 300, row: 0 });

const ctx = {
  store: useMockupStore,
  project: () => ({ durationInFrames: doc.durationInFrames, aspect: 16 / 9 }),
  settle: async () => {},
  objects: {
    store: useMockupStore,
    settle: async () => {},
    document: () => doc,
    change: (next: EditorDocument) => {
      doc = next;
    },
    currentFrame: () => frame,
    open: async (source: string) => {
      opened.push(source);
      if (openFails) throw new Error(openFails);
    },
    load: (source: string) => void loaded.push(source),
    sleep: async () => {},
  },
};
const run = (command: string, args: Record<string, unknown> = {}) => runEditorCommand(command, args, ctx) as Promise<Record<string, any>>;

beforeEach(() => {
  useMockupStore.getState().loadState({});
  doc = { ...newDocument(), overlays: [video()], durationInFrames: 300 };
  opened = [];
  loaded = [];
  openFails = null;
  frame = 30;
});

describe("add-model-3d-object", () => {
  it("starts at the playhead, lasts to the end on a new row, and is selected", async () => {
    const { object } = await run("add-model-3d-object", { object: {} });
    expect(object).toMatchObject({
      id: 1, type: "model-3d", name: "Cube", source: "builtin:cube", from: 30, durationInFrames: 270, row: 1,
      position: [0, 0.04, 0.08], rotation3D: [0, 0, 0], scale3D: [1, 1, 1], pivotMode: "center-bottom",
      material: { color: "#9aa4b2", roughness: 0.55, metalness: 0.05, opacity: 1, useOriginalMaterials: false },
      visible: true, occludesScreen: false, left: 0, top: 0, width: 0, height: 0, rotation: 0, styles: { opacity: 1 },
    });
    expect([doc.selectedOverlayId, doc.selectedOverlayIds]).toEqual([1, [1]]);
    expect(doc.overlays.map((o) => o.id)).toEqual([0, 1]);
  });

  it("places further objects in the desk slots by the active count modulo 5", async () => {
    const desk = useMockupStore.getState().sceneSettings.deskSurface.heightOffset;
    const positions = [];
    for (let i = 0; i < 7; i++) positions.push((await run("add-model-3d-object", { object: {} })).object.position);
    expect(positions).toEqual([
      [0, 0.04, 0.08], [-0.2432, desk, -0.2477], [0.2432, desk, -0.4], [-0.2432, desk, -0.4], [0.5, desk, -0.28],
      [0.2432, desk, -0.2477], [-0.2432, desk, -0.2477],
    ]);
    // An object that has ended no longer counts: six active at frame 100, not seven.
    await run("patch-model-3d-object", { id: 1, patch: { durationInFrames: 10 } });
    expect((await run("add-model-3d-object", { object: { from: 100 } })).object.position).toEqual([-0.2432, desk, -0.2477]);
  });

  it("creates a view segment up to the next one when none covers the start, and switches the mock-up on", async () => {
    useMockupStore.getState().addViewSegment({
      id: 4, from: 200, durationInFrames: 50, presetKey: "leftHigh", scalePreset: "wide", transitionMode: "instant",
      visualSettingsManuallyAdjusted: false, layoutSettingsManuallyAdjusted: false,
    });
    expect(useMockupStore.getState().enabled).toBe(false);
    await run("add-model-3d-object", { object: {} });
    const s = useMockupStore.getState();
    expect(s.enabled).toBe(true);
    expect(s.viewSegments.map((v) => [v.id, v.from, v.durationInFrames, v.presetKey, v.scalePreset, v.transitionMode])).toEqual([
      [5, 30, 170, "centerMid", "fit", "smooth"], [4, 200, 50, "leftHigh", "wide", "instant"],
    ]);
    // Inside a segment now: no further one.
    await run("add-model-3d-object", { object: { from: 210 } });
    expect(useMockupStore.getState().viewSegments).toHaveLength(2);
  });

  it("takes a reference model's name, scale and own materials, and keeps a given position", async () => {
    const source = "/models/reference-props/photoreal-wooden-elephant/model.glb";
    const { object } = await run("add-model-3d-object", { object: { source, position: [0.1, 0, 0.2], rotation: [0, 90, 0] }, id: 40 });
    expect(object).toMatchObject({
      id: 40, name: "Wooden elephant", scale3D: [1.4, 1.4, 1.4], pivotMode: "source", position: [0.1, 0, 0.2], rotation3D: [0, 90, 0],
      material: { useOriginalMaterials: true },
    });
    expect([opened, loaded]).toEqual([[], [source]]);
    expect(await run("add-model-3d-object", { id: 40 }).catch((e) => e.message)).toBe("overlay id 40 already exists");
  });

  it("opens a local file first, and a refusal becomes its failed load", async () => {
    openFails = "model file not found: /tmp/gone/model.glb";
    await run("add-model-3d-object", { object: { source: "/tmp/gone/model.glb" }, id: 7 });
    expect(opened).toEqual(["/tmp/gone/model.glb"]);
    expect(await run("wait-model-3d-object-ready", { id: 7 }).catch((e) => e.message))
      .toBe("3D object 7 failed to load: model file not found: /tmp/gone/model.glb");
    clearLoadStatus("/tmp/gone/model.glb");
  });
});

describe("patch-model-3d-object", () => {
  const table: [string, Record<string, unknown>, Record<string, unknown>][] = [
    ["a listed source brings its name, scale and material", { source: "/models/reference-props/photoreal-tea-set/model.glb" },
      { name: "Tea set", scale3D: [0.45, 0.45, 0.45], material: { color: "#9aa4b2", roughness: 0.55, metalness: 0.05, opacity: 1, useOriginalMaterials: true } }],
    ["a built-in brings its colour", { source: "builtin:mug" },
      { name: "Mug", scale3D: [1, 1, 1], material: { color: "#e5e0d5", roughness: 0.55, metalness: 0.05, opacity: 1, useOriginalMaterials: false } }],
    ["a file takes its name while the old one was the entry's", { source: "/home/u/Models/Robot Arm.GLB" },
      { name: "Robot Arm", scale3D: [1, 1, 1], material: { useOriginalMaterials: true } }],
    ["given fields win over the entry's", { source: "builtin:bowl", name: "Fruit", material: { roughness: 0.9 } },
      { name: "Fruit", material: { color: "#c8543f", roughness: 0.9 } }],
  ];
  it.each(table)("%s", async (_, patch, expected) => {
    await run("add-model-3d-object", { object: { scale: 2, material: { color: "#ff0000" } } });
    const { object } = await run("patch-model-3d-object", { id: 1, patch });
    expect(object).toMatchObject(expected);
    expect(doc.overlays.find((o) => o.id === 1)).toEqual(object);
  });

  it("keeps a renamed object's name and scale when the new source is a file", async () => {
    await run("add-model-3d-object", { object: { name: "Hero", scale: [2, 2, 2] } });
    const { object } = await run("patch-model-3d-object", { id: 1, patch: { source: "/home/u/m.gltf" } });
    expect([object.name, object.scale3D, object.material.useOriginalMaterials]).toEqual(["Hero", [2, 2, 2], true]);
  });
});

describe("list, remove and wait", () => {
  it("lists by from, row and id, and removes", async () => {
    await run("add-model-3d-object", { object: { from: 50, row: 3 }, id: 9 });
    await run("add-model-3d-object", { object: { from: 10, row: 5 }, id: 8 });
    await run("add-model-3d-object", { object: { from: 50, row: 2 }, id: 12 });
    expect((await run("list-model-3d-objects")).objects.map((o: Overlay) => o.id)).toEqual([8, 12, 9]);
    expect(await run("remove-model-3d-object", { id: 12 })).toEqual({ removedObjectId: 12 });
    expect(doc.selectedOverlayId).toBeNull();
    expect((await run("list-model-3d-objects")).objects.map((o: Overlay) => o.id)).toEqual([8, 9]);
    expect(await run("remove-model-3d-object", { id: 0 }).catch((e) => e.message)).toBe("no 3D object overlay with id 0");
  });

  it("is ready at once for built-ins and follows the load status for files", async () => {
    await run("add-model-3d-object", { object: {}, id: 1 });
    expect(await run("wait-model-3d-object-ready", { id: 1 })).toMatchObject({ ready: true });
    const source = "/models/reference-props/photoreal-books/model.glb";
    await run("add-model-3d-object", { object: { source }, id: 2 });
    setLoadStatus({ source, status: "loading" });
    expect(await run("wait-model-3d-object-ready", { id: 2, timeoutMs: 200 }).catch((e) => e.message))
      .toBe("3D object 2 did not become ready within 200ms");
    setLoadStatus({ source, status: "ready" });
    expect(await run("wait-model-3d-object-ready", { id: 2 })).toMatchObject({ ready: true });
    clearLoadStatus(source);
  });
});

describe("object fields are checked", () => {
  const BUILTINS = "builtin:cube, builtin:figurine, builtin:flower-figurine, builtin:controller, builtin:laptop-base, builtin:lamp, "
    + "builtin:plant, builtin:bowl, builtin:plate, builtin:floor, builtin:books, builtin:monitor, builtin:warm-room, builtin:brick-wall, "
    + "builtin:blue-curtain, builtin:mug, builtin:pencil-cup";
  const PATH_TEXT = "must be a listed builtin or an absolute/app-relative GLB/GLTF path";
  const table: [Record<string, unknown>, string][] = [
    [{ name: "" }, "args.object.name must be a non-empty text"],
    [{ name: 3 }, "args.object.name must be a non-empty text"],
    [{ source: "builtin:teapot" }, `args.object.source must use one of ${BUILTINS}`],
    [{ source: "models/x.glb" }, `args.object.source ${PATH_TEXT}`],
    [{ source: "/home/u/x.obj" }, `args.object.source ${PATH_TEXT}`],
    [{ source: 5 }, `args.object.source ${PATH_TEXT}`],
    [{ from: -1 }, "args.object.from must be >= 0"],
    [{ row: 1.5 }, "args.object.row must be a safe integer"],
    [{ durationInFrames: 0 }, "args.object.durationInFrames must be >= 1"],
    [{ position: [0, 0] }, "args.object.position must be a list of 3 numbers"],
    [{ rotation3D: [0, "1", 0] }, "args.object.rotation3D[1] must be a finite number"],
    [{ scale3D: [1, 0, 1] }, "args.object.scale3D[1] must be > 0"],
    [{ scale: -2 }, "args.object.scale must be > 0"],
    [{ rotation: [0, 0, 0], rotation3D: [0, 0, 0] }, "args.object.rotation and args.object.rotation3D cannot both be given"],
    [{ scale: 1, scale3D: [1, 1, 1] }, "args.object.scale and args.object.scale3D cannot both be given"],
    [{ pivotMode: "top" }, "args.object.pivotMode must be one of source, center-bottom"],
    [{ material: { roughness: 1.5 } }, "args.object.material.roughness must be <= 1"],
    [{ material: { opacity: -0.1 } }, "args.object.material.opacity must be >= 0"],
    [{ material: { color: 1 } }, "args.object.material.color must be a text"],
    [{ material: { shine: 1 } }, "unknown material field: shine"],
    [{ visible: "yes" }, "args.object.visible must be a boolean"],
    [{ occludesScreen: 1 }, "args.object.occludesScreen must be a boolean"],
    [{ colour: "red" }, "unknown 3D object field: colour"],
    [JSON.parse('{"material": {"__proto__": {}}}'), "unsafe patch key: __proto__"],
  ];
  it.each(table)("%j", async (object, text) => {
    await expect(run("add-model-3d-object", { object })).rejects.toThrow(text);
    expect(doc.overlays).toHaveLength(1);
  });

  it("refuses a bad id, patch or time-out", async () => {
    await run("add-model-3d-object", { object: {} });
    const cases: [string, Record<string, unknown>, string][] = [
      ["patch-model-3d-object", { id: 1, patch: {} }, "args.patch is empty"],
      ["patch-model-3d-object", { id: 1, patch: { source: "builtin:nope" } }, "args.patch.source must use one of"],
      ["patch-model-3d-object", { id: 0, patch: { name: "x" } }, "no 3D object overlay with id 0"],
      ["wait-model-3d-object-ready", { id: 1, timeoutMs: 50 }, "args.timeoutMs must be >= 100"],
      ["wait-model-3d-object-ready", { id: 1, timeoutMs: 40000 }, "args.timeoutMs must be <= 30000"],
      ["add-model-3d-object", { id: -3 }, "args.id must be >= 0"],
      ["remove-model-3d-object", {}, "args.id is required"],
    ];
    for (const [command, args, text] of cases) await expect(run(command, args)).rejects.toThrow(text);
  });
});
