// The one access point to the shell's page-API object (window.__FRAMEWELL__).
// Every other module of the interface goes through the wrappers of this folder.
import type { FramewellPageApi, InvokeBody } from "./pageApiTypes";

export type { InvokeBody } from "./pageApiTypes";

/** True when the page runs inside the application (the shell injected its page API). */
export function isInsideApp(): boolean {
  return typeof window !== "undefined" && window.__FRAMEWELL__ !== undefined;
}

export function pageApi(): FramewellPageApi {
  const api = typeof window !== "undefined" ? window.__FRAMEWELL__ : undefined;
  if (!api) throw new Error("page API unavailable: the page does not run inside Framewell");
  return api;
}

/**
 * Invokes an application command by name. Resolves with its JSON answer; rejects with the
 * command's error text (a string) unchanged.
 */
export function invoke<T = unknown>(cmd: string, args?: InvokeBody): Promise<T> {
  try {
    return pageApi().invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error instanceof Error ? error.message : String(error));
  }
}

/** Invokes a shell plugin's own command, "plugin:<plugin>|<operation>". */
export function pluginCall<T = unknown>(
  plugin: string,
  operation: string,
  args?: Record<string, unknown>,
): Promise<T> {
  return invoke<T>(`plugin:${plugin}|${operation}`, args);
}

/** The label of the window this page runs in; "" outside the application. */
export function currentLabel(): string {
  return isInsideApp() ? pageApi().label : "";
}
