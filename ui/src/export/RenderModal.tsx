// The export dialog: size, frame rate, format and colour space, then a destination file; the
// video or image export runs from here with its progress, completion and failure views.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import type { ExportProgress } from "./exportProgress";
import { SteadyEstimate, timeText } from "./exportProgress";
import {
  COLOR_SPACES, CUSTOM_LIMITS, customDimension, defaultFps, FRAME_RATES, IMAGE_FORMATS, outputSize, outputSizeText, RESOLUTIONS, resolutionLabel,
  type ColorSpace, type ImageFormat, type ResolutionValue, type Size,
} from "./exportSettings";

export interface ExportChoice {
  kind: "video" | "image";
  resolution: ResolutionValue;
  custom: Size;
  fps: number;
  includeAudio: boolean;
  format: ImageFormat;
  quality: number;
  colorSpace: ColorSpace;
}

export interface RenderModalProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  timelineMode: "video" | "image";
  canvas: Size;
  projectFps: number;
  /** The main recording's own size when it differs from the canvas. */
  recordingSize: Size | null;
  progress: ExportProgress;
  /** Runs the export; answers the written file, null when no destination was chosen; throws the failure. */
  start(choice: ExportChoice): Promise<string | null>;
  cancel(): void;
  reveal(path: string): void;
}

type View = "settings" | "rendering" | "complete" | "error";

const BOX: CSSProperties = { background: "#222", color: "#eee", borderRadius: 10, padding: 20, width: 440, fontFamily: "system-ui, sans-serif", fontSize: 13 };
const ROW: CSSProperties = { display: "flex", flexDirection: "column", gap: 4, marginBottom: 12 };

export function RenderModal(props: RenderModalProps) {
  const video = props.timelineMode === "video";
  const [resolution, setResolution] = useState<ResolutionValue>("1920x1080");
  const [customText, setCustomText] = useState({ width: "1920", height: "1080" });
  const [fps, setFps] = useState(() => defaultFps(props.projectFps));
  const [includeAudio, setIncludeAudio] = useState(true);
  const [format, setFormat] = useState<ImageFormat>("png");
  const [quality, setQuality] = useState(90);
  const [colorSpace, setColorSpace] = useState<ColorSpace>("srgb");
  const [advanced, setAdvanced] = useState(false);
  const [view, setView] = useState<View>("settings");
  const [error, setError] = useState<string | null>(null);
  const [written, setWritten] = useState<string | null>(null);
  const steady = useRef(new SteadyEstimate());
  const [isSteady, setSteady] = useState(false);

  const reset = () => {
    setResolution("1920x1080");
    setCustomText({ width: "1920", height: "1080" });
    setFps(defaultFps(props.projectFps));
    setIncludeAudio(true);
    setFormat("png");
    setQuality(90);
    setColorSpace("srgb");
    setAdvanced(false);
    setView("settings");
    setError(null);
    setWritten(null);
  };
  useEffect(() => {
    if (!props.open) reset();
  }, [props.open]);
  useEffect(() => {
    if (view === "rendering") setSteady(steady.current.observe(props.progress.etaSeconds, performance.now()));
  }, [props.progress, view]);

  if (!props.open) return null;
  const custom = { width: customDimension(customText.width, CUSTOM_LIMITS.width), height: customDimension(customText.height, CUSTOM_LIMITS.height) };
  const running = view === "rendering";
  const close = () => {
    if (!running) props.onOpenChange(false);
  };
  const begin = async () => {
    steady.current = new SteadyEstimate();
    setSteady(false);
    setError(null);
    setView("rendering");
    try {
      const path = await props.start({ kind: props.timelineMode, resolution, custom, fps, includeAudio, format, quality, colorSpace });
      if (path === null) {
        setView("settings");
        return;
      }
      setWritten(path);
      setView("complete");
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
      setView("error");
    }
  };

  const p = props.progress;
  const time = timeText(p, isSteady);
  const rightParts = [p.fps ? `${p.fps.toFixed(1)} fps` : null, time, `${p.percentage.toFixed(1)}%`].filter(Boolean);
  const differs = video && props.recordingSize && (props.recordingSize.width !== props.canvas.width || props.recordingSize.height !== props.canvas.height);

  return (
    <div role="presentation" onClick={close} style={{ position: "fixed", inset: 0, background: "rgba(0,0,0,0.55)", display: "grid", placeItems: "center", zIndex: 100000 }}>
      <div role="dialog" aria-modal="true" aria-label={video ? "Export Video" : "Export Image"} style={BOX} onClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => e.key === "Escape" && close()}>
        <div style={{ display: "flex", justifyContent: "space-between", alignItems: "start" }}>
          <h2 style={{ margin: "0 0 16px", fontSize: 17 }}>{video ? "Export Video" : "Export Image"}</h2>
          {!running && <button type="button" aria-label="Close" onClick={close}>×</button>}
        </div>
        {view === "complete" ? (
          <div style={{ textAlign: "center" }}>
            <div aria-hidden="true" style={{ fontSize: 40, color: "#3ECB92", animation: "framewell-pop 300ms ease-out" }}>✓</div>
            <p>Export complete</p>
            <p>100%</p>
            <div style={{ display: "flex", gap: 8, justifyContent: "center" }}>
              <button type="button" onClick={() => written && props.reveal(written)}>Show in Finder</button>
              <button type="button" onClick={() => setView("settings")}>Export Again</button>
            </div>
          </div>
        ) : running ? (
          <div>
            <div style={{ height: 8, background: "#333", borderRadius: 4, overflow: "hidden" }}>
              <div role="progressbar" aria-valuenow={p.percentage} style={{ height: "100%", width: `${Math.min(100, p.percentage)}%`, background: "#3ECB92" }} />
            </div>
            <div style={{ display: "flex", justifyContent: "space-between", marginTop: 6 }}>
              <span>Frame {p.currentFrame} of {p.totalFrames}</span>
              <span>{rightParts.join(" · ")}</span>
            </div>
            <p style={{ color: "#aaa" }}>{p.message}</p>
            <button type="button" data-framewell-control="export.start" aria-label="Start the export" onClick={props.cancel}>Cancel</button>
          </div>
        ) : (
          <div>
            {view === "error" && error !== null && (
              <div role="alert" style={{ border: "1px solid #c44", background: "#3a1d1d", padding: 10, borderRadius: 6, marginBottom: 12 }}>
                <strong>{error === "Cancelled by user" ? "Export cancelled" : "Export failed"}</strong>
                <div>{error}</div>
              </div>
            )}
            <label style={ROW}>
              Resolution
              <select data-framewell-control="export.resolution" aria-label="Export resolution" value={resolution} onChange={(e) => setResolution(e.target.value as ResolutionValue)}>
                {RESOLUTIONS.map((r) => <option key={r.value} value={r.value}>{resolutionLabel(r.value, props.canvas, custom)}</option>)}
              </select>
            </label>
            {resolution === "custom" && (
              <div style={{ ...ROW, flexDirection: "row", alignItems: "end" }}>
                <label style={ROW}>Width<input value={customText.width} onChange={(e) => setCustomText({ ...customText, width: e.target.value })} /></label>
                <span style={{ margin: "0 6px 16px" }}>x</span>
                <label style={ROW}>Height<input value={customText.height} onChange={(e) => setCustomText({ ...customText, height: e.target.value })} /></label>
              </div>
            )}
            {video ? (
              <>
                <label style={ROW}>
                  Frame Rate
                  <select data-framewell-control="export.fps" aria-label="Export frame rate" value={fps} onChange={(e) => setFps(Number(e.target.value))}>
                    {FRAME_RATES.map((r) => <option key={r.value} value={r.value}>{r.label}</option>)}
                  </select>
                </label>
                <label style={{ ...ROW, flexDirection: "row", alignItems: "center" }}>
                  <input type="checkbox" checked={includeAudio} onChange={(e) => setIncludeAudio(e.target.checked)} /> Include audio tracks
                </label>
              </>
            ) : (
              <>
                <label style={ROW}>
                  Format
                  <select value={format} onChange={(e) => setFormat(e.target.value as ImageFormat)}>
                    {IMAGE_FORMATS.map((f) => <option key={f.value} value={f.value}>{f.label}</option>)}
                  </select>
                </label>
                {format === "jpeg" && (
                  <label style={ROW}>
                    Quality ({quality}%)
                    <input type="range" min={10} max={100} step={1} value={quality} onChange={(e) => setQuality(Number(e.target.value))} />
                  </label>
                )}
              </>
            )}
            <button type="button" data-framewell-control="export.advanced" aria-label="Advanced export settings" aria-expanded={advanced} onClick={() => setAdvanced(!advanced)}>
              Advanced
            </button>
            {advanced && (
              <label style={{ ...ROW, marginTop: 8 }}>
                Color Space
                <select value={colorSpace} onChange={(e) => setColorSpace(e.target.value as ColorSpace)}>
                  {COLOR_SPACES.map((c) => <option key={c.value} value={c.value}>{c.label}</option>)}
                </select>
              </label>
            )}
            <p data-framewell-export-output="" style={{ color: "#aaa" }}>{outputSizeText(outputSize(resolution, props.canvas, custom))}</p>
            {differs && props.recordingSize && (
              <p style={{ color: "#aaa" }}>
                Project canvas: {props.canvas.width}x{props.canvas.height}. Recording source: {props.recordingSize.width}x{props.recordingSize.height}.
              </p>
            )}
            <div style={{ display: "flex", justifyContent: "flex-end", marginTop: 12 }}>
              <button type="button" data-framewell-control="export.start" aria-label="Start the export" onClick={() => void begin()}>
                {video ? "Export Video" : "Export Image"}
              </button>
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
