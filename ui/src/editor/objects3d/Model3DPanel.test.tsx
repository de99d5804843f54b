// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mountTestRoot, type TestRoot } from "../../pages/pageTestRoot";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { useMockupStore } from "../mockup/mockupStore";
import { newDocument, type EditorDocument } from "../document/savedState";
import { Sidebar } from "../panels/SidePanels";
import { setLoadStatus } from "./loadStatus";

let page: TestRoot;
let core: FakeCore;
let current: EditorDocument;

function Harness({ initial }: { initial: EditorDocument }) {
  const [doc, setDoc] = useState(initial);
  current = doc;
  const edit = (run: (d: EditorDocument) => EditorDocument) => {
    current = run(current);
    setDoc(current);
  };
  return <Sidebar doc={doc} edit={edit} open="object3d" setOpen={() => {}} context={{ currentFrame: () => 12 }} />;
}

const control = (id: string) => page.container.querySelector<HTMLElement>(`[data-framewell-model-3d-control="${id}"]`);
const flush = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

beforeEach(() => {
  core = installFakeCore("editor-1");
  page = mountTestRoot();
  useMockupStore.getState().loadState({});
});
afterEach(() => {
  page.unmount();
  core.uninstall();
});

describe("the 3D object panel", () => {
  it("adds a starting model at the playhead, selected, with the mock-up on, and inspects it", async () => {
    page.render(<Harness initial={{ ...newDocument(), overlays: [{ id: 3, type: "video", from: 0, durationInFrames: 300, row: 0 }], durationInFrames: 300 }} />);
    expect(page.container.textContent).toContain("Choose a starting model. Each object is added as its own timeline item.");
    await act(async () => control("add:builtin:controller")!.click());
    const added = current.overlays.find((o) => o.type === "model-3d")!;
    expect(added).toMatchObject({ id: 4, name: "Controller", source: "builtin:controller", from: 12, durationInFrames: 288, row: 1 });
    expect(current.selectedOverlayId).toBe(4);
    expect(useMockupStore.getState().enabled).toBe(true);
    expect(control("name")).not.toBeNull();
    await act(async () => control("material:metal")!.click());
    expect(current.overlays.find((o) => o.id === 4)!.material).toMatchObject({ roughness: 0.25, metalness: 0.82, color: "#d7d5cf" });
    expect(control("material:metal")!.getAttribute("aria-pressed")).toBe("true");
    await act(async () => control("delete")!.click());
    expect(current.overlays.some((o) => o.id === 4)).toBe(false);
  });

  it("imports through the open dialog, opens the folder and shows the load status", async () => {
    const path = "/home/u/Models/chair.glb";
    core.handle("plugin:dialog|open", () => path);
    core.handle("allow_asset_access_for_path", () => null);
    core.handle("local_path_exists", () => false);
    page.render(<Harness initial={{ ...newDocument(), durationInFrames: 100 }} />);
    await act(async () => control("import")!.click());
    await flush();
    expect(core.callsOf("plugin:dialog|open")[0].args).toMatchObject({
      multiple: false, title: "Choose 3D Model", filters: [{ name: "3D models", extensions: ["glb", "gltf"] }],
    });
    expect(core.callsOf("allow_asset_access_for_path")[0].args).toEqual({ path });
    expect(current.overlays[0]).toMatchObject({ source: path, name: "chair", material: { useOriginalMaterials: true } });
    act(() => setLoadStatus({ source: path, status: "loading" }));
    expect(control("load-status")!.textContent).toBe("Loading model preview…");
    act(() => setLoadStatus({ source: path, status: "error", message: "HTTP 404" }));
    expect(control("load-status")!.textContent).toBe("Could not load that model: HTTP 404");
    act(() => setLoadStatus({ source: path, status: "ready" }));
    expect(control("load-status")!.textContent).toBe("Model ready.");
  });

  it("asks for one object when several are selected", () => {
    const object = (id: number) => ({ id, type: "model-3d", from: 0, durationInFrames: 10, row: id, source: "builtin:cube", name: `C${id}` });
    page.render(<Harness initial={{ ...newDocument(), overlays: [object(1), object(2)], selectedOverlayId: 1, selectedOverlayIds: [1, 2] }} />);
    expect(page.container.textContent).toContain("Select one 3D object");
    expect(control("name")).toBeNull();
  });
});
