// Pieces shared by the bench handlers of the capture widget and the editor: reading a request's
// members by type, the storage claim that keeps two pages from running one request, and writing
// a result with the handling process's id.
import { invoke } from "../api";

export const BENCH_REQUEST_EVENT = "bench-request";
export const BENCH_CLAIM_KEY = "framewell:bench-request-claim";
export const CLAIM_SETTLE_MS = 25;

export type BenchRequest = Record<string, unknown>;

/** The request as an object, or null (logged) when it is none. */
export function benchRequestOf(payload: unknown, tag: string): BenchRequest | null {
  if (payload && typeof payload === "object" && !Array.isArray(payload)) return payload as BenchRequest;
  console.warn(`[${tag}] Ignoring a bench request that is not an object:`, payload);
  return null;
}

export const textOf = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
export const numberOf = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** `timestamp` when a number, else now; `request_id` when text, else the timestamp's text. */
export function requestIdentity(request: BenchRequest, now: number): { timestamp: number; requestId: string } {
  const timestamp = numberOf(request.timestamp) ?? now;
  const id = request.request_id;
  const requestId = textOf(id) ?? (typeof id === "number" && Number.isFinite(id) ? String(id) : String(timestamp));
  return { timestamp, requestId };
}

export function claimText(request: BenchRequest, requestId: string): string {
  return `${textOf(request.mode) ?? "unknown"}:${requestId}`;
}

export interface ClaimEnv {
  storage: () => Storage;
  owner: string;
  sleep: (ms: number) => Promise<void>;
  now: () => number;
}

function storedClaim(raw: string | null): { claim?: unknown; owner?: unknown } | null {
  if (raw === null) return null;
  try {
    const parsed: unknown = JSON.parse(raw);
    return parsed && typeof parsed === "object" ? (parsed as { claim?: unknown; owner?: unknown }) : null;
  } catch {
    return null;
  }
}

/**
 * Claims `claim` for this page: false when another page holds it. Storage failures let the page go
 * ahead. The settle time is a heuristic between pages of one instance; the core's claim files keep
 * instances apart.
 */
export async function claimBenchRequest(claim: string, env: ClaimEnv): Promise<boolean> {
  try {
    const storage = env.storage();
    const raw = storage.getItem(BENCH_CLAIM_KEY);
    if (raw === claim || storedClaim(raw)?.claim === claim) return false;
    storage.setItem(BENCH_CLAIM_KEY, JSON.stringify({ claim, owner: env.owner, claimedAt: env.now() }));
    await env.sleep(CLAIM_SETTLE_MS);
    const back = storedClaim(storage.getItem(BENCH_CLAIM_KEY));
    return back?.claim === claim && back?.owner === env.owner;
  } catch (error) {
    console.warn("[bench] claim storage unavailable; handling the request:", error);
    return true;
  }
}

export function randomOwner(): string {
  return typeof crypto !== "undefined" && "randomUUID" in crypto ? crypto.randomUUID() : `${Date.now()}-${Math.random()}`;
}

/** Writes one result with `handlingAppPid`; a failure is logged and dropped. */
export async function writeBenchResult(result: Record<string, unknown>, tag: string): Promise<void> {
  try {
    const pid = await invoke<number>("get_current_app_pid").catch(() => null);
    await invoke("write_bench_result", { content: JSON.stringify({ ...result, handlingAppPid: pid }, null, 2) });
  } catch (error) {
    console.error(`[${tag}] Failed to write bench result:`, error);
  }
}

export const errorText = (error: unknown): string => (error instanceof Error ? error.message : String(error));
