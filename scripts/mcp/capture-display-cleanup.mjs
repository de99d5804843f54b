// Releases virtual capture displays that no recording uses any more.
async function ask(client, instanceId, command, args = {}, timeoutMs = undefined) {
  try {
    return { ok: true, value: await client.bridgeCallForInstance(instanceId, command, args, timeoutMs) };
  } catch (error) {
    return { ok: false, error: error.message };
  }
}

const owns = (status) => Boolean(status && (status.active || status.retainedByProcess || status.displayState?.online));

// Answers the warnings collected on the way; fails when a display stays connected.
export async function releaseIdleCaptureDisplays(client) {
  const live = await client.discoverLiveInstances();
  const probe = client.settings.capabilityProbeTimeoutMs;
  const facts = await Promise.all(live.map(async (instance) => ({
    instance,
    recording: await ask(client, instance.instanceId, "recording-status"),
    display: await ask(client, instance.instanceId, "virtual-capture-display-status", {}, probe),
  })));
  if (facts.some((f) => f.recording.ok && f.recording.value?.recording === true)) return [];
  const owners = facts.filter((f) => f.display.ok && owns(f.display.value)).map((f) => f.instance);
  if (owners.length === 0) return [];
  const warnings = [];
  for (const instance of live) {
    const restored = await ask(client, instance.instanceId, "agent-restore-scene", { cancelCaptureSelection: true });
    if (!restored.ok) warnings.push(`${instance.instanceId}: ${restored.error}`);
    for (const item of Array.isArray(restored.value?.restored) ? restored.value.restored : []) {
      if (item?.restored === false) warnings.push(`${instance.instanceId}: ${JSON.stringify(item)}`);
    }
  }
  for (const owner of owners) {
    const stopped = await client.bridgeCallForInstance(owner.instanceId, "virtual-capture-display-stop", {});
    if (stopped?.removed === false || stopped?.displayState?.online === true) {
      throw new Error(`Framewell display is still connected (owner ${owner.instanceId})`);
    }
  }
  return warnings;
}
