// Events between the core and the pages and from page to page, over the shell's page API.
import { pageApi } from "./core";

export interface PageEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T = unknown> = (event: PageEvent<T>) => void;
export type Unlisten = () => void;

/**
 * Listens to an event sent to every window or to this window. Resolves with a function that
 * stops listening (calling it twice is harmless).
 */
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  const api = pageApi();
  let id = -1;
  id = await api.listen(event, (shellEvent) => {
    handler({ event: shellEvent.event, id, payload: shellEvent.payload as T });
  });
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    api.unlisten(event, id);
  };
}

/** As listen, but the handler runs for the first event only. */
export async function once<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  let fired = false;
  let stop: Unlisten | undefined;
  stop = await listen<T>(event, (pageEvent) => {
    if (fired) return;
    fired = true;
    stop?.();
    handler(pageEvent);
  });
  if (fired) stop();
  return stop;
}

/** Sends an event to every window. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await pageApi().emit(event, payload);
}

/** Sends an event to the window with that label. */
export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  await pageApi().emitTo(label, event, payload);
}
