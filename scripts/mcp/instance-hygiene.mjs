// Duplicate instances: the warning every reply carries, and closing the idle extras.
import { setTimeout as sleep } from "node:timers/promises";

export function duplicateInstanceWarning(instances) {
  if (!Array.isArray(instances) || instances.length <= 1) return null;
  return `${instances.length} Framewell app instances are running. Reuse one instance; do not launch another. ` +
    "Close idle duplicates with framewell_close_extra_instances. A second instance is only needed while filming " +
    `Framewell itself. Instances: ${instances.map((i) => i.instanceId).join(", ")}`;
}

function keptInstance(live, keepInstanceId) {
  const wanted = typeof keepInstanceId === "string" ? keepInstanceId.trim() : "";
  if (wanted.length > 0) {
    const found = live.find((i) => i.instanceId === wanted);
    if (!found) throw new Error(`Framewell instance '${wanted}' is not running`);
    return found;
  }
  return live.find((i) => !i.backgroundAgent) ?? live[0];
}

// Asks every instance but the kept one to shut down when idle, then waits (up to 20 x 100 ms) for
// the acknowledged ones to go.
export async function closeExtraInstances(client, keepInstanceId) {
  const live = await client.discoverLiveInstances();
  if (live.length === 0) throw new Error("No live Framewell app instance was found. Start Framewell, then call framewell_list_instances.");
  const keep = keptInstance(live, keepInstanceId);
  const others = live.filter((i) => i.instanceId !== keep.instanceId);
  const answers = await Promise.all(others.map(async (instance) => {
    try {
      const result = await client.bridgeCallForInstance(instance.instanceId, "agent-close-idle-instance", {});
      if (result && result.closing === true) return { instanceId: instance.instanceId, acknowledged: true };
      return { instanceId: instance.instanceId, acknowledged: false, reason: "The app did not acknowledge an idle shutdown" };
    } catch (error) {
      return { instanceId: instance.instanceId, acknowledged: false, reason: error.message };
    }
  }));
  const acknowledged = answers.filter((a) => a.acknowledged).map((a) => a.instanceId);
  let remaining = await client.discoverLiveInstances();
  for (let round = 0; round < 20 && remaining.some((i) => acknowledged.includes(i.instanceId)); round++) {
    await sleep(100);
    remaining = await client.discoverLiveInstances();
  }
  const liveIds = new Set(remaining.map((i) => i.instanceId));
  const retained = answers.filter((a) => !a.acknowledged).map(({ instanceId, reason }) => ({ instanceId, reason }));
  for (const id of acknowledged) {
    if (liveIds.has(id)) retained.push({ instanceId: id, reason: "Shutdown was acknowledged but the process is still exiting" });
  }
  return {
    keepInstanceId: keep.instanceId,
    closed: acknowledged.filter((id) => !liveIds.has(id)),
    retained,
    remainingInstanceIds: remaining.map((i) => i.instanceId),
    warning: duplicateInstanceWarning(remaining),
  };
}
