// A stand-in for the shell's page API in vitest: commands answered from a handler table,
// events to every page or to one window label, and a record of every call a page makes.
import type { FramewellPageApi, InvokeBody, ShellEvent } from "../api/pageApiTypes";

/** Answers one command; a thrown Error or string rejects the page's promise with that text. */
export type FakeHandler = (args: InvokeBody | undefined, label: string) => unknown;

export interface RecordedCall {
  cmd: string;
  args: InvokeBody | undefined;
}

interface Listener {
  event: string;
  id: number;
  handler: (event: ShellEvent) => void;
}

export interface FakeCore extends FramewellPageApi {
  label: string;
  readonly calls: RecordedCall[];
  /** Installs or replaces the handler of a command. */
  handle(cmd: string, handler: FakeHandler): void;
  /** Recorded calls of one command, oldest first. */
  callsOf(cmd: string): RecordedCall[];
  /** The core sends an event to every window. */
  emitToAll(event: string, payload?: unknown): void;
  /** The core sends an event to one window; this page sees it only when label is its own. */
  emitToLabel(label: string, event: string, payload?: unknown): void;
  /** Events the page emitted, with the target label or null for every window. */
  readonly emitted: { target: string | null; event: string; payload: unknown }[];
  listenerCount(event: string): number;
  /** Removes window.__FRAMEWELL__. */
  uninstall(): void;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Creates a fake core for the window `label` and installs it as window.__FRAMEWELL__. */
export function installFakeCore(label = "main"): FakeCore {
  const handlers = new Map<string, FakeHandler>();
  const listeners: Listener[] = [];
  let nextId = 1;

  const deliver = (event: string, payload: unknown) => {
    for (const listener of listeners.filter((l) => l.event === event)) {
      listener.handler({ event, payload });
    }
  };

  const core: FakeCore = {
    label,
    calls: [],
    emitted: [],
    handle(cmd, handler) {
      handlers.set(cmd, handler);
    },
    callsOf(cmd) {
      return core.calls.filter((call) => call.cmd === cmd);
    },
    invoke(cmd, args) {
      core.calls.push({ cmd, args });
      const handler = handlers.get(cmd);
      if (!handler) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(handler(args, core.label)).catch((error: unknown) =>
          Promise.reject(errorText(error)),
        );
      } catch (error) {
        return Promise.reject(errorText(error));
      }
    },
    listen(event, handler) {
      const id = nextId++;
      listeners.push({ event, id, handler });
      return Promise.resolve(id);
    },
    unlisten(event, id) {
      const index = listeners.findIndex((l) => l.event === event && l.id === id);
      if (index >= 0) listeners.splice(index, 1);
    },
    emit(event, payload) {
      core.emitted.push({ target: null, event, payload });
      deliver(event, payload);
    },
    emitTo(target, event, payload) {
      core.emitted.push({ target, event, payload });
      if (target === core.label) deliver(event, payload);
    },
    convertFileSrc(path) {
      return `asset://localhost/${encodeURIComponent(path)}`;
    },
    emitToAll(event, payload) {
      deliver(event, payload);
    },
    emitToLabel(target, event, payload) {
      if (target === core.label) deliver(event, payload);
    },
    listenerCount(event) {
      return listeners.filter((l) => l.event === event).length;
    },
    uninstall() {
      if (window.__FRAMEWELL__ === core) delete window.__FRAMEWELL__;
    },
  };
  window.__FRAMEWELL__ = core;
  return core;
}

/** The shell's global-shortcut plugin on a fake core: chords held, and presses delivered. */
export interface FakeShortcuts {
  /** Chords registered now, in registration order. */
  readonly held: string[];
  /** Every register and unregister call, in order, as "+chord" and "-chord". */
  readonly log: string[];
  /** The shell reports a press (and release) of a registered chord. */
  press(chord: string): void;
}

export function installFakeShortcuts(core: FakeCore): FakeShortcuts {
  const shortcuts: FakeShortcuts = {
    held: [],
    log: [],
    press(chord) {
      if (!shortcuts.held.includes(chord)) return;
      core.emitToLabel(core.label, "framewell://global-shortcut", { shortcut: chord, state: "Pressed" });
      core.emitToLabel(core.label, "framewell://global-shortcut", { shortcut: chord, state: "Released" });
    },
  };
  const chordsOf = (args: unknown) => ((args as { shortcuts?: string[] } | undefined)?.shortcuts ?? []);
  core.handle("plugin:global-shortcut|register", (args) => {
    for (const chord of chordsOf(args)) {
      if (shortcuts.held.includes(chord)) throw new Error(`${chord} is already registered`);
    }
    for (const chord of chordsOf(args)) {
      shortcuts.held.push(chord);
      shortcuts.log.push(`+${chord}`);
    }
    return null;
  });
  core.handle("plugin:global-shortcut|unregister", (args) => {
    for (const chord of chordsOf(args)) {
      const at = shortcuts.held.indexOf(chord);
      if (at >= 0) shortcuts.held.splice(at, 1);
      shortcuts.log.push(`-${chord}`);
    }
    return null;
  });
  return shortcuts;
}

/** A promise with its resolve and reject at hand, for answers a test releases itself. */
export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
