// Raw recordings capture the verified virtual display unless the caller explicitly authorises a
// physical one.
const NO_DISPLAY = "No verified virtual display. Start virtual_capture_display_start first; recording will not fall back to a physical screen.";

function inside(rect, area) {
  if (!rect || !area) return false;
  const { x, y, width, height } = rect;
  if (![x, y, width, height].every(Number.isFinite) || width <= 0 || height <= 0) return false;
  return x >= area.x && y >= area.y && x + width <= area.x + area.width && y + height <= area.y + area.height;
}

// The start arguments for "recording-start". `isolatedDisplayId` is the verified virtual
// display's id (or null); `sources` the selected instance's "recording-list-sources" answer.
export function isolatedRecordingArgs(args, sources, isolatedDisplayId) {
  const { allowPhysicalDisplayCapture, ...rest } = args ?? {};
  if (allowPhysicalDisplayCapture === true) return rest;
  const displays = Array.isArray(sources?.displays) ? sources.displays : [];
  const display = isolatedDisplayId === null ? undefined : displays.find((d) => d.displayId === isolatedDisplayId);
  if (!display) throw new Error(NO_DISPLAY);
  if (rest.displayIndex !== undefined && rest.displayIndex !== display.displayIndex) {
    throw new Error("Physical display capture requires explicit allowPhysicalDisplayCapture authorization.");
  }
  if (rest.targetId !== undefined) {
    const targets = Array.isArray(sources?.targets) ? sources.targets : [];
    const target = targets.find((t) => t.id === rest.targetId);
    if (!inside(target?.bounds, display.area)) throw new Error("The target window is not wholly on the virtual display.");
  }
  if (rest.area !== undefined && !inside(rest.area, display.area)) {
    throw new Error("The capture area is not wholly on the virtual display.");
  }
  const out = { ...rest };
  if (rest.displayIndex === undefined && rest.targetId === undefined && rest.area === undefined) {
    out.displayIndex = display.displayIndex;
  }
  out.expectedIsolatedDisplayId = display.displayId;
  out.isolatePhysicalInputTelemetry = true;
  out.showCursor = false;
  return out;
}

// The first live instance whose virtual capture display is active with a numeric id.
export async function findIsolatedDisplayId(client) {
  for (const instance of await client.discoverLiveInstances()) {
    try {
      const status = await client.bridgeCallForInstance(instance.instanceId, "virtual-capture-display-status", {},
        client.settings.capabilityProbeTimeoutMs);
      if (status && status.active === true && typeof status.displayId === "number") return status.displayId;
    } catch {
      // an instance that cannot answer is skipped
    }
  }
  return null;
}
