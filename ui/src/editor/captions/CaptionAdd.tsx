// The two ways to add captions: an SRT file from the file chooser, or typed text.
import { useState } from "react";
import type { CaptionCue } from "../text/captionRecord";
import { button, errorText, field, muted, section } from "./panelStyles";
import { chooseSrtFile, readSrtFile, SRT_FILTER_NAME, UPLOAD_SRT } from "./srtFile";
import { parseSrt, type SrtProblem } from "./srtParse";
import { SrtErrorView } from "./SrtErrorView";
import { captionsFromText } from "./textCaptions";

export const GENERATE_FROM_TEXT = "Generate from Text";
export const TEXT_PLACEHOLDER = "Type or paste the narration...";

/** The outcome of an import shown by the panel; null when there is nothing to show. */
export type ImportReport =
  | { kind: "failed"; name: string; error: string; problems: SrtProblem[] }
  | { kind: "imported"; name: string; count: number; problems: SrtProblem[] };

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function CaptionAdd({ add, report, setReport }: {
  add: (cues: CaptionCue[]) => void; report: ImportReport | null; setReport: (r: ImportReport | null) => void;
}) {
  const [text, setText] = useState("");
  const [textError, setTextError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const importSrt = async () => {
    const file = await chooseSrtFile();
    if (!file) return;
    setBusy(true);
    try {
      const read = await readSrtFile(file);
      if (!read.ok) return setReport({ kind: "failed", name: read.name, error: read.error, problems: [] });
      const parsed = parseSrt(read.text);
      if (!parsed.ok) return setReport({ kind: "failed", name: read.name, error: parsed.error, problems: parsed.problems });
      add(parsed.cues);
      setReport({ kind: "imported", name: read.name, count: parsed.cues.length, problems: parsed.problems });
    } catch (error) {
      setReport({ kind: "failed", name: "", error: message(error), problems: [] });
    } finally {
      setBusy(false);
    }
  };

  const generate = () => {
    const result = captionsFromText(text);
    if (!result.ok) return setTextError(result.error);
    setTextError(null);
    add(result.cues);
  };

  if (report?.kind === "failed") {
    return <SrtErrorView name={report.name} error={report.error} problems={report.problems} onRetry={() => { setReport(null); void importSrt(); }} />;
  }
  return (
    <>
      <div style={section}>
        <button type="button" style={button} disabled={busy} data-framewell-caption-upload="" onClick={() => void importSrt()}>
          <strong style={{ display: "block" }}>{UPLOAD_SRT}</strong>
          <span style={muted}>{SRT_FILTER_NAME}</span>
        </button>
      </div>
      <div style={section}>
        <span>{GENERATE_FROM_TEXT}</span>
        <textarea aria-label={GENERATE_FROM_TEXT} rows={5} value={text} placeholder={TEXT_PLACEHOLDER} style={{ ...field, resize: "vertical" }}
          onChange={(e) => setText(e.target.value)} />
        {textError && <span role="alert" style={errorText}>{textError}</span>}
        <button type="button" style={button} data-framewell-caption-generate="" onClick={generate}>{GENERATE_FROM_TEXT}</button>
      </div>
    </>
  );
}
