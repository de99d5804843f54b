// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../testing/fakeCore";
import { copiedReportText, recoveryQuery, renderRecoveryPage } from "./crashReportPage";

const text = (doc: Document, id: string) => doc.getElementById(id)?.textContent;
const click = (doc: Document, id: string) => (doc.getElementById(id) as HTMLButtonElement).click();

function freshDoc(): Document {
  return document.implementation.createHTMLDocument("recovery");
}

let core: FakeCore | null = null;
afterEach(() => {
  core?.uninstall();
  core = null;
});

describe("recovery page query and copied text", () => {
  it.each([
    ["", { target: "", reason: "unresponsive", lagMs: 0 }],
    ["?target=editor-2&reason=crashed&lagMs=4321.5", { target: "editor-2", reason: "crashed", lagMs: 4321.5 }],
    ["?target=editor%203&lagMs=abc", { target: "editor 3", reason: "unresponsive", lagMs: 0 }],
    ["?lagMs=Infinity&reason=", { target: "", reason: "unresponsive", lagMs: 0 }],
  ])("%s", (search, expected) => {
    expect(recoveryQuery(search)).toEqual(expected);
  });

  it("puts the sharing note, the trimmed note or its stand-in, then the report", () => {
    expect(copiedReportText("  trimming audio \n", "R1\nR2").split("\n")).toEqual([
      "Sharing note:",
      "Framewell does not collect telemetry or tracking data. This report was copied voluntarily for support review and should be reviewed before sending.",
      "", "User description:", "trimming audio", "", "R1", "R2",
    ]);
    expect(copiedReportText("   ", "R")).toContain("User description:\n(not provided)\n\nR");
  });
});

describe("recovery page loading", () => {
  type Setup = { label: string; pending?: unknown; crash?: () => unknown; query: string };
  it.each<[string, Setup, string, string[]]>([
    ["a pending report replaces the query's values",
      { label: "crash-report-editor-1-5", pending: { targetWindowLabel: "editor-1", reason: "crashed", lagMs: 900, reportText: "PENDING" }, query: "?target=x" },
      "PENDING", ["get_pending_crash_report"]],
    ["no pending report and no target",
      { label: "crash-report-x-1", pending: null, query: "" },
      "The recovery window opened, but no crash report was attached. Please mention this when contacting support.",
      ["get_pending_crash_report"]],
    ["no pending text: the report is built for the target",
      { label: "crash-report-x-1", pending: { reportText: "" }, crash: () => "BUILT", query: "?target=editor-4&lagMs=77" },
      "BUILT", ["get_pending_crash_report", "get_crash_report"]],
    ["a failing build",
      { label: "crash-report-x-1", pending: null, crash: () => { throw new Error("no such window"); }, query: "?target=editor-4" },
      "Failed to load report: no such window", ["get_pending_crash_report", "get_crash_report"]],
  ])("%s", async (_name, setup, shown, commands) => {
    core = installFakeCore(setup.label);
    core.handle("get_pending_crash_report", () => setup.pending);
    core.handle("get_crash_report", () => (setup.crash ? setup.crash() : "unused"));
    const doc = freshDoc();
    const loaded = renderRecoveryPage(doc, core, recoveryQuery(setup.query), "help@example.com");
    expect(text(doc, "report")).toBe("Loading report...");
    await loaded;
    expect(text(doc, "report")).toBe(shown);
    expect(core.calls.map((c) => c.cmd)).toEqual(commands);
    expect(core.callsOf("get_pending_crash_report")[0].args).toEqual({ reportWindowLabel: setup.label });
    if (commands.includes("get_crash_report")) {
      const q = recoveryQuery(setup.query);
      expect(core.callsOf("get_crash_report")[0].args).toEqual({ targetWindowLabel: q.target, reason: q.reason, lagMs: q.lagMs });
    }
  });
});

describe("recovery page actions", () => {
  it("without the page API every action says it is unavailable here", async () => {
    const doc = freshDoc();
    await renderRecoveryPage(doc, undefined, recoveryQuery("?target=editor-1"), "help@example.com");
    expect(text(doc, "report")).toMatch(/unavailable here/);
    click(doc, "restart");
    expect(text(doc, "status")).toBe("Restart unavailable here. Quit and reopen Framewell.");
    click(doc, "exit");
    expect(text(doc, "status")).toBe("Exit unavailable here. Quit Framewell from the Dock.");
    expect(doc.title).toBe("Framewell Recovery");
    expect(doc.body.textContent).toContain("Please send this Crash Report to help@example.com to help fix it.");
    expect((doc.getElementById("note") as HTMLTextAreaElement).placeholder).toBe("Example: I was trimming audio after importing rows from another project...");
  });

  it("copies the report with the note, copies the address, and reports failures of every action", async () => {
    core = installFakeCore("crash-report-editor-1-5");
    core.handle("get_pending_crash_report", () => ({ reportText: "THE REPORT" }));
    const restart = vi.fn(() => { throw new Error("spawn refused"); });
    core.handle("restart_framewell_after_crash", restart);
    core.handle("exit_framewell_after_crash", () => { throw new Error("busy"); });
    const doc = freshDoc();
    const copied: string[] = [];
    let refuse = false;
    Object.defineProperty(doc, "defaultView", { value: { navigator: { clipboard: {
      writeText: (value: string) => (refuse ? Promise.reject(new Error("denied")) : (copied.push(value), Promise.resolve())),
    } } } });
    doc.execCommand = () => !refuse;
    await renderRecoveryPage(doc, core, recoveryQuery(""), "help@example.com");
    (doc.getElementById("note") as HTMLTextAreaElement).value = " exporting ";
    click(doc, "copy-report");
    await vi.waitFor(() => expect(text(doc, "status")).toBe("Sanitized report copied. Review it before sending."));
    expect(copied[0]).toBe(copiedReportText("exporting", "THE REPORT"));
    click(doc, "copy-email");
    await vi.waitFor(() => expect(text(doc, "status")).toBe("Email address copied."));
    expect(copied[1]).toBe("help@example.com");
    refuse = true;
    click(doc, "copy-email");
    await vi.waitFor(() => expect(text(doc, "status")).toMatch(/^Copy email failed: /));
    click(doc, "copy-report");
    await vi.waitFor(() => expect(text(doc, "status")).toMatch(/^Copy failed: /));
    click(doc, "restart");
    expect(text(doc, "status")).toBe("Restarting Framewell...");
    await vi.waitFor(() => expect(text(doc, "status")).toBe("Restart failed: spawn refused"));
    click(doc, "exit");
    await vi.waitFor(() => expect(text(doc, "status")).toBe("Exit failed: busy"));
  });
});
