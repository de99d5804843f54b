// @vitest-environment jsdom
import { IDBFactory } from "fake-indexeddb";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountTestRoot, settle, type TestRoot } from "../../pages/pageTestRoot";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { setPageProjectKey, writeBrowserAutosave } from "../document/browserAutosave";
import { useEditorSettings } from "../editorSettings";
import { newDocument, type EditorDocument } from "../document/savedState";
import { SettingsPanel } from "./SettingsPanel";

// The page as html2canvas renders it: one green pixel everywhere (WebKitGTK has no EyeDropper).
vi.mock("html2canvas", () => ({
  default: vi.fn(async () => ({ getContext: () => ({ getImageData: () => ({ data: [0, 128, 0, 255] }) }) })),
}));

const KEY = "framewell-image-/home/u/Pictures/shot.png";
let page: TestRoot;
let core: FakeCore;
const original = globalThis.indexedDB;
beforeEach(() => {
  core = installFakeCore("editor-5");
  globalThis.indexedDB = new IDBFactory();
  page = mountTestRoot();
});
afterEach(() => {
  page.unmount();
  core.uninstall();
  setPageProjectKey(null);
  globalThis.indexedDB = original;
});
const button = (text: string) => [...page.container.querySelectorAll("button")].find((b) => b.textContent === text)!;

describe("the Settings panel without a bundle", () => {
  it("shows the browser autosave, loads it into the editor and clears it; the bundle is never asked", async () => {
    setPageProjectKey(KEY);
    await writeBrowserAutosave(KEY, JSON.stringify({ overlays: [], canvasPadding: 44, _projectBundlePath: "/old/A.framewell" }), indexedDB, Date.now() - 60_000);
    let edited: EditorDocument | null = null;
    const doc = newDocument();
    page.render(<SettingsPanel doc={doc} edit={(run) => void (edited = run(doc))} context={{}} />);
    const rows = () => [...page.container.querySelectorAll("[data-framewell-save]")].map((r) => r.textContent);
    await settle(() => rows().length === 1, "the autosave listed");
    expect(rows()[0]).toMatch(/^1 minute ago\d+ BLoadDelete$/);
    act(() => button("Load").click());
    await settle(() => edited !== null, "the save applied");
    expect(edited!.canvasPadding).toBe(44);
    expect(edited!._projectBundlePath).toBeNull();
    act(() => button("Clear all saves").click());
    await settle(() => rows().length === 0, "the autosave cleared");
    expect(page.container.textContent).toContain("No saves yet.");
    await flush();
    expect(core.calls.map((c) => c.cmd).filter((c) => c.includes("project_save"))).toEqual([]);
  });
});

describe("the player background", () => {
  it("takes the eye-dropper's colour sampled from the rendered page, and Reset returns to the editor colour", async () => {
    useEditorSettings.getState().setPlayerBackground(null);
    core.handle("list_project_saves", () => []);
    page.render(<SettingsPanel doc={newDocument({ bundlePath: "/p/A.framewell" })} edit={() => {}} context={{}} />);
    act(() => button("Eye-dropper").click());
    const cover = () => document.querySelector<HTMLElement>("[data-framewell-eye-dropper]");
    await settle(() => cover() !== null, "the eye-dropper's cover");
    act(() => void cover()!.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, clientX: 20, clientY: 30 })));
    await settle(() => useEditorSettings.getState().playerBackground === "#008000", "the sampled colour");
    act(() => (page.container.querySelector('button[title="Reset player background to editor color"]') as HTMLButtonElement).click());
    expect(useEditorSettings.getState().playerBackground).toBeNull();
  });
});
