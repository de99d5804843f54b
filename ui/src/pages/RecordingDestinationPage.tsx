// "Recording saved": asks whether a stopped recording opens as a new project or joins an open editor.
import { useCallback, useEffect, useRef, useState } from "react";
import { currentWindow, invoke } from "../api";
import { errorMessage } from "../widget/media";
import { choiceStyle, settingsColors } from "../widget/settingsControls";

interface EditorEntry {
  label: string;
  title: string;
}

interface DestinationDetails {
  title?: string | null;
  editors?: EditorEntry[];
}

/** An editor's window title without its leading "Framewell —". */
export function editorDisplayTitle(title: string): string {
  return title.replace(/^Framewell\s*[—–-]\s*/, "");
}

export default function RecordingDestinationPage() {
  const [details, setDetails] = useState<DestinationDetails | null>(null);
  const [target, setTarget] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const submittingRef = useRef(false);

  const loadDetails = useCallback(async () => {
    try {
      const answer = await invoke<DestinationDetails>("recording_destination_details");
      const editors = Array.isArray(answer?.editors) ? answer.editors : [];
      setDetails({ ...answer, editors });
      setTarget((chosen) => (chosen !== null && editors.some((e) => e.label === chosen) ? chosen : null));
    } catch (failure) {
      setError(errorMessage(failure));
    }
  }, []);

  useEffect(() => {
    void loadDetails();
  }, [loadDetails]);

  const submit = async () => {
    if (submittingRef.current || !details) return;
    submittingRef.current = true;
    setSubmitting(true);
    setError(null);
    try {
      await invoke("finish_recording_destination", { targetLabel: target });
      // The core places the recording and closes this window.
    } catch (failure) {
      setError(errorMessage(failure));
      submittingRef.current = false;
      setSubmitting(false);
      await loadDetails();
    }
  };

  const close = () => void currentWindow().close().catch((e: unknown) => console.error("[destination] close failed:", e));
  const editors = details?.editors ?? [];
  const options = [{ label: null as string | null, title: "New project" }, ...editors.map((e) => ({ label: e.label as string | null, title: editorDisplayTitle(e.title) }))];

  return (
    <main
      data-framewell-page="recording-destination"
      style={{ padding: 20, color: settingsColors.text, fontFamily: "Inter, system-ui, sans-serif", fontSize: 12 }}
    >
      <div style={{ color: settingsColors.green, fontSize: 11, fontWeight: 600 }}>Recording saved</div>
      <h1 style={{ fontSize: 16, margin: "6px 0 2px" }}>Where would you like to add it?</h1>
      <div style={{ color: settingsColors.muted, marginBottom: 12 }}>{details?.title || "Your new recording"}</div>
      <div role="radiogroup" aria-label="Recording destination" style={{ display: "flex", flexDirection: "column", gap: 6 }}>
        {options.map((option) => (
          <label key={option.label ?? ""} style={{ display: "flex", alignItems: "center", gap: 8 }}>
            <input
              type="radio"
              name="recording-destination"
              checked={target === option.label}
              disabled={submitting}
              onChange={() => setTarget(option.label)}
            />
            <span>{option.title}</span>
          </label>
        ))}
      </div>
      {error && (
        <div role="alert" style={{ color: settingsColors.red, marginTop: 10 }}>
          {error}
        </div>
      )}
      <div style={{ display: "flex", justifyContent: "flex-end", gap: 8, marginTop: 16 }}>
        <button type="button" style={choiceStyle(false)} disabled={submitting} onClick={close}>
          Not now
        </button>
        <button type="button" style={choiceStyle(true)} disabled={!details || submitting} onClick={() => void submit()}>
          {submitting ? "Adding recording…" : target === null ? "Open new project" : "Add to editor"}
        </button>
      </div>
    </main>
  );
}
