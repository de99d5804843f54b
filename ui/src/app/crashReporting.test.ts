// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../testing/fakeCore";
import { startCrashReporting, type BrowserLogEntry, type CrashReporter } from "./crashReporting";

let core: FakeCore;
let reporter: CrashReporter | null;

const entriesSent = () =>
  core.callsOf("record_browser_logs").flatMap((call) => (call.args as { entries: BrowserLogEntry[] }).entries);
const notesSent = () => core.callsOf("crash_watchdog_note_error").map((call) => (call.args as { reason: string }).reason);

beforeEach(() => {
  vi.useFakeTimers();
  window.history.replaceState(null, "", "/index.html?window=editor");
  core = installFakeCore("editor-1");
  for (const cmd of ["record_browser_logs", "crash_watchdog_note_error", "crash_watchdog_heartbeat", "crash_watchdog_unregister"]) {
    core.handle(cmd, () => null);
  }
  // Keep the test output quiet: the reporter wraps whatever console functions it finds.
  for (const level of ["log", "info", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  reporter = startCrashReporting();
});

afterEach(() => {
  reporter?.stop();
  core.uninstall();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("editor crash reporting", () => {
  it("runs only in editor windows that are not render windows", () => {
    reporter?.stop();
    core.label = "render-window-2";
    expect(startCrashReporting()).toBeNull();
    core.label = "editor-1";
    window.history.replaceState(null, "", "/index.html?render=true&window=editor");
    expect(startCrashReporting()).toBeNull();
    window.history.replaceState(null, "", "/index.html?window=editor");
    reporter = startCrashReporting();
    expect(reporter?.windowLabel).toBe("editor-1");
  });

  it("sends heartbeats at once and every 2000 ms", async () => {
    document.title = "Editor";
    expect(core.callsOf("crash_watchdog_heartbeat")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(4000);
    const beats = core.callsOf("crash_watchdog_heartbeat");
    expect(beats).toHaveLength(3);
    expect(beats[2].args).toEqual({
      windowLabel: "editor-1",
      windowKind: "editor",
      url: "http://localhost:3000/index.html?window=editor",
      title: "Editor",
    });
  });

  it("flushes the last 120 entries each second, long messages cut at 8000 characters", async () => {
    console.log("x".repeat(10_000));
    for (let i = 0; i < 150; i++) console.info("message", i, { i });
    await vi.advanceTimersByTimeAsync(999);
    expect(core.callsOf("record_browser_logs")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    const sent = entriesSent();
    expect(sent).toHaveLength(120);
    expect(sent[0]).toEqual({
      level: "info",
      message: 'message 30 {"i":30}',
      windowLabel: "editor-1",
      url: "http://localhost:3000/index.html?window=editor",
    });

    console.warn("y".repeat(10_000));
    const circular: Record<string, unknown> = { name: "loop" };
    circular.self = circular;
    console.debug(circular, 12n, null, undefined);
    await vi.advanceTimersByTimeAsync(1000);
    const [long, loop] = entriesSent().slice(120);
    expect(long.message).toBe(`${"y".repeat(8000)}...`);
    expect(loop.message).toBe('{"name":"loop","self":"[Circular]"} 12n null undefined');
  });

  it("notes fatal console messages once per reason per second, after flushing the logs", async () => {
    console.error("THREE.WebGLRenderer: Context Lost");
    console.error("webgl context lost again");
    console.warn("WebGPU device: context was LOST");
    await vi.advanceTimersByTimeAsync(0);
    expect(notesSent()).toEqual(["webgl-context-lost", "webgpu-context-lost"]);
    const first = core.calls.findIndex((call) => call.cmd === "crash_watchdog_note_error");
    expect(core.calls[first - 1].cmd).toBe("record_browser_logs");

    await vi.advanceTimersByTimeAsync(1000);
    console.error("THREE.WebGLRenderer: Context Lost");
    console.log("lost the context of webgl");
    await vi.advanceTimersByTimeAsync(0);
    expect(notesSent()).toEqual(["webgl-context-lost", "webgpu-context-lost", "webgl-context-lost"]);
  });

  it("notes nothing for a WebGL loss the page said to expect", async () => {
    window.__FRAMEWELL_EXPECT_WEBGL_CONTEXT_LOSS__?.();
    await vi.advanceTimersByTimeAsync(2400);
    console.error("THREE.WebGLRenderer: Context Lost");

    const canvas = document.createElement("canvas");
    document.body.append(canvas);
    expect(window.__FRAMEWELL_EXPECT_WEBGL_CONTEXT_LOSS_FOR_CANVAS__?.(canvas)).toBe(true);
    expect(window.__FRAMEWELL_EXPECT_WEBGL_CONTEXT_LOSS_FOR_CANVAS__?.(42)).toBe(false);
    canvas.dispatchEvent(new Event("webglcontextlost"));
    await vi.advanceTimersByTimeAsync(1000);
    expect(notesSent()).toEqual([]);
    expect(entriesSent().map((entry) => entry.message)).toContain(
      "Expected WebGL context lost on canvas expected-webgl-dispose",
    );

    // The mark was consumed: the next loss of the same canvas counts.
    canvas.dispatchEvent(new Event("webglcontextlost"));
    await vi.advanceTimersByTimeAsync(0);
    expect(notesSent()).toEqual(["webgl-context-lost"]);
  });

  it("reports unhandled errors and rejections, and swallows the reload rejection when asked", async () => {
    window.dispatchEvent(new ErrorEvent("error", { error: new Error("kaput"), lineno: 7, colno: 3 }));
    window.__FRAMEWELL_SUPPRESS_RELOAD_IPC_REJECTION__?.();
    const rejection = (reason: unknown) =>
      Object.assign(new Event("unhandledrejection", { cancelable: true }), { reason, promise: Promise.resolve() });
    window.dispatchEvent(rejection(new TypeError("Load failed")));
    await vi.advanceTimersByTimeAsync(3000);
    window.dispatchEvent(rejection(new TypeError("Load failed")));
    await vi.advanceTimersByTimeAsync(1000);

    expect(notesSent()).toEqual(["browser-error", "unhandled-rejection"]);
    const browserError = entriesSent().find((entry) => entry.message.startsWith("Unhandled browser error"));
    expect(browserError).toMatchObject({ level: "error", line: 7, column: 3 });
    expect(entriesSent().filter((entry) => entry.message.startsWith("Unhandled promise rejection"))).toHaveLength(1);
  });

  it("flushes and then unregisters on pagehide", async () => {
    console.log("last words");
    window.dispatchEvent(Object.assign(new Event("pagehide"), { persisted: false }));
    await vi.advanceTimersByTimeAsync(0);
    const order = core.calls.map((call) => call.cmd).filter((cmd) => cmd !== "crash_watchdog_heartbeat");
    expect(order).toEqual(["record_browser_logs", "crash_watchdog_unregister"]);
    expect(core.callsOf("crash_watchdog_unregister")[0].args).toEqual({ windowLabel: "editor-1" });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(core.callsOf("crash_watchdog_heartbeat")).toHaveLength(1);
  });
});
