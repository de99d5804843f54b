// Load states of model sources, shared by the scene's loader, the object panel and the agent
// commands. Each change is announced on the window as "framewell:model-3d-load-status"
// ({source, status, message}). Main thread only.

export const LOAD_STATUS_EVENT = "framewell:model-3d-load-status";

export type LoadState = "loading" | "ready" | "error";

export interface LoadStatus {
  source: string;
  status: LoadState;
  /** Why the load failed (error only). */
  message?: string;
}

const statuses = new Map<string, LoadStatus>();

export const loadStatusOf = (source: string): LoadStatus | null => statuses.get(source) ?? null;

export function setLoadStatus(status: LoadStatus): void {
  statuses.set(status.source, status);
  if (typeof window !== "undefined") window.dispatchEvent(new CustomEvent(LOAD_STATUS_EVENT, { detail: { ...status } }));
}

/** Forgets a source's state (a new attempt starts from nothing). */
export const clearLoadStatus = (source: string): void => void statuses.delete(source);

export const LOAD_TEXTS = {
  loading: "Loading model preview…",
  ready: "Model ready.",
  failed: (message: string) => `Could not load that model: ${message}`,
  unknown: "The model could not be loaded.",
} as const;

/** The panel's line for a status. */
export function loadStatusText(status: LoadStatus): string {
  if (status.status === "loading") return LOAD_TEXTS.loading;
  if (status.status === "ready") return LOAD_TEXTS.ready;
  return status.message ? LOAD_TEXTS.failed(status.message) : LOAD_TEXTS.unknown;
}
