// The "AI" tab of a media clip: green-screen removal, and for videos "Auto Captions" in its demo
// form (no caption service is configured: a simulated progress, then the two fixed cues).
import { useEffect, useRef, useState } from "react";
import { Slider } from "../controls/ValueControl";
import type { Size } from "../firstTimeline";
import type { EditorDocument, Overlay } from "../document/savedState";
import { addCaptionItem } from "../captions/addCaptionItem";
import { DEMO_CUES, NO_SERVICE_TEXT, runDemoProgress, TAIL_MS } from "./autoCaptions";
import { KEYING_RANGES, readKeying, setKeying, type KeyingValues } from "./mediaEdits";
import { chip, CONTROL, heading } from "./panelStyles";

type Edit = (run: (doc: EditorDocument) => EditorDocument) => void;

const KEYING_UNITS: Partial<Record<keyof typeof KEYING_RANGES, string>> = { spill: "%" };

export function AiTab({ clip, edit, canvas, playhead }: { clip: Overlay; edit: Edit; canvas: Size; playhead: () => number }) {
  const keying = readKeying(clip);
  const set = (patch: Partial<KeyingValues>) => edit((d) => setKeying(d, clip.id, patch));
  return (
    <div data-framewell-media-tab-panel="ai">
      <h4 style={heading}>Green Screen Removal</h4>
      <label style={{ display: "flex", justifyContent: "space-between", fontSize: 12 }}>
        <span>Remove green screen</span>
        <input type="checkbox" aria-label="Green Screen Removal" {...{ [CONTROL]: "greenscreen.enabled" }} checked={keying.enabled} onChange={(e) => set({ enabled: e.target.checked })} />
      </label>
      {keying.enabled && (Object.keys(KEYING_RANGES) as (keyof typeof KEYING_RANGES)[]).map((key) => {
        const { label, ...range } = KEYING_RANGES[key];
        return <Slider key={key} label={label} controlAttribute={CONTROL} control={`greenscreen.${key}`} {...range} value={keying[key]}
          shown={`${keying[key]}${KEYING_UNITS[key] ?? ""}`} onChange={(v) => set({ [key]: v })} />;
      })}
      {clip.type === "video" && <AutoCaptions edit={edit} canvas={canvas} playhead={playhead} />}
    </div>
  );
}

function AutoCaptions({ edit, canvas, playhead }: { edit: Edit; canvas: Size; playhead: () => number }) {
  const [progress, setProgress] = useState<number | null>(null);
  const abort = useRef<AbortController | null>(null);
  useEffect(() => () => abort.current?.abort(), []);
  const generate = async () => {
    abort.current?.abort();
    const run = new AbortController();
    abort.current = run;
    const done = await runDemoProgress(setProgress, run.signal);
    if (!done) return;
    setProgress(null);
    edit((d) => addCaptionItem(d, DEMO_CUES, { frame: playhead(), canvas, presetId: "bold-subtitle", tailMs: TAIL_MS }));
  };
  return (
    <section data-framewell-media-auto-captions="">
      <h4 style={heading}>Auto Captions</h4>
      <p style={{ fontSize: 12, color: "#fbbf24" }}>{NO_SERVICE_TEXT}</p>
      {progress !== null ? (
        <div role="progressbar" aria-label="Generating captions" aria-valuemin={0} aria-valuemax={100} aria-valuenow={progress} style={{ fontSize: 12 }}>
          <div style={{ height: 6, background: "#333", borderRadius: 3 }}><div style={{ width: `${progress}%`, height: "100%", background: "#3b82f6", borderRadius: 3 }} /></div>
          {`Generating captions… ${progress}%`}
        </div>
      ) : (
        <button type="button" {...{ [CONTROL]: "auto-captions.generate" }} style={chip(false)} onClick={() => void generate()}>Generate Captions</button>
      )}
    </section>
  );
}
