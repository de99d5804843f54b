import { describe, expect, it } from "vitest";
import { findUnsafeKey, mergePatch } from "./safeMerge";

describe("merging settings patches", () => {
  it("merges nested objects, replaces arrays whole and keeps omitted values", () => {
    const base = { a: { b: 1, c: [1, 2, 3] }, d: "x" };
    const merged = mergePatch(base, { a: { c: [9], e: null }, f: undefined });
    expect(merged).toEqual({ a: { b: 1, c: [9], e: null }, d: "x" });
    expect(base).toEqual({ a: { b: 1, c: [1, 2, 3] }, d: "x" });
  });

  it.each([
    ['{"__proto__": {"polluted": 1}}', "__proto__"],
    ['{"a": {"constructor": {"prototype": {"polluted": 1}}}}', "constructor"],
    ['{"a": {"b": {"c": {"prototype": 1}}}}', "prototype"],
    ['{"a": [{"ok": 1}, {"__proto__": {"polluted": 1}}]}', "__proto__"],
  ])("refuses %s at any depth", (text, key) => {
    const patch = JSON.parse(text);
    expect(findUnsafeKey(patch)).toBe(key);
    expect(() => mergePatch({ a: { b: { c: {} } } }, patch)).toThrow(`unsafe patch key: ${key}`);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });
});
