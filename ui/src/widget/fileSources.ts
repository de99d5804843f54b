// Files reaching the widget: from the system, the File menu's open dialog and the file browser.
import { emit, invoke, pluginCall } from "../api";
import { dialogAnswerPath, OPEN_DIALOG_FILTERS } from "../app/fileKinds";
import { errorMessage } from "./media";
import { openFile, type OpenFileOptions } from "./openFile";

export type FileOpener = (path: string, options?: OpenFileOptions) => Promise<void>;

export const FILE_BROWSER_SELECT_RESULT = "file-browser-select-result";

/** The native "Could not open file" dialog with the failure's text. */
export async function showOpenError(error: unknown): Promise<void> {
  try {
    await pluginCall("dialog", "message", { message: errorMessage(error), title: "Could not open file", kind: "error" });
  } catch (dialogError) {
    console.error("[openFile] Failed to show the error dialog:", dialogError);
  }
}

/** Opens each non-empty path in order; a failure shows the error dialog and the next path goes on. */
export async function openPaths(paths: unknown, open: FileOpener = openFile): Promise<void> {
  if (!Array.isArray(paths)) return;
  for (const path of paths) {
    if (typeof path !== "string" || path === "") continue;
    try {
      await open(path);
    } catch (error) {
      await showOpenError(error);
    }
  }
}

/** The File menu's open dialog; the chosen path is opened. */
export async function openFromDialog(open: FileOpener = openFile): Promise<void> {
  try {
    const answer = await pluginCall("dialog", "open", {
      title: "Open Framewell, Video, or Image",
      directory: false,
      multiple: false,
      filters: OPEN_DIALOG_FILTERS,
    });
    const path = dialogAnswerPath(answer);
    if (path) await open(path);
  } catch (error) {
    await showOpenError(error);
  }
}

interface BrowserItem {
  path?: string | null;
  item_type?: string | null;
  width?: number | null;
  height?: number | null;
  saveTimestamp?: number | null;
  requestId?: string | number | null;
}

/** "file-browser-select" {item}: opens it and answers the request id when the browser gave one. */
export async function openBrowserItem(item: BrowserItem | null | undefined, open: FileOpener = openFile): Promise<void> {
  const requestId = item?.requestId;
  const hasRequest = requestId !== undefined && requestId !== null;
  try {
    if (!item?.path) throw new Error("No file path was provided");
    await open(item.path, {
      itemType: item.item_type ?? null,
      width: item.width ?? null,
      height: item.height ?? null,
      saveTimestamp: item.saveTimestamp ?? null,
    });
    if (hasRequest) await answer({ requestId, ok: true });
  } catch (error) {
    if (hasRequest) await answer({ requestId, ok: false, message: errorMessage(error) });
    else await showOpenError(error);
  }
}

async function answer(result: Record<string, unknown>): Promise<void> {
  try {
    await emit(FILE_BROWSER_SELECT_RESULT, result);
  } catch (error) {
    console.error("[file-browser] Failed to answer the file browser:", error);
  }
}

/** Drains the files the system handed over before the page listened. */
export async function drainPendingOpenFiles(open: FileOpener = openFile): Promise<void> {
  try {
    await openPaths(await invoke<string[]>("take_pending_open_files"), open);
  } catch (error) {
    console.error("[openFile] Failed to take the pending files:", error);
  }
}
