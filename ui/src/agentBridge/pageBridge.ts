// The page side of the agent bridge for the application's small windows: "agent-request" events
// addressed to this window are answered through `write_agent_response`. Pages handle "ui-snapshot"
// and "ui-activate" over their controls; every other command belongs to another window.
import { useEffect } from "react";
import { currentLabel, invoke as pageInvoke, isInsideApp, listen as pageListen } from "../api";
import type { EventHandler, Unlisten } from "../api/events";
import { createRepeatFilter, errorMessage, writeAnswer, type AgentAnswer, type Invoke } from "./agentAnswer";
import { activateControl, pageScope, snapshotControls, type ControlScope } from "./controls";

export type Listen = (event: string, handler: EventHandler) => Promise<Unlisten>;

export const WIDGET_SURFACE = "framewell.widget";
export const SETTINGS_SURFACE = "framewell.settings";
export const WELCOME_SURFACE = "framewell.welcome";
export const AI_SETUP_SURFACE = "framewell.ai-setup";
export const OVERLAY_SURFACE = "framewell.captureOverlay";

/** The noun each surface's messages use for one of its controls. */
export const SURFACE_NOUNS: Readonly<Record<string, string>> = {
  [WIDGET_SURFACE]: "widget control",
  [SETTINGS_SURFACE]: "settings control",
  [WELCOME_SURFACE]: "welcome control",
  [AI_SETUP_SURFACE]: "AI setup control",
  [OVERLAY_SURFACE]: "capture overlay control",
};

export interface BridgeOptions {
  surface?: string;
  windowLabel: string;
  invoke: Invoke;
  listen: Listen;
  /** Which attributes and ids count as controls; the small windows' own by default. */
  scope?: ControlScope;
  noun?: string;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** Whether the request's arguments name this window: `windowLabel`, else `editorWindowLabel`. */
export function addressesWindow(args: unknown, label: string): boolean {
  if (!isObject(args)) return false;
  const key = Object.hasOwn(args, "windowLabel") ? "windowLabel" : Object.hasOwn(args, "editorWindowLabel") ? "editorWindowLabel" : null;
  if (key === null) return false;
  const named = args[key];
  return typeof named === "string" && named.trim() === label;
}

/** Starts answering this window's agent requests; the answer detaches. */
export function attachAgentBridge(options: BridgeOptions): () => void {
  const surface = options.surface ?? WIDGET_SURFACE;
  const noun = options.noun ?? SURFACE_NOUNS[surface] ?? "widget control";
  const scope = options.scope ?? pageScope(surface, noun);
  const label = options.windowLabel;
  const repeated = createRepeatFilter();
  let attached = true;
  let stop: Unlisten | null = null;

  const run = (command: string, args: Record<string, unknown>): Promise<unknown> | unknown => {
    if (command === "ui-snapshot") return snapshotControls(scope, args, label, args.includeDiagnostics === true);
    if (command === "ui-activate") return activateControl(scope, args, label);
    throw new Error(`${surface} handles ui-snapshot and ui-activate; '${command}' belongs to another window`);
  };

  const receive = async (payload: unknown) => {
    if (!attached || !isObject(payload)) return;
    const { id, command, args } = payload;
    if (typeof id !== "string" || id === "" || typeof command !== "string" || command === "") return;
    if (!addressesWindow(args, label) || repeated(id)) return;
    let answer: AgentAnswer;
    try {
      answer = { id, ok: true, command, result: (await run(command, args as Record<string, unknown>)) ?? null };
    } catch (error) {
      answer = { id, ok: false, command, error: errorMessage(error) };
    }
    await writeAnswer(options.invoke, answer).catch((error) => console.error(`[${surface}] failed to write response:`, error));
  };

  void options.listen("agent-request", (event) => void receive(event.payload)).then(
    (unlisten) => (attached ? (stop = unlisten) : unlisten()),
    (error) => console.error(`[${surface}] could not listen to agent requests:`, error),
  );
  return () => {
    attached = false;
    stop?.();
    stop = null;
  };
}

/** Attaches the bridge of `surface` while the page is mounted, with this window's label. */
export function useAgentBridge(surface: string): void {
  useEffect(() => {
    if (!isInsideApp()) return undefined;
    return attachAgentBridge({ surface, windowLabel: currentLabel(), invoke: pageInvoke, listen: pageListen });
  }, [surface]);
}
