import { describe, expect, it } from "vitest";
import { logCallText, logValueText } from "./logValue";

const withStack = (message: string, stack: string | undefined) => {
  const error = new TypeError(message);
  Object.defineProperty(error, "stack", { value: stack });
  return error;
};

describe("logged values", () => {
  it.each([
    ["a JavaScriptCore stack keeps the message", withStack("x is undefined", "f@framewell://localhost/a.js:1:2"), "TypeError: x is undefined\nf@framewell://localhost/a.js:1:2"],
    ["a V8 stack is taken as it is", withStack("boom", "TypeError: boom\n    at f (a.js:1:2)"), "TypeError: boom\n    at f (a.js:1:2)"],
    ["no stack gives name and message", withStack("bare", undefined), "TypeError: bare"],
  ])("%s", (_what, error, text) => {
    expect(logValueText(error)).toBe(text);
  });

  it("writes the other values as text and JSON", () => {
    const circular: Record<string, unknown> = { a: 1 };
    circular.self = circular;
    expect(logCallText(["n", 3, null, undefined, 2n, { b: [true] }, circular])).toBe('n 3 null undefined 2n {"b":[true]} {"a":1,"self":"[Circular]"}');
  });
});
