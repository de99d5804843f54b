// The readiness report of a background editor's page: once its render context is hydrated and its
// current frame presented, the page marks itself ready for its current instance, which is what the
// core awaits before it answers an agent's open. Runs again on every load of the page (a reload
// withdraws the earlier mark in the core).
import { invoke } from "../api";
import { BENCH_ACKNOWLEDGED_KEY, type EditorPayload } from "./document/payload";
import { RESUME_PREDICATES, type ResumePredicate } from "./document/resume";

/** What makes the render context hydrated: the document, its player and the derived timeline. The
 * current frame is presented once every predicate holds. */
export const HYDRATION_PREDICATES: readonly ResumePredicate[] = [
  "initial-load-complete",
  "positive-duration",
  "player-mounted",
  "player-frame-matches-context",
  "timeline-derived",
];

/** Each wait's limit, in ms. */
export const READINESS_LIMIT_MS = 60_000;
/** Time between checks, in ms; timers, not animation frames, since the window is hidden. */
export const READINESS_POLL_MS = 50;

export interface OpenReadinessDeps {
  payload: EditorPayload;
  label: string;
  /** Which predicates hold now. */
  check: () => Partial<Record<ResumePredicate, boolean>>;
  storage?: Storage;
  log?: (line: string) => void;
  now?: () => number;
}

/** Starts waiting when the payload is a background editor's; answers a function that stops it. */
export function startOpenReadiness(deps: OpenReadinessDeps): () => void {
  if (deps.payload.backgroundOnly !== true) return () => {};
  const now = deps.now ?? (() => Date.now());
  const log = deps.log ?? ((line: string) => console.warn(line));
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const unmet = (predicates: readonly ResumePredicate[]) => {
    const state = deps.check();
    return predicates.filter((p) => state[p] !== true);
  };
  // Polls until `predicates` all hold, or fails with `failure` once the limit has passed.
  const waitFor = (predicates: readonly ResumePredicate[], failure: string, then: () => void) => {
    const started = now();
    const poll = () => {
      if (stopped) return;
      const waiting = unmet(predicates);
      if (waiting.length === 0) return then();
      if (now() - started >= READINESS_LIMIT_MS) {
        stopped = true;
        log(`${failure} within 60s; unmet predicates: ${waiting.join(", ")}`);
        return;
      }
      timer = setTimeout(poll, READINESS_POLL_MS);
    };
    poll();
  };
  const mark = async () => {
    if (stopped) return;
    stopped = true;
    const requestId = deps.payload.benchOpenRequestId;
    if (typeof requestId === "string" && requestId !== "") (deps.storage ?? sessionStorage).setItem(BENCH_ACKNOWLEDGED_KEY, requestId);
    try {
      const token = await invoke<string | number>("get_editor_teardown_token", { windowLabel: deps.label });
      await invoke("mark_editor_bench_request_ready", { windowLabel: deps.label, token: String(token) });
    } catch (error) {
      log(`[editor-open] readiness mark failed: ${error instanceof Error ? error.message : String(error)}`);
    }
  };
  waitFor(HYDRATION_PREDICATES, "background editor did not hydrate its render context", () =>
    waitFor(RESUME_PREDICATES, "editor did not automatically present its current frame", () => void mark()),
  );
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}
