// Shape of the page-API object that the web-view shell injects into bundle pages as
// window.__FRAMEWELL__. Only the modules of this folder read it; pages use their wrappers.

/** Arguments of one invoke: a JSON object, or a raw byte body. */
export type InvokeBody = Record<string, unknown> | Uint8Array | ArrayBuffer;

/** What the shell hands a listener: the event's name and its JSON payload. */
export interface ShellEvent {
  event: string;
  payload: unknown;
}

export interface FramewellPageApi {
  /** Resolves with the command's JSON answer (an ArrayBuffer for binary answers); rejects with its error text. */
  invoke(cmd: string, args?: InvokeBody): Promise<unknown>;
  /** Resolves with an id for unlisten. */
  listen(event: string, handler: (event: ShellEvent) => void): Promise<number>;
  unlisten(event: string, id: number): void;
  /** Sends to every window. */
  emit(event: string, payload?: unknown): Promise<void> | void;
  /** Sends to the window with that label. */
  emitTo(label: string, event: string, payload?: unknown): Promise<void> | void;
  /** "asset://localhost/<percent-encoded path>" */
  convertFileSrc(path: string): string;
  /** The label of the window this page runs in. */
  readonly label: string;
}

declare global {
  interface Window {
    __FRAMEWELL__?: FramewellPageApi;
  }
}
