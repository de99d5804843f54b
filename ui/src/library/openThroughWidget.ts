// Opening a library item: the browser asks the capture widget through "file-browser-select" and waits
// at most 30 s for the widget's "file-browser-select-result" with the same request id.
import { emit, listen } from "../api";
import { FILE_BROWSER_SELECT_RESULT } from "../widget/fileSources";
import { makeRequestId } from "./browserRules";
import type { LibraryItem } from "./libraryItems";

export const FILE_BROWSER_SELECT = "file-browser-select";
export const OPEN_WAIT_MS = 30_000;
export const OPEN_TIMEOUT_MESSAGE = "Framewell did not report whether the file opened.";

export interface OpenResult {
  ok: boolean;
  message?: string;
}

interface SelectResult {
  requestId?: unknown;
  ok?: unknown;
  message?: unknown;
}

/** Asks the widget to open `item` (at the save `saveTimestamp` when given) and answers its result. */
export async function openThroughWidget(
  item: LibraryItem | Record<string, unknown>,
  saveTimestamp?: number,
  waitMs = OPEN_WAIT_MS,
): Promise<OpenResult> {
  const requestId = makeRequestId();
  let settle: (result: OpenResult) => void = () => {};
  const result = new Promise<OpenResult>((resolve) => (settle = resolve));
  const stop = await listen<SelectResult>(FILE_BROWSER_SELECT_RESULT, ({ payload }) => {
    if (payload?.requestId !== requestId) return;
    settle({ ok: payload.ok === true, message: typeof payload.message === "string" ? payload.message : undefined });
  });
  const timer = setTimeout(() => settle({ ok: false, message: OPEN_TIMEOUT_MESSAGE }), waitMs);
  try {
    const request = saveTimestamp === undefined ? { ...item, requestId } : { ...item, requestId, saveTimestamp };
    await emit(FILE_BROWSER_SELECT, { item: request });
    return await result;
  } catch (error) {
    return { ok: false, message: error instanceof Error ? error.message : String(error) };
  } finally {
    clearTimeout(timer);
    stop();
  }
}
