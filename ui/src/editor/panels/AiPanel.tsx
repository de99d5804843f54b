// The AI panel: the known AI clients with their state, the chosen one's embedded terminal, and
// the last agent commands this editor executed.
import { useEffect, useState, type CSSProperties } from "react";
import { currentLabel, invoke } from "../../api";
import { AGENT_PULSE_MS, lastSix, pulsing, useAgentActivity } from "../agent/agentActivity";
import { AiTerminal } from "./AiTerminal";
import { clientState, defaultClient, needsSetup, readClients, selectedClientKey, sessionIdFor, stateText, type DetectedAiClient } from "./aiClients";
import type { PanelProps } from "./panelKeys";

const button: CSSProperties = { background: "#2a2a2a", color: "#eee", border: "1px solid #3a3a3a", borderRadius: 4, padding: "2px 8px", fontSize: 12 };
const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

function stored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

const PULSE_KEYFRAMES = "@keyframes framewell-ai-pulse { 0%, 100% { box-shadow: 0 0 0 0 #3b82f6; } 50% { box-shadow: 0 0 0 3px #3b82f6; } }";

/** Whether the AI icon pulses: the last agent command is under 60 s old. Re-renders when that ends. */
export function useAiPulse(): boolean {
  const records = useAgentActivity((s) => s.records);
  const [, setTick] = useState(0);
  const on = pulsing(records);
  useEffect(() => {
    const last = records[records.length - 1];
    if (!on || !last) return;
    const timer = setTimeout(() => setTick((t) => t + 1), Math.max(0, last.at + AGENT_PULSE_MS - Date.now()) + 10);
    return () => clearTimeout(timer);
  }, [records, on]);
  return on;
}

/** The rail button's style while it pulses, with the keyframes it needs. */
export function AiPulseStyle({ on }: { on: boolean }) {
  return on ? <style>{PULSE_KEYFRAMES}</style> : null;
}

export const pulseStyle = (on: boolean): CSSProperties => (on ? { animation: "framewell-ai-pulse 1.2s ease-in-out infinite" } : {});

export function AiPanel({ doc }: Partial<PanelProps>) {
  const label = currentLabel();
  const key = selectedClientKey(label);
  const [clients, setClients] = useState<DetectedAiClient[] | null>(null);
  const [chosen, setChosen] = useState<string | null>(() => stored(key));
  const [error, setError] = useState<string | null>(null);
  const records = useAgentActivity((s) => s.records);
  useEffect(() => {
    let live = true;
    invoke("detect_ai_clients")
      .then((answer) => {
        if (!live) return;
        const list = readClients(answer);
        setClients(list);
        if (needsSetup(list)) void invoke("open_ai_setup_window", { automatic: true }).catch((e) => console.warn("[ai] set-up window:", message(e)));
      })
      .catch((e) => {
        if (!live) return;
        setClients([]);
        setError(message(e));
      });
    return () => {
      live = false;
    };
  }, []);
  const client = clients ? defaultClient(clients, chosen) : null;
  const choose = (id: string) => {
    setChosen(id);
    try {
      window.localStorage.setItem(key, id);
    } catch {
      // kept for this page only
    }
  };
  const text = stateText(client, clients === null);
  return (
    <div data-framewell-panel="ai">
      <div style={{ display: "flex", flexWrap: "wrap", gap: 4, marginBottom: 8 }}>
        {(clients ?? []).map((c) => (
          <button key={c.id} type="button" aria-pressed={client?.id === c.id} style={{ ...button, ...(client?.id === c.id ? { background: "#3b82f6" } : {}) }} onClick={() => choose(c.id)}>
            {c.label} <small>({clientState(c)})</small>
          </button>
        ))}
        <button type="button" style={button} onClick={() => void invoke("open_ai_setup_window", { automatic: false }).catch((e) => setError(message(e)))}>Manage AI agents…</button>
      </div>
      {error && <p role="alert" style={{ color: "#f87171", fontSize: 12 }}>{error}</p>}
      {text !== null ? <p style={{ fontSize: 12 }}>{text}</p> : client && (
        <AiTerminal key={client.id} sessionId={sessionIdFor(label, client.id)} clientId={client.id} projectPath={doc?._projectBundlePath ?? null} />
      )}
      {records.length > 0 && (
        <section>
          <h4 style={{ fontSize: 12, margin: "8px 0 4px" }}>Recent agent commands</h4>
          <ul style={{ listStyle: "none", padding: 0, margin: 0, fontSize: 12 }}>
            {lastSix(records).map((r, i) => <li key={`${r.at}-${i}`}>{`${r.ok ? "✓" : "✗"} ${r.command} · ${Math.round(r.ms)} ms`}</li>)}
          </ul>
        </section>
      )}
    </div>
  );
}
