// The AI clients the setup window knows by name, the vendors' install pages, the choices of
// "Other agents" and the custom terminal agent form as the core receives it.

export const AI_CLIENTS_CHANGED_EVENT = "ai-clients-changed";
export const CUSTOM_CLIENT_PREFIX = "custom:";

/** An element of the `detect_ai_clients` answer, as these pages read it. */
export interface DetectedAiClient {
  id: string;
  label: string;
  installed: boolean;
  connected: boolean;
  embeddable: boolean;
}

export const KNOWN_CLIENTS: readonly { id: string; label: string; description: string }[] = [
  { id: "claude-code", label: "Claude Code", description: "Chat here or in your terminal." },
  { id: "codex", label: "Codex", description: "Chat here or in Codex." },
  { id: "claude-desktop", label: "Claude Desktop", description: "Use Framewell from the Claude app." },
  { id: "chatgpt-desktop", label: "ChatGPT Desktop", description: "Use Framewell from a local ChatGPT chat." },
];

export function describeClient(client: DetectedAiClient): string {
  const known = KNOWN_CLIENTS.find((k) => k.id === client.id);
  if (known) return known.description;
  return client.embeddable ? "Chat here or in your terminal." : "Use Framewell from this agent.";
}

/** The rows offered when no client is installed: each opens its vendor's page in the browser. */
export const INSTALL_LINKS: readonly { id: string; name: string; line: string; url: string }[] = [
  {
    id: "claude-code",
    name: "Claude Code",
    line: "Official installation guide from Anthropic.",
    url: "https://docs.anthropic.com/en/docs/claude-code/setup",
  },
  {
    id: "chatgpt-desktop",
    name: "ChatGPT",
    line: "Download the official ChatGPT app.",
    url: "https://openai.com/chatgpt/download/",
  },
];

export const TERMINAL_AGENT = "custom-terminal";
export const CUSTOM_CONFIGURATION = "custom";
export const DEFAULT_OTHER_AGENT = "opencode";

const OTHER_AGENT_EXTRAS: readonly { value: string; text: string }[] = [
  { value: "opencode", text: "OpenCode" },
  { value: "openclaw", text: "OpenClaw" },
  { value: CUSTOM_CONFIGURATION, text: "Custom MCP configuration" },
  { value: TERMINAL_AGENT, text: "Add a terminal agent" },
];

/** "Choose another agent": the known clients not installed, then the fixed entries. */
export function otherAgentChoices(clients: readonly DetectedAiClient[] | null): { value: string; text: string }[] {
  const installed = new Set((clients ?? []).filter((c) => c.installed).map((c) => c.id));
  return [
    ...KNOWN_CLIENTS.filter((k) => !installed.has(k.id)).map((k) => ({ value: k.id, text: k.label })),
    ...OTHER_AGENT_EXTRAS,
  ];
}

export type ConnectMethod = "json-mcp-servers" | "toml-mcp-servers" | "command" | "manual";

export const CONNECT_METHODS: readonly { value: ConnectMethod; text: string }[] = [
  { value: "json-mcp-servers", text: "JSON configuration" },
  { value: "toml-mcp-servers", text: "TOML configuration" },
  { value: "command", text: "Agent's setup command" },
  { value: "manual", text: "Configure manually" },
];

export interface TerminalAgentForm {
  label: string;
  binary: string;
  connect: ConnectMethod;
  configPath: string;
  connectCommand: string;
}

export const EMPTY_TERMINAL_FORM: TerminalAgentForm = {
  label: "",
  binary: "",
  connect: "json-mcp-servers",
  configPath: "",
  connectCommand: "",
};

/** The configuration file is asked for the two file kinds, the setup command for "command". */
export const asksConfigPath = (method: ConnectMethod) => method === "json-mcp-servers" || method === "toml-mcp-servers";
export const asksConnectCommand = (method: ConnectMethod) => method === "command";

/** The `CustomAiClient` the core stores: texts trimmed, empty optional texts null. */
export function customClientRecord(form: TerminalAgentForm) {
  const optional = (text: string, asked: boolean) => (asked && text.trim() !== "" ? text.trim() : null);
  return {
    id: "",
    label: form.label.trim(),
    binary: form.binary.trim(),
    connect: form.connect,
    config_path: optional(form.configPath, asksConfigPath(form.connect)),
    connect_command: optional(form.connectCommand, asksConnectCommand(form.connect)),
  };
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The detection answer's entries with an id; an answer that is not a list reads as empty. */
export function readClients(answer: unknown): DetectedAiClient[] {
  if (!Array.isArray(answer)) return [];
  return answer
    .filter((c): c is Record<string, unknown> => !!c && typeof c === "object" && typeof (c as { id?: unknown }).id === "string")
    .map((c) => ({
      id: c.id as string, label: typeof c.label === "string" ? c.label : (c.id as string),
      installed: c.installed === true, connected: c.connected === true, embeddable: c.embeddable === true,
    }));
}

/** The saved entry of `add_custom_ai_client`'s answer with `label`, or null when it is not there. */
export function savedCustomClient(answer: unknown, label: string): { id: string; label: string } | null {
  if (!Array.isArray(answer)) return null;
  for (const entry of answer) {
    if (isObject(entry) && typeof entry.id === "string" && entry.id !== "" && entry.label === label) {
      return { id: entry.id, label };
    }
  }
  return null;
}
