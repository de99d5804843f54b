// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { WINDOW_FOCUS_EVENT } from "../api/windows";
import { UNSAVED_AGENT_TEXT } from "../aiSetup/aiSetupFlow";
import type { DetectedAiClient } from "../aiSetup/knownClients";
import { deferred, installFakeCore, type FakeCore } from "../testing/fakeCore";
import AiSetupPage from "./AiSetupPage";
import { controlIn, flush, mountTestRoot, settle, type TestRoot } from "./pageTestRoot";

let core: FakeCore;
let page: TestRoot;
let container: HTMLElement;
let clients: DetectedAiClient[];
let permissions: { accessibility: boolean; inputMonitoring: boolean } | Error;

const client = (id: string, label: string, flags: Partial<DetectedAiClient> = {}): DetectedAiClient => ({
  id,
  label,
  installed: true,
  connected: false,
  embeddable: true,
  ...flags,
});

beforeEach(() => {
  clients = [];
  permissions = { accessibility: false, inputMonitoring: false };
  core = installFakeCore("ai-setup");
  core.handle("detect_ai_clients", () => clients.map((c) => ({ ...c, manual_hint: null })));
  core.handle("agent_permission_status", () => {
    if (permissions instanceof Error) throw permissions;
    return { ...permissions, clickTap: "off" };
  });
  for (const cmd of ["open_permission_settings", "plugin:window|close", "plugin:opener|open_url", "plugin:clipboard-manager|write_text"]) {
    core.handle(cmd, () => null);
  }
  core.handle("connect_ai_client", (args) => {
    const id = (args as { clientId: string }).clientId;
    clients = clients.map((c) => (c.id === id ? { ...c, connected: true } : c));
    return `Connected ${id}.`;
  });
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  page = mountTestRoot();
  container = page.container;
});

afterEach(() => {
  page.unmount();
  core.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function renderPage() {
  page.render(<AiSetupPage />);
  await flush();
}

const control = (id: string) => controlIn<HTMLButtonElement>(container, id);
const press = async (element: HTMLElement) => {
  await act(async () => element.click());
  await flush();
};
const text = () => container.textContent ?? "";
const choices = () =>
  Array.from(container.querySelectorAll<HTMLOptionElement>('select[aria-label="Choose another agent"] option')).map((o) => o.textContent);
const setUpButton = () => container.querySelector<HTMLButtonElement>("[data-ai-setup-button]")!;
const changeField = async (element: HTMLInputElement | HTMLSelectElement, value: string) => {
  const proto = element instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(element, value);
    element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
};
const fieldByPlaceholder = (placeholder: string) => container.querySelector<HTMLInputElement>(`input[placeholder="${placeholder}"]`)!;

describe("the AI setup rules", () => {
  const KNOWN = ["Claude Code", "Codex", "Claude Desktop", "ChatGPT Desktop"];
  const EXTRAS = ["OpenCode", "OpenClaw", "Custom MCP configuration", "Add a terminal agent"];
  const cases: {
    name: string;
    clients: DetectedAiClient[];
    granted: boolean;
    offered: string[];
    button: [string, boolean];
    line: string;
  }[] = [
    {
      name: "nothing installed offers all four known clients and the install rows",
      clients: [client("codex", "Codex", { installed: false })],
      granted: false,
      offered: [...KNOWN, ...EXTRAS],
      button: ["Done", false],
      line: "Connect one agent to get started. You can add more any time.",
    },
    {
      name: "Claude Code installed but not connected is missing from Other agents",
      clients: [client("claude-code", "Claude Code")],
      granted: true,
      offered: ["Codex", "Claude Desktop", "ChatGPT Desktop", ...EXTRAS],
      button: ["Done", false],
      line: "Connect one agent to get started. You can add more any time.",
    },
    {
      name: "a connected client with a permission missing",
      clients: [client("claude-code", "Claude Code", { connected: true }), client("codex", "Codex")],
      granted: false,
      offered: ["Claude Desktop", "ChatGPT Desktop", ...EXTRAS],
      button: ["Finish setup later", true],
      line: "Connected to Claude Code. Allow the missing agent permissions above before filming a demo. You can edit existing recordings now.",
    },
    {
      name: "a connected client with both permissions",
      clients: [client("codex", "Codex", { connected: true })],
      granted: true,
      offered: ["Claude Code", "Claude Desktop", "ChatGPT Desktop", ...EXTRAS],
      button: ["Done", true],
      line: "Start a new local chat in Codex, then ask: “Use Framewell to record a short Calculator demo of 24 × 7.”",
    },
  ];
  it.each(cases)("$name", async (c) => {
    clients = c.clients;
    permissions = { accessibility: c.granted, inputMonitoring: c.granted };
    await renderPage();
    await press(control("ai-setup.other"));
    expect(choices()).toEqual(c.offered);
    const done = control("ai-setup.done");
    expect([done.textContent, !done.disabled]).toEqual(c.button);
    expect(control("ai-setup.next-steps").textContent).toBe(c.line);
    const installed = c.clients.some((x) => x.installed);
    expect(container.querySelector('[data-framewell-control="ai-setup.install.claude-code"]') !== null).toBe(!installed);
    expect(text().includes("Both granted. An agent can drive a take and its clicks will be recorded.")).toBe(c.granted);
    expect(text().includes("macOS restarts Framewell when you grant this one.")).toBe(!c.granted);
  });

  it("shows the spinner line until the list is known, and the detection error", async () => {
    const answer = deferred();
    core.handle("detect_ai_clients", () => answer.promise);
    await renderPage();
    expect(text()).toContain("Looking for installed agents…");
    await act(async () => answer.reject(new Error("detection broke")));
    await flush();
    expect(container.querySelector('[role="alert"]')?.textContent).toBe("detection broke");
  });
});

describe("the agent permission poll", () => {
  it("asks every 1500 ms through failures and stops once both are granted", async () => {
    vi.useFakeTimers();
    permissions = new Error("status broke");
    await renderPage();
    const asked = () => core.callsOf("agent_permission_status").length;
    expect(asked()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(1499));
    expect(asked()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(asked()).toBe(2);
    permissions = { accessibility: true, inputMonitoring: false };
    await act(() => vi.advanceTimersByTimeAsync(1500));
    expect(asked()).toBe(3);
    expect(control("agent-permissions.accessibility").textContent).toBe("Accessibility allowed");
    expect(control("agent-permissions.accessibility").disabled).toBe(true);
    permissions = { accessibility: true, inputMonitoring: true };
    await act(() => vi.advanceTimersByTimeAsync(1500));
    expect(asked()).toBe(4);
    await act(() => vi.advanceTimersByTimeAsync(15000));
    expect(asked()).toBe(4);
    expect(control("agent-permissions.input-monitoring").textContent).toBe("Input Monitoring allowed");
  });

  it("opens the pane with every row inert meanwhile, and shows a failure", async () => {
    const opened = deferred();
    core.handle("open_permission_settings", () => opened.promise);
    await renderPage();
    await press(control("agent-permissions.input-monitoring"));
    expect(core.callsOf("open_permission_settings").map((c) => c.args)).toEqual([{ pane: "input-monitoring" }]);
    expect(control("agent-permissions.input-monitoring").textContent).toBe("Opening System Settings...");
    expect(control("agent-permissions.accessibility").disabled).toBe(true);
    await act(async () => opened.reject(new Error("no settings pane")));
    await flush();
    expect(control("agent-permissions.accessibility").disabled).toBe(false);
    expect(text()).toContain("no settings pane");
  });
});

describe("connecting", () => {
  it("connects one client at a time, shows the answer, detects again and tells every window", async () => {
    clients = [client("claude-code", "Claude Code"), client("codex", "Codex")];
    const answer = deferred();
    core.handle("connect_ai_client", () => answer.promise);
    await renderPage();
    await press(control("ai-setup.connect.codex"));
    expect(control("ai-setup.connect.codex").textContent).toBe("Connecting…");
    expect(control("ai-setup.connect.claude-code").disabled).toBe(true);
    expect(control("ai-setup.other").disabled).toBe(true);
    const detections = core.callsOf("detect_ai_clients").length;
    clients = [client("claude-code", "Claude Code"), client("codex", "Codex", { connected: true })];
    await act(async () => answer.resolve("Codex is connected."));
    await flush();
    expect(core.callsOf("connect_ai_client").map((c) => c.args)).toEqual([{ clientId: "codex" }]);
    expect(container.querySelector('[role="status"]')?.textContent).toBe("Codex is connected.");
    expect(core.callsOf("detect_ai_clients").length).toBeGreaterThan(detections);
    expect(core.emitted).toContainEqual({ target: null, event: "ai-clients-changed", payload: { clientId: "codex" } });
    expect(control("ai-setup.connect.codex").textContent).toBe("Codex connected");
    expect(control("ai-setup.done").disabled).toBe(false);
    await press(control("ai-setup.done"));
    await settle(() => core.callsOf("plugin:window|close").length === 1, "the window closed");
  });

  it("shows a failed connection in red and stays unconnected", async () => {
    clients = [client("codex", "Codex")];
    core.handle("connect_ai_client", () => {
      throw new Error("codex config is read-only");
    });
    await renderPage();
    await press(control("ai-setup.connect.codex"));
    expect(container.querySelector('[role="alert"]')?.textContent).toBe("codex config is read-only");
    expect(control("ai-setup.done").disabled).toBe(true);
    expect(core.emitted.filter((e) => e.event === "ai-clients-changed")).toEqual([]);
  });

  it("detects again on focus and when another window announces a change", async () => {
    await renderPage();
    const detections = () => core.callsOf("detect_ai_clients").length;
    expect(detections()).toBe(1);
    await act(async () => core.emitToLabel("ai-setup", WINDOW_FOCUS_EVENT, null));
    await flush();
    expect(detections()).toBe(2);
    clients = [client("codex", "Codex", { connected: true })];
    await act(async () => core.emitToAll("ai-clients-changed", { clientId: "codex" }));
    await flush();
    expect(detections()).toBe(3);
    expect(control("ai-setup.connect.codex").textContent).toBe("Codex connected");
  });

  it("opens the vendors' pages and only logs a failure", async () => {
    core.handle("plugin:opener|open_url", () => {
      throw new Error("xdg-open failed");
    });
    await renderPage();
    await press(control("ai-setup.install.claude-code"));
    await press(control("ai-setup.install.chatgpt-desktop"));
    expect(core.callsOf("plugin:opener|open_url").map((c) => (c.args as { url: string }).url)).toEqual([
      expect.stringMatching(/^https:\/\//),
      expect.stringMatching(/^https:\/\//),
    ]);
    expect(container.querySelector('[role="alert"]')).toBeNull();
    expect(console.error).toHaveBeenCalled();
  });
});

describe("other agents", () => {
  async function openOther(choice: string) {
    await renderPage();
    await press(control("ai-setup.other"));
    expect(control("ai-setup.other").textContent).toBe("Close other agents");
    await changeField(container.querySelector<HTMLSelectElement>('select[aria-label="Choose another agent"]')!, choice);
  }

  async function fillTerminal(method: string) {
    expect(setUpButton().disabled).toBe(true);
    await changeField(fieldByPlaceholder("Agent name"), "  My Agent ");
    await changeField(fieldByPlaceholder("Command to run"), " myagent --mcp ");
    await changeField(container.querySelector<HTMLSelectElement>("[data-ai-terminal-form] select")!, method);
    if (method === "json-mcp-servers") await changeField(fieldByPlaceholder("Configuration file path"), "   ");
    if (method === "command") await changeField(fieldByPlaceholder("Setup command ({server} is the MCP script path)"), " myagent add {server} ");
  }

  const saved = [{ id: "my-agent", label: "My Agent", binary: "myagent --mcp", connect: "manual", config_path: null, connect_command: null }];
  const terminalCases: {
    method: string;
    record: Record<string, unknown>;
    connects: boolean;
    shown: string;
  }[] = [
    {
      method: "json-mcp-servers",
      record: { id: "", label: "My Agent", binary: "myagent --mcp", connect: "json-mcp-servers", config_path: null, connect_command: null },
      connects: true,
      shown: "Connected custom:my-agent.",
    },
    {
      method: "command",
      record: { id: "", label: "My Agent", binary: "myagent --mcp", connect: "command", config_path: null, connect_command: "myagent add {server}" },
      connects: true,
      shown: "Connected custom:my-agent.",
    },
    {
      method: "manual",
      record: { id: "", label: "My Agent", binary: "myagent --mcp", connect: "manual", config_path: null, connect_command: null },
      connects: false,
      shown: '{"mcpServers":{}}',
    },
  ];
  it.each(terminalCases)("saves a terminal agent with the method $method", async (c) => {
    core.handle("add_custom_ai_client", () => saved);
    core.handle("setup_mcp_agent", () => '{"mcpServers":{}}');
    await openOther("custom-terminal");
    await fillTerminal(c.method);
    await press(setUpButton());
    expect(core.callsOf("add_custom_ai_client").map((x) => x.args)).toEqual([{ client: c.record }]);
    expect(core.callsOf("connect_ai_client").map((x) => x.args)).toEqual(c.connects ? [{ clientId: "custom:my-agent" }] : []);
    expect(core.callsOf("setup_mcp_agent").map((x) => x.args)).toEqual(c.connects ? [] : [{ agent: "custom" }]);
    if (c.connects) expect(container.querySelector('[role="status"]')?.textContent).toBe(c.shown);
    else expect(container.querySelector("[data-ai-snippet]")?.textContent).toBe(c.shown);
    expect(core.emitted).toContainEqual({ target: null, event: "ai-clients-changed", payload: { clientId: "custom:my-agent" } });
  });

  it("connects nothing when the saved agent is not in the answer", async () => {
    core.handle("add_custom_ai_client", () => [{ ...saved[0], label: "Someone Else", id: "someone-else" }]);
    await openOther("custom-terminal");
    await fillTerminal("json-mcp-servers");
    await press(setUpButton());
    expect(container.querySelector('[role="alert"]')?.textContent).toBe(UNSAVED_AGENT_TEXT);
    expect(core.callsOf("connect_ai_client")).toEqual([]);
    expect(core.emitted.filter((e) => e.event === "ai-clients-changed")).toEqual([]);
  });

  it("lists a saved terminal agent whose connection failed", async () => {
    core.handle("add_custom_ai_client", () => {
      clients = [client("custom:my-agent", "My Agent", { installed: false })];
      return saved;
    });
    core.handle("connect_ai_client", () => {
      throw new Error("the configuration file is not valid JSON");
    });
    await openOther("custom-terminal");
    await fillTerminal("json-mcp-servers");
    await press(setUpButton());
    expect(container.querySelector('[role="alert"]')?.textContent).toBe("the configuration file is not valid JSON");
    expect(container.querySelector("[data-ai-custom-client]")?.textContent).toBe("My Agent · Not connected");
    expect(setUpButton().disabled).toBe(false);
  });

  it("shows the custom configuration to copy", async () => {
    core.handle("setup_mcp_agent", () => '{"mcpServers":{"framewell":{}}}');
    await openOther("custom");
    await press(setUpButton());
    expect(container.querySelector("[data-ai-snippet]")?.textContent).toBe('{"mcpServers":{"framewell":{}}}');
    const copy = Array.from(container.querySelectorAll("button")).find((b) => b.textContent === "Copy configuration")!;
    await press(copy);
    expect(core.callsOf("plugin:clipboard-manager|write_text").map((x) => x.args)).toEqual([{ text: '{"mcpServers":{"framewell":{}}}' }]);
    expect(text()).toContain("Configuration copied.");
  });

  it("sets up a named agent, and lists and removes custom clients", async () => {
    clients = [client("custom:my-agent", "My Agent", { connected: true })];
    core.handle("setup_mcp_agent", () => "OpenCode is set up.");
    core.handle("remove_custom_ai_client", () => {
      clients = [];
      return [];
    });
    await openOther("opencode");
    await press(setUpButton());
    expect(core.callsOf("setup_mcp_agent").map((x) => x.args)).toEqual([{ agent: "opencode" }]);
    expect(container.querySelector('[role="status"]')?.textContent).toBe("OpenCode is set up.");
    expect(core.emitted).toContainEqual({ target: null, event: "ai-clients-changed", payload: { clientId: "opencode" } });
    expect(container.querySelector("[data-ai-custom-client]")?.textContent).toBe("My Agent · Connected");
    await press(container.querySelector<HTMLButtonElement>('button[aria-label="Remove My Agent"]')!);
    expect(core.callsOf("remove_custom_ai_client").map((x) => x.args)).toEqual([{ id: "custom:my-agent" }]);
    await settle(() => container.querySelector("[data-ai-custom-client]") === null, "the removed client gone");
    expect(core.emitted).toContainEqual({ target: null, event: "ai-clients-changed", payload: { clientId: "" } });
  });
});
