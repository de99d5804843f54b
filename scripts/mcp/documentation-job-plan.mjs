// The reader of documentation job plans and their compiled guides, the plan hash over canonical
// JSON and the names of a job's folders. Every refusal names its field.
import { createHash } from "node:crypto";
import { lstatSync } from "node:fs";
import { isAbsolute, join, normalize } from "node:path";

import { fail, isMap, isTakeIdentifier, known, readTakeSpec } from "./documentation-take-spec.mjs";

export const JOB_SCHEMA = "framewell.documentation-job/v1";
export const MAX_ITEMS = 100;
export const RENDERER = "native-retry";
export const DEFAULT_RENDER_HEIGHT = 1080;

function numberIn(value, field, min, max, whole) {
  const ok = typeof value === "number" && Number.isFinite(value) && value >= min && value <= max && (!whole || Number.isInteger(value));
  if (!ok) fail(`${field} must be ${whole ? "an integer" : "a number"} ${min} to ${max}`);
  return value;
}
function boolean(value, field, fallback) {
  if (value === undefined) return fallback;
  if (typeof value !== "boolean") fail(`${field} must be true or false`);
  return value;
}

// Canonical JSON: keys sorted at every depth, no spaces, numbers as JSON writes them. Keys whose
// value is undefined are left out, as JSON does; non-finite numbers and other non-JSON values throw.
export function canonicalJson(value, field = "plan") {
  if (value === null || typeof value === "boolean" || typeof value === "string") return JSON.stringify(value);
  if (typeof value === "number") {
    if (!Number.isFinite(value)) fail(`${field} holds a non-finite number, which canonical JSON refuses`);
    return JSON.stringify(value);
  }
  if (Array.isArray(value)) return `[${value.map((v, i) => canonicalJson(v === undefined ? null : v, `${field}[${i}]`)).join(",")}]`;
  if (isMap(value)) {
    const keys = Object.keys(value).filter((k) => value[k] !== undefined).sort();
    return `{${keys.map((k) => `${JSON.stringify(k)}:${canonicalJson(value[k], `${field}.${k}`)}`).join(",")}}`;
  }
  return fail(`${field} holds a ${typeof value}, which canonical JSON refuses`);
}

// SHA-256 (lowercase hexadecimal) of the canonical JSON of `value`.
export const canonicalHash = (value, field) => createHash("sha256").update(canonicalJson(value, field), "utf8").digest("hex");

const DETECTION_LIMITS = {
  velocityThreshold: [0.05, 2], activityThreshold: [0, 1], paddingMs: [0, 3000], mergeGapMs: [0, 10000],
  minDurationMs: [200, 5000], maxDurationMs: [2000, 60000], smoothingWindowMs: [200, 5000],
};

// The Auto Zoom policy: the arguments of "redo-auto-zoom".
function readAutoZoomPolicy(p, field) {
  if (p === undefined) return { useDefaultMotion: true };
  known(p, field, ["useDefaultMotion", "detection", "granularity"]);
  const out = { useDefaultMotion: boolean(p.useDefaultMotion, `${field}.useDefaultMotion`, true) };
  if (p.detection !== undefined) {
    known(p.detection, `${field}.detection`, Object.keys(DETECTION_LIMITS));
    out.detection = {};
    for (const [key, [min, max]] of Object.entries(DETECTION_LIMITS)) {
      if (p.detection[key] !== undefined) out.detection[key] = numberIn(p.detection[key], `${field}.detection.${key}`, min, max, key.endsWith("Ms"));
    }
    const { minDurationMs, maxDurationMs } = out.detection;
    if (minDurationMs !== undefined && maxDurationMs !== undefined && maxDurationMs < minDurationMs) fail(`${field}.detection.maxDurationMs must be at least minDurationMs`);
  }
  if (p.granularity !== undefined) out.granularity = numberIn(p.granularity, `${field}.granularity`, 0.5, 2);
  return out;
}

function readRender(r, field) {
  if (r === undefined) return { renderer: RENDERER, height: DEFAULT_RENDER_HEIGHT };
  known(r, field, ["renderer", "height"]);
  if (r.renderer !== undefined && r.renderer !== RENDERER) fail(`${field}.renderer must be "${RENDERER}"`);
  return { renderer: RENDERER, height: r.height === undefined ? DEFAULT_RENDER_HEIGHT : numberIn(r.height, `${field}.height`, 240, 4320, true) };
}

export const isSlug = (v) => typeof v === "string" && v.length <= 64 && /^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$/.test(v);

// Reads a compiled guide; answers it with its defaults filled in and the take as read in `take`.
export function readCompiledGuide(c, field = "compiled") {
  known(c, field, ["version", "spec", "slug", "autoZoomPolicy", "downstreamRender"]);
  if (c.version !== 1) fail(`${field}.version must be 1`);
  if (!isSlug(c.slug)) fail(`${field}.slug must be lowercase letters, digits and inner "-", at most 64 characters`);
  let take;
  try {
    take = readTakeSpec(c.spec);
  } catch (error) {
    fail(`${field}.spec: ${error.message}`);
  }
  if (take.capture.fps !== 60) fail(`${field}.spec.capture.fps must be 60`);
  if (take.capture.openEditorOnStop !== false) fail(`${field}.spec.capture.openEditorOnStop must be false`);
  if (take.capture.showCursor === true) fail(`${field}.spec.capture.showCursor must be false: the cursor is not burned in`);
  return {
    compiled: {
      version: 1, spec: c.spec, slug: c.slug, autoZoomPolicy: readAutoZoomPolicy(c.autoZoomPolicy, `${field}.autoZoomPolicy`),
      downstreamRender: readRender(c.downstreamRender, `${field}.downstreamRender`),
    },
    take,
  };
}

function readOutputDirectory(value, exists) {
  if (typeof value !== "string" || !isAbsolute(value) || normalize(value) !== value) {
    fail("outputDirectory must be an absolute path without \".\" or \"..\" components");
  }
  if (exists(value)) fail(`outputDirectory ${value} already exists; a job writes only into a new folder`);
  return value;
}
const pathExists = (p) => {
  try {
    lstatSync(p);
    return true;
  } catch (error) {
    return error?.code !== "ENOENT";
  }
};

// Reads a job plan. Answers {plan, hash, takes}: `plan` is the immutable plan (defaults filled in,
// each take spec as submitted), `hash` its canonical hash, `takes` the takes as read.
export function readJobPlan(value, { exists = pathExists } = {}) {
  known(value, "plan", ["schemaVersion", "id", "outputDirectory", "items", "publication"]);
  if (value.schemaVersion !== JOB_SCHEMA) fail(`schemaVersion must be ${JOB_SCHEMA}`);
  if (!isTakeIdentifier(value.id)) fail("id must be an identifier of letters and digits with inner \".\", \"_\", \":\" or \"-\", at most 128 characters");
  const plan = { schemaVersion: JOB_SCHEMA, id: value.id };
  if (value.outputDirectory !== undefined) plan.outputDirectory = readOutputDirectory(value.outputDirectory, exists);
  if (!Array.isArray(value.items) || value.items.length < 1 || value.items.length > MAX_ITEMS) fail(`items must hold 1 to ${MAX_ITEMS} items`);
  const seen = new Set();
  const takes = [];
  plan.items = value.items.map((item, i) => {
    const field = `items[${i}]`;
    known(item, field, ["id", "compiled"]);
    if (!isTakeIdentifier(item.id)) fail(`${field}.id must be an identifier of letters and digits with inner ".", "_", ":" or "-", at most 128 characters`);
    if (seen.has(item.id)) fail(`${field}.id ${item.id} is used by another item`);
    seen.add(item.id);
    const { compiled, take } = readCompiledGuide(item.compiled, `${field}.compiled`);
    takes.push(take);
    return { id: item.id, compiled };
  });
  const publication = value.publication === undefined ? {} : known(value.publication, "publication", ["enabled"]);
  plan.publication = { enabled: boolean(publication.enabled, "publication.enabled", false) };
  return { plan, hash: canonicalHash(plan, "plan"), takes };
}

// The folder of the item at `index` (from 0): "01-<slug>", "02-<slug>", …
export const itemFolderName = (index, slug) => `${String(index + 1).padStart(2, "0")}-${slug}`;

// The output folder of a plan that names none.
export const defaultOutputDirectory = (planId, hash, epochMs, tempDir) => join(tempDir, "framewell-documentation-jobs", `${planId}-${hash.slice(0, 12)}-${epochMs}`);

export const renderedVideoName = (slug) => `${slug}-original-safe.mp4`;
