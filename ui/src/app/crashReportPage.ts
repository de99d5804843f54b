// The recovery page ("crash-report.html") that the crash watchdog opens after an editor stalled or
// crashed: the sanitized report, a note from the user, copying both for support, and the ways out.
// It talks to the core through the shell's global page API only.
import type { FramewellPageApi } from "../api/pageApiTypes";
import { SUPPORT_EMAIL } from "./crashDialog";
import { copyText } from "./crashDialogPage";

export interface RecoveryQuery {
  target: string;
  reason: string;
  lagMs: number;
}

interface PendingCrashReport {
  targetWindowLabel?: unknown;
  reason?: unknown;
  lagMs?: unknown;
  reportText?: unknown;
}

export function recoveryQuery(search: string): RecoveryQuery {
  const params = new URLSearchParams(search);
  const lag = Number(params.get("lagMs") ?? Number.NaN);
  return {
    target: params.get("target") ?? "",
    reason: params.get("reason") || "unresponsive",
    lagMs: params.get("lagMs") !== null && params.get("lagMs") !== "" && Number.isFinite(lag) ? lag : 0,
  };
}

/** The text "Copy Sanitized Report" puts on the clipboard. */
export function copiedReportText(note: string, report: string): string {
  return [
    "Sharing note:",
    "Framewell does not collect telemetry or tracking data. This report was copied voluntarily for support review and should be reviewed before sending.",
    "",
    "User description:",
    note.trim() || "(not provided)",
    "",
    report,
  ].join("\n");
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

function element<K extends keyof HTMLElementTagNameMap>(doc: Document, tag: K, props: Partial<HTMLElementTagNameMap[K]> = {}): HTMLElementTagNameMap[K] {
  return Object.assign(doc.createElement(tag), props);
}

/** Loads the report text into `show`; answers when the block holds its final text. */
async function loadReport(api: FramewellPageApi | undefined, label: string, query: RecoveryQuery, show: (text: string) => void): Promise<void> {
  if (!api) {
    show("Report unavailable here: this page is not running inside Framewell.");
    return;
  }
  try {
    let { target, reason, lagMs } = query;
    if (label) {
      const pending = (await api.invoke("get_pending_crash_report", { reportWindowLabel: label })) as PendingCrashReport | null;
      if (pending && typeof pending.reportText === "string" && pending.reportText !== "") {
        if (typeof pending.targetWindowLabel === "string") target = pending.targetWindowLabel;
        if (typeof pending.reason === "string") reason = pending.reason;
        if (typeof pending.lagMs === "number" && Number.isFinite(pending.lagMs)) lagMs = pending.lagMs;
        show(pending.reportText);
        return;
      }
    }
    if (!target) {
      show("The recovery window opened, but no crash report was attached. Please mention this when contacting support.");
      return;
    }
    const text = await api.invoke("get_crash_report", { targetWindowLabel: target, reason, lagMs });
    show(typeof text === "string" ? text : JSON.stringify(text));
  } catch (error) {
    show(`Failed to load report: ${errorText(error)}`);
  }
}

/** Builds the page into `doc`'s body and starts loading the report; the promise settles once it is shown. */
export function renderRecoveryPage(
  doc: Document,
  api: FramewellPageApi | undefined,
  query: RecoveryQuery,
  supportEmail: string = SUPPORT_EMAIL,
): Promise<void> {
  doc.title = "Framewell Recovery";
  const heading = element(doc, "h1", { textContent: "Framewell became unresponsive" });
  const ask = element(doc, "p", { textContent: `Please send this Crash Report to ${supportEmail} to help fix it.` });
  const voluntary = element(doc, "p", {
    className: "hint",
    textContent: "Sharing is voluntary. The copied report includes your note, sanitized diagnostics, and app logs so you can review it before emailing.",
  });
  const noteLabel = element(doc, "label", { htmlFor: "note", textContent: "What were you doing?" });
  const note = element(doc, "textarea", { id: "note", placeholder: "Example: I was trimming audio after importing rows from another project..." });
  const reportLabel = element(doc, "div", { className: "label", textContent: "Report" });
  const report = element(doc, "pre", { id: "report", textContent: "Loading report..." });
  const copyReport = element(doc, "button", { id: "copy-report", textContent: "Copy Sanitized Report" });
  const sendTo = element(doc, "p", { textContent: "Please copy this report and send to" });
  const copyEmail = element(doc, "button", { id: "copy-email", textContent: `\u{1F4CB} ${supportEmail}` });
  copyEmail.setAttribute("aria-label", `Copy ${supportEmail}`);
  const restart = element(doc, "button", { id: "restart", textContent: "Restart Framewell", title: "Reopen the last editor" });
  const restartHint = element(doc, "span", { className: "hint", textContent: "Reopen the last editor" });
  const exit = element(doc, "button", { id: "exit", textContent: "Exit", title: "Close Framewell" });
  const exitHint = element(doc, "span", { className: "hint", textContent: "Close Framewell" });
  const status = element(doc, "p", { id: "status", className: "status" });
  status.setAttribute("role", "status");

  let reportText = "";
  const setStatus = (text: string) => (status.textContent = text);

  copyReport.addEventListener("click", () => {
    copyText(doc, copiedReportText(note.value, reportText)).then(
      () => setStatus("Sanitized report copied. Review it before sending."),
      (error: unknown) => setStatus(`Copy failed: ${errorText(error)}`),
    );
  });
  copyEmail.addEventListener("click", () => {
    copyText(doc, supportEmail).then(
      () => setStatus("Email address copied."),
      (error: unknown) => setStatus(`Copy email failed: ${errorText(error)}`),
    );
  });
  restart.addEventListener("click", () => {
    if (!api) {
      setStatus("Restart unavailable here. Quit and reopen Framewell.");
      return;
    }
    setStatus("Restarting Framewell...");
    api.invoke("restart_framewell_after_crash").catch((error: unknown) => setStatus(`Restart failed: ${errorText(error)}`));
  });
  exit.addEventListener("click", () => {
    if (!api) {
      setStatus("Exit unavailable here. Quit Framewell from the Dock.");
      return;
    }
    api.invoke("exit_framewell_after_crash").catch((error: unknown) => setStatus(`Exit failed: ${errorText(error)}`));
  });

  const row = (...children: HTMLElement[]) => {
    const div = element(doc, "div", { className: "row" });
    div.append(...children);
    return div;
  };
  const main = doc.querySelector("main") ?? doc.body.appendChild(element(doc, "main"));
  main.replaceChildren(
    heading, ask, voluntary, noteLabel, note, reportLabel, report, copyReport, sendTo, copyEmail,
    row(restart, restartHint), row(exit, exitHint), status,
  );
  return loadReport(api, api?.label ?? "", query, (text) => {
    reportText = text;
    report.textContent = text;
  });
}
