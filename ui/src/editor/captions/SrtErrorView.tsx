// A refused or failed SRT import: the error, every block's problem, the expected format and a retry.
import { SRT_EXPECTED_FORMAT, type SrtProblem } from "./srtParse";
import { button, errorText, muted, section } from "./panelStyles";

export const TRY_ANOTHER_FILE = "Try Another File";

/** "Block <n>: <message>", with an overlap's detail after it. */
export const problemLine = (p: SrtProblem) => `Block ${p.block}: ${p.message}${p.detail ? ` (${p.detail})` : ""}`;

export function SrtErrorView({ name, error, problems, onRetry }: { name: string; error: string; problems: readonly SrtProblem[]; onRetry: () => void }) {
  return (
    <div role="alert" style={section} data-framewell-srt-error="">
      <strong style={errorText}>{error}</strong>
      {name && <span style={muted}>{name}</span>}
      {problems.length > 0 && (
        <ul style={{ margin: 0, paddingLeft: 16 }} data-framewell-srt-problems="">
          {problems.map((p, i) => <li key={i}>{problemLine(p)}</li>)}
        </ul>
      )}
      <span style={muted}>Expected format:</span>
      <pre style={{ margin: 0, padding: 6, background: "#111", borderRadius: 4, fontSize: 11 }}>{SRT_EXPECTED_FORMAT}</pre>
      <button type="button" style={button} onClick={onRetry}>{TRY_ANOTHER_FILE}</button>
    </div>
  );
}
