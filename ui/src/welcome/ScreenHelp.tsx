// The help under the screen-recording row once a request left it refused: where to switch
// Framewell on, how to add it by hand, and the relaunch the grant needs.
import type { CSSProperties } from "react";
import { onboardingColors } from "./OnboardingFrame";

export const secondaryButton: CSSProperties = {
  background: "#1f1f23",
  color: onboardingColors.text,
  border: `1px solid ${onboardingColors.border}`,
  borderRadius: 7,
  padding: "5px 10px",
  fontSize: 12,
  fontWeight: 500,
  cursor: "pointer",
};

const picture: CSSProperties = { display: "block", width: "100%", height: "auto", margin: "8px 0", borderRadius: 8 };

export function ScreenHelp(props: { error: string | null; onOpenSettings(): void; onRelaunch(): void }) {
  return (
    <div data-welcome-help="" style={{ marginTop: 10, color: onboardingColors.muted, fontSize: 12, lineHeight: 1.45 }}>
      <div>
        <button type="button" style={secondaryButton} onClick={props.onOpenSettings}>
          Open Settings
        </button>{" "}
        and enable the Framewell toggle.
      </div>
      <img src="/enable-framewell.png" alt="Enable the Framewell toggle in System Settings" style={picture} />
      <div>
        If you can't see Framewell there, click the <b style={{ color: onboardingColors.text }}>+</b> button and add it
        manually.
      </div>
      <img src="/add-framewell-manually.png" alt="Click the + button to add Framewell manually" style={picture} />
      <div>Once enabled, Framewell needs to restart for the grant to take effect.</div>
      <button type="button" style={{ ...secondaryButton, marginTop: 8 }} onClick={props.onRelaunch}>
        Relaunch Framewell
      </button>
      {props.error && (
        <div role="alert" style={{ color: onboardingColors.red, marginTop: 6 }}>
          {props.error}
        </div>
      )}
    </div>
  );
}
