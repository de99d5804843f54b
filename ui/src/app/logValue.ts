// Logged console values as text for browser log entries.

function errorText(error: Error): string {
  return error.stack || `${error.name}: ${error.message}`;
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
