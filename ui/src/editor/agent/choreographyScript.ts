// Choreography scripts: an agent's timed list of editor commands, validated whole before any
// target is looked up, hashed over its canonical JSON, and compiled against the live panels.
import { AgentError, checkSafeKeys } from "./patchValidation";
import { CONTROL_ID } from "./uiControls";

export const CHOREOGRAPHY_SCHEMA = "framewell.choreography/v1";
export const MAX_DURATION_MS = 1200000;
export const MAX_TARGETS = 500;
export const MAX_ACTIONS = 2000;
export const MAX_ACTION_TIMEOUT_MS = 30000;
export const MAX_SCRIPT_BYTES = 2 * 1024 * 1024;
const SCRIPT_ID = /^[a-z0-9]([a-z0-9._:-]{0,126}[a-z0-9])?$/i;

export const TARGET_PROVIDERS = ["cursor", "annotation", "zoom", "scene", "model3d", "settings", "overview"] as const;
export type TargetProvider = (typeof TARGET_PROVIDERS)[number];

/** The inspect command that answers the live geometry of a provider's controls. */
export const PROVIDER_INSPECT: Readonly<Record<TargetProvider, string>> = {
  cursor: "inspect-cursor-sidebar-layout",
  annotation: "inspect-annotation-sidebar-layout",
  zoom: "inspect-zoom-sidebar-layout",
  scene: "inspect-scene-sidebar-layout",
  model3d: "inspect-model-3d-sidebar-layout",
  settings: "inspect-settings-sidebar-layout",
  overview: "inspect-editor-overview-layout",
};

/** The commands a script's actions may name. */
export const CHOREOGRAPHY_SAFE_COMMANDS: ReadonlySet<string> = new Set([
  "apply-state", "prepare-annotation-sidebar", "set-annotation-select-menu", "activate-annotation-control", "animate-annotation-setting",
  "animate-annotation-edit", "set-cursor-settings", "animate-cursor-setting", "set-zoom-settings", "animate-zoom-setting", "redo-auto-zoom",
  "add-overlay", "patch-overlay", "set-overlay-animation", "set-media-placement", "remove-overlay", "clear-selection", "add-text", "seek",
  "set-preview-playback-rate", "play-preview-range", "play", "pause", "set-notes", "set-scene-sidebar", "set-documentation-select-menu",
  "activate-documentation-select-option", "animate-documentation-control", "prepare-model-3d-sidebar", "prepare-model-3d-tutorial-surface",
  "prepare-scene-tutorial-surface", "prepare-sidebar-panel", "prepare-editor-settings", "set-editor-settings", "set-editor-overview-selection",
  "activate-editor-overview-control", "set-scene-enabled", "create-scene-segment", "update-scene-segment", "delete-scene-segment",
  "set-scene-camera", "patch-scene-camera", "apply-scene-camera-preset", "set-scene-camera-angle", "set-shot-angle", "patch-segment-scene",
  "patch-segment-screen", "reset-segment-screen", "set-segment-model", "patch-segment-model-transform", "patch-segment-screen-glow",
  "patch-segment-screen-effects", "add-model-3d-object", "patch-model-3d-object", "wait-model-3d-object-ready", "remove-model-3d-object",
  "set-aspect-ratio",
]);

export interface ScriptTarget {
  id: string;
  provider: TargetProvider;
  controlId: string;
  required: boolean;
  metadata: Record<string, unknown> | null;
}

export interface ScriptAction {
  id: string;
  atMs: number;
  command: string;
  targetId: string | null;
  timeoutMs: number;
  args: Record<string, unknown>;
}

export interface ChoreographyScript {
  schemaVersion: string;
  id: string;
  durationMs: number;
  failurePolicy: "stop" | "continue";
  targets: ScriptTarget[];
  actions: ScriptAction[];
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface ResolvedTarget {
  provider: TargetProvider;
  controlId: string;
  rect: Box;
  viewport: { width: number; height: number };
  resolvedAtMs: number;
  metadata: Record<string, unknown> | null;
}

export interface CompiledScript {
  schemaVersion: string;
  scriptId: string;
  scriptHash: string;
  durationMs: number;
  failurePolicy: "stop" | "continue";
  compiledAtMs: number;
  targets: Record<string, ResolvedTarget>;
  actions: (ScriptAction & { ordinal: number })[];
}

const isPlain = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** JSON with the keys of every object sorted and no white space. */
export function canonicalJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map((item) => (item === undefined ? "null" : canonicalJson(item))).join(",")}]`;
  if (isPlain(value)) {
    const keys = Object.keys(value).filter((key) => value[key] !== undefined).sort();
    return `{${keys.map((key) => `${JSON.stringify(key)}:${canonicalJson(value[key])}`).join(",")}}`;
  }
  return JSON.stringify(value) ?? "null";
}

/** The 32-bit FNV-1a hash of the text's UTF-8 bytes, as 8 lower-case hex digits. */
export function fnv1a32(text: string): string {
  let hash = 2166136261;
  for (const byte of new TextEncoder().encode(text)) {
    hash ^= byte;
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(16).padStart(8, "0");
}

export const scriptHash = (script: unknown): string => `fnv1a-${fnv1a32(canonicalJson(script))}`;

function wholeIn(value: unknown, min: number, max: number, message: string): number {
  if (typeof value !== "number" || !Number.isSafeInteger(value) || value < min || value > max) throw new AgentError(message);
  return value;
}

function scriptId(value: unknown, path: string): string {
  if (typeof value !== "string" || !SCRIPT_ID.test(value)) throw new AgentError(`${path} must match ${SCRIPT_ID.source} (case-insensitive)`);
  return value;
}

function checkTarget(value: unknown, i: number, seen: Set<string>): ScriptTarget {
  const path = `targets[${i}]`;
  if (!isPlain(value)) throw new AgentError(`${path} must be an object`);
  const id = scriptId(value.id, `${path}.id`);
  if (seen.has(id)) throw new AgentError(`duplicate target id: ${id}`);
  seen.add(id);
  const provider = value.provider;
  if (typeof provider !== "string" || !(TARGET_PROVIDERS as readonly string[]).includes(provider)) {
    throw new AgentError(`${path}.provider must be one of ${TARGET_PROVIDERS.join(", ")}`);
  }
  const short = provider === "zoom" || provider === "annotation";
  const controlId = value.controlId;
  if (typeof controlId !== "string" || !CONTROL_ID.test(controlId) || (short && controlId.length > 64)) {
    throw new AgentError(`${path}.controlId must be a stable semantic control ID`);
  }
  if (value.required !== undefined && typeof value.required !== "boolean") throw new AgentError(`${path}.required must be a boolean`);
  if (value.metadata !== undefined && value.metadata !== null && !isPlain(value.metadata)) throw new AgentError(`${path}.metadata must be an object`);
  return {
    id, provider: provider as TargetProvider, controlId, required: value.required !== false,
    metadata: isPlain(value.metadata) ? value.metadata : null,
  };
}

function checkAction(value: unknown, i: number, durationMs: number, seen: Set<string>, targets: Set<string>): ScriptAction {
  const path = `actions[${i}]`;
  if (!isPlain(value)) throw new AgentError(`${path} must be an object`);
  const id = scriptId(value.id, `${path}.id`);
  if (seen.has(id)) throw new AgentError(`duplicate action id: ${id}`);
  seen.add(id);
  const atMs = wholeIn(value.atMs, 0, durationMs, `${path}.atMs must be from 0 to ${durationMs}`);
  const command = value.command;
  if (typeof command !== "string" || !CHOREOGRAPHY_SAFE_COMMANDS.has(command)) {
    throw new AgentError(`${path}.command is not choreography-safe: ${typeof command === "string" ? command : String(command)}`);
  }
  let targetId: string | null = null;
  if (value.targetId !== undefined && value.targetId !== null) {
    if (typeof value.targetId !== "string" || !targets.has(value.targetId)) throw new AgentError(`action ${id} references unknown target ${String(value.targetId)}`);
    targetId = value.targetId;
  }
  const timeoutMs = value.timeoutMs === undefined
    ? MAX_ACTION_TIMEOUT_MS
    : wholeIn(value.timeoutMs, 1, MAX_ACTION_TIMEOUT_MS, `${path}.timeoutMs must be from 1 to ${MAX_ACTION_TIMEOUT_MS}`);
  if (value.args !== undefined && !isPlain(value.args)) throw new AgentError(`${path}.args must be an object`);
  return { id, atMs, command, targetId, timeoutMs, args: isPlain(value.args) ? value.args : {} };
}

/** Checks a script whole; the first broken rule is thrown, in the order of the script's fields. */
export function validateScript(value: unknown): ChoreographyScript {
  if (!isPlain(value)) throw new AgentError("args.script must be an object");
  if (new TextEncoder().encode(JSON.stringify(value)).length > MAX_SCRIPT_BYTES) throw new AgentError("choreography script exceeds the 2 MiB safety limit");
  checkSafeKeys(value);
  if (value.schemaVersion !== CHOREOGRAPHY_SCHEMA) throw new AgentError(`schemaVersion must be ${CHOREOGRAPHY_SCHEMA}`);
  const id = scriptId(value.id, "id");
  const durationMs = wholeIn(value.durationMs, 1, MAX_DURATION_MS, `durationMs must be from 1 to ${MAX_DURATION_MS}`);
  const policy = value.failurePolicy ?? "stop";
  if (policy !== "stop" && policy !== "continue") throw new AgentError("failurePolicy must be stop or continue");
  const rawTargets = value.targets ?? [];
  if (!Array.isArray(rawTargets)) throw new AgentError("targets must be an array");
  if (rawTargets.length > MAX_TARGETS) throw new AgentError(`targets may contain at most ${MAX_TARGETS} items`);
  const targetIds = new Set<string>();
  const targets = rawTargets.map((target, i) => checkTarget(target, i, targetIds));
  const rawActions = value.actions;
  if (!Array.isArray(rawActions)) throw new AgentError("actions must be an array");
  if (rawActions.length === 0) throw new AgentError("actions must contain at least 1 item");
  if (rawActions.length > MAX_ACTIONS) throw new AgentError(`actions may contain at most ${MAX_ACTIONS} items`);
  const actionIds = new Set<string>();
  const actions = rawActions.map((action, i) => checkAction(action, i, durationMs, actionIds, targetIds));
  return { schemaVersion: CHOREOGRAPHY_SCHEMA, id, durationMs, failurePolicy: policy, targets, actions };
}

/** Answers a provider's inspect command: {viewport, controls: [{controlId, rect, enabled}]}. */
export type Inspect = (command: string, args: Record<string, unknown>) => Promise<unknown>;

interface InspectedControl {
  controlId: string;
  rect: Box;
  enabled: boolean;
}

function inspected(answer: unknown, controlId: string): { control: InspectedControl | null; viewport: { width: number; height: number } } {
  const record = isPlain(answer) ? answer : {};
  const viewport = isPlain(record.viewport) ? record.viewport as { width: number; height: number } : { width: 0, height: 0 };
  const controls = Array.isArray(record.controls) ? record.controls as InspectedControl[] : [];
  return { control: controls.find((c) => isPlain(c) && c.controlId === controlId) ?? null, viewport };
}

/** Validates the script, resolves its targets on the live panels and orders its actions. */
export async function compileScript(raw: unknown, inspect: Inspect, now: () => number = Date.now): Promise<CompiledScript> {
  const script = validateScript(raw);
  const hash = scriptHash(raw);
  const targets: Record<string, ResolvedTarget> = {};
  for (const target of script.targets) {
    let problem: string | null = null;
    try {
      const { control, viewport } = inspected(await inspect(PROVIDER_INSPECT[target.provider], { controlIds: [target.controlId] }), target.controlId);
      if (!control) problem = `control ${target.controlId} is not live`;
      else if (!control.enabled) problem = `control ${target.controlId} is disabled`;
      else {
        targets[target.id] = {
          provider: target.provider, controlId: target.controlId, rect: control.rect, viewport, resolvedAtMs: now(), metadata: target.metadata,
        };
      }
    } catch (error) {
      problem = error instanceof Error ? error.message : String(error);
    }
    if (problem !== null && target.required) throw new AgentError(`target ${target.id} could not be resolved: ${problem}`);
  }
  const actions = script.actions
    .map((action, ordinal) => ({ ...action, ordinal }))
    .sort((a, b) => a.atMs - b.atMs || a.ordinal - b.ordinal);
  return {
    schemaVersion: CHOREOGRAPHY_SCHEMA, scriptId: script.id, scriptHash: hash, durationMs: script.durationMs,
    failurePolicy: script.failurePolicy, compiledAtMs: now(), targets, actions,
  };
}
