// The value ranges of the scene panel's sliders, read from the agents' field rules so that both
// accept the same values; a field may narrow its slider where the rule's range is too wide to drag.
import type { Fields, Rule } from "../agent/patchValidation";
import { SCENE_FIELDS, SCREEN_OVERLAY_FIELDS } from "../agent/sceneRules";

/** Which settings record a field's path starts in: the scene settings or the screen overlay. */
export type FieldRoot = "scene" | "screen";

export interface FieldRange {
  min: number;
  max: number;
}

const ROOT_FIELDS: Readonly<Record<FieldRoot, Fields>> = { scene: SCENE_FIELDS, screen: SCREEN_OVERLAY_FIELDS };

/** The rule of a settings path (null when the rules do not know it). */
export function ruleAt(root: FieldRoot, path: readonly string[]): Rule | null {
  let fields: Fields | null = ROOT_FIELDS[root];
  let rule: Rule | null = null;
  for (const key of path) {
    if (!fields || !Object.hasOwn(fields, key)) return null;
    rule = fields[key];
    fields = rule.kind === "group" ? rule.fields : null;
  }
  return rule;
}

/** The rule's bounds for a number or a list of numbers; null when it has none on either side. */
export function ruleRange(root: FieldRoot, path: readonly string[]): FieldRange | null {
  const rule = ruleAt(root, path);
  if (!rule || (rule.kind !== "number" && rule.kind !== "tuple")) return null;
  return rule.min !== undefined && rule.max !== undefined ? { min: rule.min, max: rule.max } : null;
}

/**
 * A slider's range: its own narrower one when given (it must lie inside the rule's), else the
 * rule's. Throws when neither exists, so a table entry without bounds fails at load.
 */
export function sliderRange(root: FieldRoot, path: readonly string[], own?: FieldRange): FieldRange {
  const rule = ruleRange(root, path);
  if (own) {
    if (rule && (own.min < rule.min || own.max > rule.max)) throw new Error(`slider range of ${root}.${path.join(".")} lies outside its rule`);
    return own;
  }
  if (!rule) throw new Error(`no range for ${root}.${path.join(".")}`);
  return rule;
}
