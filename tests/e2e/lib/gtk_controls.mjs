// The fw_gtk_controls test client (a GTK 3 window of ordinary controls on the accessibility bus, built
// beside the executable): its JSON lines as they come, and commands to its stdin ("dialog", "many",
// "quit").
import { spawn } from 'node:child_process';
import path from 'node:path';

import { childExited, endChild, framewellBin, waitFor } from './app.mjs';

// Starts the client and waits for its main window. Answers { pid, main (its "ready" line), events(),
// ready(title), send(command), stop() }.
export async function gtkControls() {
  const child = spawn(path.join(path.dirname(framewellBin), 'fw_gtk_controls'), [], { stdio: ['pipe', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.setEncoding('utf8').on('data', (chunk) => (output += chunk));
  const exited = childExited(child);
  const events = () => output.split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
  const ready = (title) => waitFor(() => events().find((e) => e.event === 'ready' && e.window === title), { what: `${title} ready` });
  const main = await ready('Controls');
  return {
    pid: child.pid,
    main,
    events,
    ready,
    send: (command) => child.stdin.write(`${command}\n`),
    stop: () => endChild(child, exited),
  };
}

