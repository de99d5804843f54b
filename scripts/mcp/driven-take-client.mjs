// Driven takes run inside the application; the client starts one, polls its status and cancels it
// when the call ends any other way. One take at a time per server.
import { setTimeout as sleep } from "node:timers/promises";

export const TAKE_STATUS_POLL_MS = 500;

export function createDrivenTakeClient(client, { wait = sleep } = {}) {
  let active = null; // { instanceId, jobId, cancelRequested }

  async function sendCancel(take) {
    await client.bridgeCallForInstance(take.instanceId, "recording-run-take-cancel", { jobId: take.jobId }).catch(() => {});
  }

  async function run(instanceId, args) {
    if (active !== null) throw new Error("A take is already running; finish or cancel it first");
    const take = { instanceId, jobId: null, cancelRequested: false };
    active = take;
    let finished = false;
    try {
      const started = await client.bridgeCallForInstance(instanceId, "recording-run-take-start", args);
      if (typeof started?.jobId !== "string" || started.jobId.length === 0) throw new Error("Update Framewell to use supervised takes");
      take.jobId = started.jobId;
      if (take.cancelRequested) await sendCancel(take);
      for (;;) {
        await wait(TAKE_STATUS_POLL_MS);
        const status = await client.bridgeCallForInstance(instanceId, "recording-run-take-status", { jobId: take.jobId });
        if (status?.phase === "done") {
          finished = true;
          return status.result;
        }
        if (status?.phase === "error") {
          finished = true;
          throw new Error(status.error || "the take failed");
        }
      }
    } finally {
      if (!finished && take.jobId !== null) await sendCancel(take);
      active = null;
    }
  }

  // Cancels the active take, or marks it when its job id is not known yet.
  async function cancel() {
    const take = active;
    if (take === null) return { cancelled: false };
    take.cancelRequested = true;
    if (take.jobId === null) return { cancelled: true, pending: true };
    return client.bridgeCallForInstance(take.instanceId, "recording-run-take-cancel", { jobId: take.jobId });
  }

  return { run, cancel, active: () => active !== null };
}
