import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ChoreographyJobs, type ChoreographyJob } from "./choreographyJobs";
import { createRequestFilter } from "./requestFilter";
import { PreviewClock } from "./sessionCommands";

const T0 = 1_800_000_000_000;

interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** A core with a native clock whose waits end at their deadline on the fake timers (or refuse). */
function fakeCore(options: { refuseWait?: boolean; refuseClock?: boolean } = {}) {
  const calls: Call[] = [];
  const invoke = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    calls.push({ cmd, args });
    if (cmd === "start_editor_preview_clock") {
      if (options.refuseClock) throw new Error("command start_editor_preview_clock is not available yet");
      return { clockId: 7, fps: 60, windowLabel: "editor-1" };
    }
    if (cmd === "wait_editor_preview_clock_until") {
      if (options.refuseWait) throw new Error("command wait_editor_preview_clock_until is not available yet");
      const deadline = Number(args.deadlineEpochMs);
      await new Promise((resolve) => setTimeout(resolve, Math.max(0, deadline - Date.now())));
      return { clockId: 7, windowLabel: "editor-1", fps: 60, deadlineEpochMs: deadline, wokeAtEpochMs: Date.now(), mode: "one-shot-native-deadline" };
    }
    return null;
  };
  return { calls, invoke, of: (cmd: string) => calls.filter((c) => c.cmd === cmd) };
}

type Runner = (command: string, args: Record<string, unknown>, signal: AbortSignal) => Promise<unknown>;

function harness(run: Runner, core = fakeCore()) {
  const clock = new PreviewClock(core.invoke, "editor-1");
  let n = 0;
  const jobs = new ChoreographyJobs({ label: "editor-1", invoke: core.invoke, clock, run, newId: () => `00000000-0000-4000-8000-00000000000${++n}` });
  return { jobs, clock, core };
}

const script = (actions: Record<string, unknown>[], extra: Record<string, unknown> = {}) => ({
  schemaVersion: "framewell.choreography/v1", id: "two-seeks", durationMs: 1500, actions, ...extra,
});
const twoSeeks = (extra: Record<string, unknown> = {}) =>
  script([{ id: "s1", atMs: 0, command: "seek", args: { frame: 10 } }, { id: "s2", atMs: 1000, command: "seek", args: { frame: 40 } }], extra);

/** A runner that records when each command started and fails the ones named. */
function recorder(failing: string[] = [], holdMs: Record<string, number> = {}) {
  const started: { command: string; frame: unknown; at: number }[] = [];
  const run: Runner = async (command, args, signal) => {
    started.push({ command, frame: args.frame, at: Date.now() });
    if (holdMs[String(args.frame)]) {
      await new Promise<void>((resolve, reject) => {
        const timer = setTimeout(resolve, holdMs[String(args.frame)]);
        signal.addEventListener("abort", () => {
          clearTimeout(timer);
          reject(signal.reason);
        });
      });
    }
    if (failing.includes(String(args.frame))) throw new Error(`frame ${String(args.frame)} refused`);
    return { frame: args.frame };
  };
  return { run, started };
}

async function played(jobs: ChoreographyJobs, job: ChoreographyJob): Promise<ChoreographyJob> {
  await vi.runAllTimersAsync();
  await jobs.settled(job.jobId);
  return jobs.status({ jobId: job.jobId });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});
afterEach(() => vi.useRealTimers());

describe("choreography jobs", () => {
  it("answers an armed job at once and plays each action on time on the native clock", async () => {
    const { run, started } = recorder();
    const { jobs, core } = harness(run);
    const job = await jobs.start({ script: twoSeeks(), startEpochMs: T0 + 2000 });
    expect(job).toMatchObject({ jobId: "choreography-00000000-0000-4000-8000-000000000001", phase: "armed", createdAtMs: T0, clockSource: "native-preview-clock" });
    expect(job.report.actions.map((a) => a.status)).toEqual(["pending", "pending"]);
    expect(jobs.owner()).toBe(job.jobId);
    const done = await played(jobs, job);
    expect(started).toEqual([{ command: "seek", frame: 10, at: T0 + 2000 }, { command: "seek", frame: 40, at: T0 + 3000 }]);
    expect(done.phase).toBe("completed");
    expect(done.report).toMatchObject({
      status: "completed", startedAtMs: T0 + 2000, finishedAtMs: T0 + 3500, elapsedMs: 1500, plannedDurationMs: 1500,
      actionCount: 2, completedActionCount: 2, failedActionCount: 0, cancelledActionCount: 0, maxLatenessMs: 0,
    });
    expect(done.report.actions.map((a) => [a.id, a.scheduledAtMs, a.startedAtMs, a.latenessMs, a.status])).toEqual([
      ["s1", T0 + 2000, T0 + 2000, 0, "completed"], ["s2", T0 + 3000, T0 + 3000, 0, "completed"],
    ]);
    expect(core.of("wait_editor_preview_clock_until").every((c) => c.args.clockId === 7 && c.args.windowLabel === "editor-1")).toBe(true);
    expect(core.of("stop_editor_preview_clock")).toEqual([{ cmd: "stop_editor_preview_clock", args: { windowLabel: "editor-1", clockId: 7 } }]);
    expect(jobs.owner()).toBeNull();
  });

  it.each([
    ["the clock wait is refused", { refuseWait: true }],
    ["the clock cannot start", { refuseClock: true }],
  ])("falls back to page timers when %s", async (_name, options) => {
    const { run, started } = recorder();
    const { jobs } = harness(run, fakeCore(options));
    const done = await played(jobs, await jobs.start({ script: twoSeeks(), startEpochMs: T0 + 500 }));
    expect(done).toMatchObject({ phase: "completed", clockSource: "javascript-fallback" });
    expect(started.map((s) => s.at)).toEqual([T0 + 500, T0 + 1500]);
  });

  it("records lateness when an action starts after its time", async () => {
    const { run } = recorder([], { 10: 1200 });
    const { jobs } = harness(run);
    const done = await played(jobs, await jobs.start({ script: twoSeeks({ durationMs: 3000 }), startEpochMs: T0 + 500 }));
    expect(done.report.actions.map((a) => [a.latenessMs, a.durationMs])).toEqual([[0, 1200], [200, 0]]);
    expect(done.report.maxLatenessMs).toBe(200);
  });

  it.each([
    ["stop", "failed", ["failed", "skipped", "skipped"], T0 + 500],
    ["continue", "failed", ["failed", "completed", "completed"], T0 + 2000],
  ])("under %s ends %s after a failing action", async (policy, phase, statuses, finishedAtMs) => {
    const { run } = recorder(["10"]);
    const { jobs, core } = harness(run);
    const actions = [
      { id: "s1", atMs: 0, command: "seek", args: { frame: 10 } }, { id: "s2", atMs: 500, command: "seek", args: { frame: 20 } },
      { id: "s3", atMs: 900, command: "seek", args: { frame: 30 } },
    ];
    const done = await played(jobs, await jobs.start({ script: script(actions, { failurePolicy: policy }), startEpochMs: T0 + 500 }));
    expect(done.phase).toBe(phase);
    expect(done.report.actions.map((a) => a.status)).toEqual(statuses);
    expect(done.report.actions[0].error).toBe("frame 10 refused");
    expect(done.report.finishedAtMs).toBe(finishedAtMs);
    expect(core.of("stop_editor_preview_clock")).toHaveLength(1);
  });

  it("fails an action that outlives its timeout", async () => {
    const { run } = recorder([], { 10: 5000 });
    const { jobs } = harness(run);
    const done = await played(jobs, await jobs.start({ script: script([{ id: "s1", atMs: 0, command: "seek", timeoutMs: 50, args: { frame: 10 } }]), startEpochMs: T0 + 500 }));
    expect(done.report.actions[0]).toMatchObject({ status: "failed", error: "action timed out after 50ms" });
  });

  it("cancels an armed job and one mid-action, releasing and stopping the clock at once", async () => {
    const { run, started } = recorder([], { 10: 5000 });
    const { jobs, core } = harness(run);
    const armed = await jobs.start({ script: twoSeeks(), startEpochMs: T0 + 1000 });
    const cancelled = jobs.cancel({ jobId: armed.jobId });
    expect(cancelled).toMatchObject({ phase: "cancelled", cancellationRequested: true, report: { status: "cancelled", cancelledActionCount: 0 } });
    expect(cancelled.report.actions.map((a) => a.status)).toEqual(["skipped", "skipped"]);
    expect(jobs.owner()).toBeNull();
    expect(core.of("stop_editor_preview_clock")).toHaveLength(1);
    await played(jobs, armed);
    expect(started).toEqual([]);

    const running = await jobs.start({ script: twoSeeks(), startEpochMs: Date.now() + 200 });
    await vi.advanceTimersByTimeAsync(400);
    expect(jobs.status({}).phase).toBe("running");
    const stopped = jobs.cancel({});
    expect(stopped.report.actions.map((a) => [a.status, a.error])).toEqual([["cancelled", "choreography cancelled"], ["skipped", undefined]]);
    expect(stopped.report.cancelledActionCount).toBe(1);
    const after = await played(jobs, running);
    expect(after.report.actions[0].status).toBe("cancelled");
    expect(started).toHaveLength(1);
  });

  it("leaves a clock that ran before the job running", async () => {
    const { run } = recorder();
    const { jobs, clock, core } = harness(run);
    await clock.start();
    await played(jobs, await jobs.start({ script: twoSeeks(), startEpochMs: T0 + 500 }));
    expect(core.of("stop_editor_preview_clock")).toEqual([]);
    expect(clock.clockId).toBe(7);
  });

  it("closing the page cancels a running job", async () => {
    const { run } = recorder();
    const { jobs } = harness(run);
    const job = await jobs.start({ script: twoSeeks(), startEpochMs: T0 + 500 });
    jobs.closeAll();
    expect(jobs.status({ jobId: job.jobId }).phase).toBe("cancelled");
  });

  it.each([
    [{ startEpochMs: T0 + 99 }, "startEpochMs must be 100 to 30000 ms in the future"],
    [{ startEpochMs: T0 + 30001 }, "startEpochMs must be 100 to 30000 ms in the future"],
    [{ startEpochMs: "soon" }, "args.startEpochMs must be a finite number"],
    [{ startEpochMs: T0 + 500, extra: 1 }, "unknown argument extra for choreography-start"],
  ])("refuses a start with %j", async (args, message) => {
    const { jobs } = harness(recorder().run);
    await expect(jobs.start({ script: twoSeeks(), ...args })).rejects.toThrow(message);
    expect(jobs.owner()).toBeNull();
  });

  it("answers the named or newest job", async () => {
    const { jobs } = harness(recorder().run);
    expect(() => jobs.status({})).toThrow("no choreography job has been started in this editor");
    const first = await played(jobs, await jobs.start({ script: twoSeeks(), startEpochMs: Date.now() + 500 }));
    const second = await jobs.start({ script: twoSeeks(), startEpochMs: Date.now() + 500 });
    expect(jobs.status({}).jobId).toBe(second.jobId);
    expect(jobs.status({ jobId: first.jobId }).phase).toBe("completed");
    expect(() => jobs.status({ jobId: "choreography-x" })).toThrow("no choreography job with id choreography-x");
    await expect(jobs.start({ script: twoSeeks(), startEpochMs: Date.now() + 500 })).rejects.toThrow(`choreography job ${second.jobId} is already running`);
  });

  it("owns the editor clock in the request filter while armed or running", async () => {
    const { run, started } = recorder();
    const { jobs } = harness(run);
    const written: Record<string, unknown>[] = [];
    const invoke = async (cmd: string, args: Record<string, unknown> = {}) => {
      if (cmd === "write_agent_response") written.push(JSON.parse(String(args.content)));
      return null;
    };
    const runCommand: Runner = async (command, args) => {
      if (command === "choreography-start") return jobs.start(args);
      if (command === "choreography-status") return jobs.status(args);
      return run(command, args, new AbortController().signal);
    };
    const filter = createRequestFilter({ label: "editor-1", run: runCommand, invoke, clockOwner: () => jobs.owner() });
    await filter({ id: "1", command: "choreography-start", args: { script: twoSeeks(), startEpochMs: T0 + 1000 } });
    const jobId = (written[0].result as ChoreographyJob).jobId;
    await filter({ id: "2", command: "seek", args: { frame: 3 } });
    await filter({ id: "3", command: "choreography-start", args: { script: twoSeeks(), startEpochMs: T0 + 1000 } });
    await filter({ id: "4", command: "choreography-status", args: {} });
    expect(written.slice(1, 3)).toEqual([
      { id: "2", ok: false, command: "seek", error: `choreography job ${jobId} owns the editor clock` },
      { id: "3", ok: false, command: "choreography-start", error: `choreography job ${jobId} owns the editor clock` },
    ]);
    expect(written[3]).toMatchObject({ ok: true, result: { jobId, phase: "armed" } });
    await vi.runAllTimersAsync();
    await jobs.settled(jobId);
    await filter({ id: "5", command: "seek", args: { frame: 3 } });
    expect(written[4]).toMatchObject({ ok: true, command: "seek" });
    expect(started.map((s) => s.frame)).toEqual([10, 40, 3]);
  });
});
