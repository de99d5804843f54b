// The "Shortcuts" rows of the settings window and their key capture.
import { useEffect } from "react";
import { chordFromKeyPress, displayChord, isApplePlatform, sameChord, type StoredShortcuts } from "../app/chords";
import { KeyCaps, settingsColors } from "./settingsControls";
import { Tip } from "./Tip";

export type ShortcutAction = keyof StoredShortcuts;

const ACTIONS: { action: ShortcutAction; label: string }[] = [
  { action: "recording", label: "Recording" },
  { action: "screenshot", label: "Screenshot" },
];

/** The key caps of a chord in display form. */
export function chordCaps(chord: string, apple = isApplePlatform()): string[] {
  const shown = displayChord(chord, apple);
  if (!apple) return shown.split("+");
  // Apple symbols run together: one cap per modifier symbol, then the key.
  const caps: string[] = [];
  let rest = shown;
  while (rest.length > 0 && "⌘⌃⌥⇧".includes(rest[0])) {
    caps.push(rest[0]);
    rest = rest.slice(1);
  }
  if (rest) caps.push(rest);
  return caps;
}

export type CaptureOutcome = { error: string } | { chord: string } | { cancel: true };

/** What one key press during capture of `action` does. */
export function captureKeyPress(event: KeyboardEvent, action: ShortcutAction, shortcuts: StoredShortcuts): CaptureOutcome {
  if (event.key === "Escape") return { cancel: true };
  const made = chordFromKeyPress(event);
  if ("error" in made) return made;
  const other: ShortcutAction = action === "recording" ? "screenshot" : "recording";
  if (sameChord(made.chord, shortcuts[other])) return { error: "That shortcut is already assigned." };
  return made;
}

export function ShortcutSettings(props: {
  shortcuts: StoredShortcuts;
  capturing: ShortcutAction | null;
  error: string | null;
  onStartCapture(action: ShortcutAction): void;
  onOutcome(action: ShortcutAction, outcome: CaptureOutcome): void;
}) {
  const { capturing, shortcuts, onOutcome } = props;

  useEffect(() => {
    if (!capturing) return;
    const onKeyDown = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
      onOutcome(capturing, captureKeyPress(event, capturing, shortcuts));
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [capturing, shortcuts, onOutcome]);

  return (
    <div>
      {ACTIONS.map(({ action, label }) => (
        <Tip key={action} text={`Change ${action} shortcut`}>
          <button
            type="button"
            data-framewell-control={`recording-settings.shortcut.${action}`}
            data-capturing={capturing === action ? "true" : undefined}
            onClick={() => props.onStartCapture(action)}
            style={{
              display: "flex",
              width: "100%",
              justifyContent: "space-between",
              alignItems: "center",
              margin: "4px 0",
              padding: "6px 8px",
              border: `1px solid ${capturing === action ? settingsColors.primary : settingsColors.border}`,
              borderRadius: 6,
              background: "transparent",
              color: settingsColors.text,
            }}
          >
            <span>{label}</span>
            <KeyCaps caps={capturing === action ? ["Press", "Keys"] : chordCaps(shortcuts[action])} />
          </button>
        </Tip>
      ))}
      {props.error && (
        <div role="alert" style={{ color: settingsColors.red, fontSize: 11, marginTop: 4 }}>
          {props.error}
        </div>
      )}
    </div>
  );
}
