// The AI panel's client list: states, the remembered choice per window and the default choice.

import type { DetectedAiClient } from "../../aiSetup/knownClients";

export { readClients, type DetectedAiClient } from "../../aiSetup/knownClients";

export const SELECTED_CLIENT_KEY = "framewell-ai-selected-client";

export const selectedClientKey = (windowLabel: string) => `${SELECTED_CLIENT_KEY}:${windowLabel}`;
export const sessionIdFor = (windowLabel: string, clientId: string) => `framewell-ai-${windowLabel}-${clientId}`;

/** The state shown beside a client. */
export function clientState(c: DetectedAiClient): string {
  if (!c.installed) return "not installed";
  if (!c.connected) return "set up";
  if (!c.embeddable) return "own app";
  return "connected";
}

/** The stored choice when it is still listed; else the first installed, connected, embeddable client; else the first installed. */
export function defaultClient(clients: readonly DetectedAiClient[], stored: string | null): DetectedAiClient | null {
  return (
    clients.find((c) => c.id === stored) ??
    clients.find((c) => c.installed && c.connected && c.embeddable) ??
    clients.find((c) => c.installed) ??
    null
  );
}

/** Whether the set-up window should open by itself: no client is both installed and connected. */
export const needsSetup = (clients: readonly DetectedAiClient[]) => !clients.some((c) => c.installed && c.connected);

/** The panel's text for the chosen client, or null when its terminal is shown. */
export function stateText(client: DetectedAiClient | null, looking: boolean): string | null {
  if (looking) return "Looking for AI tools…";
  if (!client) return "Pick an AI tool above to get started.";
  if (!client.installed) return `${client.label} is not installed.`;
  if (!client.connected) return `Set up ${client.label} to connect it.`;
  if (!client.embeddable) return `${client.label} is connected. Start a new chat in its own window to use Framewell.`;
  return null;
}

export const SESSION_ENDED = "Session ended. Close and reopen the chat to start a new one.";
