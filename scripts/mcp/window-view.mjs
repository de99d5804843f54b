// Window enumeration across live instances, the snapshot registry of control refs and the
// comparison of a snapshot's refs with what is on screen now.
import { createHash, randomInt } from "node:crypto";

export const SNAPSHOT_TTL_MS = 300000;
export const SNAPSHOT_LIMIT = 32;
const NO_INSTANCE = "No live Framewell app instance was found. Start Framewell, then call framewell_list_instances.";

export const VIEW_NOTES = [
  "Aim at refs, not coordinates. compose re-checks every ref before it films and refuses if one has moved, gone, been disabled or been covered.",
  "zIndex 0 is frontmost. If the window you meant to film is not on top, whatever is above it owns the points it covers.",
  "bounds.screen is in the same global screen points every other agent tool uses; bounds.viewport is CSS px inside that window.",
  "A Framewell surface carries the instanceId of the process that owns it. compose activates each beat on that process, so beats can span two instances in one take.",
];

const finite = (v) => typeof v === "number" && Number.isFinite(v);
const errorText = (error) => (error instanceof Error ? error.message : String(error));

// Where a page's CSS pixels sit inside its window: centred across, flush with the bottom (the
// title bar takes the top). Null when a size is unknown or a viewport is empty.
export function viewportMapping(windowBounds, viewport) {
  const ww = windowBounds?.width;
  const wh = windowBounds?.height;
  const vw = viewport?.width;
  const vh = viewport?.height;
  if (![ww, wh, vw, vh].every(finite) || vw <= 0 || vh <= 0) return null;
  return { offsetX: (ww - vw) / 2, offsetY: wh - vh, scaleX: 1, scaleY: 1, exact: ww === vw && wh === vh };
}

export function mappedScreenRect(windowBounds, mapping, rect) {
  if (!mapping || !rect || !windowBounds) return null;
  return {
    x: windowBounds.x + mapping.offsetX + rect.x,
    y: windowBounds.y + mapping.offsetY + rect.y,
    width: rect.width,
    height: rect.height,
  };
}

export const targetKey = (target) => (target.instanceId ? `${target.surface}@${target.instanceId}` : target.surface);

export function fingerprintControl(surfaceKey, control) {
  const whole = (v) => (finite(v) ? String(Math.round(v)) : "");
  const screen = control.bounds?.screen ?? null;
  const text = [
    surfaceKey, control.controlId, control.role ?? "", control.label ?? "", control.enabled === false ? "disabled" : "enabled",
    whole(screen?.x), whole(screen?.y), whole(screen?.width), whole(screen?.height),
  ].join("|");
  return createHash("sha256").update(text, "utf8").digest("hex").slice(0, 16);
}

function overlaps(a, b) {
  if (!a || !b) return false;
  const w = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
  return w > 0 && h > 0;
}

function accessibilityControls(list) {
  return list.map((c, index) => {
    const label = typeof c.label === "string" && c.label.length > 0 ? c.label : null;
    const control = {
      controlId: `${c.role}:${label ?? index}`,
      role: c.role ?? null,
      label,
      enabled: c.enabled !== false,
      bounds: { screen: [c.x, c.y, c.width, c.height].every(finite) ? { x: c.x, y: c.y, width: c.width, height: c.height } : null },
      accessibilityActions: Array.isArray(c.accessibilityActions) ? c.accessibilityActions : [],
    };
    if (c.occluded === true) control.occluded = true;
    if (c.occludedBy !== undefined) control.occludedBy = c.occludedBy;
    return control;
  });
}

function surfaceControls(snapshot, windowBounds, mapping) {
  const controls = [];
  for (const c of Object.values(snapshot?.controls ?? {})) {
    const control = {
      controlId: c.id,
      role: c.role ?? null,
      label: c.ariaLabel ?? null,
      enabled: c.disabled !== true,
      bounds: { viewport: c.rect ?? null, screen: mappedScreenRect(windowBounds, mapping, c.rect) },
    };
    if (c.slider) control.slider = c.slider;
    if (c.occluded === true) control.occluded = true;
    controls.push(control);
  }
  return controls;
}

function describeWindow(w) {
  const window = {
    id: w.id, title: w.title ?? null, appName: w.app_name ?? null, ownerPid: w.owner_pid ?? null, bounds: w.bounds ?? null,
    displayIndex: w.displayIndex ?? null, displayId: w.displayId ?? null, backingScale: w.backingScale ?? null,
    zIndex: Number.isInteger(w.zIndex) ? w.zIndex : null, onScreen: w.onScreen === true,
  };
  if (w.windowLabel !== undefined) window.windowLabel = w.windowLabel;
  return window;
}

// Every live instance's windows merged by id, front to back, each with its controls (options as
// named below; see `enumerateTargets` callers).
export async function enumerateTargets(client, {
  windows = [], includeOffscreen = false, controls = true, controlTimeoutMs = client.settings.controlSnapshotTimeoutMs,
  controlsWithin = null, skipInstanceIds = [], exactBackingScale = true,
} = {}) {
  const started = Date.now();
  client.resetWaitStats();
  let live = await client.discoverLiveInstances();
  const discoverMs = Date.now() - started;
  if (skipInstanceIds.length > 0) {
    const kept = live.filter((i) => !skipInstanceIds.includes(i.instanceId));
    if (kept.length > 0) live = kept;
  }
  if (live.length === 0) throw new Error(NO_INSTANCE);

  const viewArgs = { windows, controls, includeOffscreen };
  if (controlsWithin) viewArgs.controlsWithin = controlsWithin;
  if (exactBackingScale === false) viewArgs.exactBackingScale = false;
  const viewsStarted = Date.now();
  const answers = await Promise.all(live.map((i) => client.bridgeCallForInstance(i.instanceId, "agent-ui-view", viewArgs)
    .then((view) => ({ instanceId: i.instanceId, view }), (error) => ({ instanceId: i.instanceId, error: errorText(error) }))));
  const viewsMs = Date.now() - viewsStarted;
  const answered = answers.filter((a) => a.view && typeof a.view === "object");
  const unavailable = answers.filter((a) => !a.view || typeof a.view !== "object")
    .map((a) => ({ instanceId: a.instanceId, error: a.error ?? "no view" }));
  if (answered.length === 0) {
    const failures = unavailable.map((u) => `${u.instanceId}: ${u.error}`).join("; ");
    throw new Error(`No live Framewell instance could answer view${failures ? ` (${failures})` : ""}`);
  }

  const selected = client.selectedInstanceId();
  const merged = new Map(); // window id -> { window, owner }
  for (const { instanceId, view } of answered) {
    for (const w of Array.isArray(view.windows) ? view.windows : []) {
      const owner = w.activation === "accessibility" ? null : instanceId;
      const entry = merged.get(w.id);
      if (!entry || (owner !== null && entry.owner === null) || (owner === null && entry.owner === null && instanceId === selected)) {
        merged.set(w.id, { window: w, owner });
      }
    }
  }
  const ordered = [...merged.values()].sort((a, b) => {
    const za = Number.isInteger(a.window.zIndex) ? a.window.zIndex : Infinity;
    const zb = Number.isInteger(b.window.zIndex) ? b.window.zIndex : Infinity;
    return za === zb ? 0 : za < zb ? -1 : 1;
  });

  const controlsStarted = Date.now();
  const snapshots = new Map();
  if (controls) {
    await Promise.all(ordered.map(async (entry) => {
      const w = entry.window;
      if (entry.owner === null || w.activation !== "self" || typeof w.windowLabel !== "string") return;
      if (controlsWithin && !overlaps(w.bounds, controlsWithin)) return;
      try {
        snapshots.set(w.id, { answer: await client.bridgeCallForInstance(entry.owner, "ui-snapshot", { windowLabel: w.windowLabel }, controlTimeoutMs) });
      } catch (error) {
        snapshots.set(w.id, { error: errorText(error) });
      }
    }));
  }
  const controlsMs = Date.now() - controlsStarted;

  const targets = ordered.map(({ window: w, owner }) => {
    const target = { surface: w.surface, activation: w.activation };
    if (owner !== null) target.instanceId = owner;
    target.window = describeWindow(w);
    target.controls = [];
    if (!controls) return target;
    if (w.activation === "accessibility") {
      target.controls = accessibilityControls(Array.isArray(w.axControls) ? w.axControls : []);
    } else if (snapshots.has(w.id)) {
      const got = snapshots.get(w.id);
      if (got.error !== undefined) target.controlsError = got.error;
      else {
        target.viewport = got.answer?.viewport ?? null;
        target.mapping = viewportMapping(w.bounds, got.answer?.viewport);
        target.controls = surfaceControls(got.answer, w.bounds, target.mapping);
      }
    }
    return target;
  });

  const first = answered[0].view;
  const unmatchedSets = answered.map((a) => new Set(Array.isArray(a.view.unmatched) ? a.view.unmatched : []));
  const windowsView = {
    ...first,
    unmatched: [...unmatchedSets[0]].filter((name) => unmatchedSets.every((s) => s.has(name))),
    instanceIds: answered.map((a) => a.instanceId),
  };
  if (unavailable.length > 0) windowsView.unavailableInstances = unavailable;
  const waits = client.waitStats();
  const timing = {
    totalMs: Date.now() - started, discoverMs, viewsMs, controlsMs,
    queuedBehindOtherCallsMs: waits.queueWaitMs, waitedForBridgeLockMs: waits.lockWaitMs,
  };
  return { windowsView, targets, timing };
}

function snapshotId(nowMs) {
  const alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
  let tail = "";
  for (let i = 0; i < 6; i += 1) tail += alphabet[randomInt(36)];
  return `snap-${nowMs.toString(36)}-${tail}`;
}

// Snapshots of targets with refs, at most `limit`, each for `ttlMs`.
export function createSnapshotRegistry({ now = Date.now, limit = SNAPSHOT_LIMIT, ttlMs = SNAPSHOT_TTL_MS } = {}) {
  const snapshots = new Map();
  const prune = () => {
    const at = now();
    for (const [id, s] of snapshots) if (s.expiresAtMs <= at) snapshots.delete(id);
  };
  function mint(targets) {
    prune();
    const capturedAtMs = now();
    const minted = targets.map((target, i) => ({
      ...target,
      controls: (target.controls ?? []).map((control, j) => ({
        ...control, ref: `w${i}.c${j}`, fingerprint: fingerprintControl(targetKey(target), control),
      })),
    }));
    const snapshot = { snapshotId: snapshotId(capturedAtMs), capturedAtMs, expiresAtMs: capturedAtMs + ttlMs, targets: minted };
    snapshots.set(snapshot.snapshotId, snapshot);
    while (snapshots.size > limit) snapshots.delete(snapshots.keys().next().value);
    return snapshot;
  }
  function get(id) {
    prune();
    const found = snapshots.get(id);
    if (!found) throw new Error(`snapshot ${id} is unknown or has expired; run view again and use its refs`);
    return found;
  }
  function resolve(id, ref) {
    const snapshot = get(id);
    for (const target of snapshot.targets) {
      const control = target.controls.find((c) => c.ref === ref);
      if (control) return { target, control };
    }
    const refs = snapshot.targets.flatMap((t) => t.controls.map((c) => c.ref));
    throw new Error(`ref ${ref} is not in snapshot ${id}; it has: ${refs.length > 0 ? refs.join(", ") : "no controls"}`);
  }
  return { mint, get, resolve, size: () => (prune(), snapshots.size) };
}

function boundsText(control) {
  const s = control?.bounds?.screen;
  if (!s) return "nowhere";
  return `(${[s.x, s.y, s.width, s.height].map((v) => (finite(v) ? Math.round(v) : "")).join(",")})`;
}

// The problems of the given refs against live targets; empty when all still hold.
export function diffRefs(snapshot, liveTargets, refs) {
  const live = new Map();
  for (const target of liveTargets) {
    live.set(targetKey(target), new Map((target.controls ?? []).map((c) => [c.controlId, c])));
  }
  const problems = [];
  for (const ref of refs) {
    let target = null;
    let control = null;
    for (const t of snapshot.targets) {
      control = t.controls.find((c) => c.ref === ref) ?? null;
      if (control) {
        target = t;
        break;
      }
    }
    if (!control) {
      problems.push(`ref ${ref} is not in snapshot ${snapshot.snapshotId}`);
      continue;
    }
    const what = control.label ? `${control.controlId}, "${control.label}"` : control.controlId;
    const key = targetKey(target);
    const liveControls = live.get(key);
    if (!liveControls) {
      problems.push(`ref ${ref} (${what}) is on ${target.surface}, which is no longer on screen; run view again`);
      continue;
    }
    const now = liveControls.get(control.controlId);
    if (!now) problems.push(`ref ${ref} (${what}) has gone from ${target.surface}; run view again`);
    else if (now.enabled === false) problems.push(`ref ${ref} (${what}) is disabled`);
    else if (now.occluded === true) {
      problems.push(`ref ${ref} (${what}) is now covered${now.occludedBy ? ` by ${now.occludedBy}` : ""}`);
    } else if (fingerprintControl(key, now) !== control.fingerprint) {
      problems.push(`ref ${ref} (${what}) moved from ${boundsText(control)} to ${boundsText(now)}; run view again`);
    }
  }
  return problems;
}

// The `view` tool: a fresh enumeration minted into the registry.
export async function viewTool(args, client, registry) {
  const { windowsView, targets, timing } = await enumerateTargets(client, {
    windows: Array.isArray(args.windows) ? args.windows : [],
    includeOffscreen: args.includeOffscreen === true,
    controls: args.controls !== false,
  });
  const snapshot = registry.mint(targets);
  const answer = {
    snapshotId: snapshot.snapshotId,
    capturedAtMs: snapshot.capturedAtMs,
    timing,
    expiresAtMs: snapshot.expiresAtMs,
    instanceId: windowsView.instanceId ?? windowsView.instanceIds[0],
    instanceIds: windowsView.instanceIds,
  };
  if (windowsView.unavailableInstances) answer.unavailableInstances = windowsView.unavailableInstances;
  answer.displays = windowsView.displays ?? [];
  answer.targets = snapshot.targets;
  answer.unmatched = windowsView.unmatched;
  answer.notes = [...VIEW_NOTES];
  return answer;
}
