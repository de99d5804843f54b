// The agent commands this editor executed, newest last, for the AI panel.
import { create } from "zustand";

export interface AgentCommandRecord {
  /** Unix ms when it ran. */
  at: number;
  command: string;
  ok: boolean;
  /** Duration in ms. */
  ms: number;
}

const KEPT = 50;
/** The AI icon pulses while the last command is younger than this (ms). */
export const AGENT_PULSE_MS = 60_000;

interface AgentActivityState {
  records: AgentCommandRecord[];
  record(entry: AgentCommandRecord): void;
}

export const useAgentActivity = create<AgentActivityState>()((set) => ({
  records: [],
  record: (entry) => set((s) => ({ records: [...s.records, entry].slice(-KEPT) })),
}));

/** The last six, newest first. */
export const lastSix = (records: readonly AgentCommandRecord[]) => records.slice(-6).reverse();

export function pulsing(records: readonly AgentCommandRecord[], now = Date.now()): boolean {
  const last = records[records.length - 1];
  return last !== undefined && now - last.at < AGENT_PULSE_MS;
}
