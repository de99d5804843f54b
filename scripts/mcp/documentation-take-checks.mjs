// What a documentation take proves before and while it films: the isolated display, an external
// isolated environment, the editor's capture profile, authored-only input telemetry, the arm lead
// and the links between external actions and pointer gestures.
import { dragSampleOffsets } from "./external-action-track.mjs";
import { gestureTiming } from "./documentation-take-spec.mjs";

export const DISPLAY_APPROVAL = "Unattended documentation requires an active Framewell isolated capture display. Ask the user once, then call virtual_capture_display_start with allowSystemDisplayPrompt=true. Framewell never starts it automatically or infers consent.";
export const MAX_LEAD_MS = 30000;
const LINK_TOLERANCE = 3;

const near = (a, b, tolerance = 0.001) => Number.isFinite(a) && Number.isFinite(b) && Math.abs(a - b) <= tolerance;
const all = (record, keys, value) => record !== null && typeof record === "object" && keys.every((k) => record[k] === value);

// The display status must be exactly the running 2x isolation; answers the attestation record.
export function attestIsolatedDisplay(status, stage) {
  const s = status ?? {};
  const attestation = s.attestation;
  const exact = s.lifecycle === "running" && s.supported === true && s.active === true && s.retainedByProcess === true
    && Number.isInteger(s.displayId) && s.displayId > 0
    && s.logical?.width === 1400 && s.logical?.height === 900 && s.physical?.width === 2800 && s.physical?.height === 1800
    && s.frame?.width === 1400 && s.frame?.height === 900 && near(s.scale, 2) && near(s.refreshHz, 60, 0.5) && s.hiDPI === true
    && s.identity?.stable === true
    && all(s.displayState, ["online", "active", "nonReference"], true) && all(s.displayState, ["main", "builtIn", "mirrored"], false)
    && attestation !== null && typeof attestation === "object" && Object.keys(attestation).length > 0 && Object.values(attestation).every((v) => v === true)
    && s.backgroundOnly === true && all(s, ["applicationActivationRequested", "focusRequested", "windowOrderingRequested"], false);
  if (!exact) throw new Error(`${stage} is not the exact active Framewell Retina isolation; ${DISPLAY_APPROVAL}`);
  return {
    stage, displayId: s.displayId, frame: s.frame, logical: s.logical, physical: s.physical, scale: s.scale, refreshHz: s.refreshHz,
    identity: s.identity, displayState: s.displayState, attestation, backgroundOnly: true,
  };
}

// An external environment must stay valid from now until the take's planned end.
export function attestExternalEnvironment(isolation, nowMs, untilMs) {
  if (!(isolation.attestedAtUnixMs <= nowMs && isolation.validUntilUnixMs >= untilMs)) {
    throw new Error(`isolation ${isolation.environmentId} is not attested for the whole take (valid ${isolation.attestedAtUnixMs} to ${isolation.validUntilUnixMs}, take until ${untilMs})`);
  }
  return { ...isolation };
}

// A background capture profile's internal rules.
export function checkCaptureProfile(p, label) {
  const ok = near(p.displayBackingScale * p.pageZoom, p.effectiveBackingScale)
    && near(p.logicalWidth * p.effectiveBackingScale, p.encodedWidth) && near(p.logicalHeight * p.effectiveBackingScale, p.encodedHeight)
    && p.sourcePixelWidth === p.encodedWidth && p.sourcePixelHeight === p.encodedHeight
    && p.sourceLogicalWidth === p.logicalWidth && p.sourceLogicalHeight === p.logicalHeight
    && p.nativeSurfaceAttested === true && p.pageZoomAttested === true && p.effectiveBackingScaleAttested === true;
  if (!ok) throw new Error(`${label} does not attest an exact native encoded surface`);
  if (p.mode === "native-display-backing" && !(near(p.pageZoom, 1) && near(p.displayBackingScale, p.effectiveBackingScale))) {
    throw new Error(`${label} native-display mode has an unexpected page zoom`);
  }
  if (p.mode === "physical-window-page-zoom" && !(p.pageZoom > 1 + 0.001 && p.displayBackingScale < p.effectiveBackingScale - 0.001)) {
    throw new Error(`${label} physical-window mode does not prove page-zoom supersampling`);
  }
  return p;
}

// The profile of the exact editor window `target` (a "recording-list-sources" entry).
export function editorWindowProfile(target, given) {
  const W = target?.bounds?.width;
  const H = target?.bounds?.height;
  const s = target?.backingScale;
  const PW = target?.pixelWidth;
  const PH = target?.pixelHeight;
  let profile = given;
  if (profile === undefined) {
    if (!(s >= 2)) throw new Error("editor-telemetry on a sub-Retina display requires an attested physical-window page-zoom capture profile");
    profile = {
      mode: "native-display-backing", logicalWidth: W, logicalHeight: H, encodedWidth: PW, encodedHeight: PH, displayBackingScale: s, pageZoom: 1,
      effectiveBackingScale: s, sourcePixelWidth: PW, sourcePixelHeight: PH, sourceLogicalWidth: W, sourceLogicalHeight: H,
      nativeSurfaceAttested: true, pageZoomAttested: true, effectiveBackingScaleAttested: true,
    };
  }
  checkCaptureProfile(profile, "editor capture profile");
  const fits = Number.isInteger(W) && Number.isInteger(H) && W > 0 && H > 0 && near(s, profile.displayBackingScale)
    && near(PW, W * s) && near(PH, H * s) && PW === profile.sourcePixelWidth && PH === profile.sourcePixelHeight
    && near(PW / profile.effectiveBackingScale, profile.logicalWidth) && near(PH / profile.effectiveBackingScale, profile.logicalHeight);
  if (!fits) throw new Error("editor-telemetry capture profile does not match the exact current native window surface");
  if (profile.logicalWidth < 640 || profile.logicalHeight < 360) throw new Error("editor capture profile must be at least 640 x 360 logical points");
  return { profile, area: { x: target.bounds.x, y: target.bounds.y, width: profile.logicalWidth, height: profile.logicalHeight } };
}

// The recorder's start or stop answer must attest authored-only input telemetry.
export function attestInputIsolation(answer, mode, label) {
  const keys = mode === "telemetry" || mode === "editor-telemetry" ? "disabled" : "authored-only";
  const a = answer ?? {};
  if (!(a.inputTelemetryIsolation === true && a.physicalPointerPolling === false && a.pointerCollectionMode === "authored-only"
    && a.physicalKeyPolling === false && a.keyCollectionMode === keys)) {
    throw new Error(`${label} did not attest capture-scoped authored-only input telemetry isolation`);
  }
  return { inputTelemetryIsolation: true, physicalPointerPolling: false, pointerCollectionMode: "authored-only", physicalKeyPolling: false, keyCollectionMode: keys };
}

// The arm lead after a preflight that took `elapsedMs`.
export const armLead = (leadMs, elapsedMs) => Math.min(MAX_LEAD_MS, Math.max(leadMs, Math.ceil(1.5 * elapsedMs + 500)));

// A pointer point in screen points.
function toScreen(p, space, area) {
  if (space === "screen") return p;
  if (space === "normalized") return { x: area.x + p.x * area.width, y: area.y + p.y * area.height };
  return { x: area.x + p.x, y: area.y + p.y };
}
const within = (a, b) => Math.hypot(a.x - b.x, a.y - b.y) <= LINK_TOLERANCE;

// Checks every click and drag of the external track against its pointer gesture. `targets`: the
// external preflight's resolved targets {id, windowId, bounds}; `area`: the capture area in screen
// points; `capturedWindowId`: the exact window filmed (or null). Answers one attestation per link.
export function checkPointerLinks({ track, pointerTrack, targets, area, capturedWindowId }) {
  const gestures = new Map((pointerTrack?.gestures ?? []).map((g) => [g.id, g]));
  const space = pointerTrack?.coordinateSpace ?? "capture";
  const linked = new Map();
  const links = [];
  for (const action of track.actions) {
    if (action.type !== "click" && action.type !== "drag") continue;
    const g = gestures.get(action.pointerGestureId);
    if (!g) throw new Error(`external click ${action.id} references missing pointer gesture ${action.pointerGestureId}`);
    if (linked.has(g.id)) throw new Error(`pointer gesture ${g.id} is linked to more than one external click`);
    linked.set(g.id, action.id);
    const target = (targets ?? []).find((t) => t.id === action.targetId);
    const b = target?.bounds;
    if (!b || ![b.x, b.y, b.width, b.height].every(Number.isFinite)) throw new Error(`external click ${action.id} target ${action.targetId} has no live window bounds`);
    if (capturedWindowId !== null && capturedWindowId !== undefined && target.windowId !== capturedWindowId) {
      throw new Error(`external click ${action.id} targets window ${target.windowId}, but the take captures window ${capturedWindowId}`);
    }
    const external = (p) => ({ x: b.x + p.x * b.width, y: b.y + p.y * b.height });
    const first = toScreen(g.points[0], space, area);
    const last = toScreen(g.points[g.points.length - 1], space, area);
    const { pressAtMs } = gestureTiming(g);
    if (action.type === "click") {
      if (!g.clickAtEnd) throw new Error(`external click ${action.id} needs pointer gesture ${g.id} with clickAtEnd`);
      if (action.atMs !== pressAtMs) throw new Error(`external click ${action.id} at ${action.atMs} ms does not match the press of pointer gesture ${g.id} at ${pressAtMs} ms`);
      const point = external(action.point);
      if (!within(point, last)) throw new Error(`external click ${action.id} point is more than ${LINK_TOLERANCE} points from pointer gesture ${g.id}`);
      links.push({ actionId: action.id, type: "click", pointerGestureId: g.id, atMs: action.atMs, pressAtMs, externalPoint: point, pointerPoint: last, tolerancePoints: LINK_TOLERANCE });
    } else {
      if (!g.dragFromStart || g.clickAtEnd) throw new Error(`external drag ${action.id} needs pointer gesture ${g.id} with dragFromStart and without clickAtEnd`);
      if (action.atMs !== pressAtMs || action.durationMs !== g.durationMs) {
        throw new Error(`external drag ${action.id} must start at the press of pointer gesture ${g.id} (${pressAtMs} ms) and last ${g.durationMs} ms`);
      }
      const from = external(action.fromPoint);
      const to = external(action.toPoint);
      if (!within(from, first) || !within(to, last)) throw new Error(`external drag ${action.id} ends are more than ${LINK_TOLERANCE} points from pointer gesture ${g.id}`);
      links.push({
        actionId: action.id, type: "drag", pointerGestureId: g.id, atMs: action.atMs, pressAtMs, durationMs: g.durationMs, externalFrom: from, externalTo: to,
        pointerFrom: first, pointerTo: last, tolerancePoints: LINK_TOLERANCE, maxScheduledSampleIntervalMs: 8, maxRuntimeSampleIntervalMs: 16,
        minimumSampleCount: Math.ceil(g.durationMs / 8) + 1, scheduledSampleCount: dragSampleOffsets(g.durationMs).length,
      });
    }
  }
  return links;
}
