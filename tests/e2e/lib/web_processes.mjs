// WebKit's web content processes of a running instance, found in /proc.
import { readdir, readFile } from 'node:fs/promises';

// The web content processes among the descendants of `pid` (WebKit names them "WebKitWebProcess",
// which the kernel keeps as "WebKitWebProces").
export async function webProcesses(pid) {
  const parents = new Map();
  for (const name of await readdir('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const stat = await readFile(`/proc/${name}/stat`, 'utf8').catch(() => null);
    const match = stat?.match(/^\d+ \((.*)\) \S (\d+)/);
    if (match) parents.set(Number(name), { comm: match[1], ppid: Number(match[2]) });
  }
  const descends = (p) => {
    for (let at = p, hops = 0; at > 1 && hops < 16; at = parents.get(at)?.ppid ?? 0, hops++) if (at === pid) return true;
    return false;
  };
  return [...parents].filter(([p, { comm }]) => comm.startsWith('WebKitWebProces') && p !== pid && descends(p)).map(([p]) => p);
}

// Resident bytes of a process (0 once it is gone).
export async function residentBytes(pid) {
  const statm = await readFile(`/proc/${pid}/statm`, 'utf8').catch(() => null);
  return statm ? Number(statm.split(' ')[1]) * 4096 : 0;
}

// The web processes of `pid` with their resident bytes, for newPageProcess.
export async function webProcessSizes(pid) {
  return new Map(await Promise.all((await webProcesses(pid)).map(async (p) => [p, await residentBytes(p)])));
}

// Below this a web process holds no page yet (a page of ours takes hundreds of MiB).
const EMPTY_PROCESS_BYTES = 150 << 20;

// The web process that took the page opened since `before` (webProcessSizes): WebKit may start a
// spare process for the next page at any time and hand it the next page, so the page's process is
// the largest of those that are new or were empty then.
export async function newPageProcess(pid, before) {
  const now = await webProcessSizes(pid);
  const candidates = [...now].filter(([p]) => !before.has(p) || before.get(p) < EMPTY_PROCESS_BYTES);
  candidates.sort((a, b) => b[1] - a[1]);
  return { candidates: candidates.map(([p]) => p), process: candidates[0]?.[0] ?? null };
}
