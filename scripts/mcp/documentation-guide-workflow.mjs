// The guide workflow: one built-in guide filmed as a documentation job on a disposable working copy
// of a fixture project, opened in a background editor of one live background agent and filmed by
// another on the isolated display. The guide is calibrated against the live editor and compiled
// into a one-item plan; the working copy lives until the job ends.
import { createHash, randomBytes } from "node:crypto";
import { createReadStream } from "node:fs";
import { cp, lstat, readdir, readFile, readlink, realpath, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { basename, isAbsolute, join, normalize } from "node:path";

import { calibrateGuide, compileGuide, loadGuide } from "./documentation-guide-compiler.mjs";
import { createPrivateFolder, writeJsonFile } from "./documentation-job-files.mjs";
import { JOB_SCHEMA, readJobPlan } from "./documentation-job-plan.mjs";
import { attestIsolatedDisplay, editorWindowProfile } from "./documentation-take-checks.mjs";

export const PREPARED_BY = "mcp-native-live-calibration";
export const WORKING_COPY_PREFIX = ".framewell-documentation-working-";
export const OWNER_MARKER = ".framewell-documentation-clone-owner.json";
const OWNER_SCHEMA = "framewell.documentation-clone-owner/v1";

export const FIXTURE_PATH = "fixtureProject must be an absolute .framewell path";
export const PAIR_BOTH = "provide both editorInstanceId and recorderInstanceId, or omit both for automatic pairing";
export const NOT_BACKGROUND = "both selected instances must be live background agents";
export const SAME_INSTANCE = "editor and recorder instances must differ";
export const NO_PAIR = "no recent paired background Framewell agents are live; start one background pair";
export const NOT_OWNED_EDITOR = "fixture did not open as an owned background editor";
export const NOT_ON_DISPLAY = "exact documentation editor is not on the active native-Retina isolated display";

const errorText = (error) => (error instanceof Error ? error.message : String(error));
const EDITOR_LABEL = /^editor-[1-9][0-9]*$/;
let sequence = 0;

// ---- The fixture ----

async function fileDigest(path) {
  const hash = createHash("sha256");
  let size = 0;
  for await (const chunk of createReadStream(path)) {
    hash.update(chunk);
    size += chunk.length;
  }
  return { size, sha256: hash.digest("hex") };
}

// Every file of the folder `root` (links as links), its size and content hash: the fixture's identity.
async function folderTree(root) {
  const entries = [];
  const walk = async (folder, relative) => {
    for (const entry of (await readdir(folder, { withFileTypes: true })).sort((a, b) => (a.name < b.name ? -1 : 1))) {
      const path = join(folder, entry.name);
      const name = relative === "" ? entry.name : `${relative}/${entry.name}`;
      if (entry.isDirectory()) await walk(path, name);
      else if (entry.isSymbolicLink()) entries.push({ name, link: await readlink(path) });
      else if (entry.isFile()) entries.push({ name, ...(await fileDigest(path)) });
      else throw new Error(`${path} is neither a file, a folder nor a link`);
    }
  };
  await walk(root, "");
  return {
    fileCount: entries.length,
    byteCount: entries.reduce((sum, e) => sum + (e.size ?? 0), 0),
    treeHash: createHash("sha256").update(JSON.stringify(entries)).digest("hex"),
  };
}

// The fixture must be an absolute ".framewell" project folder with its recording's metadata.
async function attestFixture(value) {
  if (typeof value !== "string" || !isAbsolute(value) || normalize(value) !== value || !/.\.framewell\/?$/.test(value)) throw new Error(FIXTURE_PATH);
  let canonical;
  try {
    canonical = await realpath(value);
    if (!(await lstat(canonical)).isDirectory()) throw new Error("it is not a folder");
  } catch (error) {
    throw new Error(`fixtureProject ${value} is not a project folder: ${error.code === "ENOENT" ? "it does not exist" : errorText(error)}`);
  }
  let metadata;
  try {
    metadata = JSON.parse(await readFile(join(canonical, "recording", "metadata.json"), "utf8"));
    if (metadata === null || typeof metadata !== "object" || Array.isArray(metadata)) throw new Error("it is not a JSON object");
  } catch (error) {
    throw new Error(`fixtureProject ${value} is not a Framewell project: recording/metadata.json ${error.code === "ENOENT" ? "is missing" : `does not read (${errorText(error)})`}`);
  }
  return { fixtureProject: value, canonicalPath: canonical, ...(await folderTree(canonical)) };
}

// ---- Instances ----

// Two different live background agents: both named, or the two newest for automatic pairing.
async function chooseInstances(client, args) {
  const named = (v) => (typeof v === "string" && v.trim() !== "" ? v.trim() : null);
  const editor = named(args.editorInstanceId);
  const recorder = named(args.recorderInstanceId);
  if ((editor === null) !== (recorder === null)) throw new Error(PAIR_BOTH);
  const agents = (await client.discoverLiveInstances()).filter((i) => i.backgroundAgent === true);
  if (editor !== null) {
    if (editor === recorder) throw new Error(SAME_INSTANCE);
    const e = agents.find((i) => i.instanceId === editor);
    const r = agents.find((i) => i.instanceId === recorder);
    if (!e || !r) throw new Error(NOT_BACKGROUND);
    return { instanceSelection: "explicit", editor: e, recorder: r };
  }
  const newest = agents.sort((a, b) => b.startedAtMs - a.startedAtMs || (a.instanceId < b.instanceId ? -1 : 1)).slice(0, 2);
  if (newest.length < 2) throw new Error(NO_PAIR);
  return { instanceSelection: "automatic-pairing", editor: newest[1], recorder: newest[0] };
}

// ---- The working copy and its owner ----

const markerPath = (run) => join(run.folder, OWNER_MARKER);

async function writeMarker(run, jobId) {
  await writeJsonFile(markerPath(run), {
    schemaVersion: OWNER_SCHEMA, ownerId: run.ownerId, jobId, pid: process.pid, fixtureProject: run.fixtureProject, workingProject: run.project,
    createdAtEpochMs: run.createdAtEpochMs,
  });
  run.markerJobId = jobId;
}

// Throws unless the owner marker still names this workflow and its job.
async function assertOwned(run) {
  let marker;
  try {
    marker = JSON.parse(await readFile(markerPath(run), "utf8"));
  } catch (error) {
    throw new Error(`working copy ${run.folder} is no longer owned by guide workflow ${run.ownerId}: its owner marker does not read (${errorText(error)})`);
  }
  if (marker?.ownerId !== run.ownerId || marker?.jobId !== run.markerJobId) {
    const names = marker?.jobId ?? marker?.ownerId ?? "nobody";
    throw new Error(`working copy ${run.folder} is no longer owned by guide workflow ${run.ownerId}: its owner marker names ${names}`);
  }
}

// Creates the private working folder, its owner marker, and the copy of the fixture inside it;
// the copy must hold exactly the fixture's files.
async function makeWorkingCopy(run, fixture, tempDir) {
  const folder = join(tempDir, `${WORKING_COPY_PREFIX}${run.ownerId}`);
  await createPrivateFolder(folder, { parents: true });
  run.project = join(folder, basename(fixture.canonicalPath));
  run.folder = folder;
  try {
    await writeMarker(run, null);
  } catch (error) {
    // A folder without its marker is nobody's: this workflow made it empty a moment ago.
    run.folder = null;
    await rm(folder, { recursive: true, force: true }).catch(() => {});
    throw error;
  }
  await cp(fixture.canonicalPath, run.project, { recursive: true, errorOnExist: true, force: false, verbatimSymlinks: true, preserveTimestamps: true });
  const copied = await folderTree(run.project);
  if (copied.treeHash !== fixture.treeHash) throw new Error(`the working copy ${run.project} does not hold the fixture's files`);
}

// Removes the working copy while its marker names this workflow's job; answers what happened.
async function removeWorkingCopy(run) {
  try {
    await assertOwned(run);
  } catch (error) {
    return { removed: false, reason: errorText(error) };
  }
  try {
    await rm(run.folder, { recursive: true, force: true });
    return { removed: true };
  } catch (error) {
    return { removed: false, reason: `could not remove ${run.folder}: ${errorText(error)}` };
  }
}

// ---- The workflow ----

// Answers `documentGuide`'s clean-up record of job `jobId` once the working copy is dealt with.
export function guideCleanup(ctx, jobId) {
  const found = ctx.guideCleanups?.get(jobId);
  if (!found) throw new Error(`no guide workflow started documentation job ${jobId}`);
  return found;
}

// `args`: {guide, fixtureProject, editorInstanceId, recorderInstanceId, outputDirectory}. `ctx`:
// {client (bridge client), jobs (the documentation job runner), tempDir, clock}.
export async function documentGuide(args, ctx) {
  const { client, jobs } = ctx;
  const now = ctx.clock?.now ?? Date.now;
  const timeoutMs = client.settings.coordinatorBridgeTimeoutMs;
  const call = (instanceId, command, a) => client.bridgeCallForInstance(instanceId, command, a, timeoutMs);

  // 1. the guide and the fixture; 2. the instances; 3. the recorder's isolated display
  const guide = await loadGuide(args.guide);
  const fixture = await attestFixture(args.fixtureProject);
  const active = jobs.active();
  if (active) throw new Error(`documentation job ${active.jobId} is already active`);
  const { instanceSelection, editor, recorder } = await chooseInstances(client, args);
  const isolation = attestIsolatedDisplay(await call(recorder.instanceId, "virtual-capture-display-status", {}), "guide recorder isolated display");

  const run = {
    ownerId: `framewell-guide-${guide.entry.number}-${process.pid}-${now()}-${++sequence}-${randomBytes(3).toString("hex")}`,
    fixtureProject: fixture.canonicalPath, createdAtEpochMs: now(), folder: null, project: null, markerJobId: null, editorWindow: null,
    initialState: undefined,
  };
  // Every editor call first checks that the working copy is still this workflow's.
  const editorCall = async (command, a) => {
    await assertOwned(run);
    return call(editor.instanceId, command, a);
  };
  const pageCall = (command, a = {}) => editorCall(command, { ...a, editorWindowLabel: run.editorWindow });

  let job;
  let facts;
  try {
    // 4. the working copy; 5. the background editor on the isolated display
    await makeWorkingCopy(run, fixture, ctx.tempDir ?? tmpdir());
    const opened = await editorCall("project-open", {
      projectPath: run.project, background: true, captureProfile: { ...guide.data.captureProfile }, captureDisplayId: isolation.displayId,
    });
    if (typeof opened?.editorWindow === "string" && EDITOR_LABEL.test(opened.editorWindow)) run.editorWindow = opened.editorWindow;
    const owned = run.editorWindow !== null && opened.background === true && opened.backgroundOnly === true && opened.focusRequested === false
      && opened.windowOrderingRequested === false && opened.captureDisplayId === isolation.displayId
      && opened.backgroundCaptureProfile !== null && typeof opened.backgroundCaptureProfile === "object";
    if (!owned) throw new Error(NOT_OWNED_EDITOR);
    run.initialState = await pageCall("get-state");
    const { target, profile } = await findEditorWindow(call, recorder, editor, isolation.displayId, opened.backgroundCaptureProfile);

    // 6. calibrate and compile; the one-item plan
    const calibration = await calibrateGuide(guide, pageCall, { width: profile.logicalWidth, height: profile.logicalHeight });
    const { compiled, evidence } = compileGuide(guide, calibration, {
      editorWindow: run.editorWindow, editorInstanceId: editor.instanceId, recorderInstanceId: recorder.instanceId, captureTargetId: target.id, profile,
    });
    const plan = { schemaVersion: JOB_SCHEMA, id: `framewell-guide-${guide.entry.number}-${guide.data.revision}` };
    if (args.outputDirectory !== undefined) plan.outputDirectory = args.outputDirectory;
    plan.items = [{ id: `guide-${guide.entry.number}-${guide.entry.slug}`, compiled }];
    plan.publication = { enabled: false };
    readJobPlan(plan);
    facts = { target, profile, evidence, planId: plan.id };

    // 7. the job
    job = await jobs.start(plan);
  } catch (error) {
    // 8. nothing started: the editor as it was, closed, and the copy removed
    throw new Error(`${errorText(error)}${await restore(run, pageCall, editorCall)}`);
  }
  await writeMarker(run, job.jobId).catch(() => {});
  ctx.guideCleanups ??= new Map();
  ctx.guideCleanups.set(job.jobId, Promise.resolve().then(() => jobs.finished(job.jobId)).then(
    (final) => cleanUp(run, editorCall, job.jobId, final?.phase ?? null),
    (error) => cleanUp(run, editorCall, job.jobId, null, errorText(error)),
  ));
  const { target, profile, evidence } = facts;
  return {
    ...job,
    preparedBy: PREPARED_BY, guide: guide.entry.number, guideSlug: guide.entry.slug, guideName: guide.entry.name, planId: facts.planId,
    instanceSelection, editorInstanceId: editor.instanceId, recorderInstanceId: recorder.instanceId, editorWindow: run.editorWindow,
    captureTargetId: target.id, isolation, fixtureAttestation: { ...fixture, workingCopy: run.project, copyVerified: true },
    compilerEvidence: evidence,
    captureSource: {
      title: target.title, width: target.bounds.width, height: target.bounds.height, displayId: target.displayId, backingScale: target.backingScale,
      displayBackingScale: target.displayBackingScale ?? null, pixelWidth: target.pixelWidth, pixelHeight: target.pixelHeight, profileMode: profile.mode,
    },
  };
}

// The editor's exact window among the recorder's sources: the editor instance's window of the
// profile's logical size on the isolated display, with a native backing profile.
async function findEditorWindow(call, recorder, editor, displayId, attested) {
  const sources = await call(recorder.instanceId, "recording-list-sources", {});
  const display = (sources?.displays ?? []).find((d) => d.displayId === displayId);
  const found = (Array.isArray(sources?.targets) ? sources.targets : []).filter((t) => t.owner_pid === editor.pid && t.displayId === displayId
    && t.bounds?.width === attested.logicalWidth && t.bounds?.height === attested.logicalHeight);
  const a = display?.area;
  const b = found[0]?.bounds;
  if (found.length !== 1 || !a || !(b.x >= a.x && b.y >= a.y && b.x + b.width <= a.x + a.width && b.y + b.height <= a.y + a.height)) {
    throw new Error(`${NOT_ON_DISPLAY}: ${found.length} windows of the editor instance fit the ${attested.logicalWidth} x ${attested.logicalHeight} profile there`);
  }
  let profile;
  try {
    ({ profile } = editorWindowProfile(found[0], attested));
  } catch (error) {
    throw new Error(`${NOT_ON_DISPLAY}: ${errorText(error)}`);
  }
  if (profile.mode !== "native-display-backing") throw new Error(`${NOT_ON_DISPLAY}: the capture profile is ${profile.mode}`);
  return { target: found[0], profile };
}

// The failure before the job started: the initial state applied again, the editor closed and the
// working copy removed. Answers what could not be done, as text to add to the error.
async function restore(run, pageCall, editorCall) {
  let notes = "";
  if (run.editorWindow !== null) {
    if (run.initialState !== undefined) {
      await pageCall("apply-state", { state: run.initialState }).catch((error) => (notes += `; restore failed: ${errorText(error)}`));
    }
    await editorCall("project-close", { editorWindow: run.editorWindow }).catch((error) => (notes += `; close failed: ${errorText(error)}`));
  }
  if (run.folder !== null) {
    const removal = await removeWorkingCopy(run);
    if (!removal.removed) notes += `; working copy kept: ${removal.reason}`;
  }
  return notes;
}

// After the job: the editor closed and the working copy removed, both only while it is still ours.
async function cleanUp(run, editorCall, jobId, phase, waitError = null) {
  const record = { jobId, jobPhase: phase, editorWindow: run.editorWindow, editorClosed: false, closeError: null, workingCopy: run.folder, workingCopyRemoved: false, keptBecause: null };
  if (waitError !== null) record.waitError = waitError;
  try {
    await editorCall("project-close", { editorWindow: run.editorWindow });
    record.editorClosed = true;
  } catch (error) {
    record.closeError = errorText(error);
  }
  const removal = await removeWorkingCopy(run);
  record.workingCopyRemoved = removal.removed;
  if (!removal.removed) record.keptBecause = removal.reason;
  return record;
}
