// Loads the scene waits for before it calls itself ready (device model, background files, desk
// texture). A load that fails counts as settled: a missing file never blocks readiness. Main
// thread only.
import { createContext, useContext } from "react";

export class LoadGate {
  private pending = 0;
  private waiters: Array<() => void> = [];
  /** Told each time the gate turns busy (false) or idle (true). */
  onIdleChange: ((idle: boolean) => void) | null = null;

  /** Marks one load begun; the answer marks it settled (a second call is harmless). */
  begin(): () => void {
    if (this.pending++ === 0) this.onIdleChange?.(false);
    let done = false;
    return () => {
      if (done) return;
      done = true;
      this.pending--;
      if (this.pending === 0) {
        this.onIdleChange?.(true);
        this.flush();
      }
    };
  }

  get idle(): boolean {
    return this.pending === 0;
  }

  /** Calls back once nothing is pending (at once when idle). */
  whenIdle(callback: () => void): void {
    this.waiters.push(callback);
    if (this.pending === 0) this.flush();
  }

  private flush() {
    const waiters = this.waiters;
    this.waiters = [];
    for (const w of waiters) w();
  }
}

export const LoadGateContext = createContext<LoadGate | null>(null);
export const useLoadGate = () => useContext(LoadGateContext);
