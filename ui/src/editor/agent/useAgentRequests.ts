// Attaches the editor page to the agent bridge: "agent-request" events for this window run
// through the request filter; commands that may change the document run as one undo step, and
// each executed command is recorded for the AI panel. A command whose time ran out changes
// nothing afterwards. Closing the page cancels its choreography jobs and stops its preview clock
// and its tracking jobs.
import { useEffect, useRef } from "react";
import { currentLabel, emitTo, invoke, listen } from "../../api";
import { useAgentActivity } from "./agentActivity";
import type { DocumentHistory } from "../document/history";
import { useMockupStore } from "../mockup/mockupStore";
import type { EditorDocument, Json } from "../document/savedState";
import { openModelSource } from "../objects3d/modelAccess";
import { NATIVE_CLOCK_STATE_EVENT, type PlayerHandle } from "../playback/previewPlayer";
import { AGENT_OPEN_PANEL_EVENT } from "../panels/panelKeys";
import { REPLICATE_DEFAULTS, type ReplicateState } from "../panels/replicateState";
import type { ZoomSamples } from "./documentCommands";
import { changesDocument, runEditorCommand, type EditorCommandContext } from "./editorCommands";
import { AgentError } from "./patchValidation";
import { createRequestFilter } from "./requestFilter";
import { closeSession, PreviewClock, type NativeClockRecord } from "./sessionCommands";
import { ChoreographyJobs } from "./choreographyJobs";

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
  /** The open document, its change and the playhead. */
  document?(): EditorDocument | null;
  change?(next: EditorDocument, options?: { asIs?: boolean }): void;
  currentFrame?(): number;
  /** Applies the previous (next) history state; false when there is none. */
  undo?(): boolean;
  redo?(): boolean;
  player?(): PlayerHandle | null;
  samples?(): ZoomSamples | null;
  importRows?(sourcePath: string, rows: number[] | null): Promise<EditorDocument>;
  save?(): Promise<boolean>;
  setAutosaveSuspended?(suspended: boolean): Promise<unknown>;
  autosaveSuspended?(): boolean;
  replicate?(): ReplicateState;
  setReplicate?(patch: Partial<ReplicateState>): void;
  startExport?(options: { height: number | null; includeAudio: boolean; label: string | null }): string;
  exportStatus?(id: string): Json | null;
  /** Resolves true once the preview shows `frame`, false when timeoutMs passed first. */
  presented?(frame: number, timeoutMs: number): Promise<boolean>;
  resumeTrace?(): Json | null;
}

/** Starts a model load in the scene's lazy chunk. */
const loadModel = (source: string) =>
  void import("../objects3d/modelLoader").then((m) => m.loadModel(source)).catch((error) => console.warn("[DeskProps] loader unavailable:", error));

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const published = (id: number) => document.querySelector(`[data-timeline-item][data-id="${id}"]`) !== null;

/** Throws the signal's reason once it fired: a command past its time may not edit. */
function guard(signal: AbortSignal): void {
  if (signal.aborted) throw new AgentError(signal.reason instanceof Error ? signal.reason.message : "command aborted");
}

/** `run` once the signal allows it. */
const guarded = <A extends unknown[], R>(signal: AbortSignal, run: (...args: A) => R) => (...args: A): R => {
  guard(signal);
  return run(...args);
};

/** The mock-up store as one request sees it: its actions check the request's signal first. */
function guardedStore(signal: AbortSignal): typeof useMockupStore {
  const getState = () => new Proxy(useMockupStore.getState(), {
    get(state, key, receiver) {
      const value = Reflect.get(state, key, receiver);
      return typeof value === "function" ? guarded(signal, (...args: unknown[]) => value.apply(state, args)) : value;
    },
  });
  return { ...useMockupStore, getState } as typeof useMockupStore;
}

/** The command context for one request; every edit it offers checks the request's signal first. */
export interface SharedAgentState {
  clock: PreviewClock;
  trackingJobs: Set<string>;
  label: string;
  choreography?: ChoreographyJobs;
}

export function commandContext(page: () => AgentPage, signal: AbortSignal, shared: SharedAgentState): EditorCommandContext {
  const settle = () => afterFrames();
  const doc = () => page().document?.() ?? null;
  const change = guarded(signal, (next: EditorDocument, options?: { asIs?: boolean }) => page().change?.(next, options));
  const currentFrame = () => page().currentFrame?.() ?? doc()?.currentFrame ?? 0;
  const store = guardedStore(signal);
  const unavailable = (what: string) => () => {
    throw new AgentError(`${what} is not available in this editor`);
  };
  return {
    store, project: () => page().project(), settle, label: shared.label, choreography: shared.choreography,
    objects: {
      store, settle, open: (source) => openModelSource(source), load: loadModel, document: doc, change, currentFrame,
    },
    document: {
      document: doc, change, currentFrame, published, frame: () => afterFrames(1),
      history: () => ({ canUndo: page().history()?.canUndo() ?? false, canRedo: page().history()?.canRedo() ?? false }),
      undo: guarded(signal, () => page().undo?.() ?? false),
      redo: guarded(signal, () => page().redo?.() ?? false),
      samples: () => page().samples?.() ?? null,
      importRows: (path, rows) => page().importRows?.(path, rows) ?? Promise.reject(new Error("row import is not available in this editor")),
      bundle: () => doc()?._projectBundlePath ?? null,
      openPanel: (panel) => void window.dispatchEvent(new CustomEvent(AGENT_OPEN_PANEL_EVENT, { detail: { panel } })),
    },
    session: {
      label: shared.label, invoke: (cmd, args) => invoke(cmd, args as never), document: doc, change,
      player: () => page().player?.() ?? null,
      save: guarded(signal, async () => (await page().save?.()) ?? false),
      setAutosaveSuspended: guarded(signal, (suspended: boolean) =>
        page().setAutosaveSuspended?.(suspended) ?? Promise.reject(new Error("automatic saves are not available in this editor"))),
      autosaveSuspended: () => page().autosaveSuspended?.() ?? false,
      replicate: () => page().replicate?.() ?? { ...REPLICATE_DEFAULTS },
      setReplicate: guarded(signal, (patch: Partial<ReplicateState>) => page().setReplicate?.(patch)),
      startExport: guarded(signal, (options: { height: number | null; includeAudio: boolean; label: string | null }) => (page().startExport ?? unavailable("export"))(options)),
      exportStatus: (id) => page().exportStatus?.(id) ?? null,
      clock: shared.clock, trackingJobs: shared.trackingJobs, frame: () => afterFrames(1), sleep,
      presented: (frame, timeoutMs) => page().presented?.(frame, timeoutMs) ?? Promise.resolve(false),
      resumeTrace: () => page().resumeTrace?.() ?? null,
    },
  };
}

export function useAgentRequests(page: AgentPage): void {
  const pageRef = useRef(page);
  pageRef.current = page;
  useEffect(() => {
    let live = true;
    let stop: (() => void) | null = null;
    const label = currentLabel();
    const call = (cmd: string, args?: Record<string, unknown>) => invoke(cmd, args as never);
    // The player paces playback by the native clock while one runs for this window.
    let published: NativeClockRecord | null = null;
    const publish = (clock: NativeClockRecord | null) => {
      if (clock) window.__FRAMEWELL_BENCH_PREVIEW_CLOCK__ = clock;
      else if (window.__FRAMEWELL_BENCH_PREVIEW_CLOCK__ === published) delete window.__FRAMEWELL_BENCH_PREVIEW_CLOCK__;
      published = clock;
      void emitTo(label, NATIVE_CLOCK_STATE_EVENT, { running: clock !== null }).catch(() => {});
    };
    const shared: SharedAgentState = { clock: new PreviewClock(call, label, publish), trackingJobs: new Set<string>(), label };
    const runCommand = (command: string, args: Record<string, unknown>, signal: AbortSignal) => {
      const run = () => runEditorCommand(command, args, commandContext(() => pageRef.current, signal, shared));
      const history = pageRef.current.history();
      return changesDocument(command) && history ? history.edit(run) : run();
    };
    // A job's actions run through the same command set, each as its own undo step.
    const jobs = new ChoreographyJobs({ label, invoke: call, clock: shared.clock, run: runCommand });
    shared.choreography = jobs;
    const filter = createRequestFilter({
      label,
      invoke: call,
      run: runCommand,
      clockOwner: () => jobs.owner(),
      // Every executed command, also a failed one, joins the AI panel's recent actions.
      onDone: (entry) => useAgentActivity.getState().record(entry),
    });
    void listen("agent-request", (event) => void filter(event.payload))
      .then((unlisten) => {
        if (live) stop = unlisten;
        else unlisten();
      })
      .catch((error) => console.warn("[agent] requests not attached:", error instanceof Error ? error.message : error));
    const close = () => {
      jobs.closeAll();
      void closeSession({ ...shared, invoke: call });
    };
    window.addEventListener("pagehide", close);
    return () => {
      live = false;
      stop?.();
      window.removeEventListener("pagehide", close);
      close();
    };
  }, []);
}
