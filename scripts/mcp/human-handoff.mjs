// The human hand-off: one pending user step per server. The agent asks the user to act in the
// preview, then waits until they hand the window back, cancel, or the wait runs out.
import { setTimeout as sleep } from "node:timers/promises";

export const HANDOFF_POLL_MS = 500;
export const DEFAULT_WAIT_SECONDS = 600;

const NEXT_RESUMED = "The user handed control back. Inspect the updated app state and continue the recording.";
const NEXT_CANCELLED = "The user step was cancelled. Do not assume it was completed.";
const NEXT_PENDING = "The user still owns the app. Call recording_wait_for_user_input; do not drive it or finish the take yet.";

function checkWaitSeconds(value) {
  if (value === undefined) return DEFAULT_WAIT_SECONDS;
  if (!Number.isInteger(value) || value < 1 || value > 900) throw new Error("waitSeconds must be between 1 and 900");
  return value;
}

// `recording`: the recording workflow (`allowsUserInput`, `userInputContext`, `afterUserInput`);
// `state`: the server's workflow state, whose `handoffPending` the gates read.
export function createHumanHandoff({ client, recording, state, clock = { now: Date.now, sleep } }) {
  let pending = null; // { instanceId, windowId, requestId }
  let waiting = false;

  const setPending = (value) => {
    pending = value;
    state.handoffPending = value !== null;
  };

  async function request(args) {
    if (pending !== null || waiting) throw new Error("A user step is already waiting");
    const waitSeconds = checkWaitSeconds(args.waitSeconds);
    if (!recording.allowsUserInput()) throw new Error("Finish the scheduled take before requesting user input");
    const context = recording.userInputContext();
    const wanted = typeof args.instanceId === "string" ? args.instanceId.trim() : "";
    if (context !== null && wanted.length > 0 && wanted !== context.recorderId) {
      throw new Error("Use the recorder already preparing or recording this app for the human handoff");
    }
    const instanceId = context !== null ? context.recorderId
      : (wanted.length > 0 ? await client.requireInstanceById(wanted) : await client.requireSelectedInstance()).instanceId;
    const windowId = args.windowId ?? context?.windowId;
    const out = { message: args.message };
    if (windowId !== undefined && windowId !== null) out.windowId = windowId;
    const answer = await client.bridgeCallForInstance(instanceId, "agent-user-input-request", out);
    if (typeof answer?.requestId !== "string" || answer.requestId.length === 0) throw new Error("Framewell did not create a user-input request");
    setPending({ instanceId, windowId: answer.windowId ?? windowId ?? null, requestId: answer.requestId });
    return wait({ waitSeconds });
  }

  async function wait(args = {}) {
    if (pending === null) throw new Error("No user step is waiting; call recording_request_user_input first");
    if (args.requestId !== undefined && args.requestId !== pending.requestId) throw new Error("Use the pending user-input requestId");
    if (waiting) throw new Error("Already waiting for this user step");
    const waitSeconds = checkWaitSeconds(args.waitSeconds);
    const step = pending;
    waiting = true;
    try {
      const deadline = clock.now() + waitSeconds * 1000;
      let status = null;
      for (;;) {
        status = await client.bridgeCallForInstance(step.instanceId, "agent-user-input-status", { requestId: step.requestId });
        if (status?.requestId !== undefined && status.requestId !== step.requestId) {
          throw new Error("The native handoff changed; inspect it before continuing");
        }
        if (status?.phase === "completed" || status?.phase === "cancelled") break;
        if (clock.now() >= deadline) return { ...status, pending: true, resumed: false, next: NEXT_PENDING };
        await clock.sleep(HANDOFF_POLL_MS);
      }
      if (pending === step) setPending(null);
      const resumed = status.phase === "completed";
      const out = { ...status, pending: false, resumed };
      if (resumed) {
        const fresh = await recording.afterUserInput(step.windowId);
        if (fresh !== null) out.snapshot = fresh;
      }
      out.next = resumed ? NEXT_RESUMED : NEXT_CANCELLED;
      return out;
    } finally {
      waiting = false;
    }
  }

  async function cancel() {
    if (pending === null) return { cancelled: false };
    const step = pending;
    const answer = await client.bridgeCallForInstance(step.instanceId, "agent-user-input-cancel", { requestId: step.requestId });
    if (pending === step) setPending(null);
    return answer;
  }

  state.cancelHandoff = async () => {
    await cancel();
  };
  return { request, wait, cancel };
}
