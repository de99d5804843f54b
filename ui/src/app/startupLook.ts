// The start-up look of index.html, set before any module runs so no window flashes white.
// STARTUP_LOOK_SCRIPT is the inline script of index.html; applyStartupLook does the same from code.

/** The main widget: no `window` parameter and `render` not "true". */
export function isMainWidget(search: string): boolean {
  const query = new URLSearchParams(search);
  return !query.has("window") && query.get("render") !== "true";
}

export function applyStartupLook(doc: Document, search: string): void {
  const main = isMainWidget(search);
  const root = doc.documentElement;
  root.setAttribute("data-main-widget", main ? "1" : "0");
  root.style.colorScheme = "dark";
  if (!main) {
    root.classList.add("dark");
    root.setAttribute("data-theme", "dark");
  }
  const style = doc.createElement("style");
  style.setAttribute("data-framewell-startup", "");
  style.textContent = `html,body,#root{background:${main ? "transparent" : "#1a1a1a"};}`;
  doc.head.appendChild(style);
}

/** Text of the inline <script> in the <head> of index.html (kept byte-identical there). */
export const STARTUP_LOOK_SCRIPT =
  '(function(){var q=new URLSearchParams(location.search);' +
  'var m=!q.has("window")&&q.get("render")!=="true";' +
  'var r=document.documentElement;' +
  'r.setAttribute("data-main-widget",m?"1":"0");' +
  'r.style.colorScheme="dark";' +
  'if(!m){r.classList.add("dark");r.setAttribute("data-theme","dark");}' +
  'var s=document.createElement("style");' +
  's.setAttribute("data-framewell-startup","");' +
  's.textContent="html,body,#root{background:"+(m?"transparent":"#1a1a1a")+";}";' +
  'document.head.appendChild(s);})();';
