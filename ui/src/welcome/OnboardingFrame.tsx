// The frame of the first-run windows: a black column with the logo, a title, a description at
// most 360 points wide, and the window's content below.
import type { CSSProperties, ReactNode } from "react";
import logoUrl from "./logo.svg";

export const onboardingColors = {
  ground: "#0b0b0b",
  text: "#f4f4f5",
  muted: "#a1a1aa",
  faint: "#71717a",
  border: "#27272a",
  green: "#16a34a",
  primary: "#2f72c5",
  red: "#f87171",
};

const frameStyle: CSSProperties = {
  position: "fixed",
  inset: 0,
  overflowY: "auto",
  background: onboardingColors.ground,
  color: onboardingColors.text,
  fontFamily: "Inter, system-ui, sans-serif",
  fontSize: 13,
  display: "flex",
  flexDirection: "column",
  alignItems: "center",
  boxSizing: "border-box",
  padding: "28px 40px 20px",
};

export function OnboardingFrame(props: {
  page: string;
  surface: string;
  title: string;
  description: string;
  children: ReactNode;
}) {
  return (
    <main data-framewell-page={props.page} data-framewell-surface={props.surface} style={frameStyle}>
      <img src={logoUrl} alt="Framewell" width={64} height={64} style={{ flex: "none" }} />
      <h1 style={{ fontSize: 20, fontWeight: 600, margin: "14px 0 6px", textAlign: "center" }}>{props.title}</h1>
      <p style={{ maxWidth: 360, margin: 0, color: onboardingColors.muted, textAlign: "center", lineHeight: 1.45 }}>
        {props.description}
      </p>
      <div style={{ width: "100%", maxWidth: 360, marginTop: 20 }}>{props.children}</div>
    </main>
  );
}
