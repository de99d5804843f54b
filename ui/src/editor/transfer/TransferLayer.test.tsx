// @vitest-environment jsdom
import { act, createRef } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { mountTestRoot, settle, type TestRoot } from "../../pages/pageTestRoot";
import { newDocument, type EditorDocument } from "../document/savedState";
import { TransferLayer } from "./TransferLayer";
import { TransferGesture } from "./transferOut";
import { NOTHING_TO_MOVE, type TimelineTransfer } from "./transferRecord";

let core: FakeCore;
let page: TestRoot;
let current: EditorDocument;
let commits: EditorDocument[];

const FOLDER = "/s/Demo.screenstudio";
const FILES: Record<string, string> = {
  [`${FOLDER}/project.json`]: JSON.stringify({ json: { scenes: [{ slices: [{ sourceStartMs: 0, sourceEndMs: 1000, timeScale: 2 }], zoomRanges: [{ startTime: 100, endTime: 900, zoom: 2 }] }] } }),
  [`${FOLDER}/recording/metadata.json`]: JSON.stringify({ recorders: [{ type: "display", id: "d", sessions: [{ outputFilename: "d.mp4", durationMs: 1000 }] }] }),
  [`${FOLDER}/recording/d.mp4`]: "",
};

function mount(bundle: string | null = "/p/B.framewell") {
  page.render(
    <TransferLayer
      document={() => current} bundle={bundle} canvas={() => ({ width: 1920, height: 1080 })} openImport={createRef() as never}
      commit={(next) => {
        commits.push(next);
        current = next;
      }}
    />,
  );
}
const text = () => page.container.textContent ?? "";

beforeEach(() => {
  core = installFakeCore("editor-2");
  page = mountTestRoot();
  current = { ...newDocument({ bundlePath: "/p/B.framewell" }), overlays: [{ id: 3, type: "text", from: 0, durationInFrames: 60, row: 0 }] };
  commits = [];
  core.handle("complete_editor_import", () => null);
  core.handle("allow_asset_access_for_path", () => null);
  core.handle("local_path_exists", (args) => (args as { path: string }).path in FILES);
  core.handle("plugin:fs|read_text_file", (args) => FILES[(args as { path: string }).path]);
  core.handle("copy_timeline_import_assets", (args) => {
    const a = args as { bundlePath: string; sourcePaths: string[] };
    return Object.fromEntries(a.sourcePaths.map((p) => [p, `${a.bundlePath}/media/recordings/x.mp4`]));
  });
});
afterEach(() => {
  page.unmount();
  core.uninstall();
});

describe("the editor's transfer layer", () => {
  it("outlines the window while a selection hovers over it, and only this window", async () => {
    mount();
    await settle(() => core.listenerCount("timeline-transfer-hover") > 0, "listening");
    act(() => core.emitToAll("timeline-transfer-hover", { targetLabel: "editor-2", x: 5, y: 5, itemCount: 1 }));
    expect(text()).toContain("Copy 1 item into this editor");
    act(() => core.emitToAll("timeline-transfer-hover", { targetLabel: "editor-2", x: 5, y: 5, itemCount: 3 }));
    expect(text()).toContain("Copy 3 items into this editor");
    act(() => core.emitToAll("timeline-transfer-hover", { targetLabel: "editor-1", x: 5, y: 5, itemCount: 3 }));
    expect(text()).not.toContain("into this editor");
  });

  it("shows a refused selection with Dismiss and answers it", async () => {
    mount(null);
    await settle(() => core.listenerCount("editor-receive-timeline-selection") > 0, "listening");
    act(() => core.emitToLabel("editor-2", "editor-receive-timeline-selection", { requestId: "r", transfer: { version: 1 }, x: 0, y: 0 }));
    await settle(() => core.callsOf("complete_editor_import").length === 1, "the answer");
    expect(core.callsOf("complete_editor_import")[0].args).toEqual({ requestId: "r", error: "This is not a valid Framewell timeline selection." });
    expect(text()).toContain("This is not a valid Framewell timeline selection.");
    const dismiss = [...page.container.querySelectorAll("button")].find((b) => b.textContent === "Dismiss")!;
    act(() => dismiss.click());
    expect(text()).not.toContain("This is not a valid");
    expect(commits).toEqual([]);
  });

  it("imports the rows of a Screen Studio project chosen from the menu event", async () => {
    core.handle("plugin:dialog|open", () => FOLDER);
    mount();
    await settle(() => core.listenerCount("menu-import-timeline-rows") > 0, "listening");
    act(() => core.emitToAll("menu-import-timeline-rows", { targetWindowLabel: "editor-1" }));
    act(() => core.emitToAll("menu-import-timeline-rows", { targetWindowLabel: "editor-2" }));
    await settle(() => page.container.querySelector("[data-import-rows] input") !== null, "the dialog");
    expect(core.callsOf("plugin:dialog|open").map((c) => c.args)).toEqual([
      { directory: true, title: "Import Timeline Rows", filters: [{ name: "Projects", extensions: ["framewell", "screenstudio"] }] },
    ]);
    expect(text()).toContain("Demo");
    expect(text()).toContain("no cuts | 2s after edits | 1920x1080");
    const button = () => [...page.container.querySelectorAll("button")].find((b) => /^Import \d+ Rows?$/.test(b.textContent ?? ""))!;
    expect(button().textContent).toBe("Import 2 Rows");
    act(() => (page.container.querySelector('[data-import-row="1"]') as HTMLInputElement).click());
    expect(button().textContent).toBe("Import 1 Row");
    act(() => button().click());
    await settle(() => commits.length === 1, "the import");
    const added = commits[0].overlays.slice(1);
    expect(added.map((o) => [o.id, o.type, o.row, o.sourcePath, o._mediaBundlePath])).toEqual([[4, "video", 1, "/p/B.framewell/media/recordings/x.mp4", "/p/B.framewell"]]);
    expect(page.container.querySelector("[data-import-rows]")).toBeNull();
  });
});

describe("dragging a selection out", () => {
  const record = { id: "t", itemCount: 2 } as TimelineTransfer;
  const gesture = (built: ReturnType<ConstructorParameters<typeof TransferGesture>[0]["build"]>) => {
    const calls: [string, unknown][] = [];
    const statuses: unknown[] = [];
    let now = 0;
    const timers: (() => void)[] = [];
    const g = new TransferGesture(
      {
        invoke: async (cmd, args) => {
          calls.push([cmd, args]);
          return true;
        },
        build: () => built, inside: (x, y) => x >= 0 && y >= 0 && x < 100 && y < 100, status: (s) => statuses.push(s),
        now: () => now, setTimer: (run) => timers.push(run), clearTimer: () => {},
      },
      { x: 50, y: 50 },
    );
    return { g, calls, statuses, tick: (ms: number) => (now += ms), fire: () => timers.splice(0).forEach((t) => t()) };
  };

  it("reports the pointer outside at most every 60 ms and drops where it is released", async () => {
    const { g, calls, tick, fire } = gesture({ ok: true, transfer: record });
    g.move(60, 50);
    g.move(120, 50);
    tick(10);
    g.move(130, 50);
    tick(10);
    g.move(140, 50);
    expect(calls).toEqual([["preview_timeline_transfer", { clientX: 120, clientY: 50, itemCount: 2 }]]);
    tick(60);
    fire();
    expect(calls[1]).toEqual(["preview_timeline_transfer", { clientX: 140, clientY: 50, itemCount: 2 }]);
    expect(await g.end(150, 50)).toBe(true);
    expect(calls.slice(2)).toEqual([
      ["preview_timeline_transfer", { clientX: null, clientY: null, itemCount: 0 }],
      ["drop_timeline_selection", { clientX: 150, clientY: 50, transfer: record }],
    ]);
  });

  it.each([
    ["released inside", 90, 50],
    ["moved less than 3 px", 50, 48],
  ])("drops nothing when %s", async (_, x, y) => {
    const { g, calls } = gesture({ ok: true, transfer: record });
    g.move(x, y);
    expect(await g.end(x, y)).toBe(false);
    expect(calls.filter(([c]) => c === "drop_timeline_selection")).toEqual([]);
  });

  it("cancels on Escape with a cleared hover, and reports a selection with nothing to move", async () => {
    const cancelled = gesture({ ok: true, transfer: record });
    cancelled.g.move(200, 50);
    cancelled.g.cancel();
    expect(await cancelled.g.end(200, 50)).toBe(false);
    expect(cancelled.calls.at(-1)).toEqual(["preview_timeline_transfer", { clientX: null, clientY: null, itemCount: 0 }]);
    const empty = gesture({ ok: false, error: NOTHING_TO_MOVE });
    empty.g.move(200, 50);
    expect(await empty.g.end(200, 50)).toBe(false);
    expect(empty.statuses).toEqual([{ busy: false, error: NOTHING_TO_MOVE }]);
  });
});
