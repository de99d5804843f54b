// The face of the capture widget in its 100 × 100 window.
import { AppWindow, Camera, Folder, Loader2, Scan, Settings, Square, TriangleAlert, Video, X } from "lucide-react";
import { useRef, type CSSProperties, type PointerEvent, type ReactNode } from "react";
import { useStore } from "zustand";
import { Tip, TipProvider } from "./Tip";
import { DISK_PILL_COLORS, diskPillText } from "./diskWarning";
import type { WidgetState, WidgetStore } from "./widgetStore";

export interface FaceActions {
  closeWindow(): void;
  minimizeWindow(): void;
  cancelSelection(): void;
  startSelection(mode: "video" | "photo"): void;
  startFromSources(): void;
  stopRecording(): void;
  openFileBrowser(): void;
  openSettings(): void;
  startDragging(): void;
}

const CORNER = 22;
const INSET = 6;
const DRAG_THRESHOLD = 3;

export function formatElapsed(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

// Fixed to the viewport so that no page margin or scroll bar ever covers the corner buttons.
const faceStyle: CSSProperties = {
  position: "fixed",
  inset: 0,
  overflow: "hidden",
  borderRadius: 22,
  background: "rgba(28, 28, 32, 0.72)",
  color: "#ebebeb",
  fontFamily: "Inter, system-ui, sans-serif",
  fontSize: 11,
  userSelect: "none",
  cursor: "default",
};

const plainButton: CSSProperties = {
  border: "none",
  background: "transparent",
  color: "inherit",
  padding: 0,
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
  cursor: "pointer",
};

function corner(position: "top-left" | "bottom-left" | "bottom-right"): CSSProperties {
  return {
    ...plainButton,
    position: "absolute",
    width: CORNER,
    height: CORNER,
    borderRadius: CORNER / 2,
    ...(position === "top-left" ? { top: INSET, left: INSET } : { bottom: INSET }),
    ...(position === "bottom-left" ? { left: INSET } : {}),
    ...(position === "bottom-right" ? { right: INSET } : {}),
  };
}

function RoundButton({ state, actions }: { state: WidgetState; actions: FaceActions }) {
  if (state.recording) {
    return (
      <button
        type="button"
        aria-label="Minimize"
        style={{ ...corner("top-left"), animation: "framewell-pulse 1.2s ease-in-out infinite" }}
        onClick={actions.minimizeWindow}
      >
        <span style={{ width: 10, height: 10, borderRadius: 5, background: "#ef4444" }} />
      </button>
    );
  }
  const label = state.selectionMode ? "Cancel capture" : "Close Framewell";
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      data-framewell-control={state.selectionMode ? "capture.cancel" : "widget.close"}
      style={corner("top-left")}
      onClick={state.selectionMode ? actions.cancelSelection : actions.closeWindow}
    >
      <span
        style={{
          width: 12,
          height: 12,
          borderRadius: 6,
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          background: state.windowFocused ? "#ff5f57" : "#6b6b70",
        }}
      >
        <X size={8} strokeWidth={3} color="#2a0000" />
      </span>
    </button>
  );
}

function SelectionFace({ state, actions }: { state: WidgetState; actions: FaceActions }) {
  const count = state.pendingSources.length + state.selectedCameras.length;
  if (count === 0) {
    return (
      <div data-framewell-hint style={{ ...centered, flexDirection: "column", lineHeight: "15px" }}>
        <span style={row}>
          Drag <Scan size={11} aria-hidden />
        </span>
        <span style={row}>
          or hover <AppWindow size={11} aria-hidden />
        </span>
        <span>to capture</span>
      </div>
    );
  }
  return (
    <div style={{ ...centered, flexDirection: "column", gap: 6 }}>
      <span>{count === 1 ? "1 source" : `${count} sources`}</span>
      <button
        type="button"
        data-framewell-control="capture.start"
        style={{ ...plainButton, background: "#2f72c5", borderRadius: 8, padding: "3px 6px", fontSize: 10 }}
        onClick={actions.startFromSources}
      >
        {state.captureMode === "video" ? "Start recording" : "Take the screenshot"}
      </button>
    </div>
  );
}

function RecordingFace({ state, actions }: { state: WidgetState; actions: FaceActions }) {
  const warning = state.diskWarning;
  return (
    <>
      {warning && (
        <span
          data-disk-pill={warning.level}
          style={{
            position: "absolute",
            top: 8,
            left: "50%",
            transform: "translateX(-50%)",
            padding: "1px 6px",
            borderRadius: 8,
            fontSize: 10,
            background: DISK_PILL_COLORS[warning.level],
            animation: warning.level === "critical" ? "framewell-pulse 1s ease-in-out infinite" : undefined,
          }}
        >
          {diskPillText(warning.available_gb)}
        </span>
      )}
      <div style={{ ...centered, flexDirection: "column", gap: 4 }}>
        <button
          type="button"
          aria-label="Stop recording"
          data-framewell-control="capture.stop"
          style={{ ...plainButton, width: 40, height: 40, borderRadius: 20, background: "#ef4444" }}
          onClick={actions.stopRecording}
        >
          <Square size={16} fill="#fff" color="#fff" />
        </button>
        <span data-elapsed style={{ fontVariantNumeric: "tabular-nums" }}>
          {formatElapsed(state.elapsed)}
        </span>
      </div>
    </>
  );
}

function CornerButton(props: {
  position: "bottom-left" | "bottom-right";
  label: string;
  tip: string;
  control: string;
  onClick(): void;
  children: ReactNode;
}) {
  return (
    <Tip text={props.tip}>
      <button
        type="button"
        aria-label={props.label}
        data-framewell-control={props.control}
        style={corner(props.position)}
        onClick={props.onClick}
      >
        {props.children}
      </button>
    </Tip>
  );
}

function IdleFace({ actions }: { actions: FaceActions }) {
  const half = (top: boolean): CSSProperties => ({
    ...plainButton,
    position: "absolute",
    left: 30,
    right: 30,
    ...(top ? { top: 8, height: 40 } : { bottom: 8, height: 40 }),
    borderRadius: 12,
  });
  return (
    <>
      <button
        type="button"
        aria-label="Take a screenshot"
        data-framewell-control="capture.photo"
        style={half(true)}
        onClick={() => actions.startSelection("photo")}
      >
        <Camera size={22} />
      </button>
      <button
        type="button"
        aria-label="Record the screen"
        data-framewell-control="capture.video"
        style={half(false)}
        onClick={() => actions.startSelection("video")}
      >
        <Video size={22} />
      </button>
      <CornerButton position="bottom-left" label="Open settings" tip="Settings" control="settings.open" onClick={actions.openSettings}>
        <Settings size={14} />
      </CornerButton>
      <CornerButton position="bottom-right" label="Browse files" tip="Browse Files" control="library.open" onClick={actions.openFileBrowser}>
        <Folder size={14} />
      </CornerButton>
    </>
  );
}

const centered: CSSProperties = {
  position: "absolute",
  inset: 0,
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
  textAlign: "center",
};
const row: CSSProperties = { display: "inline-flex", alignItems: "center", gap: 3 };

const PULSE_KEYFRAMES = "@keyframes framewell-pulse { 0%, 100% { opacity: 1 } 50% { opacity: 0.45 } }";

export function WidgetFace({ store, actions }: { store: WidgetStore; actions: FaceActions }) {
  const state = useStore(store);
  const press = useRef<{ x: number; y: number; dragging: boolean } | null>(null);

  if (state.platformSupported === false) {
    return (
      <main data-framewell-page="capture-widget" style={{ ...faceStyle, ...centered, flexDirection: "column", gap: 4 }}>
        <TriangleAlert size={20} color="#f59e0b" aria-hidden />
        <span>Platform not supported</span>
      </main>
    );
  }
  if (state.ready !== true) return <main data-framewell-page="capture-widget" />;

  // A press that moves drags the window; a press without motion stays a click.
  const onPointerDown = (event: PointerEvent) => {
    if (event.button === 0) press.current = { x: event.clientX, y: event.clientY, dragging: false };
  };
  const onPointerMove = (event: PointerEvent) => {
    const start = press.current;
    if (!start || start.dragging || (event.buttons & 1) === 0) return;
    if (Math.hypot(event.clientX - start.x, event.clientY - start.y) < DRAG_THRESHOLD) return;
    start.dragging = true;
    actions.startDragging();
  };
  const onClickCapture = (event: { stopPropagation(): void; preventDefault(): void }) => {
    if (press.current?.dragging) {
      event.stopPropagation();
      event.preventDefault();
    }
    press.current = null;
  };

  let content: ReactNode;
  if (state.selectionMode) content = <SelectionFace state={state} actions={actions} />;
  else if (state.recording) content = <RecordingFace state={state} actions={actions} />;
  else if (state.stopping)
    content = (
      <div style={centered} aria-label="Saving recording" role="status">
        <Loader2 size={24} style={{ animation: "framewell-spin 1s linear infinite" }} />
      </div>
    );
  else content = <IdleFace actions={actions} />;

  return (
    <TipProvider delayDuration={400}>
      <main
        data-framewell-page="capture-widget"
        data-framewell-drag-region=""
        style={faceStyle}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onClickCapture={onClickCapture}
      >
        <style>{`${PULSE_KEYFRAMES} @keyframes framewell-spin { to { transform: rotate(360deg) } }`}</style>
        {content}
        <RoundButton state={state} actions={actions} />
      </main>
    </TipProvider>
  );
}
