// The "AI Agents" section of the recording settings and of the editor's settings: the installed
// clients and whether each is connected, and a button that opens the AI setup window.
import { Check } from "lucide-react";
import { useState, type CSSProperties } from "react";
import { invoke } from "../api";
import { errorText, hasConnectedClient, installedClients, useClientList } from "./clientList";

export type ControlAttribute = "data-framewell-control" | "data-framewell-settings-control";

const colors = { muted: "#9a9aa0", green: "#22c55e", red: "#ef4444", border: "#27272b" };

const buttonStyle: CSSProperties = {
  background: "#1f1f23",
  color: "#ebebeb",
  border: `1px solid ${colors.border}`,
  borderRadius: 6,
  padding: "3px 10px",
  fontSize: 12,
  cursor: "pointer",
};

export function AiAgentsSection({ attribute }: { attribute: ControlAttribute }) {
  const { state } = useClientList();
  const [setupError, setSetupError] = useState<string | null>(null);
  const installed = installedClients(state.clients);
  const openSetup = () => {
    setSetupError(null);
    invoke("open_ai_setup_window", { automatic: false }).catch((error: unknown) => setSetupError(errorText(error)));
  };
  return (
    <section {...{ [attribute]: "ai-agents.section" }} style={{ borderBottom: `1px solid ${colors.border}`, padding: "14px 0" }}>
      <header style={{ display: "flex", alignItems: "center", justifyContent: "space-between", marginBottom: 8 }}>
        <h2 style={{ fontSize: 13, fontWeight: 600, margin: 0 }}>AI Agents</h2>
        <button type="button" {...{ [attribute]: "ai-agents.setup" }} style={buttonStyle} onClick={openSetup}>
          {hasConnectedClient(state.clients) ? "Manage" : "Set up"}
        </button>
      </header>
      {state.clients === null ? (
        <div style={{ color: colors.muted, fontSize: 11 }}>Looking for installed agents…</div>
      ) : installed.length === 0 ? (
        <div style={{ color: colors.muted, fontSize: 11 }}>Set up an agent to use AI in Framewell.</div>
      ) : (
        installed.map((client) => (
          <div key={client.id} data-ai-client={client.id} style={{ display: "flex", justifyContent: "space-between", margin: "4px 0" }}>
            <span>{client.label}</span>
            {client.connected ? (
              <span style={{ color: colors.green, display: "inline-flex", alignItems: "center", gap: 4 }}>
                <Check size={12} strokeWidth={3} aria-hidden />
                Connected
              </span>
            ) : (
              <span style={{ color: colors.muted }}>Not connected</span>
            )}
          </div>
        ))
      )}
      {[state.error, setupError].map(
        (text, i) =>
          text && (
            <div key={i} role="alert" style={{ color: colors.red, fontSize: 11, marginTop: 6 }}>
              {text}
            </div>
          ),
      )}
    </section>
  );
}
