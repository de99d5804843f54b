// The crash dialog: a window of its own whose page is an inline HTML document. Opened at most
// once per page load; a failed creation clears the flag so the next failure may try again.
import { newWindow } from "../api";

export const CRASH_DIALOG_LABEL = "crash-report-react";

/** The support address shown and copied by the dialog; a build setting. */
export const SUPPORT_EMAIL: string = import.meta.env.VITE_FRAMEWELL_SUPPORT_EMAIL || "support@framewell.app";

function escapeHtml(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

export function crashDialogHtml(report: string, supportEmail: string = SUPPORT_EMAIL): string {
  // The copy texts travel as JSON inside the script; "<" is escaped so no text can end the script.
  const data = JSON.stringify({ report, email: supportEmail }).replace(/</g, "\\u003c");
  return `<!doctype html>
<html><head><meta charset="utf-8"><title>Framewell - Error</title>
<style>
body{margin:0;padding:20px;font:13px -apple-system,system-ui,sans-serif;background:#1a1a1a;color:#e4e4e8}
h1{font-size:17px;margin:0 0 8px}
pre{max-height:220px;overflow:auto;background:#111;padding:10px;border-radius:6px;white-space:pre-wrap;font:11px monospace}
.row{display:flex;gap:8px;margin-top:12px}
button{flex:1;padding:8px;border-radius:6px;border:1px solid #27272b;background:#2a2a2e;color:#e4e4e8}
#close{width:100%;margin-top:8px;flex:none}
</style></head><body>
<h1>Something went wrong</h1>
<p>An unexpected error occurred. You can copy the details below and send them to help us fix this.</p>
<pre id="report">${escapeHtml(report)}</pre>
<p>Support: ${escapeHtml(supportEmail)}</p>
<div class="row"><button id="copy-error">Copy Error</button><button id="copy-email">Copy Support Email</button></div>
<button id="close">Close</button>
<script>
(function(){
var data=${data};
function copy(text,button,label){
  var done=function(){button.textContent="Copied!";setTimeout(function(){button.textContent=label;},2000);};
  var fallback=function(){var area=document.createElement("textarea");area.value=text;document.body.appendChild(area);area.select();try{document.execCommand("copy");done();}finally{area.remove();}};
  if(navigator.clipboard&&navigator.clipboard.writeText){navigator.clipboard.writeText(text).then(done,fallback);}else{fallback();}
}
document.getElementById("copy-error").onclick=function(e){copy(data.report,e.currentTarget,"Copy Error");};
document.getElementById("copy-email").onclick=function(e){copy(data.email,e.currentTarget,"Copy Support Email");};
document.getElementById("close").onclick=function(){
  var api=window.__FRAMEWELL__;
  if(api){api.invoke("plugin:window|close",{label:api.label}).catch(function(){window.close();});}else{window.close();}
};
})();
</script>
</body></html>`;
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
      url: `data:text/html;charset=utf-8,${encodeURIComponent(crashDialogHtml(report))}`,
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
