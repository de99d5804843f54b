// The header's update button: asks once whether a newer build exists, then downloads it with
// progress and opens the downloaded image; installing is left to the user.
import { useEffect, useState } from "react";
import { invoke, listen } from "../api";

interface ChangelogEntry {
  version: string;
  date: string;
  changes: unknown;
}
interface UpdateInfo {
  version: string;
  changelog?: ChangelogEntry[];
}
type Stage =
  | { kind: "offer" }
  | { kind: "downloading"; downloaded: number; total: number }
  | { kind: "done" }
  | { kind: "failed"; message: string };

export const COMPLETE_NOTE = "Quit Framewell, then drag the new version into your Applications folder and reopen.";

const megabytes = (bytes: number) => (bytes / (1024 * 1024)).toFixed(1);

/** "Downloading <downloaded> / <total> MB (<percent>%)"; "?" and no percent for an unknown total. */
export function progressText(downloaded: number, total: number): string {
  if (!(total > 0)) return `Downloading ${megabytes(downloaded)} / ? MB`;
  return `Downloading ${megabytes(downloaded)} / ${megabytes(total)} MB (${Math.min(100, Math.round((downloaded / total) * 100))}%)`;
}

/**
 * The product's download page as a failed download names it: the core's "not available yet" answer
 * ends "grab it from <address>." with the address written without a scheme. Null when the message
 * names none; the page has no other source for that setting.
 */
export function namedDownloadPage(message: string): string | null {
  const match = /grab it from (\S+)\.$/.exec(message.trim());
  return match ? `https://${match[1]}` : null;
}

function changeLines(changes: unknown): string[] {
  if (Array.isArray(changes)) return changes.map(String);
  return typeof changes === "string" ? [changes] : [];
}

export function UpdateButton() {
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [open, setOpen] = useState(false);
  const [stage, setStage] = useState<Stage>({ kind: "offer" });

  useEffect(() => {
    let live = true;
    invoke<UpdateInfo | null>("check_for_update")
      .then((answer) => {
        if (live && answer && typeof answer.version === "string") setUpdate(answer);
      })
      .catch((error) => console.info("[updater] check skipped:", error));
    return () => {
      live = false;
    };
  }, []);

  if (!update) return null;

  const download = async () => {
    setStage({ kind: "downloading", downloaded: 0, total: 0 });
    const stop = await listen<{ downloaded?: number; total?: number }>("update-download-progress", ({ payload }) =>
      setStage({ kind: "downloading", downloaded: Number(payload?.downloaded) || 0, total: Number(payload?.total) || 0 }),
    );
    try {
      const path = await invoke<string>("download_update", { version: update.version });
      stop();
      await invoke("open_path", { path }).catch((error) => console.warn("[updater] opening the download failed:", error));
      setStage({ kind: "done" });
    } catch (error) {
      stop();
      setStage({ kind: "failed", message: error instanceof Error ? error.message : String(error) });
    }
  };
  const start = () => {
    setOpen(true);
    if (stage.kind === "offer" || stage.kind === "failed") void download();
  };

  return (
    <>
      <button type="button" onClick={start}>{`Update to v${update.version}`}</button>
      {open && (
        <div role="dialog" aria-label="A new version of Framewell is available"
          style={{ position: "fixed", top: 56, right: 12, width: 360, padding: 16, background: "#242424", color: "#eee", borderRadius: 8, zIndex: 900 }}>
          <h3 style={{ marginTop: 0 }}>A new version of Framewell is available</h3>
          <ul>
            {(update.changelog ?? []).flatMap((entry) =>
              changeLines(entry.changes).map((line, i) => <li key={`${entry.version}-${i}`}>{`${entry.version}: ${line}`}</li>),
            )}
          </ul>
          {stage.kind === "downloading" && <p>{progressText(stage.downloaded, stage.total)}</p>}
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
              <button type="button" onClick={() => void download()}>Retry</button>
              <button type="button" disabled={namedDownloadPage(stage.message) === null}
                onClick={() => {
                  const page = namedDownloadPage(stage.message);
                  if (page) void invoke("plugin:opener|open_url", { url: page }).catch((error) => console.warn("[updater] opening the download page failed:", error));
                }}>Download Manually</button>
            </>
          )}
          <button type="button" onClick={() => setOpen(false)}>Close</button>
        </div>
      )}
    </>
  );
}
