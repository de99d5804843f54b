// The tray's StatusNotifierItem and its D-Bus menu, as a session bus client sees them.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);
export const ITEM = 'org.kde.StatusNotifierItem';
const MENU = 'com.canonical.dbusmenu';

export async function dbus(dest, objectPath, method, ...args) {
  const { stdout } = await run('dbus-send', ['--session', '--print-reply', `--dest=${dest}`, objectPath, method, ...args],
    { timeout: 10000 });
  return stdout;
}

export const property = (pid, name) =>
  dbus(`${ITEM}-${pid}-1`, '/StatusNotifierItem', 'org.freedesktop.DBus.Properties.Get', `string:${ITEM}`, `string:${name}`);

// The layout as [{id, text}] in menu order, submenus flattened, the root left out; separators as
// "-". Read from dbus-send's text: every "struct {" that begins with an int32 opens an item, and its
// properties come before its children.
export async function menuLayout(pid) {
  const text = await dbus(`${ITEM}-${pid}-1`, '/MenuBar', `${MENU}.GetLayout`, 'int32:0', 'int32:-1', 'array:string:label,type');
  const lines = text.split('\n').map((l) => l.trim());
  const items = [];
  for (let i = 0; i < lines.length; i++) {
    if (/(^|\s)struct {$/.test(lines[i]) && /^int32 -?\d+$/.test(lines[i + 1] ?? '')) {
      items.push({ id: Number(lines[i + 1].split(' ')[1]), label: null, separator: false });
    } else if (lines[i] === 'string "label"') {
      items.at(-1).label = JSON.parse(lines[i + 1].replace(/^variant\s+string /, ''));
    } else if (lines[i] === 'string "type"' && lines[i + 1].includes('"separator"')) {
      items.at(-1).separator = true;
    }
  }
  return items.slice(1).map(({ id, label, separator }) => ({ id, text: separator ? '-' : label }));
}

export async function choose(pid, text) {
  const item = (await menuLayout(pid)).find((i) => i.text === text);
  assert.ok(item, `no menu item "${text}"`);
  await dbus(`${ITEM}-${pid}-1`, '/MenuBar', `${MENU}.Event`, `int32:${item.id}`, 'string:clicked', 'variant:int32:0',
    'uint32:0');
}
