// The welcome window: the privacy permissions, the help after a refused screen recording, the AI
// setup link, and "Start Using Framewell", which completes onboarding and lands on the widget.
import { Check } from "lucide-react";
import { useEffect, useState, type CSSProperties } from "react";
import { useStore } from "zustand";
import { useAgentBridge, WELCOME_SURFACE } from "../agentBridge/pageBridge";
import { LEGAL_PAGES } from "../welcome/legalPages";
import { OnboardingFrame, onboardingColors } from "../welcome/OnboardingFrame";
import { grantedLabel, welcomeControlId, WELCOME_PERMISSIONS, type WelcomePermission } from "../welcome/permissions";
import { ScreenHelp } from "../welcome/ScreenHelp";
import { canStart, createWelcomeStore, showsScreenHelp, WelcomeFlow, type WelcomeState } from "../welcome/welcomeFlow";

const rowButton = (granted: boolean, busy: boolean): CSSProperties => ({
  width: "100%",
  height: 34,
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
  gap: 6,
  borderRadius: 8,
  border: "none",
  fontSize: 13,
  fontWeight: 600,
  background: granted ? onboardingColors.green : "#f4f4f5",
  color: granted ? "#ffffff" : "#0b0b0b",
  cursor: granted || busy ? "default" : "pointer",
});

const startButton = (live: boolean): CSSProperties => ({
  width: "100%",
  height: 38,
  borderRadius: 9,
  border: "none",
  fontSize: 14,
  fontWeight: 600,
  background: live ? onboardingColors.primary : "#1f1f23",
  color: live ? "#ffffff" : onboardingColors.faint,
  cursor: live ? "pointer" : "default",
});

const linkStyle: CSSProperties = {
  color: onboardingColors.text,
  textDecoration: "underline",
  cursor: "pointer",
  whiteSpace: "nowrap",
};

function PermissionRow(props: { permission: WelcomePermission; state: WelcomeState; flow: WelcomeFlow }) {
  const { permission, state, flow } = props;
  const granted = state.granted[permission.key] === true;
  const asking = state.asking[permission.key];
  return (
    <div data-welcome-row={permission.key} data-granted={granted ? "true" : "false"} style={{ marginBottom: 12 }}>
      <button
        type="button"
        data-framewell-control={welcomeControlId(permission.key)}
        disabled={granted || asking}
        style={rowButton(granted, asking)}
        onClick={() => void flow.grant(permission.key)}
      >
        {granted ? (
          <>
            <Check size={15} strokeWidth={3} aria-hidden />
            {grantedLabel(permission.button)}
          </>
        ) : asking ? (
          "…"
        ) : (
          permission.button
        )}
      </button>
      <div style={{ color: onboardingColors.muted, fontSize: 12, marginTop: 4, textAlign: "center" }}>
        {permission.line}
      </div>
      {permission.key === "screen" && showsScreenHelp(state) && (
        <ScreenHelp
          error={state.actionError?.where === "help" ? state.actionError.text : null}
          onOpenSettings={() => void flow.openScreenSettings()}
          onRelaunch={() => void flow.relaunch()}
        />
      )}
    </div>
  );
}

function LegalLink({ url, text, flow }: { url: string; text: string; flow: WelcomeFlow }) {
  return (
    <a
      href={url}
      style={linkStyle}
      onClick={(event) => {
        event.preventDefault();
        void flow.openPage(url);
      }}
    >
      {text}
    </a>
  );
}

export default function WelcomePage() {
  useAgentBridge(WELCOME_SURFACE);
  const [store] = useState(createWelcomeStore);
  const [flow] = useState(() => new WelcomeFlow(store));
  const state = useStore(store);
  useEffect(() => flow.attach(), [flow]);

  const live = canStart(state);
  return (
    <OnboardingFrame
      page="welcome"
      surface="framewell.welcome"
      title="Welcome to Framewell"
      description="Allow Screen Recording to get started. Microphone and camera are optional."
    >
      {WELCOME_PERMISSIONS.map((permission) => (
        <PermissionRow key={permission.key} permission={permission} state={state} flow={flow} />
      ))}

      <div style={{ display: "flex", alignItems: "center", justifyContent: "center", gap: 8, margin: "14px 0 16px" }}>
        <button
          type="button"
          data-framewell-control="welcome.ai-setup"
          onClick={() => void flow.openAiSetup()}
          style={{ ...linkStyle, background: "none", border: "none", padding: 0, fontSize: 13, fontFamily: "inherit" }}
        >
          Let your AI agent use Framewell
        </button>
        <span
          style={{
            fontSize: 10,
            color: onboardingColors.muted,
            border: `1px solid ${onboardingColors.border}`,
            borderRadius: 4,
            padding: "1px 5px",
          }}
        >
          Optional
        </span>
      </div>
      {state.aiSetupError && (
        <div role="alert" style={{ color: onboardingColors.red, fontSize: 12, textAlign: "center", marginTop: -8, marginBottom: 12 }}>
          {state.aiSetupError}
        </div>
      )}

      <button
        type="button"
        data-framewell-control="welcome.start"
        disabled={!live}
        style={startButton(live)}
        onClick={() => void flow.start()}
      >
        Start Using Framewell
      </button>
      <p style={{ color: onboardingColors.faint, fontSize: 11, textAlign: "center", margin: "10px 0 0", lineHeight: 1.5 }}>
        By continuing you agree to our <LegalLink url={LEGAL_PAGES.terms} text="Terms of Service" flow={flow} /> and{" "}
        <LegalLink url={LEGAL_PAGES.privacy} text="Privacy Policy" flow={flow} />.
      </p>
      {state.actionError?.where === "legal" && (
        <div role="alert" style={{ color: onboardingColors.red, fontSize: 11, textAlign: "center", marginTop: 4 }}>
          {state.actionError.text}
        </div>
      )}
    </OnboardingFrame>
  );
}
