// The crash dialog's own page ("crash-dialog.html"): the report arrives in the address's fragment.
// The window's label has no plugin grants, so the copies go through the document and Close through
// window.close(), which the shell turns into the window's ordinary close.
import { SUPPORT_EMAIL } from "./crashDialog";

/** The report carried by "#<percent-encoded report>"; empty when there is none or it does not decode. */
export function reportFromHash(hash: string): string {
  const encoded = hash.startsWith("#") ? hash.slice(1) : hash;
  try {
    return decodeURIComponent(encoded);
  } catch {
    return encoded;
  }
}

/** Puts `text` on the clipboard: the async clipboard first, else a selected text area and "copy". */
export function copyText(doc: Document, text: string): Promise<void> {
  const viaDocument = () => {
    const area = doc.createElement("textarea");
    area.value = text;
    doc.body.append(area);
    area.select();
    try {
      if (!doc.execCommand("copy")) throw new Error("copy refused");
    } finally {
      area.remove();
    }
  };
  const clipboard = doc.defaultView?.navigator.clipboard;
  if (clipboard?.writeText) return clipboard.writeText(text).catch(viaDocument);
  return Promise.resolve().then(viaDocument);
}

function button(doc: Document, id: string, label: string): HTMLButtonElement {
  const b = doc.createElement("button");
  b.id = id;
  b.textContent = label;
  return b;
}

/** Builds the dialog into `doc`'s body: heading, text, report, support line and the three buttons. */
export function renderCrashDialog(doc: Document, report: string, supportEmail: string = SUPPORT_EMAIL): void {
  const heading = doc.createElement("h1");
  heading.textContent = "Something went wrong";
  const intro = doc.createElement("p");
  intro.textContent = "An unexpected error occurred. You can copy the details below and send them to help us fix this.";
  const text = doc.createElement("pre");
  text.id = "report";
  text.textContent = report;
  const support = doc.createElement("p");
  support.textContent = `Support: ${supportEmail}`;
  const row = doc.createElement("div");
  row.className = "row";
  const copyError = button(doc, "copy-error", "Copy Error");
  const copyEmail = button(doc, "copy-email", "Copy Support Email");
  row.append(copyError, copyEmail);
  const close = button(doc, "close", "Close");

  const copyOnClick = (target: HTMLButtonElement, value: string, label: string) => {
    target.addEventListener("click", () => {
      void copyText(doc, value).then(
        () => {
          target.textContent = "Copied!";
          setTimeout(() => (target.textContent = label), 2000);
        },
        () => {},
      );
    });
  };
  copyOnClick(copyError, report, "Copy Error");
  copyOnClick(copyEmail, supportEmail, "Copy Support Email");
  close.addEventListener("click", () => doc.defaultView?.close());

  doc.body.replaceChildren(heading, intro, text, support, row, close);
}
