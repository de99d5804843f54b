// Replicate mode: a reference video shown side by side with the preview or as a ghost over it,
// opened and closed from the application menu (whose check mark follows the mode).
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { assetUrl, currentLabel, invoke, listen } from "../../api";
import { CLOSE_REPLICATE, RATE_RANGE, readReplicateState, REFERENCE_EXTENSIONS, referenceTime, storeReplicateState, type ReplicateState } from "./replicateState";

const button: CSSProperties = { background: "#2a2a2a", color: "#eee", border: "1px solid #3a3a3a", borderRadius: 4, padding: "2px 8px", fontSize: 12 };

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The mode's state, toggled by "menu-toggle-replicate" for this window, with the menu's check mark kept in step. */
export function useReplicate(): [ReplicateState, (patch: Partial<ReplicateState>) => void] {
  const [state, setState] = useState(() => readReplicateState(storage()));
  const current = useRef(state);
  const change = useRef((patch: Partial<ReplicateState>) => {
    const old = current.current;
    const next = { ...old, ...patch };
    current.current = next;
    storeReplicateState(storage(), next);
    setState(next);
    if (next.enabled !== old.enabled) void invoke("set_replicate_menu_checked", { checked: next.enabled }).catch(() => {});
  }).current;
  useEffect(() => {
    const stop = listen<{ targetWindowLabel?: string }>("menu-toggle-replicate", ({ payload }) => {
      if (payload?.targetWindowLabel === currentLabel()) change({ enabled: !current.current.enabled });
    });
    return () => void stop.then((u) => u());
  }, [change]);
  return [state, change];
}

/** The reference video, following the preview's frame. */
export function ReplicateReference({ state, frame, fps }: { state: ReplicateState; frame: number; fps: number }) {
  const video = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const v = video.current;
    if (!v) return;
    const t = referenceTime(frame, fps, state);
    if (Math.abs(v.currentTime - t) > 0.05) v.currentTime = t;
  }, [frame, fps, state]);
  if (!state.enabled || !state.videoPath) return null;
  const style: CSSProperties = state.layout === "overlay"
    ? { position: "absolute", inset: 0, width: "100%", height: "100%", objectFit: "contain", opacity: state.opacity, pointerEvents: "none" }
    : { flex: "1 1 50%", minWidth: 0, objectFit: "contain" };
  return <video ref={video} data-framewell-replicate-video="" src={assetUrl(state.videoPath)} muted playsInline style={style} />;
}

export function ReplicatePanel({ state, change }: { state: ReplicateState; change: (patch: Partial<ReplicateState>) => void }) {
  const [error, setError] = useState<string | null>(null);
  if (!state.enabled) return null;
  const choose = async () => {
    try {
      const picked = await invoke("plugin:dialog|open", { multiple: false, filters: [{ name: "Video", extensions: REFERENCE_EXTENSIONS }] });
      const path = Array.isArray(picked) ? picked[0] : picked;
      if (typeof path !== "string" || !path) return;
      await invoke("allow_asset_access_for_path", { path });
      change({ videoPath: path });
      setError(null);
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    }
  };
  return (
    <div data-framewell-panel="replicate" style={{ display: "flex", flexWrap: "wrap", gap: 8, alignItems: "center", padding: 6, fontSize: 12, background: "#181818", color: "#eee" }}>
      <button type="button" style={button} onClick={() => void choose()}>Choose video…</button>
      {(["side", "overlay"] as const).map((layout) => (
        <button key={layout} type="button" aria-pressed={state.layout === layout} style={{ ...button, ...(state.layout === layout ? { background: "#3b82f6" } : {}) }} onClick={() => change({ layout })}>
          {layout === "side" ? "Side by side" : "Ghost"}
        </button>
      ))}
      {state.layout === "overlay" && (
        <label>Opacity <input type="range" aria-label="Opacity" min={0} max={1} step={0.05} value={state.opacity} onChange={(e) => change({ opacity: Number(e.target.value) })} /></label>
      )}
      <label>Offset <input type="number" aria-label="Offset" step={1} value={state.frameOffset} style={{ width: 60 }} onChange={(e) => change({ frameOffset: Math.round(Number(e.target.value) || 0) })} /></label>
      <label>Rate <input type="number" aria-label="Rate" min={RATE_RANGE.min} max={RATE_RANGE.max} step={0.1} value={state.rate} style={{ width: 60 }}
        onChange={(e) => change({ rate: Math.min(RATE_RANGE.max, Math.max(RATE_RANGE.min, Number(e.target.value) || 1)) })} /></label>
      {error && <span role="alert" style={{ color: "#f87171" }}>{error}</span>}
      <button type="button" style={button} onClick={() => change({ enabled: false })}>{CLOSE_REPLICATE}</button>
    </div>
  );
}
