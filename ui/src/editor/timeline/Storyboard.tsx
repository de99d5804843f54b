// The "Storyboard" strip of timeline notes above the tracks: blocks at their position and length
// as shares of the composition, the note under the playhead (or under the pointer) shown at the end.
import { useState } from "react";
import type { Json } from "../document/savedState";

export const NOTE_COLOR = "#4a5568";

interface Note {
  id: unknown;
  from: number;
  durationInFrames: number;
  text: string;
  color: string;
  done: boolean;
}

const readNote = (n: Json): Note => ({
  id: n.id,
  from: typeof n.from === "number" ? n.from : 0,
  durationInFrames: typeof n.durationInFrames === "number" ? n.durationInFrames : 60,
  text: typeof n.text === "string" ? n.text : "",
  color: typeof n.color === "string" && n.color ? n.color : NOTE_COLOR,
  done: n.done === true,
});

/** The note whose span holds the frame, if any. */
export function noteAt(notes: readonly Json[], frame: number): Json | null {
  return notes.find((n) => {
    const note = readNote(n);
    return frame >= note.from && frame < note.from + note.durationInFrames;
  }) ?? null;
}

export function Storyboard({ notes, frame, lengthFrames, seek, toggleDone }: { notes: Json[]; frame: number; lengthFrames: number; seek: (frame: number) => void; toggleDone: (index: number) => void }) {
  const [hovered, setHovered] = useState<number | null>(null);
  if (notes.length === 0) return null;
  const length = Math.max(1, lengthFrames);
  const current = noteAt(notes, frame);
  const shown = hovered !== null ? notes[hovered] : current;
  return (
    <div data-storyboard="" aria-label="Storyboard" style={{ position: "relative", height: 22, margin: "0 8px 4px", background: "#1c1c1c", borderRadius: 3, fontSize: 11 }}>
      {notes.map((raw, i) => {
        const n = readNote(raw);
        return (
          <div
            key={String(n.id ?? i)}
            data-note={i}
            onClick={() => seek(n.from)}
            onDoubleClick={() => toggleDone(i)}
            onPointerEnter={() => setHovered(i)}
            onPointerLeave={() => setHovered(null)}
            style={{
              position: "absolute", top: 3, height: 16, left: `${(n.from / length) * 100}%`, width: `${(n.durationInFrames / length) * 100}%`,
              background: n.color, borderRadius: 3, cursor: "pointer", opacity: n.done ? 0.45 : raw === shown ? 1 : 0.8,
              textDecoration: n.done ? "line-through" : undefined, overflow: "hidden", whiteSpace: "nowrap", padding: "0 4px", boxSizing: "border-box",
            }}
          >
            {n.text}
          </div>
        );
      })}
      <div style={{ position: "absolute", left: `${(frame / length) * 100}%`, top: 0, bottom: 0, width: 1, background: "#ef4444", pointerEvents: "none" }} />
      {shown && <span style={{ position: "absolute", right: 4, top: 3, pointerEvents: "none", color: "#ccc" }}>{readNote(shown).text}</span>}
    </div>
  );
}
