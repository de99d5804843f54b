// The embedded terminal of an AI client's session: re-attached from its scroll-back when the
// session exists, else spawned; keystrokes and size changes go to the session.
import { useEffect, useRef, useState } from "react";
import { Terminal } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import "@xterm/xterm/css/xterm.css";
import { invoke, listen } from "../../api";
import { SESSION_ENDED } from "./aiClients";

export const TERMINAL_OPTIONS = { fontSize: 13, scrollback: 2000, lineHeight: 1.15 } as const;

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function AiTerminal({ sessionId, clientId, projectPath }: { sessionId: string; clientId: string; projectPath: string | null }) {
  const host = useRef<HTMLDivElement>(null);
  const [error, setError] = useState<string | null>(null);
  const [ended, setEnded] = useState(false);
  useEffect(() => {
    if (!host.current) return;
    // The DOM renderer: no WebGL add-on.
    const term = new Terminal({ ...TERMINAL_OPTIONS, cursorBlink: true, theme: { background: "#111111" } });
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.open(host.current);
    try {
      fit.fit();
    } catch {
      // A hidden host has no size yet; the resize observer fits it later.
    }
    let live = true;
    const unlisteners: Promise<() => void>[] = [
      listen<{ sessionId?: string; data?: string }>("ai-terminal-output", ({ payload }) => {
        if (payload?.sessionId === sessionId && typeof payload.data === "string") term.write(payload.data);
      }),
      listen<{ sessionId?: string }>("ai-terminal-exit", ({ payload }) => {
        if (payload?.sessionId === sessionId) setEnded(true);
      }),
    ];
    const input = term.onData((data) => void invoke("ai_terminal_write", { sessionId, data }).catch((e) => setError(message(e))));
    const size = term.onResize(({ cols, rows }) => void invoke("ai_terminal_resize", { sessionId, cols, rows }).catch(() => {}));
    const observer = new ResizeObserver(() => {
      try {
        fit.fit();
      } catch {
        // not laid out
      }
    });
    observer.observe(host.current);
    void (async () => {
      try {
        if ((await invoke("ai_terminal_exists", { sessionId })) === true) {
          const back = await invoke("ai_terminal_scrollback", { sessionId });
          if (live && typeof back === "string") term.write(back);
        } else {
          await invoke("ai_terminal_spawn", { sessionId, clientId, cols: term.cols, rows: term.rows, ...(projectPath ? { cwd: projectPath, projectPath } : {}) });
        }
      } catch (e) {
        if (live) setError(message(e));
      }
    })();
    return () => {
      live = false;
      observer.disconnect();
      input.dispose();
      size.dispose();
      for (const u of unlisteners) void u.then((stop) => stop());
      term.dispose();
    };
  }, [sessionId, clientId, projectPath]);
  return (
    <div data-framewell-ai-terminal={sessionId}>
      {error && <p role="alert" style={{ color: "#f87171", fontSize: 12 }}>{error}</p>}
      {ended && <p role="status" style={{ fontSize: 12 }}>{SESSION_ENDED}</p>}
      <div ref={host} style={{ height: 360, background: "#111" }} />
    </div>
  );
}
