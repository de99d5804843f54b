// The crash dialog: a window of its own on the bundle page "crash-dialog.html" (crashDialogPage.ts).
// Opened at most once per page load; a failed creation clears the flag so the next failure may try
// again.
import { newWindow } from "../api";
import { LEGAL_PAGES } from "../welcome/legalPages";

export const CRASH_DIALOG_LABEL = "crash-report-react";

/** The support address shown and copied by the dialog; a build setting beside the legal pages. */
export const SUPPORT_EMAIL: string = LEGAL_PAGES.support;

/** The dialog's page with the report in the fragment (never sent to the bundle's file scheme). */
export function crashDialogUrl(report: string): string {
  return `crash-dialog.html#${encodeURIComponent(report)}`;
}

let dialogOpen = false;

/**
 * Opens the crash dialog unless one was opened (or is being opened) in this page load.
 * Resolves true when the dialog is up or already was, false when the shell could not create it.
 */
export async function openCrashDialogOnce(report: string): Promise<boolean> {
  if (dialogOpen) return true;
  dialogOpen = true;
  try {
    await newWindow(CRASH_DIALOG_LABEL, {
      url: crashDialogUrl(report),
      title: "Framewell - Error",
      width: 480,
      height: 400,
      resizable: true,
      decorations: true,
      center: true,
      alwaysOnTop: true,
    });
    return true;
  } catch {
    dialogOpen = false;
    console.error("Framewell crash:", report);
    return false;
  }
}

/** For tests: forget that a dialog was opened. */
export function resetCrashDialogForTests(): void {
  dialogOpen = false;
}
