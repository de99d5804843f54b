// Start-up of the capture widget: camera configuration, readiness, window follow-up, the event
// listeners, the pending files and the global shortcuts. Answers a function that undoes it all.
import { currentWindow, invoke, listen, pluginCall, type Unlisten } from "../api";
import { BENCH_REQUEST_EVENT, benchRequestOf, randomOwner } from "../app/benchRequest";
import { SHORTCUTS_UPDATED_EVENT } from "../app/chords";
import { handleWidgetBenchRequest } from "./benchRequests";
import { SYNC_CALIBRATION_EVENT, SyncCalibration } from "./syncCalibration";
import type { CaptureFlow } from "./captureFlow";
import { drainPendingOpenFiles, openBrowserItem, openFromDialog, openPaths, type FileOpener } from "./fileSources";
import { openFile } from "./openFile";
import { loadRecordingSettings } from "./recordingSettings";
import type { PendingSource, ScreenshotResult, SelectionResult } from "./types";
import { WidgetShortcuts } from "./widgetShortcuts";

export const WIDGET_SIZE = 100;

interface FluidHooks {
  setFluidWindowFocused?: (focused: boolean) => void;
  applyFluidForce?: (vx: number, vy: number) => void;
  wakeFluidEffect?: () => void;
}

const logged = (prefix: string) => (error: unknown) => console.error(prefix, error);

/** check_platform_support, then permission and onboarding; ready shrinks the window to the widget. */
export async function checkReadiness(flow: CaptureFlow): Promise<void> {
  const supported = await invoke<boolean>("check_platform_support").catch((error: unknown) => {
    console.error("[startup] check_platform_support failed:", error);
    return false;
  });
  flow.store.setState({ platformSupported: supported === true });
  if (supported !== true) return;
  const [permitted, onboarded] = await Promise.all([
    invoke<boolean>("check_permission").catch(() => false),
    invoke<boolean>("get_onboarding_complete").catch(() => false),
  ]);
  const ready = permitted === true && onboarded === true;
  flow.store.setState({ ready });
  if (!ready) {
    await invoke("open_welcome_window").catch(logged("[startup] Failed to open the welcome window:"));
    return;
  }
  const win = currentWindow();
  await win.setSize({ width: WIDGET_SIZE, height: WIDGET_SIZE }).catch(logged("[startup] Failed to size the widget:"));
  for (const operation of ["set_minimizable", "set_maximizable"]) {
    await pluginCall("window", operation, { label: win.label, value: false }).catch(
      logged(`[startup] ${operation} failed:`),
    );
  }
}

function followWindow(flow: CaptureFlow): Promise<Unlisten>[] {
  const hooks = window as unknown as FluidHooks;
  const win = currentWindow();
  let last: { x: number; y: number; at: number } | null = null;
  win.isFocused().then(
    (focused) => flow.store.setState({ windowFocused: focused === true }),
    () => undefined,
  );
  return [
    win.onFocusChanged((focused) => {
      flow.store.setState({ windowFocused: focused });
      hooks.setFluidWindowFocused?.(focused);
    }),
    win.onMoved((position) => {
      const now = performance.now();
      const previous = last;
      last = { x: position.x, y: position.y, at: now };
      const dt = previous ? now - previous.at : Infinity;
      if (previous && dt <= 500 && dt > 0 && (previous.x !== position.x || previous.y !== position.y)) {
        hooks.applyFluidForce?.(((position.x - previous.x) * 1000) / dt, ((position.y - previous.y) * 1000) / dt);
      } else {
        hooks.wakeFluidEffect?.();
      }
    }),
  ];
}

export function startWidgetSession(flow: CaptureFlow, open: FileOpener = openFile): () => void {
  let closed = false;
  const benchEnv = {
    storage: () => localStorage,
    owner: randomOwner(),
    sleep: (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)),
    now: () => Date.now(),
    open,
  };
  const calibration = new SyncCalibration(flow);
  const stops: Promise<Unlisten>[] = [];
  const settings = loadRecordingSettings();
  invoke("set_camera_capture_config", { longEdge: settings.cameraResolution, fps: settings.cameraFramerate }).catch(
    logged("[startup] set_camera_capture_config failed:"),
  );

  const frame = requestAnimationFrame(() => void checkReadiness(flow));
  stops.push(...followWindow(flow));

  const shortcuts = new WidgetShortcuts(
    (action) => void flow.runShortcut(action),
    () => void flow.cancelSelection(),
  );
  void shortcuts.apply(settings.shortcuts);
  if (flow.store.getState().selectionMode) void shortcuts.setEscape(true);
  const unsubscribe = flow.store.subscribe((state, previous) => {
    if (state.selectionMode !== previous.selectionMode) void shortcuts.setEscape(state.selectionMode);
  });

  const on = <T>(event: string, handler: (payload: T) => unknown) => {
    const stop = listen<T>(event, ({ payload }) => {
      Promise.resolve()
        .then(() => handler(payload))
        .catch(logged(`[widget] ${event} failed:`));
    });
    stops.push(stop);
    return stop;
  };
  const listening = Promise.all([
    on("welcome-complete", () => checkReadiness(flow)),
    on<{ result: ScreenshotResult; selection: SelectionResult | null }>("screenshot-captured", (p) =>
      flow.onScreenshotCaptured(p.result, p.selection ?? null),
    ),
    on<{ selection: SelectionResult }>("video-selection-made", (p) => flow.onVideoSelectionMade(p.selection)),
    on<PendingSource>("video-source-added", (p) => flow.onVideoSourceAdded({ selection: p.selection, name: p.name })),
    on<{ source?: PendingSource }>("overlay-record-now", (p) => flow.onOverlayRecordNow(p?.source)),
    on("overlay-closed", () => flow.onOverlayClosed()),
    on<{ source?: string }>("recording-stopped", (p) => flow.onRecordingStopped(p)),
    on<{ deviceId: string }>("camera-toggled", (p) => flow.onCameraToggled(p.deviceId)),
    on<{ item: Parameters<typeof openBrowserItem>[0] }>("file-browser-select", (p) => openBrowserItem(p?.item, open)),
    on<string[]>("os-open-files", (paths) => openPaths(paths, open)),
    on("menu-load-recording", () => openFromDialog(open)),
    on("menu-load-screenshot", () => openFromDialog(open)),
    on<unknown>(SYNC_CALIBRATION_EVENT, (payload) => calibration.handle(payload)),
    on<unknown>(BENCH_REQUEST_EVENT, (payload) => {
      const request = benchRequestOf(payload, "bench");
      return request ? handleWidgetBenchRequest(request, benchEnv) : undefined;
    }),
    on<unknown>(SHORTCUTS_UPDATED_EVENT, (payload) =>
      shortcuts.apply(payload && typeof payload === "object" ? payload : loadRecordingSettings().shortcuts),
    ),
  ]);
  listening.then(
    () => {
      if (closed) return;
      void drainPendingOpenFiles(open);
      invoke<unknown>("read_sync_calibration_request").then(
        (request) => (closed || request === null ? undefined : calibration.handle(request)),
        logged("[sync-calibration] Failed to read the request:"),
      );
    },
    logged("[widget] Failed to listen:"),
  );

  return () => {
    closed = true;
    cancelAnimationFrame(frame);
    unsubscribe();
    void shortcuts.close();
    for (const stop of stops) stop.then((unlisten) => unlisten(), () => undefined);
  };
}
