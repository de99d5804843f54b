// Merging of nested settings records: agent patches over current values, and stored values over
// defaults. Keys that would reach an object's prototype are never copied, at any depth.

export const UNSAFE_KEYS: ReadonlySet<string> = new Set(["__proto__", "constructor", "prototype"]);

export type Plain = Record<string, unknown>;

export const isPlain = (value: unknown): value is Plain =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The first unsafe key anywhere inside value (objects and arrays), or null. */
export function findUnsafeKey(value: unknown): string | null {
  if (Array.isArray(value)) {
    for (const item of value) {
      const found = findUnsafeKey(item);
      if (found) return found;
    }
    return null;
  }
  if (!isPlain(value)) return null;
  for (const key of Object.keys(value)) {
    if (UNSAFE_KEYS.has(key)) return key;
    const found = findUnsafeKey(value[key]);
    if (found) return found;
  }
  return null;
}

export class UnsafeKeyError extends Error {
  constructor(readonly key: string) {
    super(`unsafe patch key: ${key}`);
  }
}

/** A deep copy of JSON-like data; throws UnsafeKeyError on an unsafe key. */
export function safeClone<T>(value: T): T {
  if (Array.isArray(value)) return value.map((item) => safeClone(item)) as T;
  if (!isPlain(value)) return value;
  const out: Plain = {};
  for (const key of Object.keys(value)) {
    if (UNSAFE_KEYS.has(key)) throw new UnsafeKeyError(key);
    out[key] = safeClone(value[key]);
  }
  return out as T;
}

/**
 * The patch merged over base: nested objects merge, arrays and other values replace, omitted
 * (undefined) values keep the base's. Neither input is changed. Throws UnsafeKeyError.
 */
export function mergePatch<T>(base: T, patch: unknown): T {
  if (!isPlain(patch)) return safeClone(patch) as T;
  const out: Plain = isPlain(base) ? { ...base } : {};
  for (const key of Object.keys(patch)) {
    if (UNSAFE_KEYS.has(key)) throw new UnsafeKeyError(key);
    const value = patch[key];
    if (value === undefined) continue;
    out[key] = isPlain(value) && isPlain(out[key]) ? mergePatch(out[key], value) : safeClone(value);
  }
  return out as T;
}

const sameKind = (fallback: unknown, value: unknown): boolean => {
  if (fallback === null) return value === null || typeof value === "string";
  if (Array.isArray(fallback)) {
    if (!Array.isArray(value)) return false;
    // Fixed-length number tuples (positions, curves) keep their shape; other lists take any items.
    const tuple = fallback.length > 0 && fallback.every((v) => typeof v === "number");
    return !tuple || (value.length === fallback.length && value.every((v) => typeof v === "number" && Number.isFinite(v)));
  }
  if (typeof fallback === "number") return typeof value === "number" && Number.isFinite(value);
  return typeof value === typeof fallback && (typeof value !== "object" || isPlain(value));
};

/**
 * A stored record read over its defaults member by member, nested groups included: each member of
 * the wrong type takes its default and is reported once through warn (with its dotted path);
 * members the defaults do not know are kept as stored; unsafe keys are never copied.
 */
export function mergeOverDefaults<T>(defaults: T, stored: unknown, warn: (path: string) => void, path = ""): T {
  if (stored === undefined) return structuredClone(defaults);
  if (!isPlain(defaults)) {
    if (sameKind(defaults, stored)) return stripUnsafe(stored) as T;
    warn(path || "(root)");
    return structuredClone(defaults);
  }
  if (!isPlain(stored)) {
    warn(path || "(root)");
    return structuredClone(defaults);
  }
  const out: Plain = stripUnsafe(stored);
  for (const key of Object.keys(defaults)) {
    const fallback = defaults[key];
    const value = stored[key];
    const at = path ? `${path}.${key}` : key;
    if (value === undefined) {
      out[key] = structuredClone(fallback);
    } else if (isPlain(fallback)) {
      out[key] = mergeOverDefaults(fallback, value, warn, at);
    } else if (sameKind(fallback, value)) {
      out[key] = stripUnsafe(value);
    } else {
      warn(at);
      out[key] = structuredClone(fallback);
    }
  }
  return out as T;
}

/** A copy of stored data with unsafe keys left out. */
export function stripUnsafe<T>(value: T): T {
  if (Array.isArray(value)) return value.map((item) => stripUnsafe(item)) as T;
  if (!isPlain(value)) return value;
  const out: Plain = {};
  for (const key of Object.keys(value)) if (!UNSAFE_KEYS.has(key)) out[key] = stripUnsafe(value[key]);
  return out as T;
}
