// Checks of agent arguments and settings patches against field rules, with the error texts agents
// see ("<path> must be a finite number", "... must be >= <min>", "unknown <group> field: <field>").
import { findUnsafeKey, isPlain, UnsafeKeyError } from "./safeMerge";

/** A refusal of an agent request; its message is the answer's error text. */
export class AgentError extends Error {}

export type Rule =
  | { kind: "number"; min?: number; max?: number; integer?: boolean; nullable?: boolean }
  | { kind: "boolean" }
  | { kind: "enum"; values: readonly string[] }
  | { kind: "text"; nonEmpty?: boolean; nullable?: boolean }
  | { kind: "color" }
  | { kind: "tuple"; length: number; min?: number; max?: number }
  | { kind: "group"; name: string; fields: Fields }
  /** Any JSON object without unsafe keys. */
  | { kind: "record" }
  /** Accepted and kept, never used. */
  | { kind: "ignoredNumber" };

export type Fields = Readonly<Record<string, Rule>>;

export const num = (min?: number, max?: number, extra: { integer?: boolean; nullable?: boolean } = {}): Rule => ({ kind: "number", min, max, ...extra });
export const int = (min?: number, max?: number): Rule => ({ kind: "number", min, max, integer: true });
export const bool: Rule = { kind: "boolean" };
export const oneOf = (values: readonly string[]): Rule => ({ kind: "enum", values });
export const color: Rule = { kind: "color" };
export const vec3 = (min?: number, max?: number): Rule => ({ kind: "tuple", length: 3, min, max });
export const group = (name: string, fields: Fields): Rule => ({ kind: "group", name, fields });

/** A finite number within the bounds (and whole when asked). */
export function checkNumber(value: unknown, path: string, rule: { min?: number; max?: number; integer?: boolean } = {}): number {
  if (typeof value !== "number" || !Number.isFinite(value)) throw new AgentError(`${path} must be a finite number`);
  if (rule.integer && !Number.isSafeInteger(value)) throw new AgentError(`${path} must be a safe integer`);
  if (rule.min !== undefined && value < rule.min) throw new AgentError(`${path} must be >= ${rule.min}`);
  if (rule.max !== undefined && value > rule.max) throw new AgentError(`${path} must be <= ${rule.max}`);
  return value;
}

export function checkBoolean(value: unknown, path: string): boolean {
  if (typeof value !== "boolean") throw new AgentError(`${path} must be a boolean`);
  return value;
}

export function checkEnum<T extends string>(value: unknown, path: string, values: readonly T[]): T {
  if (typeof value !== "string" || !(values as readonly string[]).includes(value)) {
    throw new AgentError(`${path} must be one of ${values.join(", ")}`);
  }
  return value as T;
}

/** A CSS colour text; where the page has CSS.supports the engine decides, else any non-empty text. */
export function isCssColor(value: unknown): value is string {
  if (typeof value !== "string" || value.trim() === "") return false;
  const css = typeof CSS !== "undefined" && typeof CSS.supports === "function" ? CSS : null;
  return css ? css.supports("color", value) : true;
}

export function checkObject(value: unknown, path: string): Record<string, unknown> {
  if (!isPlain(value)) throw new AgentError(`${path} must be an object`);
  return value;
}

const ROUTING_ARGS: ReadonlySet<string> = new Set(["editorWindowLabel", "windowLabel"]);

/** Refuses any argument but the listed ones and the window routing labels. */
export function onlyArgs(args: Record<string, unknown>, command: string, allowed: readonly string[]): void {
  for (const key of Object.keys(args)) {
    if (!ROUTING_ARGS.has(key) && !allowed.includes(key)) throw new AgentError(`unknown argument ${key} for ${command}`);
  }
}

/** Refuses "__proto__", "constructor" and "prototype" anywhere inside value. */
export function checkSafeKeys(value: unknown): void {
  const key = findUnsafeKey(value);
  if (key) throw new AgentError(new UnsafeKeyError(key).message);
}

/** Checks one value against its rule; path names it in errors. */
export function checkValue(value: unknown, rule: Rule, path: string): void {
  switch (rule.kind) {
    case "number":
      if (value === null && rule.nullable) return;
      checkNumber(value, path, rule);
      return;
    case "ignoredNumber":
      checkNumber(value, path);
      return;
    case "boolean":
      checkBoolean(value, path);
      return;
    case "enum":
      checkEnum(value, path, rule.values);
      return;
    case "text":
      if (value === null && rule.nullable) return;
      if (typeof value !== "string" || (rule.nonEmpty && value.trim() === "")) {
        throw new AgentError(`${path} must be ${rule.nonEmpty ? "a non-empty" : "a"} text`);
      }
      return;
    case "color":
      if (!isCssColor(value)) throw new AgentError(`${path} must be a CSS colour`);
      return;
    case "tuple":
      if (!Array.isArray(value) || value.length !== rule.length) throw new AgentError(`${path} must be a list of ${rule.length} numbers`);
      value.forEach((v, i) => checkNumber(v, `${path}[${i}]`, rule));
      return;
    case "record":
      checkObject(value, path);
      checkSafeKeys(value);
      return;
    case "group":
      checkFields(value, rule.fields, path, rule.name);
      return;
  }
}

/** Checks a patch of a settings group: known fields only, each by its rule (nested groups too). */
export function checkFields(patch: unknown, fields: Fields, path: string, groupName: string): Record<string, unknown> {
  const record = checkObject(patch, path);
  checkSafeKeys(record);
  for (const key of Object.keys(record)) {
    const rule = fields[key];
    if (!rule) throw new AgentError(`unknown ${groupName} field: ${key}`);
    if (record[key] === undefined) continue;
    checkValue(record[key], rule, `${path}.${key}`);
  }
  return record;
}
