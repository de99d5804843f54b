import { renderCrashDialog, reportFromHash } from "./app/crashDialogPage";

renderCrashDialog(document, reportFromHash(window.location.hash));
