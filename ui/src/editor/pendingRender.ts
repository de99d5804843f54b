// The render page's pending-render registry as the composition sees it: a frame a layer still owes
// is held under a label until drawn. Outside render windows every call is a no-op.

// "<generation>:<sequence>:<label>" as the render page hands them out.
export type PendingHandle = string;

interface RenderGlobals {
  __FRAMEWELL_DELAY_RENDER?: (label: string) => PendingHandle;
  __FRAMEWELL_CONTINUE_RENDER?: (handle: PendingHandle) => void;
}

/** True in a render window ("index.html?render=true"). */
export function isRenderWindow(): boolean {
  if (typeof window === "undefined") return false;
  return new URLSearchParams(window.location.search).get("render") === "true";
}

/** Holds a pending render under `label`; null outside render windows or before the page installs the registry. */
export function delayRender(label: string): PendingHandle | null {
  if (!isRenderWindow()) return null;
  const globals = window as unknown as RenderGlobals;
  return typeof globals.__FRAMEWELL_DELAY_RENDER === "function" ? globals.__FRAMEWELL_DELAY_RENDER(label) : null;
}

/** Releases a handle of delayRender; null and repeated releases do nothing. */
export function continueRender(handle: PendingHandle | null): void {
  if (handle === null) return;
  const globals = window as unknown as RenderGlobals;
  globals.__FRAMEWELL_CONTINUE_RENDER?.(handle);
}

/** Pending renders by label, each released at most once. */
export class PendingLabels {
  private readonly held = new Map<string, PendingHandle | null>();

  hold(label: string): void {
    if (!this.held.has(label)) this.held.set(label, delayRender(label));
  }

  release(label: string): void {
    if (!this.held.has(label)) return;
    continueRender(this.held.get(label) ?? null);
    this.held.delete(label);
  }

  releaseAll(): void {
    for (const label of [...this.held.keys()]) this.release(label);
  }
}
