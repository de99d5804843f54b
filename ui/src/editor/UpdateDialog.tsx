// The update dialog: the new version's changelog, the install picture (the application icon, an
// arrow, the Applications folder) and the download's progress, result or failure.
import { useEffect, type CSSProperties } from "react";
import { invoke } from "../api";

export interface ChangelogEntry {
  version: string;
  date: string;
  changes: unknown;
}
export interface UpdateInfo {
  version: string;
  changelog?: ChangelogEntry[];
}
export type UpdateStage =
  | { kind: "offer" }
  | { kind: "downloading"; downloaded: number; total: number }
  | { kind: "done" }
  | { kind: "failed"; message: string };

export const UPDATE_TITLE = "A new version of Framewell is available";
export const COMPLETE_NOTE = "Quit Framewell, then drag the new version into your Applications folder and reopen.";

const megabytes = (bytes: number) => (bytes / (1024 * 1024)).toFixed(1);

/** "Downloading <downloaded> / <total> MB (<percent>%)"; "?" and no percent for an unknown total. */
export function progressText(downloaded: number, total: number): string {
  if (!(total > 0)) return `Downloading ${megabytes(downloaded)} / ? MB`;
  return `Downloading ${megabytes(downloaded)} / ${megabytes(total)} MB (${Math.min(100, Math.round((downloaded / total) * 100))}%)`;
}

/**
 * The product's download page as a failed download names it: the updater's "not available yet"
 * answer ends "grab it from <address>." with the address written without a scheme. Null when the
 * message names none; the page has no other source for that setting.
 */
export function namedDownloadPage(message: string): string | null {
  const match = /grab it from (\S+)\.$/.exec(message.trim());
  return match ? `https://${match[1]}` : null;
}

function changeLines(changes: unknown): string[] {
  if (Array.isArray(changes)) return changes.map(String);
  return typeof changes === "string" ? [changes] : [];
}

const picture: CSSProperties = { display: "flex", alignItems: "center", justifyContent: "center", gap: 16, margin: "8px 0" };

export function UpdateDialog({ update, stage, retry, close }: { update: UpdateInfo; stage: UpdateStage; retry: () => void; close: () => void }) {
  const page = stage.kind === "failed" ? namedDownloadPage(stage.message) : null;
  // Escape closes it wherever the focus is, as the other dialogs do; a key a field already took
  // (a value entry cancelling its edit) is left to that field.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented) close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [close]);
  return (
    <div role="dialog" aria-label={UPDATE_TITLE}
      style={{ position: "fixed", top: 56, right: 12, width: 380, padding: 16, background: "#242424", color: "#eee", borderRadius: 8, zIndex: 900 }}>
      <h3 style={{ marginTop: 0 }}>{UPDATE_TITLE}</h3>
      <div style={picture} aria-hidden="true">
        <img src="/framewell-icon.png" alt="" width={56} height={56} />
        <span style={{ fontSize: 28 }}>→</span>
        <figure style={{ margin: 0, textAlign: "center", fontSize: 11 }}>
          <img src="/applications-folder.png" alt="" width={56} height={56} />
          <figcaption>Applications</figcaption>
        </figure>
      </div>
      <ul data-framewell-update-changelog="">
        {(update.changelog ?? []).map((entry) => (
          <li key={entry.version}>
            <strong>{`v${entry.version}`}</strong>{entry.date ? ` · ${entry.date}` : ""}
            <ul>{changeLines(entry.changes).map((line, i) => <li key={i}>{line}</li>)}</ul>
          </li>
        ))}
      </ul>
      {stage.kind === "downloading" && <p role="status">{progressText(stage.downloaded, stage.total)}</p>}
      {stage.kind === "done" && (
        <>
          <p>Download complete</p>
          <p>{COMPLETE_NOTE}</p>
          <button type="button" onClick={() => void invoke("quit_app")}>Quit &amp; Update</button>
        </>
      )}
      {stage.kind === "failed" && (
        <>
          <p role="alert">{stage.message}</p>
          <button type="button" onClick={retry}>Retry</button>
          <button type="button" disabled={page === null}
            onClick={() => page && void invoke("plugin:opener|open_url", { url: page }).catch((error) => console.warn("[updater] opening the download page failed:", error))}>Download Manually</button>
        </>
      )}
      <button type="button" onClick={close}>Close</button>
    </div>
  );
}
