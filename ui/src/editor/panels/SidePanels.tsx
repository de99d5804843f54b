// The editor's sidebar: the icon rail in its fixed order and the open panel.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { DEFAULT_DETECTION, DETECTION_RANGES, generateAutoZooms, GRANULARITY, type DetectionOptions } from "../zoom/autoZoom";
import {
  applyCursorPreset, CURSOR_PRESETS, CURSOR_STYLES, readCursorSettings, PREVIEW_SHAPES, RIPPLE_COLORS, setCursorSetting, type CursorSettings,
} from "../pointer/cursorSettings";
import { primaryKeyStore, primaryPointerStore } from "../pointer/pointerStore";
import type { EditorDocument, Overlay } from "../document/savedState";
import {
  applyToAllZooms, applyTransitionPreset, curveHandle, CURVE_PRESETS, EASE_FRAMES, panelValues, QUANTIZATION, REGENERATE_DELAY_MS, SCALE,
  SCALE_PRESETS, scalePreset, selectedZoomValues, transitionPreset, type PanelValues,
} from "../zoom/zoomEditing";
import { FocusSurface } from "../zoom/FocusSurface";
import { Slider } from "../controls/ValueControl";
import { BackgroundPanel } from "./BackgroundPanel";
import { CameraPanel } from "./CameraPanel";
import { hasCameraFootage } from "../composition/cameraLayout";
import type { Size } from "../firstTimeline";
import { isRecordingVideo } from "../zoom/zoomRemap";
import { SIDEBAR_DEFAULT_WIDTH, useSidebarWidths } from "./sidebarWidths";
import { AiPanel, AiPulseStyle, pulseStyle, useAiPulse } from "./AiPanel";
import { FileDrops, UploadsPanel } from "./UploadsPanel";
import { SettingsPanel } from "./SettingsPanel";
import { AudioPanel } from "./AudioPanel";
import { RecordPanel } from "./RecordPanel";
import { CaptionPanel } from "../captions/CaptionPanel";
import { AnnotatePanel } from "../annotate/AnnotatePanel";
import { MediaPanel } from "../mediaPanel/MediaPanel";
import { Model3DPanel } from "../objects3d/Model3DPanel";
import { ScenePanel } from "../scenePanel/ScenePanel";
import { AGENT_OPEN_PANEL_EVENT, isPanelKey, type PanelContext, type PanelKey, type PanelProps } from "./panelKeys";
import { useOpenOnSegmentSelection } from "../scenePanel/openOnSegment";
import { PANEL_REQUESTS, requestedControl, revealInHost, usePanelRequests, type PanelRequest, type PanelRequestEvent } from "./panelRequests";

export { panelForSelection, type PanelContext, type PanelKey, type PanelProps } from "./panelKeys";

type Edit = (run: (doc: EditorDocument) => EditorDocument) => void;

const row: CSSProperties = { display: "flex", alignItems: "center", justifyContent: "space-between", gap: 8, margin: "6px 0", fontSize: 12 };
const chip = (on: boolean): CSSProperties => ({ background: on ? "#3b82f6" : "#2a2a2a", color: "#eee", border: "1px solid #3a3a3a", borderRadius: 4, padding: "2px 8px", fontSize: 12 });

/** The icon rail's column. */
export const RAIL_WIDTH = "57.6px";
// A rail entry: small type that wraps inside the column (two lines at most for every panel name).
const railButton = (on: boolean): CSSProperties => ({
  ...chip(on), flex: "0 0 auto", padding: "3px 1px", fontSize: 10, lineHeight: 1.2, textAlign: "center", whiteSpace: "normal", overflowWrap: "anywhere",
});

/** The zooms automatic detection makes now, with the given motion values and options. */
export function regenerateZooms(doc: EditorDocument, options: DetectionOptions, motion: Partial<PanelValues>): EditorDocument {
  const kept = doc.overlays.filter((o) => o.type !== "zoom");
  const zooms = generateAutoZooms({
    cursorPositions: primaryPointerStore.cursorPositions, clickEvents: primaryPointerStore.clickEvents, keyEvents: primaryKeyStore.keyEvents,
    recordingWidth: primaryPointerStore.recordingWidth, recordingHeight: primaryPointerStore.recordingHeight, fps: doc.compositionFps,
    existingOverlayMaxId: Math.max(-1, ...kept.map((o) => o.id)), videoOverlays: kept.filter(isRecordingVideo), detectionOptions: options,
    overlayDefaults: motion, granularity: doc.autoZoomGranularity,
  });
  return { ...doc, overlays: [...kept, ...zooms], selectedOverlayId: null, selectedOverlayIds: [] };
}

export function ZoomPanel({ doc, edit }: { doc: EditorDocument; edit: Edit }) {
  const [options, setOptions] = useState<DetectionOptions>({ ...DEFAULT_DETECTION });
  const zooms = doc.overlays.filter((o) => o.type === "zoom");
  const values = panelValues(doc.overlays);
  const fps = doc.compositionFps;
  const selected = zooms.find((z) => z.id === doc.selectedOverlayId) ?? null;
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const latest = useRef({ options, values });
  latest.current = { options, values };
  useEffect(() => () => clearTimeout(timer.current), []);
  const regenerate = () => edit((d) => regenerateZooms(d, latest.current.options, latest.current.values));
  const setGlobal = (patch: Partial<PanelValues>) => edit((d) => ({ ...d, overlays: applyToAllZooms(d.overlays, patch) }));
  const setGranularity = (g: number) => {
    edit((d) => ({ ...d, autoZoomGranularity: g }));
    clearTimeout(timer.current);
    timer.current = setTimeout(regenerate, REGENERATE_DELAY_MS);
  };
  const setOwn = (patch: Partial<Overlay>) => selected && edit((d) => ({ ...d, overlays: d.overlays.map((o) => (o.id === selected.id ? ({ ...o, ...patch, manual: true } as Overlay) : o)) }));
  const preset = transitionPreset(doc.zoomTransitionStyle, values.easeInFrames, values.easeOutFrames);
  const option = (key: keyof DetectionOptions, label: string) => {
    const [min, max, step] = DETECTION_RANGES[key];
    return <Slider key={key} label={label} control={`slider.${label.toLowerCase().replace(/ /g, "-")}`} min={min} max={max} step={step} value={options[key]} onChange={(v) => setOptions({ ...options, [key]: v })} />;
  };
  return (
    <div data-framewell-panel="zoom">
      <div style={row}>
        <span>Auto Zoom</span>
        <input type="checkbox" aria-label="Auto Zoom" data-framewell-zoom-control="toggle.auto-zoom" checked={zooms.length > 0} onChange={(e) => (e.target.checked ? regenerate() : edit((d) => ({ ...d, overlays: d.overlays.filter((o) => o.type !== "zoom") })))} />
        <button type="button" data-framewell-zoom-control="actions.redo" onClick={regenerate} style={chip(false)}>Redo</button>
      </div>
      <div style={row}>
        {SCALE_PRESETS.map((p) => <button key={p.name} type="button" data-framewell-zoom-control={`scale.${p.name.toLowerCase()}`} style={chip(scalePreset(values.zoomScale) === p.name)} onClick={() => setGlobal({ zoomScale: p.scale })}>{p.name}</button>)}
        <span style={chip(scalePreset(values.zoomScale) === "Custom")}>Custom</span>
      </div>
      <Slider label="Zoom Scale" control="slider.zoom-scale" min={SCALE.min} max={SCALE.max} step={SCALE.step} value={values.zoomScale} shown={`${values.zoomScale.toFixed(1)}x`} onChange={(v) => setGlobal({ zoomScale: v })} />
      <div style={row}>
        {(["Smooth", "Instant", "Custom"] as const).map((p) => (
          <button key={p} type="button" data-framewell-zoom-control={`transition.${p.toLowerCase()}`} style={chip(preset === p)} onClick={() => {
            const change = applyTransitionPreset(p);
            edit((d) => ({ ...d, zoomTransitionStyle: change.zoomTransitionStyle, overlays: change.eases ? applyToAllZooms(d.overlays, change.eases) : d.overlays }));
          }}>{p}</button>
        ))}
      </div>
      {preset === "Custom" && (
        <>
          <Slider label="Ease In" control="slider.ease-in" min={EASE_FRAMES.min} max={EASE_FRAMES.max} step={1} value={values.easeInFrames} shown={`${(values.easeInFrames / fps).toFixed(2)}s`} onChange={(v) => setGlobal({ easeInFrames: v })} />
          <Slider label="Ease Out" control="slider.ease-out" min={EASE_FRAMES.min} max={EASE_FRAMES.max} step={1} value={values.easeOutFrames} shown={`${(values.easeOutFrames / fps).toFixed(2)}s`} onChange={(v) => setGlobal({ easeOutFrames: v })} />
        </>
      )}
      <label style={row}><span>Follow Mouse</span><input type="checkbox" aria-label="Follow Mouse" data-framewell-zoom-control="toggle.follow-mouse" checked={values.followMouse} onChange={(e) => setGlobal({ followMouse: e.target.checked })} /></label>
      <Slider label="Smoothness" control="slider.smoothness" min={0} max={1} step={0.05} value={values.cameraSmoothness} onChange={(v) => setGlobal({ cameraSmoothness: v })} />
      <Slider label="Responsiveness" control="slider.responsiveness" min={0} max={1} step={0.05} value={values.cameraResponsiveness} onChange={(v) => setGlobal({ cameraResponsiveness: v })} />
      <Slider label="Quantization" control="slider.quantization" min={QUANTIZATION.min} max={QUANTIZATION.max} step={QUANTIZATION.step} value={values.quantizationRadius} shown={`${values.quantizationRadius}px`} onChange={(v) => setGlobal({ quantizationRadius: v })} />
      <Slider label="Focus Positions" control="slider.focus-positions" min={GRANULARITY.min} max={GRANULARITY.max} step={GRANULARITY.step} value={doc.autoZoomGranularity} shown={doc.autoZoomGranularity < 1 ? "More positions" : "Fewer positions"} onChange={setGranularity} />
      <details>
        <summary style={{ fontSize: 12 }} data-framewell-zoom-control="detection.toggle">Detection</summary>
        {option("velocityThreshold", "Velocity")}
        <Slider label="Sensitivity" control="slider.sensitivity" min={0} max={1} step={0.05} value={Math.round((1 - options.activityThreshold) * 100) / 100} onChange={(v) => setOptions({ ...options, activityThreshold: Math.round((1 - v) * 100) / 100 })} />
        {option("paddingMs", "Padding")}
        {option("mergeGapMs", "Merge Gap")}
        {option("minDurationMs", "Minimum")}
        {option("maxDurationMs", "Maximum")}
        {option("smoothingWindowMs", "Smoothing")}
      </details>
      <hr style={{ borderColor: "#333" }} />
      {selected ? <SelectedZoom zoom={selected} overlays={doc.overlays} fps={fps} granularity={doc.autoZoomGranularity} setOwn={setOwn} replace={(z) => edit((d) => ({ ...d, overlays: d.overlays.map((o) => (o.id === z.id ? z : o)) }))} /> : <p style={{ fontSize: 12 }}>Click a zoom on the timeline to edit individually</p>}
    </div>
  );
}

function SelectedZoom({ zoom, overlays, fps, granularity, setOwn, replace }: {
  zoom: Overlay; overlays: readonly Overlay[]; fps: number; granularity: number; setOwn: (patch: Partial<Overlay>) => void; replace: (z: Overlay) => void;
}) {
  const v = selectedZoomValues(zoom);
  const curve = v.easingCurve;
  return (
    <div data-framewell-zoom-selected={zoom.id}>
      <Slider label="Scale" min={SCALE.min} max={SCALE.max} step={SCALE.step} value={v.zoomScale} shown={`${v.zoomScale.toFixed(1)}x`} onChange={(x) => setOwn({ zoomScale: x })} />
      <label style={row}><span>Follow Mouse</span><input type="checkbox" checked={v.followMouse} onChange={(e) => setOwn({ followMouse: e.target.checked })} /></label>
      <Slider label="Smoothness" min={0} max={1} step={0.05} value={v.cameraSmoothness} onChange={(x) => setOwn({ cameraSmoothness: x })} />
      <Slider label="Responsiveness" min={0} max={1} step={0.05} value={v.cameraResponsiveness} onChange={(x) => setOwn({ cameraResponsiveness: x })} />
      <Slider label="Ease In" min={EASE_FRAMES.min} max={EASE_FRAMES.max} step={1} value={v.easeInFrames} shown={`${(v.easeInFrames / fps).toFixed(2)}s`} onChange={(x) => setOwn({ easeInFrames: x })} />
      <Slider label="Ease Out" min={EASE_FRAMES.min} max={EASE_FRAMES.max} step={1} value={v.easeOutFrames} shown={`${(v.easeOutFrames / fps).toFixed(2)}s`} onChange={(x) => setOwn({ easeOutFrames: x })} />
      <div style={row}>
        {CURVE_PRESETS.map((p) => <button key={p.name} type="button" style={chip(JSON.stringify(curve) === JSON.stringify(p.curve))} onClick={() => setOwn({ easingCurve: [...p.curve] })}>{p.name}</button>)}
      </div>
      <div style={row}>
        {curve.map((c, i) => (
          <input key={i} type="number" aria-label={`Curve ${i + 1}`} step={0.01} value={c} style={{ width: 52 }} onChange={(e) => setOwn({ easingCurve: curve.map((x, k) => (k === i ? curveHandle(Number(e.target.value)) : x)) })} />
        ))}
      </div>
      <FocusSurface zoom={zoom} overlays={overlays} fps={fps} granularity={granularity} replace={replace} />
    </div>
  );
}

const CURSOR_CONTROL = "data-framewell-cursor-control";
const cursorControl = (id: string) => ({ [CURSOR_CONTROL]: id });
/** A setting's name as a control id part: "clickDuration" becomes "click-duration". */
const controlName = (key: string) => key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);

export function CursorPanel({ doc, edit }: { doc: EditorDocument; edit: Edit }) {
  const settings = readCursorSettings(doc.cursorSettings);
  const set = <K extends keyof CursorSettings>(key: K, value: unknown) => edit((d) => ({ ...d, cursorSettings: { ...setCursorSetting(readCursorSettings(d.cursorSettings), key, value) } }));
  const slider = (key: keyof CursorSettings, label: string, min: number, max: number, step: number) => (
    <Slider label={label} controlAttribute={CURSOR_CONTROL} control={`slider.${controlName(key)}`} min={min} max={max} step={step} value={settings[key] as number} onChange={(v) => set(key, v)} />
  );
  const toggle = (key: keyof CursorSettings, label: string) => (
    <label style={row}><span>{label}</span><input type="checkbox" aria-label={label} {...cursorControl(`toggle.${controlName(key)}`)} checked={settings[key] as boolean} onChange={(e) => set(key, e.target.checked)} /></label>
  );
  return (
    <div data-framewell-panel="cursor">
      {toggle("visible", "Show Cursor")}
      <div style={row}>
        {CURSOR_STYLES.map((s) => <button key={s.value} type="button" {...cursorControl(`style.${s.value}`)} style={chip(settings.cursorStyle === s.value)} onClick={() => set("cursorStyle", s.value)}>{s.label}</button>)}
      </div>
      <div style={{ display: "flex", gap: 8, margin: "6px 0" }}>
        {PREVIEW_SHAPES.map((p) => (
          <figure key={p.kind} style={{ margin: 0, textAlign: "center", fontSize: 10 }}>
            <img src={`/cursors/${settings.cursorStyle}/${p.kind}.svg`} alt={p.name} width={28} height={28} />
            <figcaption>{p.name}</figcaption>
          </figure>
        ))}
      </div>
      <div style={row}>
        {CURSOR_PRESETS.map((p) => <button key={p.name} type="button" {...cursorControl(`preset.${p.name.toLowerCase()}`)} style={chip(false)} onClick={() => edit((d) => ({ ...d, cursorSettings: { ...applyCursorPreset(readCursorSettings(d.cursorSettings), p.name) } }))}>{p.name}</button>)}
      </div>
      {slider("scale", "Size", 0.5, 7, 0.1)}
      {slider("opacity", "Opacity", 0, 1, 0.05)}
      {slider("smoothing", "Smoothing", 0, 1, 0.05)}
      {slider("snapToInteractions", "Snap to Clicks", 0, 1, 0.05)}
      {slider("driftAmount", "Drift", 0, 1, 0.05)}
      {slider("driftSpeed", "Drift Speed", 0.1, 3, 0.1)}
      {slider("motionEase", "Motion Ease", 0, 1, 0.05)}
      {toggle("idleHideEnabled", "Hide When Idle")}
      {settings.idleHideEnabled && slider("idleHideDelayMs", "Idle Delay", 200, 10000, 100)}
      {settings.idleHideEnabled && slider("idleFadeMs", "Idle Fade", 0, 2000, 50)}
      {toggle("tiltEnabled", "Tilt")}
      {settings.tiltEnabled && slider("tiltAmount", "Tilt Amount", 0, 45, 1)}
      {settings.tiltEnabled && slider("tiltReferenceSpeed", "Tilt Speed", 200, 4000, 100)}
      {toggle("clickAnimationEnabled", "Click Animation")}
      <div style={row}>
        {(["press", "ripple"] as const).map((t) => <button key={t} type="button" {...cursorControl(`click-type.${t}`)} style={chip(settings.clickAnimationType === t)} onClick={() => set("clickAnimationType", t)}>{t === "press" ? "Press" : "Ripple"}</button>)}
      </div>
      <div style={row}>
        {RIPPLE_COLORS.map((c) => <button key={c.value} type="button" aria-label={c.name} title={c.name} {...cursorControl(`click-color.${c.name.toLowerCase()}`)} onClick={() => set("clickColor", c.value)} style={{ width: 18, height: 18, borderRadius: 9, background: c.value, border: settings.clickColor === c.value ? "2px solid #fff" : "1px solid #000" }} />)}
      </div>
      {slider("clickScale", "Click Size", 1, 5, 0.1)}
      {slider("clickDuration", "Click Duration", 200, 800, 50)}
    </div>
  );
}

interface PanelEntry {
  key: PanelKey;
  label: string;
  /** The label as the narrow rail shows it, where a word too long for it may break (a soft hyphen). */
  railLabel?: string;
  render: (props: PanelProps) => ReactNode;
  /** Left out in image mode. */
  videoOnly?: boolean;
  /** Shown only when it holds for the document. */
  when?: (doc: EditorDocument) => boolean;
  /** Kept at the bottom of the rail. */
  bottom?: boolean;
  /** Not on the rail: opened by a selection. */
  offRail?: boolean;
}

const DEFAULT_CANVAS: Size = { width: 1280, height: 720 };

// In rail order; a panel not built yet has no entry.
const PANELS: PanelEntry[] = [
  { key: "background", label: "Background", railLabel: "Back\u00adground", render: (p) => <BackgroundPanel doc={p.doc} edit={p.edit} canvas={p.context.canvas ?? DEFAULT_CANVAS} /> },
  { key: "cursor", label: "Cursor", videoOnly: true, render: (p) => <CursorPanel doc={p.doc} edit={p.edit} /> },
  { key: "zoom", label: "Zoom", videoOnly: true, render: (p) => <ZoomPanel doc={p.doc} edit={p.edit} /> },
  {
    key: "camera", label: "Camera", when: (doc) => hasCameraFootage(doc.overlays),
    render: (p) => <CameraPanel doc={p.doc} edit={p.edit} canvas={p.context.canvas ?? DEFAULT_CANVAS} playhead={p.context.currentFrame ?? (() => p.doc.currentFrame)} />,
  },
  { key: "annotate", label: "Annotate", railLabel: "Anno\u00adtate", render: (p) => <AnnotatePanel doc={p.doc} edit={p.edit} canvas={p.context.canvas ?? DEFAULT_CANVAS} /> },
  { key: "scene3d", label: "3D Scene", videoOnly: true, render: () => <ScenePanel /> },
  { key: "object3d", label: "3D Object", render: (p) => <Model3DPanel {...p} /> },
  { key: "ai", label: "AI", render: (p) => <AiPanel {...p} /> },
  { key: "text", label: "Text", videoOnly: true, render: (p) => <CaptionPanel doc={p.doc} edit={p.edit} playhead={p.context.currentFrame ?? (() => p.doc.currentFrame)} canvas={p.context.canvas} /> },
  { key: "audio", label: "Audio", videoOnly: true, render: (p) => <AudioPanel doc={p.doc} edit={p.edit} playhead={p.context.currentFrame ?? (() => p.doc.currentFrame)} /> },
  { key: "record", label: "Record", videoOnly: true, render: (p) => <RecordPanel doc={p.doc} edit={p.edit} player={p.context.player ?? (() => null)} /> },
  { key: "uploads", label: "Uploads", render: (p) => <UploadsPanel {...p} /> },
  { key: "settings", label: "Settings", bottom: true, render: (p) => <SettingsPanel {...p} /> },
  ...(["image", "video"] as const).map((kind): PanelEntry => ({
    key: kind, label: kind === "image" ? "Image" : "Video", offRail: true,
    render: (p) => <MediaPanel kind={kind} doc={p.doc} edit={p.edit} canvas={p.context.canvas ?? DEFAULT_CANVAS} playhead={p.context.currentFrame ?? (() => p.doc.currentFrame)} />,
  })),
];

/** The entries offered for the document, in rail order, the bottom ones last. */
export function offeredPanels(doc: EditorDocument): PanelEntry[] {
  const offered = PANELS.filter((p) => !p.offRail && !(p.videoOnly && doc.timelineMode === "image") && (!p.when || p.when(doc)));
  return [...offered.filter((p) => !p.bottom), ...offered.filter((p) => p.bottom)];
}

/** The icon rail and the open panel. */
export function Sidebar({ doc, edit, open, setOpen, context = {} }: {
  doc: EditorDocument; edit: Edit; open: PanelKey | null; setOpen: (p: PanelKey | null) => void; context?: PanelContext;
}) {
  const offered = offeredPanels(doc);
  // A conditional panel stays open when its condition lapses (the Camera panel brings a camera back).
  const entry = offered.find((p) => p.key === open) ?? PANELS.find((p) => p.key === open && (p.when !== undefined || p.offRail)) ?? null;
  const [widths, setWidth] = useSidebarWidths();
  const pulse = useAiPulse();
  // A 3D view segment selected on the timeline opens the scene panel.
  useOpenOnSegmentSelection(() => setOpen("scene3d"), doc.timelineMode !== "image");
  // Agent commands open panels by a window event; a malformed detail is ignored.
  const opener = useRef(setOpen);
  opener.current = setOpen;
  useEffect(() => {
    const open = (event: Event) => {
      const panel = (event as CustomEvent<{ panel?: unknown } | null>).detail?.panel;
      if (isPanelKey(panel)) opener.current(panel);
    };
    window.addEventListener(AGENT_OPEN_PANEL_EVENT, open);
    return () => window.removeEventListener(AGENT_OPEN_PANEL_EVENT, open);
  }, []);
  // Panel requests open their panel, then reveal the control they name once it is drawn.
  const host = useRef<HTMLDivElement>(null);
  const [request, setRequest] = useState<{ event: PanelRequestEvent; request: PanelRequest } | null>(null);
  usePanelRequests((event, checked) => {
    opener.current(PANEL_REQUESTS[event].panel);
    setRequest({ event, request: checked });
  });
  useLayoutEffect(() => {
    if (!request || entry?.key !== PANEL_REQUESTS[request.event].panel || !host.current) return;
    if (request.request.advancedOpen) {
      const details = host.current.querySelector('[data-framewell-zoom-control="detection.toggle"]')?.closest("details");
      if (details) details.open = true;
    }
    const control = requestedControl(request.event, request.request, host.current);
    if (control) revealInHost(host.current, control, request.request.revealRatio);
    if (control instanceof HTMLElement && request.request.selectOpen) control.focus();
    setRequest(null);
  }, [request, entry?.key]);
  const width = entry ? widths[entry.key] : undefined;
  return (
    <aside data-framewell-sidebar="" style={{ display: "flex", flex: "0 0 auto", background: "#181818", borderLeft: "1px solid #333", color: "#eee" }}>
      <FileDrops doc={doc} edit={edit} context={{ ...context, openPanel: context.openPanel ?? setOpen }} />
      {entry && (
        <div ref={host} style={{ position: "relative", width: width ?? SIDEBAR_DEFAULT_WIDTH, padding: 10, overflow: "auto" }} data-framewell-panel-host={entry.key}>
          <WidthHandle width={width} onWidth={(w) => setWidth(entry.key, w)} />
          {entry.render({ doc, edit, context: { ...context, openPanel: context.openPanel ?? setOpen } })}
        </div>
      )}
      <AiPulseStyle on={pulse} />
      <nav aria-label="Panels" style={{ display: "flex", flexDirection: "column", gap: 4, padding: "4px 3px", width: RAIL_WIDTH, boxSizing: "border-box", overflowY: "auto" }}>
        {offered.map((p) => (
          <button key={p.key} type="button" aria-pressed={open === p.key} aria-label={p.label} title={p.label} data-framewell-rail={p.key} data-framewell-sidebar-panel={`nav.${p.key}`}
            style={{ ...railButton(open === p.key), ...(p.bottom ? { marginTop: "auto" } : {}), ...(p.key === "ai" ? pulseStyle(pulse) : {}) }}
            onClick={() => setOpen(open === p.key ? null : p.key)}>{p.railLabel ?? p.label}</button>
        ))}
      </nav>
    </aside>
  );
}

/** A drag handle on the panel's left edge. */
function WidthHandle({ width, onWidth }: { width: number | undefined; onWidth: (w: number) => void }) {
  return (
    <div role="separator" aria-orientation="vertical" aria-label="Resize panel"
      style={{ position: "absolute", left: 0, top: 0, bottom: 0, width: 5, cursor: "col-resize" }}
      onPointerDown={(e) => {
        const startX = e.clientX;
        const panel = (e.currentTarget.parentElement as HTMLElement | null)?.getBoundingClientRect().width ?? width ?? 380;
        const move = (m: PointerEvent) => onWidth(panel + (startX - m.clientX));
        const up = () => {
          window.removeEventListener("pointermove", move);
          window.removeEventListener("pointerup", up);
        };
        window.addEventListener("pointermove", move);
        window.addEventListener("pointerup", up);
      }} />
  );
}
