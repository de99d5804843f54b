// The answer to an agent request, written back through the core's `write_agent_response`: JSON
// with two-space indentation, {id, ok, command, result} or {id, ok: false, command, error}; the
// busy refusal names no command.
export type AgentAnswer =
  | { id: string; ok: true; command: string; result: unknown }
  | { id: string; ok: false; command?: string; error: string };

export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

export const answerText = (answer: AgentAnswer): string => JSON.stringify(answer, null, 2);

export async function writeAnswer(invoke: Invoke, answer: AgentAnswer): Promise<void> {
  await invoke("write_agent_response", { content: answerText(answer) });
}

export const errorMessage = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/** The core may deliver one request again: true for an id equal to the last one let through. */
export function createRepeatFilter(): (id: string) => boolean {
  let lastId: string | null = null;
  return (id) => {
    if (id === lastId) return true;
    lastId = id;
    return false;
  };
}
