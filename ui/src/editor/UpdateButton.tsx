// The header's update button: asks once whether a newer build exists, then downloads it with
// progress and opens the downloaded image; installing is left to the user.
import { useEffect, useState } from "react";
import { invoke, listen } from "../api";
import { UpdateDialog, type UpdateInfo, type UpdateStage } from "./UpdateDialog";


export function UpdateButton() {
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [open, setOpen] = useState(false);
  const [stage, setStage] = useState<UpdateStage>({ kind: "offer" });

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
      {open && <UpdateDialog update={update} stage={stage} retry={() => void download()} close={() => setOpen(false)} />}
    </>
  );
}
