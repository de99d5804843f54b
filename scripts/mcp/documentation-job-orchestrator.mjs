// Documentation jobs: one immutable plan of compiled guides validated and preflighted live, its
// folders and "compiled-plan.json" written, the items run in order in the background and the
// evidence gathered in "final-manifest.json". One job at a time; finished jobs stay queryable.
import { execFile } from "node:child_process";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { JOB_SCHEMA, RENDERER, defaultOutputDirectory, itemFolderName, readJobPlan } from "./documentation-job-plan.mjs";
import { createPrivateFolder, writeJsonFile } from "./documentation-job-files.mjs";
import { FREEZE_CAP_MS, FREEZE_MIN_S, FREEZE_NOISE, IDLE_KEPT_MS, IDLE_LIMIT_MS } from "./documentation-job-checks.mjs";
import { emptyEvidence, runItem } from "./documentation-job-runtime.mjs";
import { findVideoTool } from "./media-mask-tools.mjs";

export const PLAN_FILE = "compiled-plan.json";
export const MANIFEST_FILE = "final-manifest.json";
const NO_PUBLISHER = "explicit publication requested but no atomic publisher is configured";
const ENDED = new Set(["completed", "failed", "cancelled"]);
const errorText = (error) => (error instanceof Error ? error.message : String(error));

function runs(tool, args) {
  return new Promise((resolve, reject) => {
    execFile(tool, args, (error) => (error ? reject(new Error(`${tool} does not run: ${error.message}`)) : resolve()));
  });
}

// `takes`: the server's documentation takes; `exportVideo(args, call)`: the render and its wait,
// with `call(command, args)` reaching the item's editor instance; `finalizeVideo`: an optional
// finalizer of the rendered video.
export function createDocumentationJobs({
  client, takes, exportVideo, workflow = {}, clock = { now: Date.now, sleep }, env = process.env, tempDir = tmpdir(), pid = process.pid,
  finalizeVideo = null,
}) {
  const jobs = new Map();
  let current = null;
  let seq = 0;
  const call = (instanceId, command, args) => client.bridgeCallForInstance(instanceId, command, args, client.settings.coordinatorBridgeTimeoutMs);

  // The script runtime's own tools: ffmpeg and ffprobe must run.
  async function runtimePreflight() {
    const ffmpeg = await findVideoTool(env);
    const configured = (env.FRAMEWELL_FFPROBE ?? "").trim();
    const ffprobe = configured !== "" ? configured : ffmpeg.includes("/") ? join(dirname(ffmpeg), "ffprobe") : "ffprobe";
    await runs(ffmpeg, ["-version"]);
    await runs(ffprobe, ["-version"]);
    return { ready: true, node: process.version, ffmpeg, ffprobe };
  }

  const policyOf = (plan) => ({
    renderer: RENDERER, publication: { enabled: plan.publication.enabled, publisher: null },
    idleTrim: { idleLimitMs: IDLE_LIMIT_MS, keptIdleMs: IDLE_KEPT_MS }, freeze: { noise: FREEZE_NOISE, minSeconds: FREEZE_MIN_S, capMs: FREEZE_CAP_MS },
    finalization: { configured: finalizeVideo !== null },
    items: plan.items.map((i) => ({ itemId: i.id, slug: i.compiled.slug, autoZoomPolicy: i.compiled.autoZoomPolicy, downstreamRender: i.compiled.downstreamRender })),
  });

  // The whole plan read and every item preflighted live; nothing is created.
  async function preflightPlan(value, now) {
    const { plan, hash, takes: read } = readJobPlan(value);
    if (plan.publication.enabled) throw new Error(NO_PUBLISHER);
    const runtime = await runtimePreflight();
    const items = [];
    for (const item of plan.items) {
      try {
        items.push(await takes.preflight(item.compiled.spec));
      } catch (error) {
        throw new Error(`item ${item.id} failed its live preflight: ${errorText(error)}`);
      }
    }
    const outputDirectory = plan.outputDirectory ?? defaultOutputDirectory(plan.id, hash, now, tempDir);
    const record = {
      ready: true, schemaVersion: JOB_SCHEMA, planId: plan.id, planHash: hash, itemCount: plan.items.length, takeIds: read.map((t) => t.id),
      live: { runtime, items }, policy: policyOf(plan), outputDirectory,
    };
    return { plan, hash, read, record };
  }

  function publicItem(item) {
    return {
      itemId: item.itemId, slug: item.compiled.slug, phase: item.phase, stage: item.stage, progress: item.progress, outputDirectory: item.outputDirectory,
      projectPath: item.projectPath, videoPath: item.videoPath, takeJobId: item.takeJobId, evidence: item.evidence, error: item.error,
    };
  }
  function publicJob(job) {
    return {
      jobId: job.jobId, phase: job.phase, stage: job.stage, progress: job.progress, planId: job.planId, planHash: job.planHash,
      items: job.items.map(publicItem), outputDirectory: job.outputDirectory, manifestPath: job.manifestPath,
      createdAtEpochMs: job.createdAtEpochMs, completedAtEpochMs: job.completedAtEpochMs, cancellationRequested: job.aborted, error: job.error,
    };
  }
  function find(jobId) {
    const job = jobs.get(jobId);
    if (!job) throw new Error(`unknown documentation job: ${jobId}`);
    return job;
  }
  const mark = (job, stage, details = null) => {
    job.stage = stage;
    job.progress.push({ stage, atEpochMs: clock.now(), details });
  };
  function release(job) {
    if (current === job) current = null;
    if (workflow.documentationJobId === job.jobId) workflow.documentationJobId = null;
  }

  async function preflight(plan) {
    return (await preflightPlan(plan, clock.now())).record;
  }

  async function start(value) {
    if (current !== null) throw new Error(`documentation job ${current.jobId} is already active`);
    const createdAtEpochMs = clock.now();
    const job = {
      jobId: `documentation-job-${pid}-${createdAtEpochMs}-${++seq}`, phase: "preflighting", stage: "preflighting", progress: [], planId: null, planHash: null,
      items: [], outputDirectory: null, manifestPath: null, createdAtEpochMs, completedAtEpochMs: null, aborted: false, error: null, now: clock.now,
    };
    current = job;
    workflow.documentationJobId = job.jobId;
    mark(job, "preflighting");
    try {
      const { plan, hash, read, record } = await preflightPlan(value, createdAtEpochMs);
      if (job.aborted) throw new Error("documentation job was cancelled during its preflight");
      Object.assign(job, { planId: plan.id, planHash: hash, plan, live: record, outputDirectory: record.outputDirectory });
      mark(job, "live-preflight", { itemCount: plan.items.length });
      await createPrivateFolder(job.outputDirectory, { parents: true });
      job.immutablePlanPath = await writeJsonFile(join(job.outputDirectory, PLAN_FILE), plan);
      for (const [i, item] of plan.items.entries()) {
        const folder = await createPrivateFolder(join(job.outputDirectory, itemFolderName(i, item.compiled.slug)));
        job.items.push({
          index: i, itemId: item.id, compiled: item.compiled, take: read[i], live: record.live.items[i], phase: "pending", stage: null, progress: [],
          outputDirectory: folder, projectPath: null, videoPath: null, takeJobId: null, evidence: emptyEvidence(), error: null,
        });
      }
    } catch (error) {
      release(job);
      throw error;
    }
    jobs.set(job.jobId, job);
    job.phase = "queued";
    mark(job, "plan-persisted", { outputDirectory: job.outputDirectory, immutablePlanPath: job.immutablePlanPath });
    const answer = structuredClone(publicJob(job));
    job.done = runJob(job).catch((error) => {
      job.phase = "failed";
      job.error ??= errorText(error);
    }).finally(() => release(job));
    return answer;
  }

  async function runJob(job) {
    const rt = { call, takes, tools: job.live.live.runtime, exportVideo, finalizeVideo };
    job.phase = "running";
    mark(job, "running");
    let failure = null;
    for (const item of job.items) {
      if (failure !== null || job.aborted) {
        item.phase = "skipped";
        item.error = job.aborted ? "job-cancelled-before-item-start" : "earlier-item-failed";
        continue;
      }
      item.phase = "running";
      job.currentItem = item;
      mark(job, "item-running", { itemId: item.itemId });
      try {
        await runItem(job, item, rt);
        item.phase = "completed";
      } catch (error) {
        item.phase = error.cancelled ? "cancelled" : "failed";
        item.error = errorText(error);
        failure = `item ${item.itemId} ${item.phase}: ${item.error}`;
      } finally {
        job.currentItem = null;
      }
    }
    const status = job.aborted ? "cancelled" : failure !== null ? "failed" : "pass";
    if (status !== "pass") job.error = job.aborted ? (failure ?? "documentation job was cancelled") : failure;
    job.completedAtEpochMs = clock.now();
    mark(job, status === "pass" ? "job-completed" : `job-${status}`);
    const manifestPath = join(job.outputDirectory, MANIFEST_FILE);
    try {
      await writeJsonFile(manifestPath, manifest(job, status));
      job.manifestPath = manifestPath;
      job.phase = status === "pass" ? "completed" : status;
    } catch (error) {
      job.error = job.error === null ? `manifest failed: ${errorText(error)}` : `${job.error}; manifest failed: ${errorText(error)}`;
      job.phase = status === "cancelled" ? "cancelled" : "failed";
    }
  }

  function manifest(job, status) {
    return {
      version: 1, schemaVersion: JOB_SCHEMA, status, jobId: job.jobId, planId: job.planId, planHash: job.planHash, immutablePlanPath: job.immutablePlanPath,
      livePreflight: job.live, createdAtEpochMs: job.createdAtEpochMs, completedAtEpochMs: job.completedAtEpochMs, policy: job.live.policy,
      items: job.items.map((item) => ({
        itemId: item.itemId, status: item.phase, outputDirectory: item.outputDirectory, projectPath: item.projectPath, videoPath: item.videoPath,
        evidence: item.evidence, progress: item.progress, error: item.error,
      })),
      progress: job.progress, error: job.error, publication: { published: false, readinessOnly: true },
    };
  }

  async function cancel(jobId) {
    const job = current?.jobId === jobId ? current : find(jobId);
    if (ENDED.has(job.phase)) return publicJob(job);
    if (!job.aborted) {
      job.aborted = true;
      mark(job, "cancellation-requested");
      const takeJobId = job.currentItem?.takeJobId;
      if (takeJobId) await takes.cancel(takeJobId).catch(() => {});
    }
    return publicJob(job);
  }

  return {
    preflight,
    start,
    status: (jobId) => publicJob(current?.jobId === jobId ? current : find(jobId)),
    cancel,
    active: () => (current === null ? null : publicJob(current)),
    finished: async (jobId) => {
      const job = find(jobId);
      await job.done;
      return publicJob(job);
    },
  };
}
