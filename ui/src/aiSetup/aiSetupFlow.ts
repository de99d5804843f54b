// The AI setup window's flow: the agent permission poll, connecting detected clients, "Other
// agents" (known clients, OpenCode, OpenClaw, a custom MCP configuration, terminal agents) and the
// rules of the final button and the last line. Every method runs on the page's one thread; none throws.
import { createStore, type StoreApi } from "zustand/vanilla";
import { currentWindow, emit, invoke, pluginCall } from "../api";
import { ClientList, errorText, installedClients } from "./clientList";
import {
  AI_CLIENTS_CHANGED_EVENT,
  CUSTOM_CLIENT_PREFIX,
  CUSTOM_CONFIGURATION,
  customClientRecord,
  DEFAULT_OTHER_AGENT,
  EMPTY_TERMINAL_FORM,
  savedCustomClient,
  TERMINAL_AGENT,
  type DetectedAiClient,
  type TerminalAgentForm,
} from "./knownClients";

export const PERMISSION_POLL_MS = 1500;
export const UNSAVED_AGENT_TEXT = "The agent could not be saved. Please try again.";

export type AgentPermissionKey = "accessibility" | "inputMonitoring";

export const AGENT_PERMISSIONS: readonly {
  key: AgentPermissionKey;
  button: string;
  line: string;
  pane: string;
  warning: string | null;
}[] = [
  {
    key: "accessibility",
    button: "Allow Accessibility",
    line: "Lets your agent control buttons and menus in other apps.",
    pane: "accessibility",
    warning: null,
  },
  {
    key: "inputMonitoring",
    button: "Allow Input Monitoring",
    line: "Records agent clicks for click effects and Auto Zoom.",
    pane: "input-monitoring",
    warning: "macOS restarts Framewell when you grant this one. Grant it before you start filming, not during a take.",
  },
];

/** "Allow Accessibility" → "Accessibility allowed". */
export const allowedLabel = (button: string) => `${button.replace(/^Allow /, "")} allowed`;

export interface StatusLine {
  text: string;
  ok: boolean;
}

export interface AiSetupState {
  /** The last answer of `agent_permission_status`; null while unknown (none yet, or the last failed). */
  permissions: Record<AgentPermissionKey, boolean> | null;
  /** The pane whose settings open now. */
  openingPane: string | null;
  permissionError: string | null;
  /** The client id being connected, or "other" while a setup from "Other agents" runs. */
  busy: string | null;
  status: StatusLine | null;
  selectedId: string | null;
  otherOpen: boolean;
  otherChoice: string;
  form: TerminalAgentForm;
  /** A configuration snippet to paste by hand. */
  snippet: string | null;
  copyStatus: StatusLine | null;
}

export type AiSetupStore = StoreApi<AiSetupState>;

export function createAiSetupStore(): AiSetupStore {
  return createStore<AiSetupState>(() => ({
    permissions: null,
    openingPane: null,
    permissionError: null,
    busy: null,
    status: null,
    selectedId: null,
    otherOpen: false,
    otherChoice: DEFAULT_OTHER_AGENT,
    form: EMPTY_TERMINAL_FORM,
    snippet: null,
    copyStatus: null,
  }));
}

export const bothGranted = (state: AiSetupState) =>
  state.permissions?.accessibility === true && state.permissions.inputMonitoring === true;

/** The connected client the last line names: the selected one when connected, else the first. */
export function connectedClient(state: AiSetupState, clients: readonly DetectedAiClient[] | null): DetectedAiClient | null {
  const connected = installedClients(clients).filter((c) => c.connected);
  return connected.find((c) => c.id === state.selectedId) ?? connected[0] ?? null;
}

export function finalButton(state: AiSetupState, clients: readonly DetectedAiClient[] | null): { text: string; live: boolean } {
  const connected = connectedClient(state, clients) !== null;
  return {
    text: connected && !bothGranted(state) ? "Finish setup later" : "Done",
    live: connected && state.busy === null,
  };
}

export function lastLine(state: AiSetupState, clients: readonly DetectedAiClient[] | null): string {
  const client = connectedClient(state, clients);
  if (!client) return "Connect one agent to get started. You can add more any time.";
  if (bothGranted(state)) {
    return `Start a new local chat in ${client.label}, then ask: “Use Framewell to record a short Calculator demo of 24 × 7.”`;
  }
  return `Connected to ${client.label}. Allow the missing agent permissions above before filming a demo. You can edit existing recordings now.`;
}

/** "Set up" is inert while busy and, for a terminal agent, without a name. */
export const canSetUp = (state: AiSetupState) =>
  state.busy === null && (state.otherChoice !== TERMINAL_AGENT || state.form.label.trim() !== "");

function readPermissions(answer: unknown): Record<AgentPermissionKey, boolean> | null {
  if (typeof answer !== "object" || answer === null) return null;
  const value = answer as Record<string, unknown>;
  return { accessibility: value.accessibility === true, inputMonitoring: value.inputMonitoring === true };
}

const answerText = (answer: unknown) => (typeof answer === "string" ? answer : answer == null ? "" : JSON.stringify(answer));

export class AiSetupFlow {
  private pollTimer: ReturnType<typeof setTimeout> | null = null;
  private pollSerial = 0;
  private detached = false;
  /** Set synchronously, so a second press before the next render does nothing. */
  private running = false;

  constructor(
    readonly store: AiSetupStore,
    readonly clients: ClientList,
  ) {}

  /** Starts the permission poll; answers the function that stops it. */
  attach(): () => void {
    this.detached = false;
    void this.checkPermissions();
    return () => {
      this.detached = true;
      this.stopPoll();
    };
  }

  private stopPoll(): void {
    if (this.pollTimer !== null) clearTimeout(this.pollTimer);
    this.pollTimer = null;
  }

  /** Asks now; while something is missing (or unknown), asks again 1500 ms after each answer. */
  async checkPermissions(): Promise<void> {
    this.stopPoll();
    const serial = ++this.pollSerial;
    let permissions: Record<AgentPermissionKey, boolean> | null = null;
    try {
      permissions = readPermissions(await invoke("agent_permission_status"));
    } catch (error) {
      console.error("[AI setup] agent permission check failed:", error);
    }
    if (this.detached || serial !== this.pollSerial) return;
    this.store.setState({ permissions });
    if (!bothGranted(this.store.getState())) {
      this.pollTimer = setTimeout(() => void this.checkPermissions(), PERMISSION_POLL_MS);
    }
  }

  async openPermission(pane: string): Promise<void> {
    if (this.store.getState().openingPane !== null) return;
    this.store.setState({ openingPane: pane, permissionError: null });
    try {
      await invoke("open_permission_settings", { pane });
    } catch (error) {
      this.store.setState({ permissionError: errorText(error) });
    } finally {
      this.store.setState({ openingPane: null });
    }
  }

  private begin(busy: string): boolean {
    if (this.running || this.store.getState().busy !== null) return false;
    this.running = true;
    this.store.setState({ busy, status: null });
    return true;
  }

  private end(): void {
    this.running = false;
    this.store.setState({ busy: null });
  }

  /** The client becomes the selected one, every list detects again. */
  private async configured(clientId: string): Promise<void> {
    this.store.setState({ selectedId: clientId });
    await this.announce(clientId);
  }

  private async announce(clientId: string): Promise<void> {
    await this.clients.detect();
    await emit(AI_CLIENTS_CHANGED_EVENT, { clientId }).catch((error: unknown) =>
      console.error("[AI setup] could not announce the change:", error),
    );
  }

  async connect(clientId: string): Promise<void> {
    if (!this.begin(clientId)) return;
    try {
      const message = await invoke("connect_ai_client", { clientId });
      this.store.setState({ status: { text: answerText(message), ok: true } });
      await this.configured(clientId);
    } catch (error) {
      this.store.setState({ status: { text: errorText(error), ok: false } });
    } finally {
      this.end();
    }
  }

  toggleOther(): void {
    const state = this.store.getState();
    if (state.busy !== null) return;
    this.store.setState({ otherOpen: !state.otherOpen });
  }

  choose(value: string): void {
    this.store.setState({ otherChoice: value, snippet: null, copyStatus: null });
  }

  editForm(change: Partial<TerminalAgentForm>): void {
    this.store.setState((state) => ({ form: { ...state.form, ...change } }));
  }

  /** "Set up" in "Other agents". */
  async setUp(): Promise<void> {
    const state = this.store.getState();
    if (!canSetUp(state) || !this.begin("other")) return;
    this.store.setState({ snippet: null, copyStatus: null });
    try {
      if (state.otherChoice === TERMINAL_AGENT) await this.addTerminalAgent(state.form);
      else if (state.otherChoice === CUSTOM_CONFIGURATION) await this.showSnippet();
      else {
        const message = await invoke("setup_mcp_agent", { agent: state.otherChoice });
        this.store.setState({ status: { text: answerText(message), ok: true } });
        await this.configured(state.otherChoice);
      }
    } catch (error) {
      this.store.setState({ status: { text: errorText(error), ok: false } });
      // A terminal agent may be saved although connecting it failed: list it.
      if (state.otherChoice === TERMINAL_AGENT) await this.clients.detect();
    } finally {
      this.end();
    }
  }

  private async showSnippet(): Promise<void> {
    const snippet = await invoke("setup_mcp_agent", { agent: CUSTOM_CONFIGURATION });
    this.store.setState({ snippet: answerText(snippet) });
  }

  private async addTerminalAgent(form: TerminalAgentForm): Promise<void> {
    const client = customClientRecord(form);
    const saved = savedCustomClient(await invoke("add_custom_ai_client", { client }), client.label);
    if (!saved) {
      this.store.setState({ status: { text: UNSAVED_AGENT_TEXT, ok: false } });
      await this.clients.detect();
      return;
    }
    const clientId = `${CUSTOM_CLIENT_PREFIX}${saved.id}`;
    if (client.connect === "manual") await this.showSnippet();
    else {
      const message = await invoke("connect_ai_client", { clientId });
      this.store.setState({ status: { text: answerText(message), ok: true } });
    }
    this.store.setState({ form: EMPTY_TERMINAL_FORM });
    await this.configured(clientId);
  }

  async copySnippet(): Promise<void> {
    const { snippet } = this.store.getState();
    if (snippet === null) return;
    try {
      await pluginCall("clipboard-manager", "write_text", { text: snippet });
      this.store.setState({ copyStatus: { text: "Configuration copied.", ok: true } });
    } catch (error) {
      this.store.setState({ copyStatus: { text: errorText(error), ok: false } });
    }
  }

  async remove(id: string): Promise<void> {
    if (!this.begin(id)) return;
    try {
      await invoke("remove_custom_ai_client", { id });
      await this.announce("");
    } catch (error) {
      this.store.setState({ status: { text: errorText(error), ok: false } });
    } finally {
      this.end();
    }
  }

  async openPage(url: string): Promise<void> {
    try {
      await pluginCall("opener", "open_url", { url });
    } catch (error) {
      console.error("[AI setup] could not open the page:", error);
    }
  }

  async done(): Promise<void> {
    if (!finalButton(this.store.getState(), this.clients.store.getState().clients).live) return;
    // The next task: an agent's "ui-activate" of Done sends its answer before the window goes.
    await new Promise((resolve) => setTimeout(resolve, 0));
    try {
      await currentWindow().close();
    } catch (error) {
      this.store.setState({ status: { text: errorText(error), ok: false } });
    }
  }
}
