// The capture widget's flow: selection mode, sources from the overlays, screenshots, starting and
// stopping a recording, the elapsed counter and the low-disk watch.
import { assetUrl, invoke } from "../api";
import { diskWarningOf } from "./diskWarning";
import { readVideoMetadata } from "./media";
import { openEditor } from "./openFile";
import { editorTitle, extraRecordingPath, parentOf } from "./paths";
import { audioSourceOf, loadRecordingSettings } from "./recordingSettings";
import { groupSources, isNearDuplicate, scaleSourceAreas, withAbsolutePositions, type SourceGroup } from "./sourceGroups";
import type { CaptureMode, WidgetState, WidgetStore } from "./widgetStore";
import type {
  CaptureArea,
  DisplayBounds,
  DisplayInfoAnswer,
  EditorPayload,
  ExtraRecording,
  PendingSource,
  RecordingOptions,
  ScreenshotResult,
  SelectionResult,
  SourceAreaMetadata,
} from "./types";

export interface CaptureFlowDeps {
  /** Duration in seconds of the video at an asset address. */
  videoDuration(url: string): Promise<number>;
}

const realDeps: CaptureFlowDeps = {
  videoDuration: async (url) => (await readVideoMetadata(url)).duration,
};

export interface StartExtras {
  cameras?: string[];
  extraAreas?: CaptureArea[];
  sourceAreas?: SourceAreaMetadata[];
}

const PHOTO_SETTLE_MS = 300;
const DISK_POLL_MS = 10_000;

const logged = (prefix: string) => (error: unknown) => console.error(prefix, error);
const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function pngBase64(dataUrl: string): string {
  const at = dataUrl.indexOf("base64,");
  return at < 0 ? dataUrl : dataUrl.slice(at + "base64,".length);
}

function areaSelection(area: CaptureArea): SelectionResult {
  return { selection_type: "area", area, target_id: null };
}

export class CaptureFlow {
  private pendingSelection: Promise<unknown> | null = null;
  private stopPromise: Promise<EditorPayload> | null = null;
  private elapsedTimer: ReturnType<typeof setInterval> | null = null;
  private diskTimer: ReturnType<typeof setInterval> | null = null;
  private unsubscribe: (() => void) | null = null;

  constructor(
    readonly store: WidgetStore,
    private readonly deps: CaptureFlowDeps = realDeps,
  ) {}

  /** Starts following the recording state (elapsed counter, disk watch); dispose undoes it. */
  attach(): void {
    if (this.unsubscribe) return;
    this.unsubscribe = this.store.subscribe((state, previous) => {
      if (state.recording !== previous.recording) this.onRecordingChanged(state.recording);
    });
    if (this.state.recording) this.onRecordingChanged(true);
  }

  dispose(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
    this.stopTimers();
  }

  private stopTimers(): void {
    if (this.elapsedTimer) clearInterval(this.elapsedTimer);
    if (this.diskTimer) clearInterval(this.diskTimer);
    this.elapsedTimer = null;
    this.diskTimer = null;
  }

  private get state() {
    return this.store.getState();
  }

  private set(partial: Partial<WidgetState>) {
    this.store.setState(partial);
  }

  // ---- selection mode ----

  async enterSelectionMode(mode: CaptureMode): Promise<void> {
    this.set({ pendingSources: [], selectedCameras: [], captureMode: mode, selectionMode: true });
    const call = invoke(mode === "video" ? "start_interactive_selection_video" : "start_interactive_selection");
    const pending = call.then(
      () => undefined,
      () => undefined,
    ).finally(() => {
      if (this.pendingSelection === pending) this.pendingSelection = null;
    });
    this.pendingSelection = pending;
    try {
      await call;
    } catch (error) {
      console.error("[startSelectionMode] Error:", error);
      this.set({ selectionMode: false });
    }
  }

  async cancelSelection(): Promise<void> {
    await this.pendingSelection?.catch(() => undefined);
    await invoke("close_overlay").catch(() => undefined);
    this.set({ selectionMode: false, pendingSources: [], selectedCameras: [] });
  }

  // ---- overlay events ----

  onVideoSourceAdded(source: PendingSource): void {
    this.set({ pendingSources: [...this.state.pendingSources, source] });
  }

  async onOverlayRecordNow(source: PendingSource | null | undefined): Promise<void> {
    const pending = this.state.pendingSources;
    if (source?.selection && !isNearDuplicate(pending, source)) {
      this.set({ pendingSources: [...pending, source] });
    }
    if (this.state.pendingSources.length > 0) await this.startFromSources();
  }

  onOverlayClosed(): void {
    this.set({ selectionMode: false, pendingSources: [], selectedCameras: [] });
  }

  async onCameraToggled(deviceId: string): Promise<void> {
    const cameras = this.state.selectedCameras;
    const enabled = !cameras.includes(deviceId);
    this.set({ selectedCameras: enabled ? [...cameras, deviceId] : cameras.filter((id) => id !== deviceId) });
    if (this.state.recording) {
      await invoke("set_recording_camera_enabled", { deviceId, enabled }).catch(
        logged("[camera] Failed to switch the camera of the recording:"),
      );
    }
  }

  async onVideoSelectionMade(selection: SelectionResult): Promise<void> {
    this.set({ selection, rememberedSourceAreas: null, rememberedCursorUnionBox: null });
    await this.startRecording(selection);
  }

  async onScreenshotCaptured(result: ScreenshotResult, selection: SelectionResult | null): Promise<void> {
    const screenSize = await invoke<DisplayInfoAnswer>("get_display_info").catch(() => null);
    const sourceAreas: SourceAreaMetadata[] = [
      { name: "Screen Area", x: 0, y: 0, width: result.width, height: result.height, recordingIndex: 0 },
    ];
    const recordingArea = selection?.area ?? { x: 0, y: 0, width: result.width, height: result.height };
    const projectDir = await this.saveBundle(result, [], sourceAreas, recordingArea, null);
    const payload: EditorPayload = {
      type: "screenshot",
      data: result.data,
      width: result.width,
      height: result.height,
      selection,
      selectionArea: selection?.area ?? null,
      screenSize,
      sourceAreas,
      extraRecordings: [],
      cursorUnionBox: null,
    };
    if (projectDir) payload.projectDir = projectDir;
    await openEditor(payload).catch(() => undefined);
  }

  // A take stopped elsewhere: by an agent, or by the capture itself when its display went away.
  onRecordingStopped(payload: { source?: string } | null | undefined): void {
    if (payload?.source !== "agent" && payload?.source !== "capture") return;
    this.set({ recording: false, selectionMode: false, pendingSources: [] });
  }

  // ---- starting from the pending sources ----

  private async displays(): Promise<DisplayBounds[]> {
    try {
      const info = await invoke<DisplayInfoAnswer>("get_display_info");
      return Array.isArray(info?.displays) ? info.displays : [];
    } catch {
      return [];
    }
  }

  async startFromSources(): Promise<void> {
    const sources = this.state.pendingSources.filter((source) => source.selection?.area);
    if (sources.length === 0) return;
    const grouped = groupSources(sources, await this.displays());
    if (this.state.captureMode === "photo") {
      await this.captureSources(grouped.groups, grouped.sourceAreas);
      return;
    }
    await invoke("notify_recording_started").catch(logged("[startRecording] notify_recording_started failed:"));
    await invoke("set_overlay_click_through", { enabled: true }).catch(
      logged("[startRecording] set_overlay_click_through failed:"),
    );
    const { overall, sourceAreas } = withAbsolutePositions(grouped);
    const [primary, ...others] = grouped.groups;
    const selection = areaSelection(primary.union);
    this.set({
      rememberedSourceAreas: sourceAreas,
      rememberedCursorUnionBox: grouped.groups.length > 1 ? overall : null,
      selection,
      selectionMode: false,
    });
    await this.startRecording(selection, {
      cameras: this.state.selectedCameras,
      extraAreas: others.map((group) => group.union),
      sourceAreas,
    });
  }

  private async captureSources(groups: SourceGroup[], sourceAreas: SourceAreaMetadata[]): Promise<void> {
    await invoke("close_overlay").catch(() => undefined);
    this.set({ selectionMode: false });
    try {
      await sleep(PHOTO_SETTLE_MS);
      const images: ScreenshotResult[] = [];
      for (const group of groups) {
        images.push(await invoke<ScreenshotResult>("capture_selection", { selection: areaSelection(group.union) }));
      }
      const screenSize = await invoke<DisplayInfoAnswer>("get_display_info").catch(() => null);
      const scaled = scaleSourceAreas(sourceAreas, groups, images);
      const [primary, ...extras] = images;
      const recordingArea = groups[0].union;
      const projectDir = await this.saveBundle(primary, extras, scaled, recordingArea, null);
      const payload: EditorPayload = {
        type: "screenshot",
        data: primary.data,
        width: primary.width,
        height: primary.height,
        selection: areaSelection(recordingArea),
        selectionArea: recordingArea,
        screenSize,
        sourceAreas: scaled,
        extraRecordings: extras.map(({ data, width, height }) => ({ data, width, height })),
        cursorUnionBox: null,
      };
      if (projectDir) payload.projectDir = projectDir;
      this.set({ pendingSources: [] });
      await openEditor(payload);
    } catch (error) {
      console.error("Failed to capture multi-source screenshot:", error);
    }
  }

  private async saveBundle(
    primary: ScreenshotResult,
    extras: ScreenshotResult[],
    sourceAreas: SourceAreaMetadata[],
    recordingArea: CaptureArea,
    cursorUnionBox: CaptureArea | null,
  ): Promise<string | null> {
    try {
      const saved = await invoke<{ bundlePath?: string }>("save_screenshot_bundle", {
        primaryPngBase64: pngBase64(primary.data),
        primaryWidth: primary.width,
        primaryHeight: primary.height,
        extras: extras.map(({ data, width, height }) => ({ data: pngBase64(data), width, height })),
        sourceAreas,
        recordingArea,
        cursorUnionBox,
      });
      return typeof saved?.bundlePath === "string" ? saved.bundlePath : null;
    } catch (error) {
      console.error("[screenshot] Failed to save the screenshot bundle:", error);
      return null;
    }
  }

  // ---- recording ----

  async startRecording(selection: SelectionResult, extras: StartExtras = {}): Promise<void> {
    if (this.state.starting) return;
    this.set({ starting: true });
    try {
      const settings = loadRecordingSettings();
      const cameras = extras.cameras ?? [];
      const options: RecordingOptions = {
        target_id: null,
        fps: settings.fps,
        show_cursor: false,
        area: selection.area ?? null,
        audio_source: audioSourceOf(settings),
        camera_enabled: cameras.length > 0,
        camera_device_id: cameras[0] ?? null,
        camera_device_ids: cameras,
        camera_size: 200,
        camera_position: null,
        extra_areas: extras.extraAreas ?? [],
        source_areas: extras.sourceAreas ?? [],
        mic_voice_processing: false,
        mic_device_id: settings.micDeviceId ?? null,
        record_other_instances: settings.recordOtherFramewellInstances === true,
      };
      await invoke("start_recording", { options });
      this.set({ recording: true, selection });
    } catch (error) {
      console.error("[startRecording] Error:", error);
    } finally {
      this.set({ starting: false });
    }
  }

  /**
   * Starts an automated recording with these options, as a user's start would; throws the
   * start's error. The caller has set up the selection and remembered areas.
   */
  async startPreparedRecording(selection: SelectionResult, options: RecordingOptions): Promise<void> {
    if (this.state.starting || this.state.recording) throw new Error("Framewell is already recording");
    this.set({ starting: true });
    try {
      await invoke("start_recording", { options });
      this.set({ recording: true, selection });
    } finally {
      this.set({ starting: false });
    }
  }

  /** The stop that is running, if any. */
  runningStop(): Promise<EditorPayload> | null {
    return this.stopPromise;
  }

  /** One stop at a time: a request while a stop runs gets that stop's result. */
  stopRecording(): Promise<EditorPayload> {
    if (!this.stopPromise) {
      this.stopPromise = this.runStop().finally(() => {
        this.stopPromise = null;
      });
    }
    return this.stopPromise;
  }

  private async runStop(): Promise<EditorPayload> {
    const elapsed = this.state.elapsed;
    try {
      await invoke("close_overlay").catch(() => undefined);
      this.set({ recording: false, stopping: true });
      const videoPath = await invoke<string>("stop_recording");
      const duration = await this.deps.videoDuration(assetUrl(videoPath)).catch(() => elapsed);
      const screenSize = await invoke<DisplayInfoAnswer>("get_display_info").catch(() => null);
      const { rememberedSourceAreas: sourceAreas, rememberedCursorUnionBox: cursorUnionBox, selection } = this.state;
      this.set({ rememberedSourceAreas: null, rememberedCursorUnionBox: null });
      const extraRecordings = await this.extraRecordings(videoPath, sourceAreas ?? []);
      const area = selection?.area ?? null;
      const recordingFolder = parentOf(videoPath);
      const payload: EditorPayload = {
        type: "recording",
        data: videoPath,
        filePath: videoPath,
        width: area?.width ?? 0,
        height: area?.height ?? 0,
        selection,
        selectionArea: area,
        screenSize,
        duration,
        projectDir: recordingFolder === null ? null : parentOf(recordingFolder),
        sourceAreas: sourceAreas ?? null,
        extraRecordings,
        cursorUnionBox: cursorUnionBox ?? null,
      };
      this.set({ lastStopResult: payload, stopping: false });
      await invoke("open_recording_destination", { payload, title: editorTitle(payload) });
      return payload;
    } catch (error) {
      this.set({ recording: false, stopping: false });
      throw error;
    }
  }

  private async extraRecordings(videoPath: string, sourceAreas: SourceAreaMetadata[]): Promise<ExtraRecording[]> {
    const highest = Math.max(0, ...sourceAreas.map((area) => area.recordingIndex));
    if (highest === 0) return [];
    const extras: ExtraRecording[] = [];
    for (let n = 1; n <= highest; n++) {
      const areas = sourceAreas.filter((area) => area.recordingIndex === n);
      extras.push({
        path: extraRecordingPath(videoPath, n),
        width: Math.round(Math.max(0, ...areas.map((a) => a.x + a.width))),
        height: Math.round(Math.max(0, ...areas.map((a) => a.y + a.height))),
      });
    }
    const recordingFolder = parentOf(videoPath);
    const projectDir = recordingFolder === null ? null : parentOf(recordingFolder);
    if (projectDir !== null) {
      try {
        const info = await invoke<{ extraRecordings?: { startOffsetMs?: unknown }[] }>("load_framewell_project", {
          path: projectDir,
        });
        const loaded = Array.isArray(info?.extraRecordings) ? info.extraRecordings : [];
        extras.forEach((extra, i) => {
          const offset = loaded[i]?.startOffsetMs;
          extra.startOffsetMs = typeof offset === "number" ? offset : 0;
        });
      } catch (error) {
        console.error("[stopRecording] Failed to read the extra recordings' offsets:", error);
      }
    }
    return extras;
  }

  // ---- shortcuts ----

  async runShortcut(action: "recording" | "screenshot"): Promise<void> {
    const state = this.state;
    if (state.stopping || state.starting) return;
    const mode: CaptureMode = action === "recording" ? "video" : "photo";
    if (state.recording) {
      if (action === "recording") await this.stopRecording().catch(logged("[stopRecording] Error:"));
      return;
    }
    if (state.selectionMode && state.captureMode === mode && state.pendingSources.length > 0) {
      await this.startFromSources();
      return;
    }
    if (state.selectionMode) await this.cancelSelection();
    await this.enterSelectionMode(mode);
  }

  // ---- timers of a running recording ----

  private onRecordingChanged(recording: boolean): void {
    this.stopTimers();
    if (!recording) {
      if (this.state.elapsed !== 0 || this.state.diskWarning !== null) this.set({ elapsed: 0, diskWarning: null });
      return;
    }
    this.elapsedTimer = setInterval(() => this.set({ elapsed: this.state.elapsed + 1 }), 1000);
    const settings = loadRecordingSettings();
    if (!settings.diskWarningEnabled) return;
    const check = () => {
      invoke<{ available_gb?: number }>("get_disk_space").then(
        (space) => {
          if (this.state.recording && typeof space?.available_gb === "number") {
            this.set({ diskWarning: diskWarningOf(space.available_gb, settings.diskWarningThresholdGb) });
          }
        },
        logged("[disk] Failed to read the free disk space:"),
      );
    };
    check();
    this.diskTimer = setInterval(check, DISK_POLL_MS);
  }
}
