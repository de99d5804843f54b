// Settings of the agent bridge client, read once from the environment at server start.
import { homedir } from "node:os";
import { join } from "node:path";

export const BRIDGE_POLL_MIN_MS = 4;
export const BRIDGE_POLL_GROWTH = 1.6;
export const BRIDGE_POLL_MAX_MS = 150;
export const STALE_RECOVERY_MS = 10000;

// HOME when set and not empty, else the account's home folder.
export function homeFolder(env = process.env) {
  return env.HOME && env.HOME.length > 0 ? env.HOME : homedir();
}

// The default bridge folder of this platform.
export function defaultBridgeDir(env = process.env, platform = process.platform) {
  const home = homeFolder(env);
  if (platform === "darwin") return join(home, "Library", "Application Support", "Framewell", "agent-bridge");
  if (platform === "win32") {
    return join(env.APPDATA || join(home, "AppData", "Roaming"), "Framewell", "agent-bridge");
  }
  const data = env.XDG_DATA_HOME && env.XDG_DATA_HOME.startsWith("/") ? env.XDG_DATA_HOME : join(home, ".local", "share");
  return join(data, "Framewell", "agent-bridge");
}

// A positive number from the variable, else the default (missing, not a number, zero or below).
export function positive(text, fallback) {
  if (text === undefined || String(text).trim() === "") return fallback;
  const value = Number(text);
  return Number.isFinite(value) && value > 0 ? value : fallback;
}

export function readBridgeSettings(env = process.env, platform = process.platform) {
  const timeoutMs = positive(env.FRAMEWELL_AGENT_TIMEOUT_MS, 45000);
  const selected = (env.FRAMEWELL_INSTANCE_ID ?? "").trim();
  const filter = env.FRAMEWELL_EXECUTABLE_FILTER;
  const appPath = (env.FRAMEWELL_APP_PATH ?? "").trim();
  return {
    bridgeDir: env.FRAMEWELL_AGENT_BRIDGE_DIR && env.FRAMEWELL_AGENT_BRIDGE_DIR.length > 0
      ? env.FRAMEWELL_AGENT_BRIDGE_DIR
      : defaultBridgeDir(env, platform),
    timeoutMs,
    capabilityProbeTimeoutMs: Math.min(positive(env.FRAMEWELL_AGENT_CAPABILITY_PROBE_TIMEOUT_MS, 2000), timeoutMs),
    coordinatorBridgeTimeoutMs: positive(env.FRAMEWELL_DOCUMENTATION_TAKE_BRIDGE_TIMEOUT_MS, Math.max(timeoutMs, 900000)),
    controlSnapshotTimeoutMs: Math.min(timeoutMs, 6000),
    lockTimeoutMs: positive(env.FRAMEWELL_AGENT_LOCK_TIMEOUT_MS, 120000),
    staleLockMs: Math.max(2 * timeoutMs, 90000),
    staleRecoveryMs: STALE_RECOVERY_MS,
    exclusive: env.FRAMEWELL_AGENT_EXCLUSIVE === "1",
    selectedInstanceId: selected.length > 0 ? selected : null,
    executableFilter: filter !== undefined && filter.length > 0 ? filter : null,
    appPath: appPath.length > 0 ? appPath : null,
    platform,
  };
}

// The waits between response reads: 4, 7, 12, 20, 32, 52, 84, 135, 150, 150 … ms.
export function nextPollInterval(current) {
  return Math.min(BRIDGE_POLL_MAX_MS, Math.ceil(current * BRIDGE_POLL_GROWTH));
}
