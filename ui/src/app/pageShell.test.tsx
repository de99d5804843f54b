// @vitest-environment jsdom
import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../testing/fakeCore";
import { AppRoot } from "./AppRoot";
import { ErrorBoundary } from "./ErrorBoundary";
import { resetCrashDialogForTests } from "./crashDialog";
import { reportFromHash } from "./crashDialogPage";
import { DOCUMENT_HISTORY_EVENT } from "./historyRelay";
import { choosePage, windowKind } from "./pageChoice";
import { RIG_THROW_EVENT } from "./rigThrow";
import { applyStartupLook, STARTUP_LOOK_SCRIPT } from "./startupLook";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let core: FakeCore;
let container: HTMLElement;
let root: Root;

function freshDocument(): Document {
  return document.implementation.createHTMLDocument("index");
}

beforeEach(() => {
  core = installFakeCore("main");
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  core.uninstall();
  resetCrashDialogForTests();
  vi.restoreAllMocks();
});

/** Lets lazy pages and effects finish, inside act, until check holds (at most 15 s: a lazy page's
 * first import is transformed on demand, which a busy machine makes slow). */
async function settle(check: () => boolean): Promise<void> {
  const deadline = Date.now() + 15000;
  while (!check() && Date.now() < deadline) {
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
  }
}

const renderedPage = () => container.querySelector("[data-framewell-page]")?.getAttribute("data-framewell-page");

describe("page choice", () => {
  it.each([
    ["?render=true&window=settings", "render", "render"],
    ["?window=settings", "settings", "settings"],
    ["?window=file-browser", "file-browser", "file-browser"],
    ["?window=recording-destination&id=4", "recording-destination", "recording-destination"],
    ["?window=editor&project=x", "editor", "editor"],
    ["?window=welcome", "welcome", "welcome"],
    ["?window=ai-setup", "ai-setup", "ai-setup"],
    ["?window=ai-agent", "ai-agent", "ai-agent"],
    ["?window=unknown", "capture-widget", "unknown"],
    ["?render=false", "capture-widget", "main"],
    ["", "capture-widget", "main"],
  ])("%j shows %s (window kind %s)", async (search, page, kind) => {
    expect(choosePage(search)).toBe(page);
    expect(windowKind(search)).toBe(kind);
    await act(async () => root.render(<AppRoot search={search} />));
    await settle(() => renderedPage() !== undefined);
    expect(renderedPage()).toBe(page);
  }, 20000);

  it.each([
    ["", "1", false, "transparent"],
    ["?render=false", "1", false, "transparent"],
    ["?window=unknown", "0", true, "#1a1a1a"],
    ["?render=true", "0", true, "#1a1a1a"],
    ["?window=editor", "0", true, "#1a1a1a"],
  ])("start-up look for %j: main widget %s", (search, mainWidget, dark, background) => {
    const viaFunction = freshDocument();
    applyStartupLook(viaFunction, search);
    const viaScript = freshDocument();
    new Function("document", "location", STARTUP_LOOK_SCRIPT)(viaScript, { search });

    for (const doc of [viaFunction, viaScript]) {
      const html = doc.documentElement;
      expect(html.getAttribute("data-main-widget")).toBe(mainWidget);
      expect(html.style.colorScheme).toBe("dark");
      expect(html.classList.contains("dark")).toBe(dark);
      expect(html.getAttribute("data-theme")).toBe(dark ? "dark" : null);
      expect(doc.head.querySelector("style")?.textContent).toBe(`html,body,#root{background:${background};}`);
    }
  });
});

function Bomb(): never {
  throw new Error("render failed at /home/sam/app.tsx");
}

describe("error boundary", () => {
  beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => {}));

  it("opens the crash dialog once and leaves the failed window empty", async () => {
    core.handle("plugin:window|create", () => null);
    await act(async () => root.render(<ErrorBoundary renderWindow={false}><Bomb /></ErrorBoundary>));
    await act(async () => {});
    const created = core.callsOf("plugin:window|create");
    expect(created).toHaveLength(1);
    const { label, options } = created[0].args as { label: string; options: Record<string, unknown> };
    expect(label).toBe("crash-report-react");
    expect(options).toMatchObject({ title: "Framewell - Error", width: 480, height: 400, resizable: true, decorations: true, center: true, alwaysOnTop: true });
    // A page of the bundle, with the report in the fragment.
    const url = String(options.url);
    expect(url.startsWith("crash-dialog.html#")).toBe(true);
    expect(reportFromHash(url.slice(url.indexOf("#")))).toMatch(/^Framewell Crash Report\n─{21}\nError: render failed at <path>\n/);
    expect(container.innerHTML).toBe("");
  });

  it("shows the crash text in the page when the dialog cannot be opened, and in render windows", async () => {
    core.handle("plugin:window|create", () => {
      throw new Error("Command plugin:window|create not allowed by ACL");
    });
    await act(async () => root.render(<ErrorBoundary renderWindow={false}><Bomb /></ErrorBoundary>));
    await act(async () => {});
    expect(container.querySelector("pre")?.textContent).toMatch(/^Framewell Crash Report\n─{21}\nError: render failed at <path>\n/);
    expect(console.error).toHaveBeenCalledWith("Framewell crash:", expect.stringContaining("Framewell Crash Report"));

    act(() => root.unmount());
    root = createRoot(container);
    await act(async () => root.render(<ErrorBoundary renderWindow><Bomb /></ErrorBoundary>));
    expect(container.querySelector("pre")?.style.color).toBe("rgb(255, 107, 107)");
    expect(core.callsOf("plugin:window|create")).toHaveLength(1);
  });
});

describe("undo and redo relay", () => {
  it("edits a focused text field, otherwise tells the document history", async () => {
    const history: string[] = [];
    window.addEventListener(DOCUMENT_HISTORY_EVENT, (event) => history.push((event as CustomEvent).detail));
    const execCommand = vi.fn(() => true);
    document.execCommand = execCommand;
    function Page() {
      const [text, setText] = useState("");
      return <input value={text} onChange={(event) => setText(event.target.value)} />;
    }
    await act(async () => root.render(<AppRoot search="?window=unknown" />));
    await settle(() => core.listenerCount("menu-editor-redo") === 1);
    const page = document.createElement("div");
    document.body.append(page);
    const pageRoot = createRoot(page);
    await act(async () => pageRoot.render(<Page />));

    core.emitToAll("menu-editor-undo", {});
    core.emitToAll("menu-editor-redo", { targetWindowLabel: "editor-9" });
    page.querySelector("input")?.focus();
    core.emitToAll("menu-editor-redo", { targetWindowLabel: "main" });
    expect(history).toEqual(["undo"]);
    expect(execCommand).toHaveBeenCalledWith("redo");
    act(() => pageRoot.unmount());
    page.remove();
  });
});

describe("test-rig failure", () => {
  beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => {}));
  afterEach(() => {
    delete window.__FRAMEWELL_TEST_RIG__;
  });

  it("fails the page's render on the rig's event only when the core marked the page", async () => {
    core.handle("plugin:window|create", () => null);
    await act(async () => root.render(<AppRoot search="?window=unknown" />));
    await act(async () => window.dispatchEvent(new CustomEvent(RIG_THROW_EVENT, { detail: "ignored" })));
    expect(core.callsOf("plugin:window|create")).toHaveLength(0);

    act(() => root.unmount());
    root = createRoot(container);
    window.__FRAMEWELL_TEST_RIG__ = true;
    await act(async () => root.render(<AppRoot search="?window=unknown" />));
    await act(async () => window.dispatchEvent(new CustomEvent(RIG_THROW_EVENT, { detail: "rig: page failed" })));
    await act(async () => {});
    const created = core.callsOf("plugin:window|create");
    expect(created).toHaveLength(1);
    const url = String((created[0].args as { options: { url: string } }).options.url);
    expect(reportFromHash(url.slice(url.indexOf("#")))).toContain("Error: rig: page failed");
  });
});
