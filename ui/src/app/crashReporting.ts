// Editor windows report to the core's crash watchdog from the page: heartbeats, buffered browser
// logs and notes of fatal reasons. Runs on the page's script thread; one reporter per page.
import { currentLabel, invoke } from "../api";
import { logCallText, logValueText } from "./logValue";
import { windowKind } from "./pageChoice";

export const HEARTBEAT_INTERVAL_MS = 2000;
export const LOG_FLUSH_INTERVAL_MS = 1000;
export const LOG_BUFFER_LIMIT = 120;
export const LOG_MESSAGE_LIMIT = 8000;
export const NOTE_INTERVAL_MS = 1000;
const EXPECTED_CANVAS_LOSS_WINDOW_MS = 1000;

export type LogLevel = "log" | "info" | "warn" | "error" | "debug";
export type FatalReason =
  | "webgl-context-lost"
  | "webgpu-context-lost"
  | "browser-error"
  | "unhandled-rejection"
  | "react-error";

export interface BrowserLogEntry {
  level: LogLevel;
  message: string;
  windowLabel: string;
  url: string;
  line?: number | null;
  column?: number | null;
}

declare global {
  interface Window {
    __FRAMEWELL_SUPPRESS_RELOAD_IPC_REJECTION__?: (milliseconds?: number) => void;
    __FRAMEWELL_EXPECT_WEBGL_CONTEXT_LOSS__?: (milliseconds?: number, reason?: string) => void;
    __FRAMEWELL_EXPECT_WEBGL_CONTEXT_LOSS_FOR_CANVAS__?: (
      canvas: unknown,
      milliseconds?: number,
      reason?: string,
    ) => boolean;
    __FRAMEWELL_REPORT_ERROR__?: (error: unknown, info?: { componentStack?: string | null }) => void;
  }
}

const LEVELS: readonly LogLevel[] = ["log", "info", "warn", "error", "debug"];
const WEBGL_LOST = /webgl[\s\S]*context[\s\S]*lost/i;
const WEBGPU_LOST = /webgpu[\s\S]*context[\s\S]*lost/i;

export function cutLogMessage(message: string): string {
  return message.length > LOG_MESSAGE_LIMIT ? `${message.slice(0, LOG_MESSAGE_LIMIT)}...` : message;
}

export interface CrashReporter {
  readonly windowLabel: string;
  flush(): Promise<void>;
  note(reason: FatalReason): Promise<void>;
  /** Restores the console and removes listeners, timers and hooks. */
  stop(): void;
}

type ConsoleFunction = (...args: unknown[]) => void;

/**
 * Starts reporting when the page is an editor window with a label that is not a render window's.
 * Returns null otherwise.
 */
export function startCrashReporting(win: Window = window): CrashReporter | null {
  if (windowKind(win.location.search) !== "editor") return null;
  const windowLabel = currentLabel();
  if (windowLabel === "" || windowLabel.startsWith("render-window")) return null;

  const doc = win.document;
  const con = console;
  const original = Object.fromEntries(
    LEVELS.map((level) => [level, con[level]]),
  ) as Record<LogLevel, ConsoleFunction>;
  const debug = (...args: unknown[]) => original.debug.apply(con, args);

  let buffer: BrowserLogEntry[] = [];
  const lastNoteAt = new Map<FatalReason, number>();
  let webglLossExpectedUntil = 0;
  let reloadRejectionSuppressedUntil = 0;
  const canvasMarks = new WeakMap<object, { until: number; reason: string }>();

  const buffered = (level: LogLevel, message: string, position?: { line: number | null; column: number | null }) => {
    const entry: BrowserLogEntry = { level, message: cutLogMessage(message), windowLabel, url: win.location.href };
    if (position) Object.assign(entry, position);
    buffer.push(entry);
    if (buffer.length > LOG_BUFFER_LIMIT) buffer = buffer.slice(buffer.length - LOG_BUFFER_LIMIT);
  };

  let inFlight: Promise<void> | null = null;
  const flush = (): Promise<void> => {
    if (inFlight || buffer.length === 0) return inFlight ?? Promise.resolve();
    const entries = buffer;
    buffer = [];
    inFlight = invoke("record_browser_logs", { entries }).then(
      () => {
        inFlight = null;
      },
      (error: unknown) => {
        inFlight = null;
        debug("[crash-reporting] failed to record browser logs", error);
      },
    );
    return inFlight;
  };

  const note = async (reason: FatalReason) => {
    const now = Date.now();
    const last = lastNoteAt.get(reason);
    if (last !== undefined && now - last < NOTE_INTERVAL_MS) return;
    lastNoteAt.set(reason, now);
    // The entries that led to the note reach the core first, even while another flush runs.
    await flush();
    await flush();
    try {
      await invoke("crash_watchdog_note_error", { windowLabel, reason });
    } catch (error) {
      original.error.call(con, "[crash-reporting] failed to mark watchdog error", error);
    }
  };

  for (const level of LEVELS) {
    con[level] = (...args: unknown[]) => {
      original[level].apply(con, args);
      const text = logCallText(args);
      buffered(level, text);
      if (WEBGL_LOST.test(text) && Date.now() >= webglLossExpectedUntil) void note("webgl-context-lost");
      else if (WEBGPU_LOST.test(text)) void note("webgpu-context-lost");
    };
  }

  const onContextLost = (event: Event) => {
    const canvas = event.target as object | null;
    const mark = canvas ? canvasMarks.get(canvas) : undefined;
    if (canvas && mark) canvasMarks.delete(canvas);
    if (mark && Date.now() <= mark.until) {
      webglLossExpectedUntil = Math.max(webglLossExpectedUntil, Date.now() + EXPECTED_CANVAS_LOSS_WINDOW_MS);
      buffered("warn", `Expected WebGL context lost on canvas ${mark.reason}`);
      return;
    }
    buffered("error", "WebGL context lost on canvas");
    void note("webgl-context-lost");
  };
  const onContextRestored = () => buffered("warn", "WebGL context restored on canvas");

  const onError = (event: ErrorEvent) => {
    const what = event.error !== undefined && event.error !== null ? event.error : event.message;
    buffered("error", `Unhandled browser error ${logValueText(what)}`, {
      line: typeof event.lineno === "number" ? event.lineno : null,
      column: typeof event.colno === "number" ? event.colno : null,
    });
    void note("browser-error");
  };
  const onRejection = (event: PromiseRejectionEvent) => {
    const reason: unknown = event.reason;
    if (
      Date.now() < reloadRejectionSuppressedUntil &&
      reason instanceof TypeError &&
      reason.message === "Load failed"
    ) {
      event.preventDefault();
      con.warn("[crash-reporting] ignored reload rejection", reason);
      return;
    }
    buffered("error", `Unhandled promise rejection ${logValueText(reason)}`);
    void note("unhandled-rejection");
  };

  const heartbeat = async () => {
    try {
      await invoke("crash_watchdog_heartbeat", {
        windowLabel,
        windowKind: "editor",
        url: win.location.href,
        title: doc.title || null,
      });
    } catch (error) {
      debug("[crash-reporting] heartbeat failed", error);
    }
  };

  const timers = [
    win.setInterval(() => void heartbeat(), HEARTBEAT_INTERVAL_MS),
    win.setInterval(() => void flush(), LOG_FLUSH_INTERVAL_MS),
  ];
  const stopTimers = () => timers.forEach((timer) => win.clearInterval(timer));

  const onPageHide = (event: PageTransitionEvent) => {
    if (!event.persisted) stopTimers();
    void flush().then(() =>
      invoke("crash_watchdog_unregister", { windowLabel }).catch((error: unknown) =>
        debug("[crash-reporting] unregister failed", error),
      ),
    );
  };

  win.__FRAMEWELL_SUPPRESS_RELOAD_IPC_REJECTION__ = (milliseconds = 3000) => {
    reloadRejectionSuppressedUntil = Date.now() + milliseconds;
  };
  win.__FRAMEWELL_EXPECT_WEBGL_CONTEXT_LOSS__ = (milliseconds = 2500) => {
    webglLossExpectedUntil = Math.max(webglLossExpectedUntil, Date.now() + milliseconds);
  };
  win.__FRAMEWELL_EXPECT_WEBGL_CONTEXT_LOSS_FOR_CANVAS__ = (
    canvas,
    milliseconds = 2500,
    reason = "expected-webgl-dispose",
  ) => {
    if (typeof canvas !== "object" || canvas === null) return false;
    canvasMarks.set(canvas, { until: Date.now() + milliseconds, reason });
    return true;
  };
  win.__FRAMEWELL_REPORT_ERROR__ = (error, info) => {
    buffered("error", logCallText(["React error boundary", error, info?.componentStack ?? ""]).trimEnd());
    void note("react-error");
  };

  // Capture phase on the document reaches every canvas in it, present or added later.
  doc.addEventListener("webglcontextlost", onContextLost, true);
  doc.addEventListener("webglcontextrestored", onContextRestored, true);
  win.addEventListener("error", onError);
  win.addEventListener("unhandledrejection", onRejection);
  win.addEventListener("pagehide", onPageHide);
  void heartbeat();

  return {
    windowLabel,
    flush,
    note,
    stop() {
      stopTimers();
      for (const level of LEVELS) con[level] = original[level];
      doc.removeEventListener("webglcontextlost", onContextLost, true);
      doc.removeEventListener("webglcontextrestored", onContextRestored, true);
      win.removeEventListener("error", onError);
      win.removeEventListener("unhandledrejection", onRejection);
      win.removeEventListener("pagehide", onPageHide);
      delete win.__FRAMEWELL_SUPPRESS_RELOAD_IPC_REJECTION__;
      delete win.__FRAMEWELL_EXPECT_WEBGL_CONTEXT_LOSS__;
      delete win.__FRAMEWELL_EXPECT_WEBGL_CONTEXT_LOSS_FOR_CANVAS__;
      delete win.__FRAMEWELL_REPORT_ERROR__;
    },
  };
}
