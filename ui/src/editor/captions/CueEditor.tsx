// The cues of the selected caption item: start and end on the timeline as "mm:ss.S", the text,
// a refusal under its cue; the list keeps the cue under the playhead centred.
import { useEffect, useRef, useState } from "react";
import type { CaptionCue } from "../text/captionRecord";
import { cueAt, formatCueTime, setCueText, setCueTime } from "./cueEdits";
import { errorText, field } from "./panelStyles";

export const CUE_TEXT_PLACEHOLDER = "Enter caption text...";
/** Milliseconds between looks at the playhead. */
const FOLLOW_MS = 200;

interface CueEditorProps {
  cues: CaptionCue[];
  /** The item's start on the timeline in ms. */
  itemStartMs: number;
  /** The playhead in ms of item time. */
  playheadMs: () => number;
  change: (cues: CaptionCue[]) => void;
}

export function CueEditor({ cues, itemStartMs, playheadMs, change }: CueEditorProps) {
  const list = useRef<HTMLDivElement>(null);
  const [active, setActive] = useState(-1);
  const [errors, setErrors] = useState<Record<number, string>>({});
  const latest = useRef(cues);
  latest.current = cues;

  useEffect(() => {
    const look = () => setActive(cueAt(latest.current, playheadMs()));
    look();
    const timer = setInterval(look, FOLLOW_MS);
    return () => clearInterval(timer);
  }, [playheadMs]);

  useEffect(() => {
    const box = list.current;
    const row = box?.querySelector<HTMLElement>(`[data-framewell-cue="${active}"]`);
    if (!box || !row) return;
    box.scrollTop = Math.max(0, row.offsetTop - (box.clientHeight - row.offsetHeight) / 2);
  }, [active]);

  const setError = (index: number, error: string | null) =>
    setErrors((all) => {
      const next = { ...all };
      if (error) next[index] = error;
      else delete next[index];
      return next;
    });
  const time = (index: number, edge: "start" | "end", typed: string) => {
    const result = setCueTime(latest.current, index, edge, typed, itemStartMs);
    if (!result.ok) return setError(index, result.error);
    setError(index, null);
    change(result.cues);
  };

  return (
    <div ref={list} data-framewell-cue-list="" style={{ position: "relative", maxHeight: 420, overflowY: "auto", display: "flex", flexDirection: "column", gap: 6 }}>
      {cues.map((cue, i) => (
        <div key={i} data-framewell-cue={i} data-framewell-cue-active={i === active ? "true" : undefined}
          style={{ padding: 6, borderRadius: 4, border: `1px solid ${i === active ? "#3b82f6" : "#333"}`, display: "flex", flexDirection: "column", gap: 4 }}>
          <div style={{ display: "flex", gap: 4, alignItems: "center" }}>
            <TimeField label={`Start of caption ${i + 1}`} ms={itemStartMs + cue.startMs} onEnter={(t) => time(i, "start", t)} />
            <span>–</span>
            <TimeField label={`End of caption ${i + 1}`} ms={itemStartMs + cue.endMs} onEnter={(t) => time(i, "end", t)} />
          </div>
          <CueText text={cue.text} onText={(text) => {
            setError(i, null);
            change(setCueText(latest.current, i, text));
          }} />
          {errors[i] && <span role="alert" style={errorText}>{errors[i]}</span>}
        </div>
      ))}
    </div>
  );
}

/** A time typed on Enter or blur; shows the stored time again after each entry. */
function TimeField({ label, ms, onEnter }: { label: string; ms: number; onEnter: (typed: string) => void }) {
  const shown = formatCueTime(ms);
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    if (draft !== null && draft !== shown) onEnter(draft);
    setDraft(null);
  };
  return (
    <input aria-label={label} value={draft ?? shown} style={{ ...field, width: 70 }}
      onChange={(e) => setDraft(e.target.value)} onBlur={commit} onKeyDown={(e) => e.key === "Enter" && commit()} />
  );
}

/** The cue's text, taken when the field is left. */
function CueText({ text, onText }: { text: string; onText: (text: string) => void }) {
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <textarea aria-label="Caption text" rows={2} placeholder={CUE_TEXT_PLACEHOLDER} value={draft ?? text} style={{ ...field, resize: "vertical" }}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={() => {
        if (draft !== null && draft !== text) onText(draft);
        setDraft(null);
      }} />
  );
}
