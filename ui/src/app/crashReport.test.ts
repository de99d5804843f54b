import { describe, expect, it } from "vitest";
import { buildCrashReport, redactCrashText } from "./crashReport";

describe("crash report text", () => {
  it.each([
    ["at /Users/sam/Documents/x/y.ts?page=2 here", "at <project>/x/y.ts?<redacted> here"],
    ["C:\\users\\Sam\\Work\\app\\main.ts failed", "<project>\\app\\main.ts failed"],
    ["at f (/home/ann/src/app.js:10:5)", "at f (<path>:10:5)"],
    ["/tmp/a b /var/log/x /private/y)", "<path> b <path> <path>)"],
    ["https://127.0.0.1:5173/src/x.ts?t=1 and http://localhost:80/", "http://localhost/src/x.ts?<redacted> and http://localhost/"],
    ["/opt/app/x.js", "/opt/app/x.js"],
  ])("redacts %j", (text, expected) => {
    expect(redactCrashText(text)).toBe(expected);
  });

  it("lists title, rule, error, stack and component stack, redacted and trimmed", () => {
    const error = new TypeError("bad /home/u/f.txt");
    error.stack = "TypeError: bad\n    at g (/Users/a/b/c.ts:1:2)";
    expect(buildCrashReport(error, "\n    at Editor (http://localhost:5173/x.tsx?v=1)\n")).toBe(
      [
        "Framewell Crash Report",
        "─────────────────────",
        "TypeError: bad <path>",
        "",
        "Stack:",
        "TypeError: bad\n    at g (<project>/c.ts:1:2)",
        "",
        "Component:",
        "\n    at Editor (http://localhost/x.tsx?<redacted>)",
      ].join("\n"),
    );
    expect(buildCrashReport("boom", null)).toBe("Framewell Crash Report\n─────────────────────\nError: Unknown error");
  });
});
