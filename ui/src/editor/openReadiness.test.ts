// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../testing/fakeCore";
import { BENCH_ACKNOWLEDGED_KEY } from "./document/payload";
import { RESUME_PREDICATES, type ResumePredicate } from "./document/resume";
import { HYDRATION_PREDICATES, READINESS_LIMIT_MS, startOpenReadiness } from "./openReadiness";

const all = Object.fromEntries(RESUME_PREDICATES.map((p) => [p, true])) as Record<ResumePredicate, boolean>;
const none = Object.fromEntries(RESUME_PREDICATES.map((p) => [p, false])) as Record<ResumePredicate, boolean>;
const hydrated = { ...none, ...Object.fromEntries(HYDRATION_PREDICATES.map((p) => [p, true])) };

describe("background editor readiness", () => {
  let core: FakeCore;
  let lines: string[];
  let state: Partial<Record<ResumePredicate, boolean>>;
  let token = 7;
  const start = (payload: Record<string, unknown>) =>
    startOpenReadiness({ payload, label: "editor-3", check: () => state, storage: sessionStorage, log: (l) => lines.push(l) });
  const marks = () => core.callsOf("mark_editor_bench_request_ready").map((c) => c.args);

  beforeEach(() => {
    vi.useFakeTimers();
    sessionStorage.clear();
    core = installFakeCore("editor-3");
    core.handle("get_editor_teardown_token", (args) => {
      expect(args).toEqual({ windowLabel: "editor-3" });
      return token;
    });
    core.handle("mark_editor_bench_request_ready", () => null);
    lines = [];
    state = none;
  });
  afterEach(() => {
    core.uninstall();
    vi.useRealTimers();
  });

  it("marks once with the label and current token when hydrated and presented", async () => {
    start({ backgroundOnly: true, benchOpenRequestId: "r-1" });
    await vi.advanceTimersByTimeAsync(5000);
    state = hydrated;
    await vi.advanceTimersByTimeAsync(5000);
    expect(marks()).toEqual([]);
    state = all;
    await vi.advanceTimersByTimeAsync(100);
    expect(marks()).toEqual([{ windowLabel: "editor-3", token: "7" }]);
    expect(sessionStorage.getItem(BENCH_ACKNOWLEDGED_KEY)).toBe("r-1");
    await vi.advanceTimersByTimeAsync(120_000);
    expect(marks()).toHaveLength(1);
    expect(lines).toEqual([]);
    // The page loaded again (a reload) marks again, with the new instance's token.
    token = 8;
    start({ backgroundOnly: true });
    await vi.advanceTimersByTimeAsync(100);
    expect(marks()).toEqual([{ windowLabel: "editor-3", token: "7" }, { windowLabel: "editor-3", token: "8" }]);
  });

  it("never marks for an interactive editor", async () => {
    state = all;
    for (const payload of [{}, { backgroundOnly: false }, { backgroundOnly: "true" }]) start(payload);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(core.calls).toEqual([]);
  });

  it("logs each 60 s failure with the unmet predicates, and does not mark", async () => {
    start({ backgroundOnly: true });
    state = { ...hydrated, "player-mounted": false, "timeline-derived": false };
    await vi.advanceTimersByTimeAsync(READINESS_LIMIT_MS - 100);
    expect(lines).toEqual([]);
    await vi.advanceTimersByTimeAsync(200);
    expect(lines).toEqual([
      "background editor did not hydrate its render context within 60s; unmet predicates: player-mounted, timeline-derived",
    ]);
    lines = [];
    state = none;
    start({ backgroundOnly: true });
    await vi.advanceTimersByTimeAsync(1000);
    state = { ...all, "presented-surface-matches-frame": false, "mockup-3d-frame-ready": false };
    await vi.advanceTimersByTimeAsync(READINESS_LIMIT_MS - 100);
    expect(lines).toEqual([]);
    await vi.advanceTimersByTimeAsync(200);
    expect(lines).toEqual([
      "editor did not automatically present its current frame within 60s; unmet predicates: presented-surface-matches-frame, mockup-3d-frame-ready",
    ]);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(marks()).toEqual([]);
  });

  it("stops waiting when the page goes away, and logs a refused mark", async () => {
    const stop = start({ backgroundOnly: true });
    stop();
    state = all;
    await vi.advanceTimersByTimeAsync(1000);
    expect(core.calls).toEqual([]);
    core.handle("mark_editor_bench_request_ready", () => {
      throw new Error("invalid editor teardown token");
    });
    start({ backgroundOnly: true });
    await vi.advanceTimersByTimeAsync(100);
    expect(lines).toEqual(["[editor-open] readiness mark failed: invalid editor teardown token"]);
  });
});
