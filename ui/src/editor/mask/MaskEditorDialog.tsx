// "Edit media mask": the dialog over a clip's source frame. It edits a draft of the clip's mask;
// "Apply mask" validates the draft and stores it (a refused draft leaves the clip as it was and
// shows the validator's text), "Cancel" drops it.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { createPortal } from "react-dom";
import { maskPolygonAt, validateMask } from "./mediaMask";
import type { EditorDocument, Overlay } from "../document/savedState";
import { isTypingTarget } from "../playback/playbackKeys";
import { resolveSourceAddress } from "../sourceAddress";
import { clipSourceFrame, lastSourceFrame, recordedSourceSize } from "./clipSource";
import {
  draftOf, draftPolygonAt, insertVertex, keyFrames, maskOfDraft, moveVertex, nudgeVertex, rectangleDraft, removeVertex, type MaskDraft,
} from "./maskEdit";
import { fitArea, fitStartsOn, NO_FIT_AREA, withMaskFit, withoutMaskFit } from "./maskFit";
import { FITTED_VIEW, type MaskView } from "./maskView";
import { MaskInspector, type CoordinateUnit } from "./MaskInspector";
import { MaskStage } from "./MaskStage";
import { useMaskTracking } from "./useMaskTracking";

export const MASK_TEXTS = {
  title: "Edit media mask",
  intro: "Trace only the pixels to keep. Four corners stay trackable as a screen quad.",
  navigation: "Hold Space or middle-drag to pan · scroll to zoom",
  unavailable: "Mask unavailable",
  vanished: "The selected media layer no longer exists.",
} as const;

type Edit = (run: (doc: EditorDocument) => EditorDocument) => void;

export interface MaskEditorProps {
  doc: EditorDocument;
  edit: Edit;
  overlayId: number;
  /** The playhead's composition frame; the editor opens at the clip's source frame there. */
  currentFrame: () => number;
}

const FALLBACK_SOURCE = { width: 1920, height: 1080 };

const backdrop: CSSProperties = {
  position: "fixed", inset: 0, zIndex: 100000, background: "rgba(0, 0, 0, 0.6)", display: "flex", alignItems: "center", justifyContent: "center",
};
const panel: CSSProperties = {
  background: "#1c1c1c", color: "#eee", border: "1px solid #333", borderRadius: 10, padding: 14, display: "flex", flexDirection: "column", gap: 10,
  maxWidth: "calc(100vw - 24px)", maxHeight: "calc(100vh - 24px)", boxShadow: "0 20px 60px rgba(0, 0, 0, 0.5)",
};
const toolbar: CSSProperties = { display: "flex", flexWrap: "wrap", gap: 6, alignItems: "center", fontSize: 12 };

function stageSize(): { stageWidth: number; stageHeight: number } {
  const w = typeof window !== "undefined" ? window.innerWidth : 1280;
  const h = typeof window !== "undefined" ? window.innerHeight : 800;
  return { stageWidth: Math.max(320, Math.min(1100, w - 380)), stageHeight: Math.max(240, Math.min(800, h - 240)) };
}

export function MaskEditorDialog({ doc, edit, overlayId, currentFrame, onClose }: MaskEditorProps & { onClose(): void }) {
  const overlay: Overlay | null = doc.overlays.find((o) => o.id === overlayId && (o.type === "video" || o.type === "image")) ?? null;
  const fps = doc.compositionFps > 0 ? doc.compositionFps : 60;
  const [sourceFrame, setSourceFrameState] = useState(() => (overlay ? clipSourceFrame(overlay, currentFrame(), fps) : 0));
  const [draft, setDraft] = useState<MaskDraft>(() => draftOf(overlay?.mask, sourceFrame));
  const [selected, setSelected] = useState<number | null>(null);
  const [view, setView] = useState<MaskView>(FITTED_VIEW);
  const [unit, setUnit] = useState<CoordinateUnit>("pixels");
  const [fit, setFit] = useState(() => (overlay ? fitStartsOn(overlay) : false));
  const [error, setError] = useState<string | null>(null);
  const [natural, setNatural] = useState<{ width: number; height: number } | null>(null);
  const [duration, setDuration] = useState<number | null>(null);
  const [spaceHeld, setSpaceHeld] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const tracking = useMaskTracking({ overlay, draft, setDraft, sourceFrame, fps });

  useEffect(() => rootRef.current?.focus(), []);
  useEffect(() => {
    const release = (e: KeyboardEvent) => e.key === " " && setSpaceHeld(false);
    const blur = () => setSpaceHeld(false);
    window.addEventListener("keyup", release);
    window.addEventListener("blur", blur);
    return () => {
      window.removeEventListener("keyup", release);
      window.removeEventListener("blur", blur);
    };
  }, []);

  if (!overlay) {
    return createPortal(
      <div style={backdrop} data-framewell-mask-editor="unavailable">
        <div role="dialog" aria-label={MASK_TEXTS.unavailable} style={panel}>
          <strong>{MASK_TEXTS.unavailable}</strong>
          <p style={{ margin: 0, fontSize: 12 }}>{MASK_TEXTS.vanished}</p>
          <button type="button" onClick={onClose}>Cancel</button>
        </div>
      </div>,
      document.body,
    );
  }

  const source = recordedSourceSize(overlay) ?? natural ?? FALLBACK_SOURCE;
  const known = lastSourceFrame(overlay, fps);
  const lastFrame = Math.max(sourceFrame, known ?? (duration !== null && Number.isFinite(duration) ? Math.max(0, Math.ceil(duration * fps) - 1) : sourceFrame));
  const geometry = { ...stageSize(), sourceWidth: source.width, sourceHeight: source.height };
  const reviewing = tracking.preview !== null;
  const shown = tracking.preview ?? draft;
  const points = draftPolygonAt(shown, sourceFrame);
  const change = (next: MaskDraft | null) => {
    if (!next) return;
    setDraft(next);
    setError(null);
  };
  const setSourceFrame = (frame: number) => setSourceFrameState(Math.max(0, Math.min(lastFrame, Math.round(frame))));

  const apply = () => {
    const checked = validateMask(maskOfDraft(draft));
    if (!checked.ok) {
      setError(checked.error);
      return;
    }
    const area = fit ? fitArea(maskPolygonAt(checked.mask, sourceFrame)) : null;
    if (fit && !area) {
      setError(NO_FIT_AREA);
      return;
    }
    edit((d) => ({
      ...d,
      overlays: d.overlays.map((o) => {
        if (o.id !== overlayId) return o;
        const masked: Overlay = { ...o, mask: checked.mask };
        return area ? withMaskFit(masked, area) : withoutMaskFit(masked);
      }),
    }));
    onClose();
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (isTypingTarget(e.target)) return;
    e.stopPropagation();
    if (e.key === " ") {
      e.preventDefault();
      setSpaceHeld(true);
      return;
    }
    if (e.key === "Escape") {
      onClose();
      return;
    }
    if (reviewing || selected === null || !e.key.startsWith("Arrow")) return;
    e.preventDefault();
    change(nudgeVertex(draft, sourceFrame, selected, e.key, e.shiftKey, source));
  };

  const src = typeof overlay.src === "string" ? resolveSourceAddress(overlay.src) : "";
  return createPortal(
    <div style={backdrop} data-framewell-mask-editor={overlayId}>
      <div ref={rootRef} role="dialog" aria-label={MASK_TEXTS.title} tabIndex={-1} style={panel} onKeyDown={onKeyDown} onKeyUp={(e) => e.key === " " && setSpaceHeld(false)}>
        <div>
          <strong>{MASK_TEXTS.title}</strong>
          <p style={{ margin: "4px 0 0", fontSize: 12, color: "#bbb" }}>{MASK_TEXTS.intro}</p>
        </div>
        <div style={toolbar}>
          <button type="button" data-framewell-mask-control="fit-source" onClick={() => setView(FITTED_VIEW)}>Fit source</button>
          <button type="button" data-framewell-mask-control="reset" disabled={reviewing} onClick={() => {
            change(rectangleDraft(sourceFrame, draft));
            setSelected(null);
          }}>Reset to rectangle</button>
          <button type="button" data-framewell-mask-control="remove-point" disabled={reviewing || selected === null || points.length <= 3} onClick={() => {
            if (selected === null) return;
            change(removeVertex(draft, sourceFrame, selected));
            setSelected(null);
          }}>Remove selected point</button>
          <button type="button" data-framewell-mask-control="fit-model-screen" aria-pressed={fit} onClick={() => setFit(!fit)}>Fit mask to model screen</button>
          <span style={{ flex: 1 }} />
          <button type="button" data-framewell-mask-control="previous-frame" disabled={sourceFrame <= 0} onClick={() => setSourceFrame(sourceFrame - 1)}>Previous source frame</button>
          <span data-framewell-mask-frame={sourceFrame}>{`Frame ${sourceFrame}`}</span>
          <button type="button" data-framewell-mask-control="next-frame" disabled={sourceFrame >= lastFrame} onClick={() => setSourceFrame(sourceFrame + 1)}>Next source frame</button>
          <span data-framewell-mask-zoom={view.zoom}>{`${Math.round(view.zoom * 100)}%`}</span>
        </div>
        <div style={{ display: "flex", gap: 12, minHeight: 0 }}>
          <div style={{ display: "flex", flexDirection: "column", gap: 4 }}>
            <MaskStage
              src={src}
              isVideo={overlay.type === "video"}
              sourceTime={(sourceFrame + 0.5) / fps}
              geometry={geometry}
              view={view}
              setView={(update) => setView(update)}
              points={points}
              selected={selected}
              editable={!reviewing}
              panning={spaceHeld}
              onSelect={setSelected}
              onMove={(index, p) => change(moveVertex(draft, sourceFrame, index, p.x, p.y))}
              onInsert={(edge) => {
                const next = insertVertex(draft, sourceFrame, edge);
                change(next);
                if (next) setSelected(edge + 1);
              }}
              onNaturalSize={(width, height) => width > 0 && height > 0 && setNatural({ width, height })}
              onDuration={(seconds) => setDuration(seconds)}
            />
            <span style={{ fontSize: 11, color: "#999" }}>{MASK_TEXTS.navigation}</span>
          </div>
          <MaskInspector
            points={points}
            selected={selected !== null && selected < points.length ? selected : null}
            enabled={draft.enabled}
            setEnabled={(on) => change({ ...draft, enabled: on })}
            interpolation={draft.interpolation}
            setInterpolation={(value) => change({ ...draft, interpolation: value })}
            unit={unit}
            setUnit={setUnit}
            source={source}
            sourceFrame={sourceFrame}
            lastFrame={lastFrame}
            setSourceFrame={setSourceFrame}
            keys={keyFrames(shown)}
            fit={fit}
            setFit={setFit}
            tracking={tracking}
            canTrack={!reviewing}
          />
        </div>
        {error && <p role="alert" data-framewell-mask-error="" style={{ margin: 0, color: "#f87171", fontSize: 12 }}>{error}</p>}
        <div style={{ display: "flex", justifyContent: "flex-end", gap: 8 }}>
          <button type="button" data-framewell-mask-control="cancel" onClick={onClose}>Cancel</button>
          <button type="button" data-framewell-mask-control="apply" onClick={apply} disabled={reviewing}>Apply mask</button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
