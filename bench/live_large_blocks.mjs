// The large blocks still live at each "# take N" mark of a large-allocation tracer log, grouped by
// backtrace, with their frames symbolised by addr2line.
//   node bench/live_large_blocks.mjs <log>
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

const lines = readFileSync(process.argv[2], 'utf8').split('\n');
const live = new Map();
const names = new Map();
function symbol(frame) {
  const m = /^(\S+)\+(0x[0-9a-f]+) (\S+)$/.exec(frame.trim());
  if (!m) return frame.trim();
  if (!names.has(frame)) {
    let text = m[3];
    try {
      text = execFileSync('addr2line', ['-Cfpie', m[1], (BigInt(m[2]) - 1n).toString(16)], { encoding: 'utf8' }).trim();
    } catch { /* keep the dynamic symbol */ }
    names.set(frame, `${m[1].split('/').at(-1)}: ${text}`);
  }
  return names.get(frame);
}
function report(label) {
  const groups = new Map();
  for (const { bytes, frames } of live.values()) {
    const key = frames.slice(0, 14).join('\n');
    const g = groups.get(key) ?? { count: 0, bytes: 0 };
    g.count += 1; g.bytes += bytes;
    groups.set(key, g);
  }
  const total = [...live.values()].reduce((a, b) => a + b.bytes, 0);
  console.log(`== ${label}: ${live.size} live blocks, ${(total / 1048576).toFixed(1)} MiB`);
  for (const [key, g] of [...groups].sort((a, b) => b[1].bytes - a[1].bytes)) {
    console.log(`  ${g.count} blocks, ${(g.bytes / 1048576).toFixed(1)} MiB`);
    for (const f of key.split('\n')) console.log(`      ${symbol(f)}`);
  }
}
for (let i = 0; i < lines.length; i++) {
  const line = lines[i];
  if (line.startsWith('# ')) { report(line.slice(2)); continue; }
  if (line.startsWith('+ ')) {
    const [, ptr, bytes] = line.split(' ');
    const frames = [];
    while (++i < lines.length && lines[i] !== '=') frames.push(lines[i]);
    live.set(ptr, { bytes: Number(bytes), frames });
  } else if (line.startsWith('- ')) {
    live.delete(line.split(' ')[1]);
  }
}
report('end of log');
