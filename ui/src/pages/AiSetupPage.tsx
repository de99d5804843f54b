// The AI setup window: the two permissions an agent needs, the detected AI clients with their
// connect buttons, "Other agents" with custom terminal agents, and the final button.
import { Check, Loader2, Plus, Trash2 } from "lucide-react";
import { useEffect, useState, type CSSProperties, type ReactNode } from "react";
import { useStore } from "zustand";
import { AI_SETUP_SURFACE, useAgentBridge } from "../agentBridge/pageBridge";
import {
  AGENT_PERMISSIONS,
  AiSetupFlow,
  allowedLabel,
  bothGranted,
  canSetUp,
  createAiSetupStore,
  finalButton,
  lastLine,
  type AiSetupState,
} from "../aiSetup/aiSetupFlow";
import { ClientList, installedClients, type ClientListState } from "../aiSetup/clientList";
import {
  asksConfigPath,
  asksConnectCommand,
  CONNECT_METHODS,
  CUSTOM_CLIENT_PREFIX,
  describeClient,
  INSTALL_LINKS,
  otherAgentChoices,
  TERMINAL_AGENT,
  type ConnectMethod,
} from "../aiSetup/knownClients";
import { OnboardingFrame, onboardingColors } from "../welcome/OnboardingFrame";

const rowButton = (done: boolean, inert: boolean): CSSProperties => ({
  width: "100%",
  height: 30,
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
  gap: 6,
  borderRadius: 8,
  border: "none",
  fontSize: 13,
  fontWeight: 600,
  fontFamily: "inherit",
  background: done ? onboardingColors.green : "#f4f4f5",
  color: done ? "#ffffff" : "#0b0b0b",
  opacity: inert && !done ? 0.6 : 1,
  cursor: inert ? "default" : "pointer",
});

const smallButton: CSSProperties = {
  background: "none",
  border: `1px solid ${onboardingColors.border}`,
  borderRadius: 6,
  color: onboardingColors.text,
  fontSize: 11,
  fontFamily: "inherit",
  padding: "2px 8px",
  cursor: "pointer",
};

const fieldStyle: CSSProperties = {
  width: "100%",
  boxSizing: "border-box",
  background: "#161618",
  color: onboardingColors.text,
  border: `1px solid ${onboardingColors.border}`,
  borderRadius: 6,
  padding: "4px 6px",
  fontSize: 12,
  fontFamily: "inherit",
};

const lineStyle: CSSProperties = { color: onboardingColors.muted, fontSize: 11, marginTop: 3, textAlign: "center", lineHeight: 1.35 };
const noteStyle: CSSProperties = { color: onboardingColors.muted, fontSize: 11, lineHeight: 1.4, margin: "0 0 8px" };

function Heading(props: { title: string; control?: string; recheckControl: string; recheckLabel: string; onRecheck(): void }) {
  return (
    <div data-framewell-control={props.control} style={{ display: "flex", alignItems: "center", justifyContent: "space-between", marginBottom: 6 }}>
      <h2 style={{ fontSize: 13, fontWeight: 600, margin: 0 }}>{props.title}</h2>
      <button
        type="button"
        data-framewell-control={props.recheckControl}
        aria-label={props.recheckLabel}
        title={props.recheckLabel}
        style={smallButton}
        onClick={props.onRecheck}
      >
        Re-check
      </button>
    </div>
  );
}

function Alert({ text, ok = false }: { text: string | null | undefined; ok?: boolean }) {
  if (!text) return null;
  return (
    <div role={ok ? "status" : "alert"} style={{ color: ok ? "#4ade80" : onboardingColors.red, fontSize: 11, margin: "4px 0", textAlign: "center", overflowWrap: "anywhere" }}>
      {text}
    </div>
  );
}

function AgentPermissions({ state, flow }: { state: AiSetupState; flow: AiSetupFlow }) {
  return (
    <div data-framewell-control="ai-setup.permissions" style={{ marginBottom: 14 }}>
      <Heading
        title="Agent permissions"
        control="agent-permissions.section"
        recheckControl="agent-permissions.recheck"
        recheckLabel="Re-check agent permissions"
        onRecheck={() => void flow.checkPermissions()}
      />
      {AGENT_PERMISSIONS.map((permission) => {
        const granted = state.permissions?.[permission.key] === true;
        const opening = state.openingPane === permission.pane;
        return (
          <div key={permission.key} data-agent-permission={permission.key} data-granted={granted ? "true" : "false"} style={{ marginBottom: 8 }}>
            <button
              type="button"
              data-framewell-control={`agent-permissions.${permission.pane}`}
              disabled={granted || state.openingPane !== null}
              style={rowButton(granted, granted || state.openingPane !== null)}
              onClick={() => void flow.openPermission(permission.pane)}
            >
              {granted ? (
                <>
                  <Check size={14} strokeWidth={3} aria-hidden />
                  {allowedLabel(permission.button)}
                </>
              ) : opening ? (
                "Opening System Settings..."
              ) : (
                permission.button
              )}
            </button>
            <div style={lineStyle}>{permission.line}</div>
            {permission.warning && !granted && <div style={{ ...lineStyle, color: "#fbbf24" }}>{permission.warning}</div>}
          </div>
        );
      })}
      <Alert text={state.permissionError} />
      {bothGranted(state) && <div style={{ ...lineStyle, color: "#4ade80" }}>Both granted. An agent can drive a take and its clicks will be recorded.</div>}
    </div>
  );
}

function Spinner() {
  return <Loader2 size={13} aria-hidden style={{ animation: "framewell-spin 1s linear infinite" }} />;
}

function ClientRows({ state, list, flow }: { state: AiSetupState; list: ClientListState; flow: AiSetupFlow }) {
  if (list.clients === null) {
    return (
      <div style={{ ...noteStyle, display: "flex", alignItems: "center", gap: 6 }}>
        <Spinner />
        Looking for installed agents…
      </div>
    );
  }
  const installed = installedClients(list.clients);
  if (installed.length === 0) {
    return (
      <>
        <p style={noteStyle}>No AI agents found. You’ll need to install one to use AI in Framewell. Start with Claude Code or ChatGPT.</p>
        {INSTALL_LINKS.map((link) => (
          <div key={link.id} style={{ marginBottom: 8 }}>
            <button
              type="button"
              data-framewell-control={`ai-setup.install.${link.id}`}
              style={rowButton(false, false)}
              onClick={() => void flow.openPage(link.url)}
            >
              Get {link.name}
            </button>
            <div style={lineStyle}>{link.line}</div>
          </div>
        ))}
        <p style={noteStyle}>After installing, return here to connect your agent. Already have another agent? Add it with + Other agents.</p>
      </>
    );
  }
  return (
    <>
      {installed.map((client) => {
        const connecting = state.busy === client.id;
        const inert = client.connected || state.busy !== null;
        return (
          <div key={client.id} data-ai-client={client.id} style={{ marginBottom: 8 }}>
            <button
              type="button"
              data-framewell-control={`ai-setup.connect.${client.id}`}
              disabled={inert}
              style={rowButton(client.connected, inert)}
              onClick={() => void flow.connect(client.id)}
            >
              {client.connected ? (
                <>
                  <Check size={14} strokeWidth={3} aria-hidden />
                  {client.label} connected
                </>
              ) : connecting ? (
                <>
                  <Spinner />
                  Connecting…
                </>
              ) : (
                `Connect ${client.label}`
              )}
            </button>
            <div style={lineStyle}>{describeClient(client)}</div>
          </div>
        );
      })}
    </>
  );
}

function Field(props: { label: string; children: ReactNode }) {
  return (
    <label style={{ display: "block", fontSize: 11, margin: "6px 0" }}>
      <span style={{ display: "block", marginBottom: 2, color: onboardingColors.muted }}>{props.label}</span>
      {props.children}
    </label>
  );
}

function OtherAgents({ state, list, flow }: { state: AiSetupState; list: ClientListState; flow: AiSetupFlow }) {
  const terminal = state.otherChoice === TERMINAL_AGENT;
  const { form } = state;
  const custom = (list.clients ?? []).filter((c) => c.id.startsWith(CUSTOM_CLIENT_PREFIX));
  return (
    <div data-ai-other style={{ border: `1px solid ${onboardingColors.border}`, borderRadius: 8, padding: 10, marginBottom: 10 }}>
      <p style={noteStyle}>Choose an agent to configure manually, or add your own.</p>
      <select aria-label="Choose another agent" value={state.otherChoice} style={fieldStyle} onChange={(e) => flow.choose(e.target.value)}>
        {otherAgentChoices(list.clients).map((choice) => (
          <option key={choice.value} value={choice.value}>
            {choice.text}
          </option>
        ))}
      </select>
      {terminal && (
        <div data-ai-terminal-form>
          <Field label="Agent name">
            <input style={fieldStyle} placeholder="Agent name" value={form.label} onChange={(e) => flow.editForm({ label: e.target.value })} />
          </Field>
          <Field label="Agent command">
            <input style={fieldStyle} placeholder="Command to run" value={form.binary} onChange={(e) => flow.editForm({ binary: e.target.value })} />
          </Field>
          <Field label="Connection method">
            <select style={fieldStyle} value={form.connect} onChange={(e) => flow.editForm({ connect: e.target.value as ConnectMethod })}>
              {CONNECT_METHODS.map((method) => (
                <option key={method.value} value={method.value}>
                  {method.text}
                </option>
              ))}
            </select>
          </Field>
          {asksConfigPath(form.connect) && (
            <Field label="Configuration file">
              <input style={fieldStyle} placeholder="Configuration file path" value={form.configPath} onChange={(e) => flow.editForm({ configPath: e.target.value })} />
            </Field>
          )}
          {asksConnectCommand(form.connect) && (
            <Field label="Setup command">
              <input
                style={fieldStyle}
                placeholder="Setup command ({server} is the MCP script path)"
                value={form.connectCommand}
                onChange={(e) => flow.editForm({ connectCommand: e.target.value })}
              />
            </Field>
          )}
        </div>
      )}
      <button
        type="button"
        data-ai-setup-button
        disabled={!canSetUp(state)}
        style={{ ...rowButton(false, !canSetUp(state)), marginTop: 8 }}
        onClick={() => void flow.setUp()}
      >
        {state.busy === "other" ? "Connecting…" : "Set up"}
      </button>
      {state.snippet !== null && (
        <div style={{ marginTop: 8 }}>
          <pre data-ai-snippet style={{ ...fieldStyle, whiteSpace: "pre-wrap", maxHeight: 140, overflow: "auto", margin: 0 }}>
            {state.snippet}
          </pre>
          <button type="button" style={{ ...smallButton, marginTop: 6 }} onClick={() => void flow.copySnippet()}>
            Copy configuration
          </button>
          <Alert text={state.copyStatus?.text} ok={state.copyStatus?.ok} />
        </div>
      )}
      {custom.map((client) => (
        <div key={client.id} data-ai-custom-client={client.id} style={{ display: "flex", alignItems: "center", justifyContent: "space-between", marginTop: 8, fontSize: 12 }}>
          <span>
            {client.label}
            {" · "}
            {client.connected ? "Connected" : "Not connected"}
          </span>
          <button
            type="button"
            aria-label={`Remove ${client.label}`}
            title={`Remove ${client.label}`}
            disabled={state.busy !== null}
            style={{ ...smallButton, border: "none" }}
            onClick={() => void flow.remove(client.id)}
          >
            <Trash2 size={13} aria-hidden />
          </button>
        </div>
      ))}
    </div>
  );
}

export default function AiSetupPage() {
  useAgentBridge(AI_SETUP_SURFACE);
  const [list] = useState(() => new ClientList());
  const [store] = useState(createAiSetupStore);
  const [flow] = useState(() => new AiSetupFlow(store, list));
  const state = useStore(store);
  const clients = useStore(list.store);
  useEffect(() => list.attach(), [list]);
  useEffect(() => flow.attach(), [flow]);

  const final = finalButton(state, clients.clients);
  return (
    <OnboardingFrame
      page="ai-setup"
      surface={AI_SETUP_SURFACE}
      title="Set up AI in Framewell"
      description="Allow your agent to control apps, then connect it to Framewell."
    >
      <style>{"@keyframes framewell-spin { to { transform: rotate(360deg); } }"}</style>
      <AgentPermissions state={state} flow={flow} />

      <div style={{ marginBottom: 6 }}>
        <Heading
          title="Your agents"
          recheckControl="ai-setup.recheck"
          recheckLabel="Check for installed agents"
          onRecheck={() => void list.detect()}
        />
        <ClientRows state={state} list={clients} flow={flow} />
        <Alert text={clients.error} />
      </div>

      <button
        type="button"
        data-framewell-control="ai-setup.other"
        aria-expanded={state.otherOpen}
        disabled={state.busy !== null}
        style={{ ...smallButton, width: "100%", padding: "5px 8px", marginBottom: 8 }}
        onClick={() => flow.toggleOther()}
      >
        {state.otherOpen ? (
          "Close other agents"
        ) : (
          <span style={{ display: "inline-flex", alignItems: "center", gap: 4 }}>
            <Plus size={12} aria-hidden />
            Other agents
          </span>
        )}
      </button>
      {state.otherOpen && <OtherAgents state={state} list={clients} flow={flow} />}
      <Alert text={state.status?.text} ok={state.status?.ok} />

      <button
        type="button"
        data-framewell-control="ai-setup.done"
        disabled={!final.live}
        style={{
          width: "100%",
          height: 34,
          borderRadius: 9,
          border: "none",
          fontSize: 14,
          fontWeight: 600,
          fontFamily: "inherit",
          background: final.live ? onboardingColors.primary : "#1f1f23",
          color: final.live ? "#ffffff" : onboardingColors.faint,
          cursor: final.live ? "pointer" : "default",
        }}
        onClick={() => void flow.done()}
      >
        {final.text}
      </button>
      <p data-framewell-control="ai-setup.next-steps" style={{ ...lineStyle, fontSize: 12, margin: "8px 0 0" }}>
        {lastLine(state, clients.clients)}
      </p>
    </OnboardingFrame>
  );
}
