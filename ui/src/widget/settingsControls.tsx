// Small controls of the recording settings window: sections, switches, choice buttons, key caps.
import type { CSSProperties, ReactNode } from "react";

export const settingsColors = {
  text: "#ebebeb",
  muted: "#9a9aa0",
  border: "#27272b",
  primary: "#2f72c5",
  amber: "#f59e0b",
  green: "#22c55e",
  red: "#ef4444",
};

export function Section({ title, action, children }: { title?: string; action?: ReactNode; children: ReactNode }) {
  return (
    <section style={{ borderBottom: `1px solid ${settingsColors.border}`, padding: "14px 0" }}>
      {title && (
        <header style={{ display: "flex", alignItems: "center", justifyContent: "space-between", marginBottom: 8 }}>
          <h2 style={{ fontSize: 13, fontWeight: 600, margin: 0 }}>{title}</h2>
          {action}
        </header>
      )}
      {children}
    </section>
  );
}

export function SwitchRow(props: {
  label: string;
  description?: string;
  checked: boolean;
  disabled?: boolean;
  control: string;
  onChange(checked: boolean): void;
}) {
  const { label, description, checked, disabled, control, onChange } = props;
  return (
    <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between", gap: 12, margin: "6px 0" }}>
      <div>
        <div>{label}</div>
        {description && <div style={{ color: settingsColors.muted, fontSize: 11 }}>{description}</div>}
      </div>
      <button
        type="button"
        role="switch"
        aria-label={label}
        aria-checked={checked}
        disabled={disabled}
        data-framewell-control={control}
        onClick={() => onChange(!checked)}
        style={{
          width: 34,
          height: 20,
          borderRadius: 10,
          border: "none",
          padding: 2,
          background: checked ? settingsColors.primary : "#3a3a40",
          opacity: disabled ? 0.5 : 1,
          display: "flex",
          justifyContent: checked ? "flex-end" : "flex-start",
        }}
      >
        <span style={{ width: 16, height: 16, borderRadius: 8, background: "#fff" }} />
      </button>
    </div>
  );
}

export function ChoiceButtons<T extends string | number>(props: {
  label?: string;
  options: { value: T; text: string; control: string }[];
  value: T;
  onChange(value: T): void;
}) {
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 6, margin: "6px 0", flexWrap: "wrap" }}>
      {props.label && <span style={{ minWidth: 80 }}>{props.label}</span>}
      {props.options.map((option) => {
        const chosen = option.value === props.value;
        return (
          <button
            key={String(option.value)}
            type="button"
            aria-pressed={chosen}
            data-framewell-control={option.control}
            onClick={() => props.onChange(option.value)}
            style={choiceStyle(chosen)}
          >
            {option.text}
          </button>
        );
      })}
    </div>
  );
}

export function choiceStyle(chosen: boolean): CSSProperties {
  return {
    border: `1px solid ${chosen ? settingsColors.primary : settingsColors.border}`,
    background: chosen ? "rgba(47, 114, 197, 0.25)" : "transparent",
    color: settingsColors.text,
    borderRadius: 6,
    padding: "3px 10px",
    fontSize: 12,
  };
}

export function KeyCaps({ caps }: { caps: string[] }) {
  return (
    <span style={{ display: "inline-flex", gap: 3 }}>
      {caps.map((cap, i) => (
        <kbd
          key={`${cap}-${i}`}
          style={{
            border: `1px solid ${settingsColors.border}`,
            borderRadius: 4,
            padding: "1px 6px",
            fontFamily: "inherit",
            fontSize: 11,
            background: "#161618",
          }}
        >
          {cap}
        </kbd>
      ))}
    </span>
  );
}
