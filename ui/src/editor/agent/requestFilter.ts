// The editor page's side of agent requests: the event "agent-request" arrives at every editor the
// core routes to; this filter keeps the ones for this window, skips a repeated id, runs one
// command at a time and writes each answer back. Main thread only.
import { createRepeatFilter, errorMessage, writeAnswer, type AgentAnswer, type Invoke } from "../../agentBridge/agentAnswer";

export const COMMAND_TIMEOUT_MS = 30000;
export const BUSY_ERROR = "another command is in flight";

export interface AgentRequest {
  id: string;
  command: string;
  args: Record<string, unknown>;
}

/**
 * Runs one command; a thrown error becomes the answer's error text. The signal fires when the
 * command's time is up, after which it must change nothing.
 */
export type CommandRunner = (command: string, args: Record<string, unknown>, signal: AbortSignal) => Promise<unknown>;

/** Commands that still answer while a choreography job owns the editor clock. */
const CLOCK_FREE_COMMANDS: ReadonlySet<string> = new Set(["choreography-status", "choreography-cancel"]);

export interface RequestFilterOptions {
  label: string;
  run: CommandRunner;
  invoke: Invoke;
  timeoutMs?: number;
  /** The id of the choreography job that is armed or running, else null. */
  clockOwner?: () => string | null;
  /** Reports each finished command (recent actions). */
  onDone?: (entry: { at: number; command: string; ok: boolean; ms: number }) => void;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The trimmed label the request names, or null when it names none (blank counts as none). */
function namedLabel(args: Record<string, unknown>): string | null {
  for (const key of ["editorWindowLabel", "windowLabel"]) {
    const value = args[key];
    if (typeof value === "string" && value.trim() !== "") return value.trim();
  }
  return null;
}

/** The request when it is one for the window `label`, else null. */
export function requestFor(label: string, payload: unknown): AgentRequest | null {
  if (!isObject(payload)) return null;
  const { id, command } = payload;
  if (typeof id !== "string" || id === "" || typeof command !== "string" || command === "") return null;
  const args = isObject(payload.args) ? payload.args : {};
  const named = namedLabel(args);
  if (named !== null && named !== label) return null;
  return { id, command, args };
}

/** Handles one event payload at a time; answers resolve once written (for tests). */
export function createRequestFilter(options: RequestFilterOptions): (payload: unknown) => Promise<void> {
  const repeated = createRepeatFilter();
  let busy = false;
  const timeoutMs = options.timeoutMs ?? COMMAND_TIMEOUT_MS;
  const write = (answer: AgentAnswer) =>
    writeAnswer(options.invoke, answer).catch((error) => console.warn(`[AgentBridge] failed to write response: ${errorMessage(error)}`));
  return async (payload) => {
    const request = requestFor(options.label, payload);
    if (!request || repeated(request.id)) return;
    const owner = CLOCK_FREE_COMMANDS.has(request.command) ? null : options.clockOwner?.() ?? null;
    if (owner !== null) {
      await write({ id: request.id, ok: false, command: request.command, error: `choreography job ${owner} owns the editor clock` });
      return;
    }
    if (busy) {
      await write({ id: request.id, ok: false, error: BUSY_ERROR });
      return;
    }
    busy = true;
    const started = performance.now();
    let timer: ReturnType<typeof setTimeout> | undefined;
    let answer: AgentAnswer;
    const abort = new AbortController();
    try {
      const timeout = new Promise<never>((_, reject) => {
        timer = setTimeout(() => {
          const error = new Error(`command timed out after ${timeoutMs / 1000}s`);
          abort.abort(error);
          reject(error);
        }, timeoutMs);
      });
      const result = await Promise.race([options.run(request.command, request.args, abort.signal), timeout]);
      answer = { id: request.id, ok: true, command: request.command, result: result ?? null };
    } catch (error) {
      answer = { id: request.id, ok: false, command: request.command, error: errorMessage(error) };
    } finally {
      clearTimeout(timer);
      busy = false;
    }
    options.onDone?.({ at: Date.now(), command: request.command, ok: answer.ok, ms: Math.round(performance.now() - started) });
    await write(answer);
  };
}
