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
