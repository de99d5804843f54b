// The selection overlay page: dark layer with holes, hover and drawn-area panel, outlines and
// handles over one display. Behaviour lives in SelectionOverlay; this component draws its state
// and feeds it the page's pointer, keys and the core's events.
import { Camera, Frame, Monitor, Plus } from "lucide-react";
import { useEffect, useMemo, useReducer, type CSSProperties, type PointerEvent } from "react";
import { invoke, listen, type Unlisten } from "../api";
import { OVERLAY_SURFACE, useAgentBridge } from "../agentBridge/pageBridge";
import { CameraShells } from "./cameraShells";
import type { OverlayQuery } from "./overlayQuery";
import { HANDLES, SelectionOverlay, type AgentKey, type CursorPayload, type Handle, type Rect } from "./selectionModel";

function holePath(width: number, height: number, holes: Rect[]): string {
  const outer = `M0 0H${width}V${height}H0Z`;
  return outer + holes.map((r) => `M${r.x} ${r.y}H${r.x + r.width}V${r.y + r.height}H${r.x}Z`).join("");
}

function box(r: Rect): CSSProperties {
  return { position: "absolute", left: r.x, top: r.y, width: r.width, height: r.height };
}

function handlePoint(r: Rect, h: Handle): { x: number; y: number } {
  const x = h.includes("w") ? r.x : h.includes("e") ? r.x + r.width : r.x + r.width / 2;
  const y = h.includes("n") ? r.y : h.includes("s") ? r.y + r.height : r.y + r.height / 2;
  return { x, y };
}

export default function SelectionOverlayPage({ query }: { query: OverlayQuery }) {
  useAgentBridge(OVERLAY_SURFACE);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const model = useMemo(() => new SelectionOverlay(query, redraw), [query]);
  const state = model.state;
  const [still, setStill] = useReducer((_: string | null, url: string | null) => url, null);

  useEffect(() => {
    const stops: Promise<Unlisten>[] = [
      listen<CursorPayload>("overlay-cursor", (e) => model.cursor(e.payload)),
      listen("overlay-cursor-leave", () => model.pointerLeave()),
      listen("recording-started", () => model.recordingStarted()),
      listen<AgentKey>("agent-key", (e) => model.agentKey(e.payload)),
    ];
    const onKey = (e: KeyboardEvent) => {
      if (model.key(e.key, e.repeat)) e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    const frame = requestAnimationFrame(() => model.focusOnce());
    const shells = new CameraShells(query);
    shells.start();
    if (query.still) {
      const area = { x: query.displayX, y: query.displayY, width: query.displayWidth, height: query.displayHeight };
      invoke<{ data: string }>("take_screenshot", { area }).then(
        (shot) => setStill(shot.data),
        (error) => console.error("Failed to take the display picture:", error),
      );
    }
    return () => {
      window.removeEventListener("keydown", onKey);
      cancelAnimationFrame(frame);
      shells.stop();
      for (const stop of stops) void stop.then((f) => f());
    };
  }, [model, query]);

  const local = (e: PointerEvent) => ({ x: e.clientX, y: e.clientY });
  const page = (r: Rect): Rect => ({ ...r, x: r.x - query.displayX, y: r.y - query.displayY });
  const holes = model.holes();
  const layerShown = state.phase === "recording" || holes.length > 0 || state.target !== null || state.drawing !== null;
  const target = state.target;
  const fullDisplay = target?.kind === "display";
  const added = model.isSource();
  const panelAt = target
    ? fullDisplay
      ? { x: query.displayWidth / 2, y: 90 }
      : { x: page(target.bounds).x + target.bounds.width / 2, y: page(target.bounds).y + target.bounds.height / 2 }
    : null;

  return (
    <div
      className={`overlay ${state.phase}`}
      data-framewell-surface={OVERLAY_SURFACE}
      onPointerMove={(e) => model.pointerMove(local(e))}
      onPointerDown={(e) => {
        if ((e.target as HTMLElement).closest(".panel")) return;
        const handle = (e.target as HTMLElement).dataset.handle as Handle | undefined;
        model.pagePointerDown(local(e), handle);
      }}
      onPointerUp={(e) => model.pagePointerUp(local(e))}
      onPointerLeave={() => model.pointerLeave()}
    >
      {/* The picture is of the screen before the take: during it the screen below is live. */}
      {still && state.phase === "selecting" && <img className="still" src={still} alt="" />}
      <svg className={`dark ${layerShown ? "shown" : ""}`} width={query.displayWidth} height={query.displayHeight}>
        <path d={holePath(query.displayWidth, query.displayHeight, holes)} fillRule="evenodd" clipRule="evenodd" />
      </svg>
      {state.phase === "selecting" && target?.kind === "window" && !added && <div className="highlight" style={box(page(target.bounds))} />}
      {state.drawing && <div className="selection-box" style={box(state.drawing)} />}
      {state.phase === "selecting" && state.outlines.map((o, i) => <div key={i} className="outline" style={box(page(o))} />)}
      {state.recordedOutlines.map((o, i) => <div key={i} className="recorded-outline" style={box(o)} />)}
      {state.handlesOn &&
        HANDLES.map((h) => {
          const p = handlePoint(page(state.handlesOn!), h);
          return <div key={h} className="handle" data-handle={h} style={{ left: p.x - 5, top: p.y - 5 }} />;
        })}
      {state.panelVisible && target && panelAt && (
        <div className={`panel ${fullDisplay ? "full-display" : ""}`} style={{ left: panelAt.x, top: panelAt.y }}>
          <div className="icon">
            {fullDisplay ? (
              <Monitor size={36} />
            ) : target.kind === "area" ? (
              <Frame size={84} />
            ) : state.icon ? (
              <img src={state.icon} alt="" width={84} height={84} />
            ) : (
              <span className="letter">{(target.title.charAt(0) || "W").toUpperCase()}</span>
            )}
          </div>
          {fullDisplay && <div className="title">Capture Screen</div>}
          <div className="row">
            <button
              data-framewell-control="overlay.record"
              aria-label="Record this source"
              onClick={() => model.record()}
            >
              {query.mode === "photo" ? (
                <>
                  <Camera size={14} /> Capture
                </>
              ) : (
                <>
                  <span className="dot" /> Record
                </>
              )}
            </button>
            <button
              data-framewell-control="overlay.addSource"
              aria-label="Add another source"
              className={added ? "added" : ""}
              disabled={added}
              onClick={() => model.add()}
            >
              {added ? "Added" : <Plus size={14} />}
            </button>
          </div>
          {target.kind === "area" && (
            <div className="row">
              <button data-framewell-control="overlay.adjustArea" aria-label="Adjust the captured area" onClick={() => model.adjust()}>
                Adjust area
              </button>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
