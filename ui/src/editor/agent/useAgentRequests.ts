// Attaches the editor page to the agent bridge: "agent-request" events for this window run
// through the request filter; commands that may change the document run as one undo step, and
// each executed command is recorded for the AI panel.
import { useEffect, useRef } from "react";
import { currentLabel, invoke, listen } from "../../api";
import { useAgentActivity } from "./agentActivity";
import type { DocumentHistory } from "../document/history";
import { useMockupStore } from "../mockup/mockupStore";
import type { EditorDocument } from "../document/savedState";
import { openModelSource } from "../objects3d/modelAccess";
import { changesDocument, runEditorCommand, type EditorCommandContext } from "./editorCommands";
import { createRequestFilter } from "./requestFilter";

/** Waits for the page to draw: up to `frames` animation frames, each bounded for hidden windows. */
export function afterFrames(frames = 2, boundMs = 100): Promise<void> {
  const one = () => new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, boundMs);
    requestAnimationFrame(() => {
      clearTimeout(timer);
      resolve();
    });
  });
  return Array.from({ length: frames }).reduce<Promise<void>>((chain) => chain.then(one), Promise.resolve());
}

export interface AgentPage {
  history(): DocumentHistory | null;
  /** Project length in frames and composition aspect (width / height). */
  project(): { durationInFrames: number; aspect: number };
  /** The open document, its change and the playhead (the 3D object commands). */
  document?(): EditorDocument | null;
  change?(next: EditorDocument): void;
  currentFrame?(): number;
}

/** Starts a model load in the scene's lazy chunk. */
const loadModel = (source: string) =>
  void import("../objects3d/modelLoader").then((m) => m.loadModel(source)).catch((error) => console.warn("[DeskProps] loader unavailable:", error));

export function useAgentRequests(page: AgentPage): void {
  const pageRef = useRef(page);
  pageRef.current = page;
  useEffect(() => {
    let live = true;
    let stop: (() => void) | null = null;
    const settle = () => afterFrames();
    const page = () => pageRef.current;
    const ctx: EditorCommandContext = {
      store: useMockupStore, project: () => page().project(), settle,
      objects: {
        store: useMockupStore, settle, open: (source) => openModelSource(source), load: loadModel,
        document: () => page().document?.() ?? null,
        change: (next) => page().change?.(next),
        currentFrame: () => page().currentFrame?.() ?? page().document?.()?.currentFrame ?? 0,
      },
    };
    const filter = createRequestFilter({
      label: currentLabel(),
      invoke: (cmd, args) => invoke(cmd, args as never),
      run: (command, args) => {
        const run = () => runEditorCommand(command, args, ctx);
        const history = pageRef.current.history();
        return changesDocument(command) && history ? history.edit(run) : run();
      },
      // Every executed command, also a failed one, joins the AI panel's recent actions.
      onDone: (entry) => useAgentActivity.getState().record(entry),
    });
    void listen("agent-request", (event) => void filter(event.payload))
      .then((unlisten) => {
        if (live) stop = unlisten;
        else unlisten();
      })
      .catch((error) => console.warn("[agent] requests not attached:", error instanceof Error ? error.message : error));
    return () => {
      live = false;
      stop?.();
    };
  }, []);
}
