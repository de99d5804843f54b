// Logged console values as text for browser log entries.

// "<name>: <message>", then the stack. JavaScriptCore's stack holds only the frames, V8's begins
// with the message line itself.
function errorText(error: Error): string {
  const head = `${error.name}: ${error.message}`;
  const stack = typeof error.stack === "string" ? error.stack : "";
  if (stack === "") return head;
  return stack.startsWith(head) ? stack : `${head}\n${stack}`;
}

function asJson(value: unknown): string {
  const seen = new WeakSet<object>();
  const text = JSON.stringify(value, (_key, member: unknown) => {
    if (typeof member === "bigint") return `${member}n`;
    if (member instanceof Error) return errorText(member);
    if (typeof member === "object" && member !== null) {
      if (seen.has(member)) return "[Circular]";
      seen.add(member);
    }
    return member;
  });
  if (text === undefined) throw new TypeError("not representable as JSON");
  return text;
}

export function logValueText(value: unknown): string {
  if (value instanceof Error) return errorText(value);
  if (typeof value === "string") return value;
  if (value === null || value === undefined || typeof value === "number" || typeof value === "boolean") {
    return String(value);
  }
  if (typeof value === "bigint") return `${value}n`;
  try {
    return asJson(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

/** The parts of one console call, joined by a blank. */
export function logCallText(parts: readonly unknown[]): string {
  return parts.map(logValueText).join(" ");
}
