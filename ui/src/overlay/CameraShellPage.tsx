// The camera shell page: a 200-point card whose bar toggles the camera and drags the window.
import { Video } from "lucide-react";
import { useEffect, useMemo, useReducer } from "react";
import { listen, type Unlisten } from "../api";
import { WINDOW_FOCUS_EVENT, WINDOW_MOVED_EVENT } from "../api/windows";
import { CameraShell, PREVIEW_SIZE } from "./cameraShell";
import { shownCameraName, type CameraShellQuery } from "./overlayQuery";

export default function CameraShellPage({ query }: { query: CameraShellQuery }) {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const shell = useMemo(() => new CameraShell(query, redraw), [query]);

  useEffect(() => {
    void shell.refresh();
    const stops: Promise<Unlisten>[] = [
      listen("recording-started", () => {
        shell.recording = true;
        redraw();
      }),
      listen(WINDOW_FOCUS_EVENT, () => void shell.refresh()),
      listen(WINDOW_MOVED_EVENT, () => void shell.moved()),
    ];
    const onVisible = () => document.visibilityState === "visible" && void shell.refresh();
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && void shell.escape();
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("keydown", onKey);
      for (const stop of stops) void stop.then((f) => f());
    };
  }, [shell]);

  return (
    <div className={`camera-shell ${shell.active ? "on" : "off"}`}>
      <div className="camera-area" style={{ height: shell.active ? PREVIEW_SIZE : 0 }} />
      <div
        className="bar"
        onPointerDown={(e) => {
          (e.target as HTMLElement).setPointerCapture?.(e.pointerId);
          shell.pointerDown(e.screenX, e.screenY, e.button);
        }}
        onPointerMove={(e) => shell.pointerMove(e.screenX, e.screenY)}
        onPointerUp={() => void shell.pointerUp()}
        onPointerCancel={() => void shell.pointerUp()}
      >
        <Video size={16} />
        <span className="name">{shownCameraName(query.deviceName)}</span>
        <span className="hint">{shell.hint}</span>
      </div>
    </div>
  );
}
