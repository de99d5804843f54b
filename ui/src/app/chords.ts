// Shortcut chords: "Control+Shift+R"-style texts, normalised, built from key presses and shown.

const MODIFIER_ORDER = ["CommandOrControl", "Command", "Control", "Alt", "Shift"] as const;
type Modifier = (typeof MODIFIER_ORDER)[number];

const MODIFIER_WORDS: Record<string, Modifier> = {
  cmdorctrl: "CommandOrControl",
  commandorcontrol: "CommandOrControl",
  commandorctrl: "CommandOrControl",
  cmdorcontrol: "CommandOrControl",
  // "cmd" is what users type for the Command key, which stands for Command-or-Control.
  cmd: "CommandOrControl",
  command: "Command",
  meta: "Command",
  control: "Control",
  ctrl: "Control",
  option: "Alt",
  alt: "Alt",
  shift: "Shift",
};

const PUNCTUATION: Record<string, string> = {
  ",": "Comma",
  ".": "Period",
  "/": "Slash",
  "\\": "Backslash",
  ";": "Semicolon",
  "'": "Quote",
  "`": "Backquote",
  "-": "Minus",
  "=": "Equal",
  "[": "BracketLeft",
  "]": "BracketRight",
};

const LOWER_NAMES: Record<string, string> = {
  space: "Space",
  spacebar: "Space",
  esc: "Escape",
  escape: "Escape",
  return: "Enter",
  enter: "Enter",
  tab: "Tab",
  backspace: "Backspace",
  delete: "Delete",
  forwarddelete: "Delete",
  home: "Home",
  end: "End",
  pageup: "PageUp",
  pagedown: "PageDown",
  arrowup: "ArrowUp",
  arrowdown: "ArrowDown",
  arrowleft: "ArrowLeft",
  arrowright: "ArrowRight",
  up: "ArrowUp",
  down: "ArrowDown",
  left: "ArrowLeft",
  right: "ArrowRight",
};

const ARROWS: Record<string, string> = { ArrowUp: "↑", ArrowDown: "↓", ArrowLeft: "←", ArrowRight: "→" };

/** Names accepted exactly as written. */
const EXACT_NAMES: ReadonlySet<string> = new Set([
  ...Array.from({ length: 10 }, (_, digit) => `Numpad${digit}`),
  ...Object.keys(ARROWS),
  ...Object.values(PUNCTUATION),
  "Backspace", "Delete", "Enter", "Escape", "Home", "End", "PageUp", "PageDown", "Space", "Tab",
]);

/** The canonical key name of one chord part, or null when it names no key. */
export function keyName(part: string): string | null {
  if (part === " ") return "Space";
  if (EXACT_NAMES.has(part)) return part;
  if (part in PUNCTUATION) return PUNCTUATION[part];
  const lower = part.toLowerCase().replace(/\s+/g, "");
  if (lower in LOWER_NAMES) return LOWER_NAMES[lower];
  if (/^[a-z]$/.test(lower)) return lower.toUpperCase();
  if (/^[0-9]$/.test(lower)) return lower;
  const fn = /^f([1-9]|1[0-9]|2[0-4])$/.exec(lower);
  if (fn) return `F${fn[1]}`;
  return null;
}

/** The normalised chord, or null without modifiers, without a key or with an unknown key. */
export function normalizeChord(chord: string): string | null {
  const modifiers = new Set<Modifier>();
  let key: string | null = null;
  for (const raw of chord.split("+")) {
    const part = raw.trim();
    if (part === "") continue;
    const modifier = MODIFIER_WORDS[part.toLowerCase()];
    if (modifier) {
      modifiers.add(modifier);
      continue;
    }
    const name = keyName(part);
    if (name === null) return null;
    key = name;
  }
  if (modifiers.size === 0 || key === null) return null;
  return [...MODIFIER_ORDER.filter((m) => modifiers.has(m)), key].join("+");
}

export function sameChord(a: string, b: string): boolean {
  const left = normalizeChord(a);
  return left !== null && left === normalizeChord(b);
}

export interface StoredShortcuts {
  recording: string;
  screenshot: string;
}

export const DEFAULT_SHORTCUTS: StoredShortcuts = {
  recording: "Control+Shift+R",
  screenshot: "Control+Shift+S",
};

/** Each member normalised, or its default when it normalises to nothing. */
export function normalizeShortcuts(value: unknown): StoredShortcuts {
  const source = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const member = (name: keyof StoredShortcuts) => {
    const chord = source[name];
    return (typeof chord === "string" && normalizeChord(chord)) || DEFAULT_SHORTCUTS[name];
  };
  return { recording: member("recording"), screenshot: member("screenshot") };
}

/** Page-to-page event with the new StoredShortcuts. */
export const SHORTCUTS_UPDATED_EVENT = "framewell-shortcuts-updated";

export interface KeyPress {
  key: string;
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export type ChordFromKeyPress = { chord: string } | { error: string };

const MODIFIER_KEYS: ReadonlySet<string> = new Set(["Alt", "Control", "Meta", "Shift", "OS", "Command"]);
const MODIFIER_CODE = /^(Alt|Control|Meta|Shift|OS)(Left|Right)?$/;

function keyFromPress(press: KeyPress): string | null {
  if (press.key && !MODIFIER_KEYS.has(press.key)) {
    const name = keyName(press.key);
    if (name) return name;
  }
  const code = press.code ?? "";
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1];
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1];
  if (/^Numpad[0-9]$/.test(code)) return code;
  if (code && !MODIFIER_CODE.test(code)) return code;
  if (press.key && !MODIFIER_KEYS.has(press.key)) return press.key;
  return null;
}

/** The chord a key press asks for, or the message that tells the user what is missing. */
export function chordFromKeyPress(press: KeyPress): ChordFromKeyPress {
  const key = keyFromPress(press);
  if (key === null) return { error: "Finish with a letter, number, or function key." };
  const modifiers: string[] = [];
  if (press.metaKey) modifiers.push("CommandOrControl");
  if (press.ctrlKey) modifiers.push("Control");
  if (press.altKey) modifiers.push("Alt");
  if (press.shiftKey) modifiers.push("Shift");
  if (modifiers.length === 0) return { error: "Add Command, Control, Option, or Shift." };
  const chord = normalizeChord([...modifiers, key].join("+"));
  return chord ? { chord } : { error: "That key is not available for shortcuts." };
}

/** Apple platforms name Mac, iPhone, iPad or iPod in the platform or the user agent. */
export function isApplePlatform(nav: Pick<Navigator, "platform" | "userAgent"> = navigator): boolean {
  return /Mac|iPhone|iPad|iPod/.test(`${nav.platform ?? ""} ${nav.userAgent ?? ""}`);
}

const APPLE_MODIFIERS: Record<Modifier, string> = {
  CommandOrControl: "⌘",
  Command: "⌘",
  Control: "⌃",
  Alt: "⌥",
  Shift: "⇧",
};
const OTHER_MODIFIERS: Record<Modifier, string> = {
  CommandOrControl: "Ctrl",
  Command: "Cmd",
  Control: "Ctrl",
  Alt: "Alt",
  Shift: "Shift",
};
const PUNCTUATION_CHARS: Record<string, string> = Object.fromEntries(
  Object.entries(PUNCTUATION).map(([char, name]) => [name, char]),
);

/** The chord as shown to the user: symbols run together on Apple platforms, "+"-joined elsewhere. */
export function displayChord(chord: string, apple = isApplePlatform()): string {
  const normalized = normalizeChord(chord);
  if (normalized === null) return chord;
  const labels = apple ? APPLE_MODIFIERS : OTHER_MODIFIERS;
  const parts = normalized.split("+").map((part) => {
    if (part in labels) return labels[part as Modifier];
    if (part in ARROWS) return ARROWS[part];
    if (part in PUNCTUATION_CHARS) return PUNCTUATION_CHARS[part];
    if (part.startsWith("Numpad")) return `Num ${part.slice("Numpad".length)}`;
    return part;
  });
  return parts.join(apple ? "" : "+");
}
