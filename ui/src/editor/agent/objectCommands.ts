// The agent commands on 3D objects: list, add, patch, remove, and waiting until an object's model
// has loaded. Objects are "model-3d" items of the document; adding one also makes sure a view
// segment shows it and switches the mock-up on.
import type { MockupStore } from "../mockup/mockupStore";
import type { EditorDocument } from "../document/savedState";
import { builtinName, findBuiltin } from "../objects3d/catalogue";
import { checkObjectFields } from "../objects3d/objectFields";
import { newObject, patchedObject, sortedObjects, withObjectAdded, withObjectRemoved, withObjectReplaced } from "../objects3d/objectEdits";
import { isModel3D, readObject, type Model3DObject } from "../objects3d/objectRecord";
import { deskHeightAt, showInScene } from "../objects3d/sceneAdd";
import { loadStatusOf, setLoadStatus } from "../objects3d/loadStatus";
import { sourceKind } from "../objects3d/sourceRule";
import { AgentError, checkNumber, checkObject, onlyArgs } from "./patchValidation";

type Args = Record<string, unknown>;

export interface ObjectCommandContext {
  store: { getState(): MockupStore };
  document(): EditorDocument | null;
  change(next: EditorDocument): void;
  /** The playhead's composition frame. */
  currentFrame(): number;
  /** Opens a local source to the page; rejects with the reason it may not be. */
  open(source: string): Promise<void>;
  /** Starts loading a model file (the load states follow in loadStatus). */
  load(source: string): void;
  settle(): Promise<void>;
  /** Milliseconds; defaults to real timers. */
  sleep?(ms: number): Promise<void>;
}

type Handler = (args: Args, ctx: ObjectCommandContext) => unknown;

const POLL_MS = 50;

function documentOf(ctx: ObjectCommandContext): EditorDocument {
  const doc = ctx.document();
  if (!doc) throw new AgentError("no project is open in this editor");
  return doc;
}

const idArg = (value: unknown, path = "args.id"): number => {
  if (value === undefined) throw new AgentError(`${path} is required`);
  return checkNumber(value, path, { min: 0, integer: true });
};

function findObject(doc: EditorDocument, id: number): Model3DObject {
  const found = doc.overlays.find((o) => o.id === id && isModel3D(o));
  if (!found) throw new AgentError(`no 3D object overlay with id ${id}`);
  return readObject(found);
}

/** Opens a local source before it is used; a refusal becomes the source's failed load. */
async function openSource(ctx: ObjectCommandContext, source: string): Promise<void> {
  if (sourceKind(source) !== "local") return;
  try {
    await ctx.open(source);
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    console.warn(`[DeskProps] failed to load prop '${source}':`, message);
    setLoadStatus({ source, status: "error", message });
  }
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Null while loading; "ready"; or the failure's message. */
function readiness(source: string): { ready: true } | { failed: string } | null {
  if (sourceKind(source) === "builtin") {
    const name = builtinName(source) ?? "";
    return findBuiltin(name) ? { ready: true } : { failed: `unknown builtin prop '${name}'` };
  }
  const status = loadStatusOf(source);
  if (status?.status === "ready") return { ready: true };
  if (status?.status === "error") return { failed: status.message ?? "The model could not be loaded." };
  return null;
}

const COMMANDS: Readonly<Record<string, Handler>> = {
  "list-model-3d-objects": (args, ctx) => {
    onlyArgs(args, "list-model-3d-objects", []);
    return { objects: sortedObjects(documentOf(ctx).overlays) };
  },

  "add-model-3d-object": async (args, ctx) => {
    onlyArgs(args, "add-model-3d-object", ["object", "id"]);
    const fields = checkObjectFields(args.object ?? {}, "args.object");
    const id = args.id === undefined ? undefined : idArg(args.id);
    if (id !== undefined && documentOf(ctx).overlays.some((o) => o.id === id)) throw new AgentError(`overlay id ${id} already exists`);
    if (fields.source) await openSource(ctx, fields.source);
    const store = ctx.store.getState();
    const before = documentOf(ctx);
    const frame = fields.from ?? Math.max(0, Math.round(ctx.currentFrame()));
    const object = newObject(before, fields, { frame, deskHeight: deskHeightAt(store, frame), id });
    showInScene(store, object, before.durationInFrames);
    // The store writes the mock-up back into the document first; the object joins that document.
    ctx.change(withObjectAdded(documentOf(ctx), object));
    if (sourceKind(object.source) !== "builtin") ctx.load(object.source);
    await ctx.settle();
    return { object };
  },

  "patch-model-3d-object": async (args, ctx) => {
    onlyArgs(args, "patch-model-3d-object", ["id", "patch"]);
    const id = idArg(args.id);
    const patch = checkObjectFields(checkObject(args.patch, "args.patch"), "args.patch");
    if (Object.keys(patch).length === 0) throw new AgentError("args.patch is empty");
    const current = findObject(documentOf(ctx), id);
    if (patch.source && patch.source !== current.source) await openSource(ctx, patch.source);
    const object = patchedObject(current, patch);
    ctx.change(withObjectReplaced(documentOf(ctx), object));
    if (sourceKind(object.source) !== "builtin") ctx.load(object.source);
    await ctx.settle();
    return { object };
  },

  "remove-model-3d-object": async (args, ctx) => {
    onlyArgs(args, "remove-model-3d-object", ["id"]);
    const id = idArg(args.id);
    findObject(documentOf(ctx), id);
    ctx.change(withObjectRemoved(documentOf(ctx), id));
    await ctx.settle();
    return { removedObjectId: id };
  },

  "wait-model-3d-object-ready": async (args, ctx) => {
    onlyArgs(args, "wait-model-3d-object-ready", ["id", "timeoutMs"]);
    const id = idArg(args.id);
    const timeoutMs = args.timeoutMs === undefined ? 8000 : checkNumber(args.timeoutMs, "args.timeoutMs", { min: 100, max: 30000 });
    const object = findObject(documentOf(ctx), id);
    const wait = ctx.sleep ?? sleep;
    if (sourceKind(object.source) !== "builtin" && !loadStatusOf(object.source)) ctx.load(object.source);
    const started = Date.now();
    for (let waited = 0; ; waited += POLL_MS) {
      const state = readiness(object.source);
      if (state && "ready" in state) return { id, ready: true, source: object.source };
      if (state) throw new AgentError(`3D object ${id} failed to load: ${state.failed}`);
      if (waited >= timeoutMs || Date.now() - started >= timeoutMs) throw new AgentError(`3D object ${id} did not become ready within ${timeoutMs}ms`);
      await wait(POLL_MS);
    }
  },
};

export const OBJECT_COMMAND_NAMES: readonly string[] = Object.keys(COMMANDS);

export const isObjectCommand = (command: string): boolean => Object.hasOwn(COMMANDS, command);

export async function runObjectCommand(command: string, args: Args, ctx: ObjectCommandContext): Promise<unknown> {
  const handler = COMMANDS[command];
  if (!handler) throw new AgentError(`unknown command: ${command}`);
  return handler(args, ctx);
}
