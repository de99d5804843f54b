// Choreography jobs: a compiled script played on one clock. A job is armed from its start until
// its first action's time, then running; while it is either, it owns the editor clock and the
// request filter refuses other commands. Each action waits for its time on the native preview
// clock (page timers once the clock is refused), runs through the editor's command set with its
// own time-out, and joins the report with its lateness. Ended jobs stay queryable.
import type { Invoke } from "../../agentBridge/agentAnswer";
import { compileScript, type CompiledScript } from "./choreographyScript";
import { AgentError, checkNumber, onlyArgs } from "./patchValidation";
import type { PreviewClock } from "./sessionCommands";

export const MIN_START_LEAD_MS = 100;
export const MAX_START_LEAD_MS = 30000;
/** The longest single native wait, so that a cancelled job's runner wakes soon. */
const NATIVE_WAIT_SLICE_MS = 1000;

export type JobPhase = "armed" | "running" | "completed" | "failed" | "cancelled";
export type ActionStatus = "pending" | "running" | "completed" | "failed" | "cancelled" | "skipped";
export type ClockSource = "native-preview-clock" | "javascript-fallback";

export interface ActionReport {
  id: string;
  ordinal: number;
  command: string;
  targetId: string | null;
  scheduledAtMs: number;
  startedAtMs: number | null;
  finishedAtMs: number | null;
  latenessMs: number | null;
  durationMs: number | null;
  status: ActionStatus;
  result?: unknown;
  error?: string;
}

export interface JobReport {
  schemaVersion: string;
  scriptId: string;
  scriptHash: string;
  status: JobPhase;
  failurePolicy: "stop" | "continue";
  startedAtMs: number | null;
  finishedAtMs: number | null;
  elapsedMs: number | null;
  plannedDurationMs: number;
  actionCount: number;
  completedActionCount: number;
  failedActionCount: number;
  cancelledActionCount: number;
  maxLatenessMs: number;
  actions: ActionReport[];
}

export interface ChoreographyJob {
  jobId: string;
  phase: JobPhase;
  createdAtMs: number;
  startEpochMs: number;
  clockSource: ClockSource;
  compiled: CompiledScript;
  report: JobReport;
}

/** Runs one editor command; the signal fires when the action's time is up. */
export type ActionRunner = (command: string, args: Record<string, unknown>, signal: AbortSignal) => Promise<unknown>;

export interface ChoreographyDeps {
  label: string;
  invoke: Invoke;
  clock: PreviewClock;
  run: ActionRunner;
  now?: () => number;
  newId?: () => string;
  /** Resolves after ms on the page's timers. */
  sleep?: (ms: number) => Promise<void>;
}

const ENDED: ReadonlySet<JobPhase> = new Set(["completed", "failed", "cancelled"]);
const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));
const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

interface LiveJob {
  job: ChoreographyJob;
  abort: AbortController;
  /** Whether the job started the preview clock (and so stops it when it ends). */
  ownsClock: boolean;
  done: Promise<void>;
}

export class ChoreographyJobs {
  private readonly jobs = new Map<string, LiveJob>();
  private newest: LiveJob | null = null;
  private readonly now: () => number;
  private readonly sleep: (ms: number) => Promise<void>;

  constructor(private readonly deps: ChoreographyDeps) {
    this.now = deps.now ?? Date.now;
    this.sleep = deps.sleep ?? ((ms) => new Promise((resolve) => setTimeout(resolve, ms)));
  }

  /** The id of the job that is armed or running, else null. */
  owner(): string | null {
    const live = this.newest;
    return live && !ENDED.has(live.job.phase) ? live.job.jobId : null;
  }

  /** The compiled script, marked ready: every target resolved (a script that is not ready is refused). */
  async preflight(args: Record<string, unknown>): Promise<CompiledScript & { ready: true }> {
    onlyArgs(args, "choreography-preflight", ["script"]);
    return { ready: true, ...(await compileScript(args.script, (command, inspectArgs) => this.inspect(command, inspectArgs), this.now)) };
  }

  async start(args: Record<string, unknown>): Promise<ChoreographyJob> {
    onlyArgs(args, "choreography-start", ["script", "startEpochMs"]);
    const owner = this.owner();
    if (owner !== null) throw new AgentError(`choreography job ${owner} is already running`);
    const compiled = await compileScript(args.script, (command, inspectArgs) => this.inspect(command, inspectArgs), this.now);
    const startEpochMs = checkNumber(args.startEpochMs, "args.startEpochMs");
    const lead = startEpochMs - this.now();
    if (lead < MIN_START_LEAD_MS || lead > MAX_START_LEAD_MS) {
      throw new AgentError(`startEpochMs must be ${MIN_START_LEAD_MS} to ${MAX_START_LEAD_MS} ms in the future`);
    }
    const ownsClock = this.deps.clock.clockId === null;
    let clockSource: ClockSource = "native-preview-clock";
    try {
      await this.deps.clock.start();
    } catch (error) {
      console.warn("[choreography] native preview clock refused; page timers pace the job:", errorText(error));
      clockSource = "javascript-fallback";
    }
    const job: ChoreographyJob = {
      jobId: `choreography-${(this.deps.newId ?? (() => crypto.randomUUID()))()}`,
      phase: "armed",
      createdAtMs: this.now(),
      startEpochMs,
      clockSource,
      compiled,
      report: {
        schemaVersion: compiled.schemaVersion, scriptId: compiled.scriptId, scriptHash: compiled.scriptHash, status: "armed",
        failurePolicy: compiled.failurePolicy, startedAtMs: null, finishedAtMs: null, elapsedMs: null, plannedDurationMs: compiled.durationMs,
        actionCount: compiled.actions.length, completedActionCount: 0, failedActionCount: 0, cancelledActionCount: 0, maxLatenessMs: 0,
        actions: compiled.actions.map((action) => ({
          id: action.id, ordinal: action.ordinal, command: action.command, targetId: action.targetId, scheduledAtMs: startEpochMs + action.atMs,
          startedAtMs: null, finishedAtMs: null, latenessMs: null, durationMs: null, status: "pending",
        })),
      },
    };
    const live: LiveJob = { job, abort: new AbortController(), ownsClock: ownsClock && clockSource === "native-preview-clock", done: Promise.resolve() };
    this.jobs.set(job.jobId, live);
    this.newest = live;
    const answer = copy(job);
    live.done = this.play(live).catch((error) => this.finish(live, "failed", errorText(error)));
    return answer;
  }

  status(args: Record<string, unknown>): ChoreographyJob {
    onlyArgs(args, "choreography-status", ["jobId"]);
    return copy(this.find(args.jobId).job);
  }

  cancel(args: Record<string, unknown>): ChoreographyJob & { cancellationRequested: true } {
    onlyArgs(args, "choreography-cancel", ["jobId"]);
    const live = this.find(args.jobId);
    this.finish(live, "cancelled", "choreography cancelled");
    return { ...copy(live.job), cancellationRequested: true };
  }

  /** The start of the job that is armed or running, the zero of its actions' pointer times. */
  activeStartEpochMs(): number | null {
    const job = this.newest?.job;
    return job && (job.phase === "armed" || job.phase === "running") ? job.startEpochMs : null;
  }

  /** Closing the page: every armed or running job is cancelled. */
  closeAll(): void {
    for (const live of this.jobs.values()) this.finish(live, "cancelled", "choreography cancelled");
  }

  /** Resolves once the job's runner has returned (for tests). */
  settled(jobId: string): Promise<void> {
    return this.jobs.get(jobId)?.done ?? Promise.resolve();
  }

  private inspect(command: string, args: Record<string, unknown>): Promise<unknown> {
    return this.deps.run(command, args, new AbortController().signal);
  }

  private find(jobId: unknown): LiveJob {
    if (jobId === undefined || jobId === null) {
      if (!this.newest) throw new AgentError("no choreography job has been started in this editor");
      return this.newest;
    }
    const live = typeof jobId === "string" ? this.jobs.get(jobId) : undefined;
    if (!live) throw new AgentError(`no choreography job with id ${String(jobId)}`);
    return live;
  }

  /** Waits until the epoch time on the job's clock; false once the job was cancelled. */
  private async waitUntil(live: LiveJob, epochMs: number): Promise<boolean> {
    const { job, abort } = live;
    while (!abort.signal.aborted && this.now() < epochMs) {
      const clockId = this.deps.clock.clockId;
      if (job.clockSource === "native-preview-clock" && clockId !== null) {
        const deadlineEpochMs = Math.min(epochMs, this.now() + NATIVE_WAIT_SLICE_MS);
        try {
          await this.deps.invoke("wait_editor_preview_clock_until", { windowLabel: this.deps.label, clockId, deadlineEpochMs });
          // A clock that wakes early is not trusted any further.
          if (this.now() >= deadlineEpochMs - 2) continue;
          console.warn("[choreography] native clock woke before its deadline; page timers pace the job");
        } catch (error) {
          if (abort.signal.aborted) break;
          console.warn("[choreography] native clock wait refused; page timers pace the job:", errorText(error));
        }
      }
      job.clockSource = "javascript-fallback";
      await this.sleep(Math.max(1, Math.ceil(epochMs - this.now())));
    }
    return !abort.signal.aborted;
  }

  private async play(live: LiveJob): Promise<void> {
    const { job } = live;
    const compiled = job.compiled;
    if (!(await this.waitUntil(live, job.startEpochMs))) return;
    job.phase = "running";
    job.report.status = "running";
    job.report.startedAtMs = this.now();
    for (const [index, action] of compiled.actions.entries()) {
      const entry = job.report.actions[index];
      if (!(await this.waitUntil(live, entry.scheduledAtMs))) return;
      const failed = !(await this.runAction(live, index));
      if (ENDED.has(job.phase)) return;
      if (failed && compiled.failurePolicy === "stop") {
        this.finish(live, "failed", `action ${action.id} failed`);
        return;
      }
    }
    if (!(await this.waitUntil(live, job.startEpochMs + compiled.durationMs))) return;
    this.finish(live, job.report.failedActionCount > 0 ? "failed" : "completed", null);
  }

  /** Runs one action with its time-out; false when it failed. */
  private async runAction(live: LiveJob, index: number): Promise<boolean> {
    const action = live.job.compiled.actions[index];
    const entry = live.job.report.actions[index];
    const started = this.now();
    entry.status = "running";
    entry.startedAtMs = started;
    entry.latenessMs = Math.max(0, started - entry.scheduledAtMs);
    live.job.report.maxLatenessMs = Math.max(live.job.report.maxLatenessMs, entry.latenessMs);
    const abort = new AbortController();
    const cancelled = () => abort.abort(new Error("choreography cancelled"));
    live.abort.signal.addEventListener("abort", cancelled);
    let timer: ReturnType<typeof setTimeout> | undefined;
    let ok = true;
    let outcome: { result?: unknown; error?: string };
    try {
      const timeout = new Promise<never>((_, reject) => {
        timer = setTimeout(() => {
          const error = new Error(`action timed out after ${action.timeoutMs}ms`);
          abort.abort(error);
          reject(error);
        }, action.timeoutMs);
      });
      const result = await Promise.race([this.deps.run(action.command, action.args, abort.signal), timeout]);
      outcome = { result: result ?? null };
    } catch (error) {
      ok = false;
      outcome = { error: errorText(error) };
    } finally {
      clearTimeout(timer);
      live.abort.signal.removeEventListener("abort", cancelled);
    }
    // A job cancelled meanwhile already closed this action's entry.
    if (entry.status !== "running") return ok;
    const finished = this.now();
    entry.finishedAtMs = finished;
    entry.durationMs = finished - started;
    entry.status = ok ? "completed" : "failed";
    Object.assign(entry, outcome);
    if (ok) live.job.report.completedActionCount += 1;
    else live.job.report.failedActionCount += 1;
    return ok;
  }

  /** Ends an armed or running job at once: the clock is released and stopped when the job started it. */
  private finish(live: LiveJob, phase: "completed" | "failed" | "cancelled", reason: string | null): void {
    const { job } = live;
    if (ENDED.has(job.phase)) return;
    const finished = this.now();
    for (const entry of job.report.actions) {
      if (entry.status === "running") {
        entry.status = "cancelled";
        entry.error = reason ?? "choreography cancelled";
        entry.finishedAtMs = finished;
        entry.durationMs = finished - (entry.startedAtMs ?? finished);
        job.report.cancelledActionCount += 1;
      } else if (entry.status === "pending") {
        entry.status = "skipped";
      }
    }
    job.phase = phase;
    job.report.status = phase;
    job.report.finishedAtMs = finished;
    job.report.elapsedMs = job.report.startedAtMs === null ? 0 : finished - job.report.startedAtMs;
    live.abort.abort(new Error(reason ?? "choreography ended"));
    if (live.ownsClock) void this.deps.clock.stop();
  }
}
