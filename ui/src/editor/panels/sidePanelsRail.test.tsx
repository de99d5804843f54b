// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { flush, mountTestRoot, type TestRoot } from "../../pages/pageTestRoot";
import { installFakeCore, type FakeCore } from "../../testing/fakeCore";
import { AiPanel } from "./AiPanel";
import { newDocument } from "../document/savedState";
import { offeredPanels, Sidebar, type PanelKey } from "./SidePanels";
import { defaultClient, type DetectedAiClient } from "./aiClients";
import { readSidebarWidths, SIDEBAR_WIDTHS_KEY } from "./sidebarWidths";
import { CLOSE_REPLICATE, readReplicateState, REPLICATE_STORAGE_KEY, storeReplicateState, REPLICATE_DEFAULTS } from "./replicateState";

let page: TestRoot;
let core: FakeCore;
beforeEach(() => {
  localStorage.clear();
  core = installFakeCore("editor-3");
  core.handle("detect_ai_clients", () => []);
  core.handle("open_ai_setup_window", () => null);
  page = mountTestRoot();
});
afterEach(() => {
  page.unmount();
  core.uninstall();
});

describe("sidebar rail", () => {
  it("keeps the rail order with Settings last and leaves video-only panels out in image mode", () => {
    const keys = (mode: "video" | "image") => offeredPanels(newDocument({ timelineMode: mode })).map((p) => p.key);
    const order: PanelKey[] = ["background", "cursor", "zoom", "camera", "annotate", "scene3d", "object3d", "ai", "text", "audio", "record", "uploads"];
    const video = keys("video");
    expect(video[video.length - 1]).toBe("settings");
    expect(video.slice(0, -1)).toEqual(order.filter((k) => video.includes(k)));
    for (const k of ["audio", "record", "cursor", "zoom"] as const) expect(keys("image")).not.toContain(k);
    expect(keys("image")).toContain("uploads");
  });

  it("remembers each panel's width, clamped, and ignores malformed entries", () => {
    localStorage.setItem(SIDEBAR_WIDTHS_KEY, JSON.stringify({ zoom: 9000, ai: 400.4, cursor: "wide" }));
    expect(readSidebarWidths(localStorage)).toEqual({ zoom: 720, ai: 400 });
    localStorage.setItem(SIDEBAR_WIDTHS_KEY, "not json");
    expect(readSidebarWidths(localStorage)).toEqual({});
    page.render(<Sidebar doc={newDocument()} edit={() => {}} open="settings" setOpen={() => {}} />);
    expect(page.container.querySelector("[data-framewell-panel=settings]")).not.toBeNull();
  });
});

describe("AI panel", () => {
  const c = (id: string, installed: boolean, connected: boolean, embeddable: boolean): DetectedAiClient => ({ id, label: id.toUpperCase(), installed, connected, embeddable });

  it.each([
    ["the stored choice while it is listed", [c("a", true, true, true), c("b", false, false, false)], "b", "b"],
    ["the first installed, connected, embeddable client", [c("a", true, false, true), c("b", true, true, false), c("c", true, true, true)], null, "c"],
    ["else the first installed one", [c("a", false, false, true), c("b", true, false, false)], "gone", "b"],
    ["nothing when none is installed", [c("a", false, false, true)], null, null],
  ])("chooses %s", (_, clients, stored, chosen) => {
    expect(defaultClient(clients, stored)?.id ?? null).toBe(chosen);
  });

  it("opens the set-up window by itself only when no client is installed and connected", async () => {
    core.handle("detect_ai_clients", () => [{ id: "claude", label: "Claude Code", installed: true, connected: false, embeddable: true }]);
    page.render(<AiPanel />);
    await flush();
    expect(core.callsOf("open_ai_setup_window").map((x) => x.args)).toEqual([{ automatic: true }]);
    expect(page.container.textContent).toContain("Set up Claude Code to connect it.");
    const manage = [...page.container.querySelectorAll("button")].find((b) => b.textContent === "Manage AI agents…")!;
    act(() => manage.click());
    await flush();
    expect(core.callsOf("open_ai_setup_window").map((x) => x.args)).toEqual([{ automatic: true }, { automatic: false }]);
  });

  it("remembers the choice per window and shows a client's state text", async () => {
    core.handle("detect_ai_clients", () => [
      { id: "codex", label: "Codex", installed: false, connected: false, embeddable: true },
      { id: "desk", label: "Desk", installed: true, connected: true, embeddable: false },
    ]);
    page.render(<AiPanel />);
    await flush();
    expect(core.callsOf("open_ai_setup_window")).toHaveLength(0);
    expect(page.container.textContent).toContain("Desk is connected. Start a new chat in its own window to use Framewell.");
    act(() => [...page.container.querySelectorAll("button")].find((b) => b.textContent?.startsWith("Codex"))!.click());
    expect(localStorage.getItem("framewell-ai-selected-client:editor-3")).toBe("codex");
    expect(page.container.textContent).toContain("Codex is not installed.");
  });

  it("shows a command that is not there yet above the panel", async () => {
    core.handle("detect_ai_clients", () => {
      throw new Error("command detect_ai_clients is not available yet");
    });
    page.render(<AiPanel />);
    await flush();
    expect(page.container.querySelector("[role=alert]")?.textContent).toBe("command detect_ai_clients is not available yet");
  });
});

describe("replicate state", () => {
  it("remembers layout, opacity and rate only, within their ranges", () => {
    storeReplicateState(localStorage, { ...REPLICATE_DEFAULTS, enabled: true, videoPath: "/v.mp4", layout: "overlay", opacity: 0.3, frameOffset: 12, rate: 2 });
    expect(JSON.parse(localStorage.getItem(REPLICATE_STORAGE_KEY)!)).toEqual({ layout: "overlay", opacity: 0.3, rate: 2 });
    expect(readReplicateState(localStorage)).toEqual({ enabled: false, videoPath: null, layout: "overlay", opacity: 0.3, frameOffset: 0, rate: 2 });
    localStorage.setItem(REPLICATE_STORAGE_KEY, JSON.stringify({ layout: "tiled", opacity: 4, rate: 0 }));
    expect(readReplicateState(localStorage)).toMatchObject({ layout: "side", opacity: 1, rate: 0.1 });
    expect(CLOSE_REPLICATE).toBe("Close Replicate Mode (Edit ▸ Enable Replicate Mode)");
  });
});

describe("agent activity", () => {
  it("lists the last six commands newest first and pulses the AI icon for 60 s after the last", async () => {
    const { lastSix, pulsing } = await import("../agent/agentActivity");
    const records = Array.from({ length: 8 }, (_, i) => ({ at: 1000 * i, command: `c${i}`, ok: i % 2 === 0, ms: 5 }));
    expect(lastSix(records).map((r) => r.command)).toEqual(["c7", "c6", "c5", "c4", "c3", "c2"]);
    expect([pulsing(records, 7000 + 59_999), pulsing(records, 7000 + 60_000), pulsing([], 0)]).toEqual([true, false, false]);
  });
});

describe("replicate mode", () => {
  it("the menu toggles this window's mode and the check mark follows; the close button closes it", async () => {
    const { ReplicatePanel, useReplicate } = await import("./ReplicatePanel");
    core.handle("set_replicate_menu_checked", () => null);
    function Host() {
      const [state, change] = useReplicate();
      return <ReplicatePanel state={state} change={change} />;
    }
    page.render(<Host />);
    await flush();
    act(() => core.emitToAll("menu-toggle-replicate", { targetWindowLabel: "editor-9" }));
    expect(page.container.querySelector("[data-framewell-panel=replicate]")).toBeNull();
    act(() => core.emitToAll("menu-toggle-replicate", { targetWindowLabel: "editor-3" }));
    const close = [...page.container.querySelectorAll("button")].find((b) => b.textContent === CLOSE_REPLICATE)!;
    expect(close).toBeDefined();
    act(() => close.click());
    expect(page.container.querySelector("[data-framewell-panel=replicate]")).toBeNull();
    expect(core.callsOf("set_replicate_menu_checked").map((c) => c.args)).toEqual([{ checked: true }, { checked: false }]);
  });
});

describe("settings panel", () => {
  it("lists the bundle's saves, marks manual ones, and Clear all saves keeps them", async () => {
    const { SettingsPanel } = await import("./SettingsPanel");
    let disk = [{ timestamp: Date.now() - 120_000, manual: false, sizeBytes: 2048 }, { timestamp: Date.now() - 60_000, manual: true, sizeBytes: 100 }];
    core.handle("list_project_saves", () => disk);
    core.handle("delete_project_save", (args) => {
      disk = disk.filter((s) => s.timestamp !== (args as { timestamp: number }).timestamp);
      return null;
    });
    page.render(<SettingsPanel doc={newDocument({ bundlePath: "/p/A.framewell" })} edit={() => {}} context={{}} />);
    await flush();
    const rows = () => [...page.container.querySelectorAll("[data-framewell-save]")].map((r) => r.textContent);
    expect(rows()).toEqual(["1 minute ago · Manual100 BLoadDelete", "2 minutes ago2.0 KBLoadDelete"]);
    act(() => [...page.container.querySelectorAll("button")].find((b) => b.textContent === "Clear all saves")!.click());
    await flush();
    expect(rows()).toEqual(["1 minute ago · Manual100 BLoadDelete"]);
    core.handle("list_project_saves", () => {
      throw new Error("disk gone");
    });
    page.render(<SettingsPanel doc={newDocument({ bundlePath: "/p/B.framewell" })} edit={() => {}} context={{}} />);
    await flush();
    expect(page.container.querySelector("[role=alert]")?.textContent).toBe("Failed to load save history");
  });
});
