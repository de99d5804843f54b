// The welcome window's flow: the three permission checks (on open and on every focus), the grants,
// the screen-recording help, the AI setup link, the legal links and "Start Using Framewell".
// Every method runs on the page's one thread; none throws.
import { createStore, type StoreApi } from "zustand/vanilla";
import { currentWindow, emit, invoke, pluginCall, type Unlisten } from "../api";
import { WELCOME_PERMISSIONS, type WelcomePermission, type WelcomePermissionKey } from "./permissions";

export const WELCOME_COMPLETE_EVENT = "welcome-complete";
/** Time between "welcome-complete" and closing the window, in ms. */
export const CLOSE_DELAY_MS = 100;

export interface WelcomeState {
  /** The last answer of each check; null until one arrives. */
  granted: Record<WelcomePermissionKey, boolean | null>;
  /** Rows whose request runs now. */
  asking: Record<WelcomePermissionKey, boolean>;
  /** Screen recording was requested from this window. */
  screenAsked: boolean;
  /** "Start Using Framewell" runs (and, once it succeeded, the window closes). */
  starting: boolean;
  aiSetupError: string | null;
  /** The last failure of "Open Settings" or "Relaunch Framewell" (help) or of a legal link (legal). */
  actionError: { where: ActionPlace; text: string } | null;
}

export type ActionPlace = "help" | "legal";

export type WelcomeStore = StoreApi<WelcomeState>;

export function createWelcomeStore(): WelcomeStore {
  return createStore<WelcomeState>(() => ({
    granted: { screen: null, mic: null, camera: null },
    asking: { screen: false, mic: false, camera: false },
    screenAsked: false,
    starting: false,
    aiSetupError: null,
    actionError: null,
  }));
}

/** The help block shows once a screen-recording request has answered and left it not granted. */
export function showsScreenHelp(state: WelcomeState): boolean {
  return state.screenAsked && !state.asking.screen && state.granted.screen !== true;
}

export function canStart(state: WelcomeState): boolean {
  return state.granted.screen === true && !state.starting;
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));
const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class WelcomeFlow {
  /** Per row, the number of the newest check; an older answer arriving later is dropped. */
  private readonly checkSerial: Record<WelcomePermissionKey, number> = { screen: 0, mic: 0, camera: 0 };
  /** Set synchronously on the first press, so a second press before the next render does nothing. */
  private startRunning = false;

  constructor(readonly store: WelcomeStore) {}

  /** Checks now and whenever the window gains focus; answers a function that stops listening. */
  attach(): Unlisten {
    let stopFocus: Unlisten | null = null;
    let detached = false;
    void this.checkAll();
    currentWindow()
      .onFocusChanged((focused) => {
        if (focused) void this.checkAll();
      })
      .then(
        (stop) => (detached ? stop() : (stopFocus = stop)),
        (error: unknown) => console.error("[Welcome] focus listener failed:", error),
      );
    return () => {
      detached = true;
      stopFocus?.();
    };
  }

  /** The three checks together; a failed one is logged and its row keeps its last state. */
  checkAll(): Promise<void> {
    return Promise.all(WELCOME_PERMISSIONS.map((permission) => this.check(permission))).then(() => undefined);
  }

  private async check(permission: WelcomePermission): Promise<void> {
    const serial = ++this.checkSerial[permission.key];
    try {
      const answer = await invoke<boolean>(permission.check);
      if (serial !== this.checkSerial[permission.key]) return;
      this.setGranted(permission.key, answer === true);
    } catch (error) {
      console.error(`[Welcome] ${permission.key} check failed:`, error);
    }
  }

  private setGranted(key: WelcomePermissionKey, value: boolean): void {
    const { granted } = this.store.getState();
    if (granted[key] !== value) this.store.setState({ granted: { ...granted, [key]: value } });
  }

  private setAsking(key: WelcomePermissionKey, value: boolean): void {
    this.store.setState((state) => ({ asking: { ...state.asking, [key]: value } }));
  }

  /** Requests one permission (refused microphone or camera open their pane), then checks again. */
  async grant(key: WelcomePermissionKey): Promise<void> {
    const permission = WELCOME_PERMISSIONS.find((p) => p.key === key);
    const state = this.store.getState();
    if (!permission || state.asking[key] || state.granted[key] === true) return;
    if (key === "screen") this.store.setState({ screenAsked: true });
    this.setAsking(key, true);
    try {
      const granted = await invoke<boolean>(permission.request);
      if (granted !== true && permission.opensPaneWhenRefused) {
        await invoke("open_permission_settings", { pane: permission.pane });
      }
    } catch (error) {
      console.error(`[Welcome] ${key} grant failed:`, error);
    } finally {
      this.setAsking(key, false);
    }
    await this.checkAll();
  }

  /** Marks onboarding complete, tells every window, and closes this one 100 ms later. */
  async start(): Promise<void> {
    if (this.startRunning || this.store.getState().granted.screen !== true) return;
    this.startRunning = true;
    this.store.setState({ starting: true });
    try {
      await invoke("set_onboarding_complete");
      await emit(WELCOME_COMPLETE_EVENT, {});
      await sleep(CLOSE_DELAY_MS);
      await currentWindow().close();
    } catch (error) {
      console.error("[Welcome] start failed:", error);
      this.startRunning = false;
      this.store.setState({ starting: false });
    }
  }

  async openAiSetup(): Promise<void> {
    this.store.setState({ aiSetupError: null });
    try {
      await invoke("open_ai_setup_window", { automatic: false });
    } catch (error) {
      this.store.setState({ aiSetupError: errorText(error) });
    }
  }

  openScreenSettings(): Promise<void> {
    return this.action("help", () => invoke("open_permission_settings", { pane: "screen-recording" }));
  }

  /** The core restarts the process; the answer never comes when it succeeds. */
  relaunch(): Promise<void> {
    return this.action("help", () => invoke("relaunch_app"));
  }

  openPage(url: string): Promise<void> {
    return this.action("legal", () => pluginCall("opener", "open_url", { url }));
  }

  private async action(where: ActionPlace, run: () => Promise<unknown>): Promise<void> {
    this.store.setState({ actionError: null });
    try {
      await run();
    } catch (error) {
      this.store.setState({ actionError: { where, text: errorText(error) } });
    }
  }
}
