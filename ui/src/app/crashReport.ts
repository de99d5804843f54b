// The crash report text the error boundary shows and sends, with local details redacted.

/** Removes user folders, local paths, query strings and local server ports from a text. */
export function redactCrashText(text: string): string {
  return text
    .replace(/\/Users\/[^/\s]+\/[^/\s]+\//g, "<project>/")
    .replace(/[A-Za-z]:\\Users\\[^\\\s]+\\[^\\\s]+\\/gi, "<project>\\")
    .replace(/\/(?:home|tmp|var|private)\/[^\s:)]*/g, "<path>")
    .replace(/\?[^\s)]*/g, "?<redacted>")
    .replace(/https?:\/\/(?:localhost|127\.0\.0\.1):\d+/g, "http://localhost");
}

const RULE = "\u2500".repeat(21);

export function buildCrashReport(error: unknown, componentStack?: string | null): string {
  const source = (typeof error === "object" && error !== null ? error : {}) as {
    name?: unknown;
    message?: unknown;
    stack?: unknown;
  };
  const name = typeof source.name === "string" && source.name !== "" ? source.name : "Error";
  const message =
    typeof source.message === "string" && source.message !== "" ? source.message : "Unknown error";
  const lines = ["Framewell Crash Report", RULE, `${name}: ${redactCrashText(message)}`, ""];
  if (typeof source.stack === "string" && source.stack !== "") {
    lines.push("Stack:", redactCrashText(source.stack), "");
  }
  if (componentStack) lines.push("Component:", redactCrashText(componentStack));
  return lines.join("\n").trim();
}
