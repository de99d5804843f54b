// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { flush, mountTestRoot, type TestRoot } from "../pages/pageTestRoot";
import { installFakeCore, type FakeCore } from "../testing/fakeCore";
import { AiAgentsSection, type ControlAttribute } from "./AiAgentsSection";

let core: FakeCore;
let page: TestRoot;
let detected: unknown;

beforeEach(() => {
  detected = [];
  core = installFakeCore("settings");
  core.handle("detect_ai_clients", () => {
    if (detected instanceof Error) throw detected;
    return detected;
  });
  page = mountTestRoot();
});

afterEach(() => {
  page.unmount();
  core.uninstall();
});

const row = (id: string, label: string, installed: boolean, connected: boolean) => ({ id, label, installed, connected, embeddable: true });

describe("the AI Agents section", () => {
  const cases: { name: string; attribute: ControlAttribute; clients: unknown; button: string; lines: string[]; alert?: string }[] = [
    { name: "nothing installed", attribute: "data-framewell-control", clients: [row("codex", "Codex", false, false)], button: "Set up", lines: ["Set up an agent to use AI in Framewell."] },
    {
      name: "installed, none connected",
      attribute: "data-framewell-settings-control",
      clients: [row("codex", "Codex", true, false)],
      button: "Set up",
      lines: ["CodexNot connected"],
    },
    {
      name: "one connected",
      attribute: "data-framewell-control",
      clients: [row("claude-code", "Claude Code", true, true), row("codex", "Codex", true, false), row("claude-desktop", "Claude Desktop", false, true)],
      button: "Manage",
      lines: ["Claude CodeConnected", "CodexNot connected"],
    },
    { name: "an answer that is not a list", attribute: "data-framewell-control", clients: { clients: [] }, button: "Set up", lines: ["Set up an agent to use AI in Framewell."] },
  ];
  it.each(cases)("$name", async (c) => {
    detected = c.clients;
    page.render(<AiAgentsSection attribute={c.attribute} />);
    await flush();
    const button = page.container.querySelector<HTMLButtonElement>(`[${c.attribute}="ai-agents.setup"]`)!;
    expect(page.container.querySelector(`[${c.attribute}="ai-agents.section"]`)).not.toBeNull();
    expect(button.textContent).toBe(c.button);
    const lines = Array.from(page.container.querySelectorAll("[data-ai-client]")).map((e) => e.textContent);
    expect(lines.length > 0 ? lines : [page.container.querySelector("section > div")?.textContent]).toEqual(c.lines);
    expect(page.container.querySelector('[role="alert"]')?.textContent).toBe(c.alert);
  });

  it("follows changes announced by other windows, and shows setup and detection failures", async () => {
    page.render(<AiAgentsSection attribute="data-framewell-control" />);
    await flush();
    detected = [row("codex", "Codex", true, true)];
    await act(async () => core.emitToAll("ai-clients-changed", { clientId: "codex" }));
    await flush();
    const button = page.container.querySelector<HTMLButtonElement>('[data-framewell-control="ai-agents.setup"]')!;
    expect(button.textContent).toBe("Manage");
    core.handle("open_ai_setup_window", () => {
      throw new Error("no window");
    });
    await act(async () => button.click());
    await flush();
    expect(core.callsOf("open_ai_setup_window").map((c) => c.args)).toEqual([{ automatic: false }]);
    detected = new Error("detection broke");
    await act(async () => core.emitToAll("ai-clients-changed", { clientId: "" }));
    await flush();
    const alerts = Array.from(page.container.querySelectorAll('[role="alert"]')).map((e) => e.textContent);
    expect(alerts).toEqual(["detection broke", "no window"]);
    expect(button.textContent).toBe("Manage");
  });
});
