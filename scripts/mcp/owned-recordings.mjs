// Raw recordings this server started, one per instance, stopped when the server shuts down.
export function createOwnedRecordings() {
  const owned = new Map(); // instanceId -> startedAtUnixMs

  return {
    remember(instanceId, result) {
      if (result && result.recording === true && Number.isInteger(result.startedAtUnixMs)) {
        owned.set(instanceId, result.startedAtUnixMs);
      }
    },
    entries: () => [...owned.entries()],
    // Stops each remembered recording that is still the same one; failures are ignored.
    async stopAll(client) {
      for (const [instanceId, startedAtUnixMs] of owned) {
        try {
          const status = await client.bridgeCallForInstance(instanceId, "recording-status", {});
          if (status?.recording === true && status.startedAtUnixMs === startedAtUnixMs) {
            await client.bridgeCallForInstance(instanceId, "recording-stop",
              { openEditor: false, expectedStartedAtUnixMs: startedAtUnixMs });
          }
        } catch {
          // shutdown goes on
        }
      }
      owned.clear();
    },
  };
}
