// The detected AI clients of one window: asked for when it first shows, whenever the window gains
// focus and on every "ai-clients-changed". Holds the list (null until known) and the last error.
import { useEffect, useState } from "react";
import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";
import { currentWindow, invoke, listen, type Unlisten } from "../api";
import { AI_CLIENTS_CHANGED_EVENT, readClients, type DetectedAiClient } from "./knownClients";

export interface ClientListState {
  clients: DetectedAiClient[] | null;
  error: string | null;
}

export const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class ClientList {
  readonly store: StoreApi<ClientListState> = createStore<ClientListState>(() => ({ clients: null, error: null }));
  /** The number of the newest detection; an older answer arriving later is dropped. */
  private serial = 0;

  async detect(): Promise<void> {
    const serial = ++this.serial;
    try {
      const clients = readClients(await invoke("detect_ai_clients"));
      if (serial === this.serial) this.store.setState({ clients, error: null });
    } catch (error) {
      if (serial === this.serial) this.store.setState({ error: errorText(error) });
    }
  }

  /** Detects now, on focus and on every change another page announces; answers the detach. */
  attach(): Unlisten {
    let detached = false;
    const stops: Unlisten[] = [];
    const keep = (stop: Unlisten) => (detached ? stop() : stops.push(stop));
    void this.detect();
    currentWindow()
      .onFocusChanged((focused) => {
        if (focused) void this.detect();
      })
      .then(keep, (error: unknown) => console.error("[AI agents] focus listener failed:", error));
    listen(AI_CLIENTS_CHANGED_EVENT, () => void this.detect()).then(keep, (error: unknown) =>
      console.error("[AI agents] could not listen to client changes:", error),
    );
    return () => {
      detached = true;
      for (const stop of stops.splice(0)) stop();
    };
  }
}

/** A client list attached while the component is mounted. */
export function useClientList(): { list: ClientList; state: ClientListState } {
  const [list] = useState(() => new ClientList());
  const state = useStore(list.store);
  useEffect(() => list.attach(), [list]);
  return { list, state };
}

export const installedClients = (clients: readonly DetectedAiClient[] | null) => (clients ?? []).filter((c) => c.installed);

export const hasConnectedClient = (clients: readonly DetectedAiClient[] | null) =>
  installedClients(clients).some((c) => c.connected);
