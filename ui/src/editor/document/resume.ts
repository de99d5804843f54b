// The resume hand-off of a re-created (parked) editor: polls once per animation frame until the
// editor is presentable, then tells the core and replays the click that resumed it.
export const RESUME_PREDICATES = [
  "initial-load-complete",
  "positive-duration",
  "player-mounted",
  "player-frame-matches-context",
  "preview-frame-visible",
  "preview-engine-ready",
  "timeline-derived",
  "visible-timeline-assets-ready",
  "presented-surface-matches-frame",
  "mockup-3d-frame-ready",
] as const;
export type ResumePredicate = (typeof RESUME_PREDICATES)[number];

export const THUMBNAIL_GRACE_MS = 300;
export const RETRY_AFTER_MS = 500;
const ASSETS: ResumePredicate = "visible-timeline-assets-ready";

export interface ResumeDeps {
  /** Which predicates hold now. */
  check: () => Partial<Record<ResumePredicate, boolean>>;
  /** Tells the core; answers the point of the click that resumed the editor, if any. */
  complete: () => Promise<unknown>;
  replayClick: (x: number, y: number) => void;
  requestFrame?: (run: () => void) => unknown;
  now?: () => number;
  log?: (line: string) => void;
}

/** Starts polling; answers a function that stops it. */
export function startResumeHandoff(deps: ResumeDeps): () => void {
  const frame = deps.requestFrame ?? ((run: () => void) => requestAnimationFrame(run));
  const now = deps.now ?? (() => performance.now());
  const log = deps.log ?? console.info;
  const started = now();
  let stopped = false;
  let inFlight = false;
  let nextTry = 0;
  let consecutive = 0;
  let graceSince: number | null = null;
  let lastWaiting: string | null = null;

  const poll = () => {
    if (stopped) return;
    const state = deps.check();
    const waiting = RESUME_PREDICATES.filter((p) => state[p] !== true);
    const text = waiting.join(",");
    const t = now();
    if (text !== lastWaiting) {
      lastWaiting = text;
      log(`[editor-resume] ${Math.round(t - started)}ms waiting=${text}`);
    }
    consecutive = waiting.length === 0 ? consecutive + 1 : 0;
    const allButAssets = waiting.every((p) => p === ASSETS);
    graceSince = allButAssets ? (graceSince ?? t) : null;
    const reason = consecutive >= 2 ? "ready" : graceSince !== null && waiting.length > 0 && t - graceSince >= THUMBNAIL_GRACE_MS ? "thumbnail-grace" : null;
    if (reason && !inFlight && t >= nextTry) {
      inFlight = true;
      deps.complete().then(
        (answer) => {
          if (stopped) return;
          stopped = true;
          log(`[editor-resume] ${reason} handoff completed in ${Math.round(now() - started)}ms`);
          const point = answer as { clientX?: unknown; clientY?: unknown } | null;
          const x = Number(point?.clientX);
          const y = Number(point?.clientY);
          if (point && Number.isFinite(x) && Number.isFinite(y) && x >= 0 && y >= 0) frame(() => frame(() => deps.replayClick(x, y)));
        },
        (error) => {
          log(`[editor-resume] handoff failed: ${error instanceof Error ? error.message : String(error)}`);
          inFlight = false;
          nextTry = now() + RETRY_AFTER_MS;
        },
      );
    }
    frame(poll);
  };
  frame(poll);
  return () => {
    stopped = true;
  };
}

/** Replays a primary-button click at a point on the element there. */
export function replayClickAt(x: number, y: number, doc: Document = document): void {
  const target = doc.elementFromPoint(x, y);
  if (!target) return;
  const init = { bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, button: 0 };
  const view = doc.defaultView;
  const Pointer = view && "PointerEvent" in view ? (view as unknown as { PointerEvent: typeof PointerEvent }).PointerEvent : null;
  const pointer = (type: string) => (Pointer ? new Pointer(type, { ...init, pointerId: 1, isPrimary: true }) : new MouseEvent(type, init));
  target.dispatchEvent(pointer("pointerdown"));
  target.dispatchEvent(new MouseEvent("mousedown", { ...init, buttons: 1 }));
  target.dispatchEvent(pointer("pointerup"));
  target.dispatchEvent(new MouseEvent("mouseup", init));
  target.dispatchEvent(new MouseEvent("click", init));
}
