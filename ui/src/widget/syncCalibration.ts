// Sync calibration requests: the capture widget records the screen (with system audio, the
// microphone and cameras as asked) exactly as a user's recording, then reports where it went.
import { invoke } from "../api";
import { numberOf, textOf } from "../app/benchRequest";
import type { CaptureFlow } from "./captureFlow";
import { parentOf } from "./paths";
import { groupSources, withAbsolutePositions } from "./sourceGroups";
import type { AudioSource, CaptureArea, DisplayBounds, DisplayInfoAnswer, EditorPayload, PendingSource, RecordingOptions, SourceAreaMetadata } from "./types";

export const SYNC_CALIBRATION_EVENT = "sync-calibration-request";
export const CALIBRATION_KIND = "framewell-sync-calibration-v1";
export const STALE_MS = 60_000;

type Request = Record<string, unknown>;

const TAG = "[sync-calibration]";

/** The request id, or why the request is ignored. */
export function calibrationIdentity(request: Request, now: number, handled: ReadonlySet<string>): { requestId: string } | { ignored: string } {
  const timestampMs = numberOf(request.timestampMs);
  const requestId = textOf(request.requestId) ?? (numberOf(request.requestId) !== null ? String(request.requestId) : null)
    ?? (timestampMs !== null ? String(timestampMs) : String(now));
  if (handled.has(requestId)) return { ignored: "already handled" };
  if (request.kind !== CALIBRATION_KIND) return { ignored: "unsupported kind" };
  if (timestampMs !== null && Math.abs(now - timestampMs) > STALE_MS) return { ignored: "stale" };
  return { requestId };
}

export function calibrationAudio(value: unknown): { audioSource: AudioSource | string; wantsMicrophone: boolean } {
  const text = typeof value === "string" ? value : "Both";
  const lower = text.toLowerCase();
  const mapped: Record<string, AudioSource> = {
    none: "None", systemaudio: "SystemAudio", "system-audio": "SystemAudio", "system audio": "SystemAudio",
    microphone: "Microphone", mic: "Microphone", both: "Both",
  };
  return { audioSource: mapped[lower] ?? text, wantsMicrophone: lower === "both" || lower === "microphone" || lower === "mic" };
}

export interface ResolvedSource {
  name: string;
  area: CaptureArea;
  fullDisplay: boolean;
  displayIndex: number;
}

/** The display at `index`, else the first, else the main display's size at the origin. */
export function displayAt(displays: DisplayBounds[], index: number, info: DisplayInfoAnswer | null): DisplayBounds {
  return displays[index] ?? displays[0] ?? {
    x: 0, y: 0,
    width: numberOf(info?.width) ?? 1920,
    height: numberOf(info?.height) ?? 1080,
  };
}

const FULL_KINDS = new Set(["full-display", "fulldisplay", "display"]);
const RELATIVE_SPACES = new Set(["display", "display-relative", "relative"]);

function firstNumber(source: Request, keys: string[], fallback: number): number {
  for (const key of keys) {
    const value = numberOf(source[key]);
    if (value !== null) return value > 1 ? value / 100 : value;
  }
  return fallback;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The capture sources of a request on the given displays; sources without positive size are dropped. */
export function resolveSources(request: Request, displays: DisplayBounds[], info: DisplayInfoAnswer | null): ResolvedSource[] {
  const requestIndex = numberOf(request.displayIndex) ?? 0;
  const listed = Array.isArray(request.captureSources) ? request.captureSources : Array.isArray(request.sources) ? request.sources : null;
  const given: unknown[] = listed ?? [{ kind: "full-display", name: "Full Display" }];
  const resolved: ResolvedSource[] = [];
  given.forEach((entry, n) => {
    if (!entry || typeof entry !== "object" || Array.isArray(entry)) return;
    const s = entry as Request;
    const displayIndex = numberOf(s.displayIndex) ?? requestIndex;
    const d = displayAt(displays, displayIndex, info);
    const kind = (textOf(s.kind) ?? textOf(s.type) ?? "").toLowerCase();
    const name = textOf(s.name);
    if (FULL_KINDS.has(kind) || s.fullDisplay === true || s.full_display === true) {
      resolved.push({ name: name ?? `Full Display ${displayIndex + 1}`, area: { x: d.x, y: d.y, width: d.width, height: d.height }, fullDisplay: true, displayIndex });
      return;
    }
    let area: CaptureArea;
    const a = s.area && typeof s.area === "object" && !Array.isArray(s.area) ? (s.area as Request) : null;
    if (a) {
      const space = textOf(a.coordinateSpace) ?? textOf(s.coordinateSpace);
      const relative = s.relativeToDisplay === true || (space !== null && RELATIVE_SPACES.has(space.toLowerCase()));
      area = {
        x: Math.round(numberOf(a.x) ?? 0) + (relative ? d.x : 0),
        y: Math.round(numberOf(a.y) ?? 0) + (relative ? d.y : 0),
        width: Math.max(1, Math.round(numberOf(a.width) ?? d.width)),
        height: Math.max(1, Math.round(numberOf(a.height) ?? d.height)),
      };
    } else {
      const fx = firstNumber(s, ["xFraction", "leftFraction", "xPct", "leftPct"], 0.15);
      const fy = firstNumber(s, ["yFraction", "topFraction", "yPct", "topPct"], 0.15);
      const fw = firstNumber(s, ["widthFraction", "wFraction", "widthPct", "wPct"], 0.5);
      const fh = firstNumber(s, ["heightFraction", "hFraction", "heightPct", "hPct"], 0.5);
      const left = clamp(Math.round(d.x + d.width * fx), d.x, d.x + d.width);
      const top = clamp(Math.round(d.y + d.height * fy), d.y, d.y + d.height);
      area = {
        x: left,
        y: top,
        width: Math.max(1, Math.min(Math.round(d.width * fw), d.x + d.width - left)),
        height: Math.max(1, Math.min(Math.round(d.height * fh), d.y + d.height - top)),
      };
    }
    resolved.push({ name: name ?? `Area ${n + 1}`, area, fullDisplay: false, displayIndex });
  });
  return resolved.filter((s) => s.area.width > 0 && s.area.height > 0);
}

export interface CameraDevice {
  id: string;
  name?: string;
}

/** The cameras to record, in order, and the warnings about them. */
export function chooseCameras(request: Request, devices: CameraDevice[]): { ids: string[]; warnings: string[] } {
  let chosen: string[];
  if (Array.isArray(request.cameraDeviceIds) && request.cameraDeviceIds.some((id) => typeof id === "string" && id)) {
    chosen = request.cameraDeviceIds.filter((id): id is string => typeof id === "string" && id !== "");
  } else if (textOf(request.cameraDeviceId)) {
    chosen = [request.cameraDeviceId as string];
  } else {
    const wanted = (textOf(request.cameraName) ?? "iphone").toLowerCase();
    const match = devices.find((d) => d.id.toLowerCase().includes(wanted) || (d.name ?? "").toLowerCase().includes(wanted));
    chosen = match ? [match.id] : [];
  }
  chosen = [...new Set(chosen)];
  const count = clamp(Math.floor(numberOf(request.cameraCount) ?? 1), 0, 4);
  for (const device of devices) {
    if (chosen.length >= Math.max(1, count)) break;
    if (!chosen.includes(device.id)) chosen.push(device.id);
  }
  if (count > 0) chosen = chosen.slice(0, count);
  const warnings: string[] = [];
  if (devices.length === 0) warnings.push("No camera device was found; camera/phone sync cannot be measured.");
  else if (count > 1 && chosen.length < count) warnings.push(`Only ${chosen.length} camera device(s) were found; requested ${count}.`);
  return { ids: chosen, warnings };
}

export interface CalibrationDeps {
  now(): number;
  sleep(ms: number): Promise<void>;
}

const realDeps: CalibrationDeps = {
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

class CalibrationFailure extends Error {
  constructor(readonly phase: string, message: string) {
    super(message);
  }
}

const pretty = (value: unknown) => JSON.stringify(value, null, 2);
const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** Serves calibration requests for one capture widget; each request id runs at most once. */
export class SyncCalibration {
  private readonly handled = new Set<string>();

  constructor(private readonly flow: CaptureFlow, private readonly deps: CalibrationDeps = realDeps) {}

  /** Handles one request; answers when its result is written (at once when it is ignored). */
  async handle(payload: unknown): Promise<void> {
    if (!payload || typeof payload !== "object" || Array.isArray(payload)) {
      if (payload !== null && payload !== undefined) console.warn(`${TAG} Ignoring a request that is not an object:`, payload);
      return;
    }
    const request = payload as Request;
    const identity = calibrationIdentity(request, this.deps.now(), this.handled);
    if ("ignored" in identity) {
      if (identity.ignored === "unsupported kind") console.warn(`${TAG} Ignoring unversioned or unsupported request:`, request);
      else if (identity.ignored === "stale") console.warn(`${TAG} Ignoring stale request:`, identity);
      return;
    }
    this.handled.add(identity.requestId);
    const base = { requestId: identity.requestId, startedAt: this.deps.now(), request };
    try {
      const result = await this.run(request, base);
      await this.write("write_sync_calibration_result", "result", { ...base, ok: true, completedAt: this.deps.now(), ...result });
    } catch (error) {
      const phase = error instanceof CalibrationFailure ? error.phase : "recording";
      const message = errorText(error);
      if (phase !== "refused") this.flow.store.setState({ recording: false, stopping: false });
      await this.write("write_sync_calibration_status", "status", { ...base, status: "failed", phase, at: this.deps.now(), error: message });
      await this.write("write_sync_calibration_result", "result", { ...base, ok: false, completedAt: this.deps.now(), error: message });
    }
  }

  private async write(command: string, what: "status" | "result", content: unknown): Promise<void> {
    try {
      await invoke(command, { content: pretty(content) });
    } catch (error) {
      console.error(`${TAG} Failed to write ${what}:`, error);
    }
  }

  private async run(request: Request, base: Record<string, unknown>): Promise<Record<string, unknown>> {
    const state = this.flow.store.getState();
    if (state.recording || state.starting) throw new CalibrationFailure("refused", "Framewell is already recording");

    const { audioSource, wantsMicrophone } = calibrationAudio(request.audioSource);
    const wantsCameras = request.camera !== false;
    const granted = (command: string) => invoke<boolean>(command).then((v) => v === true, () => false);
    const [screen, mic, camera] = await Promise.all([
      granted("check_permission"),
      wantsMicrophone ? granted("check_microphone_permission") : Promise.resolve(true),
      wantsCameras ? granted("check_camera_permission") : Promise.resolve(true),
    ]);
    if (!screen) throw new CalibrationFailure("permissions", "Screen recording permission is not granted");
    if (!mic) throw new CalibrationFailure("permissions", "Microphone permission is not granted");
    if (!camera) throw new CalibrationFailure("permissions", "Camera permission is not granted");

    const info = await invoke<DisplayInfoAnswer>("get_display_info").catch(() => null);
    const displays = Array.isArray(info?.displays) ? info.displays : [];
    const requestIndex = numberOf(request.displayIndex) ?? 0;
    const displayArea = displayAt(displays, requestIndex, info);
    const captureSources = resolveSources(request, displays, info);
    if (captureSources.length === 0) throw new CalibrationFailure("sources", "No valid capture sources were resolved for automated recording");

    const pending: PendingSource[] = captureSources.map((s) => ({
      name: s.name,
      selection: { selection_type: "area", area: s.area, target_id: null, full_display: s.fullDisplay },
    }));
    const grouped = groupSources(pending, displays, clamp(requestIndex, 0, Math.max(0, displays.length - 1)));
    const several = grouped.groups.length > 1;
    const absolute = withAbsolutePositions(grouped);
    const sourceAreas: SourceAreaMetadata[] = several ? absolute.sourceAreas : grouped.sourceAreas;
    const cursorUnionBox = several ? absolute.overall : null;
    const [primary, ...others] = grouped.groups;
    const extraAreas = others.map((g) => g.union);

    const warnings: string[] = [];
    let cameraDevices: CameraDevice[] = [];
    let cameraIds: string[] = [];
    if (wantsCameras) {
      const listed = await invoke<unknown>("list_camera_devices").catch(() => []);
      cameraDevices = Array.isArray(listed) ? listed.filter((d): d is CameraDevice => !!d && typeof (d as CameraDevice).id === "string") : [];
      const chosen = chooseCameras(request, cameraDevices);
      cameraIds = chosen.ids;
      warnings.push(...chosen.warnings);
      const warmupMs = Math.max(0, numberOf(request.cameraWarmupMs) ?? 7000);
      for (const deviceId of cameraIds) {
        try {
          await invoke("show_camera_preview", {
            deviceId, size: 200, x: Math.max(40, Math.round(primary.union.x + 40)), y: Math.max(40, Math.round(primary.union.y + 40)),
          });
          await this.deps.sleep(warmupMs);
          await invoke("hide_camera_preview", { deviceId });
        } catch (error) {
          const name = cameraDevices.find((d) => d.id === deviceId)?.name || deviceId;
          warnings.push(`Camera preview warmup failed for ${name}: ${errorText(error)}`);
        }
      }
    }

    const selection = { selection_type: "area" as const, area: primary.union, target_id: null };
    this.flow.store.setState({
      rememberedSourceAreas: sourceAreas,
      rememberedCursorUnionBox: cursorUnionBox,
      selection,
      selectedCameras: cameraIds,
      selectionMode: false,
      pendingSources: [],
      lastStopResult: null,
    });
    await invoke("notify_recording_started").catch(() => undefined);
    await invoke("set_overlay_click_through", { enabled: true }).catch(() => undefined);
    const options: RecordingOptions = {
      target_id: null,
      fps: Math.max(1, Math.floor(numberOf(request.fps) ?? 60)),
      show_cursor: false,
      area: primary.union,
      audio_source: audioSource as AudioSource,
      camera_enabled: cameraIds.length > 0,
      camera_device_id: cameraIds[0] ?? null,
      camera_device_ids: cameraIds,
      camera_size: 200,
      camera_position: null,
      extra_areas: extraAreas,
      source_areas: sourceAreas,
      mic_voice_processing: request.micVoiceProcessing === true,
      mic_device_id: textOf(request.micDeviceId),
      record_other_instances: false,
    };
    try {
      await this.flow.startPreparedRecording(selection, options);
    } catch (error) {
      throw new CalibrationFailure("start", errorText(error));
    }

    const shared = {
      displayArea, displays, extraAreas, sourceAreas, cursorUnionBox, cameraDeviceIds: cameraIds,
      selectedCamera: cameraIds[0] ?? null, selectedCameras: cameraIds, warnings,
    };
    await this.write("write_sync_calibration_status", "status", { ...base, status: "recording-started", phase: "recording", at: this.deps.now(), ...shared });
    const seconds = numberOf(request.recordSeconds) ?? numberOf(request.durationSeconds) ?? 52;
    await this.deps.sleep(Math.max(1, seconds) * 1000);

    let stopped: EditorPayload | null;
    try {
      const running = this.flow.runningStop();
      if (running) stopped = await running;
      else if (this.flow.store.getState().recording) stopped = await this.flow.stopRecording();
      else stopped = this.flow.store.getState().lastStopResult;
    } catch (error) {
      throw new CalibrationFailure("stop", errorText(error));
    }
    if (!stopped) throw new CalibrationFailure("stop", "The recording stopped without a result");
    const filePath = typeof stopped.filePath === "string" ? stopped.filePath : null;
    const recordingDir = filePath === null ? null : parentOf(filePath);
    return {
      filePath,
      recordingDir,
      projectDir: typeof stopped.projectDir === "string" ? stopped.projectDir : recordingDir === null ? null : parentOf(recordingDir),
      ...shared,
      captureSources,
      cameraDevices,
    };
  }
}
