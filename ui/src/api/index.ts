// The page API layer: the only way pages reach the core and the shell.
export { invoke, pluginCall, isInsideApp, currentLabel } from "./core";
export type { InvokeBody } from "./core";
export { listen, once, emit, emitTo } from "./events";
export type { PageEvent, EventHandler, Unlisten } from "./events";
export { assetUrl } from "./assets";
export { currentWindow, newWindow } from "./windows";
export type { CurrentWindow, NewWindowOptions, WindowSize, WindowPosition } from "./windows";
export { registerShortcuts, unregisterShortcuts } from "./globalShortcut";
export type { ShortcutState } from "./globalShortcut";
export { allocateRawBody, writeRawTimestamp, rawPayload, makeRawBody } from "./rawBody";
export { popupPageMenu, MENU_SEPARATOR } from "./menu";
export type { PageMenuEntry, PageMenuItem } from "./menu";
