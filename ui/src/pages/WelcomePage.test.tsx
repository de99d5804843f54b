// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { WINDOW_BLUR_EVENT, WINDOW_FOCUS_EVENT } from "../api/windows";
import { deferred, installFakeCore, type FakeCore } from "../testing/fakeCore";
import { LEGAL_PAGES } from "../welcome/legalPages";
import { controlIn, flush, mountTestRoot, settle, type TestRoot } from "./pageTestRoot";
import WelcomePage from "./WelcomePage";

let core: FakeCore;
let page: TestRoot;
let container: HTMLElement;
let errors: unknown[][];

/** What the three checks answer; a test changes it to model a grant made elsewhere. */
let answers: Record<string, boolean | Error>;
const CHECKS = ["check_permission", "check_microphone_permission", "check_camera_permission"];

beforeEach(() => {
  answers = { check_permission: true, check_microphone_permission: true, check_camera_permission: false };
  core = installFakeCore("welcome");
  for (const cmd of CHECKS) {
    core.handle(cmd, () => {
      const answer = answers[cmd];
      if (answer instanceof Error) throw answer;
      return answer;
    });
  }
  for (const cmd of ["set_onboarding_complete", "open_permission_settings", "open_ai_setup_window", "plugin:window|close"]) {
    core.handle(cmd, () => null);
  }
  core.handle("plugin:opener|open_url", () => null);
  core.handle("relaunch_app", () => new Promise(() => undefined));
  core.handle("request_permission", () => false);
  core.handle("request_microphone_permission", () => false);
  core.handle("request_camera_permission", () => false);
  errors = [];
  vi.spyOn(console, "error").mockImplementation((...parts: unknown[]) => void errors.push(parts));
  page = mountTestRoot();
  container = page.container;
});

afterEach(() => {
  page.unmount();
  core.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function renderPage() {
  page.render(<WelcomePage />);
  await flush();
}

const control = (id: string) => controlIn<HTMLButtonElement>(container, id);
const row = (key: string) => control(`welcome.permission.${key}`);
const press = async (id: string) => {
  await act(async () => control(id).click());
  await flush();
};
const focusWindow = async (event = WINDOW_FOCUS_EVENT) => {
  await act(async () => core.emitToLabel("welcome", event, null));
  await flush();
};
const help = () => container.querySelector("[data-welcome-help]");
const checkCount = () => CHECKS.map((cmd) => core.callsOf(cmd).length);
const logged = (prefix: string) => errors.filter((parts) => parts[0] === prefix);

describe("the welcome frame", () => {
  it("shows the logo, title, description, three rows, the AI setup link and the legal line", async () => {
    await renderPage();
    const main = container.querySelector("main")!;
    expect(main.getAttribute("data-framewell-page")).toBe("welcome");
    expect(main.getAttribute("data-framewell-surface")).toBe("framewell.welcome");
    expect(main.style.background).toBe("rgb(11, 11, 11)");
    const logo = main.querySelector("img")!;
    expect([logo.alt, logo.width, logo.height]).toEqual(["Framewell", 64, 64]);
    expect(main.querySelector("h1")!.textContent).toBe("Welcome to Framewell");
    const description = main.querySelector("p")!;
    expect(description.textContent).toBe("Allow Screen Recording to get started. Microphone and camera are optional.");
    expect(description.style.maxWidth).toBe("360px");
    expect([...main.querySelectorAll("[data-welcome-row]")].map((r) => r.textContent)).toEqual([
      "Screen Recording AllowedRequired to capture your screen, windows, and selected areas.",
      "Microphone AllowedOptional. Add voice narration when you need it.",
      "Allow CameraOptional. Add a facecam when you need it.",
    ]);
    expect([...main.querySelectorAll("[data-framewell-control]")].map((e) => e.getAttribute("data-framewell-control"))).toEqual([
      "welcome.permission.screen",
      "welcome.permission.mic",
      "welcome.permission.camera",
      "welcome.ai-setup",
      "welcome.start",
    ]);
    expect(control("welcome.ai-setup").parentElement!.textContent).toBe("Let your AI agent use FramewellOptional");
    expect(control("welcome.start").textContent).toBe("Start Using Framewell");
    expect(main.textContent).toContain("By continuing you agree to our Terms of Service and Privacy Policy.");
  });

  it("opens the terms and privacy pages of the build setting through the opener, showing a refusal", async () => {
    await renderPage();
    const links = [...container.querySelectorAll("a")];
    expect(links.map((a) => [a.textContent, a.getAttribute("href")])).toEqual([
      ["Terms of Service", LEGAL_PAGES.terms],
      ["Privacy Policy", LEGAL_PAGES.privacy],
    ]);
    expect(LEGAL_PAGES.terms).toMatch(/^https:\/\//);
    for (const link of links) await act(async () => link.click());
    expect(core.callsOf("plugin:opener|open_url").map((c) => c.args)).toEqual([
      { url: LEGAL_PAGES.terms },
      { url: LEGAL_PAGES.privacy },
    ]);
    core.handle("plugin:opener|open_url", () => {
      throw new Error("plugin:opener|open_url: xdg-open could not be started: not found");
    });
    await act(async () => links[0].click());
    await flush();
    expect(container.querySelector('[role="alert"]')!.textContent).toBe(
      "plugin:opener|open_url: xdg-open could not be started: not found",
    );
  });

  it("opens the AI setup window and shows its failure below the link", async () => {
    await renderPage();
    await press("welcome.ai-setup");
    expect(core.callsOf("open_ai_setup_window").map((c) => c.args)).toEqual([{ automatic: false }]);
    expect(container.querySelector('[role="alert"]')).toBeNull();
    core.handle("open_ai_setup_window", () => {
      throw new Error("Could not open AI setup: no display");
    });
    await press("welcome.ai-setup");
    expect(container.querySelector('[role="alert"]')!.textContent).toBe("Could not open AI setup: no display");
    expect(core.callsOf("plugin:window|close")).toHaveLength(0);
  });
});

describe("permission rows", () => {
  // check answer, request answer ("pending" keeps it running) → the screen row's button and help block.
  const CASES: [string, boolean, boolean | "pending" | null, string, boolean, boolean][] = [
    ["granted", true, null, "Screen Recording Allowed", true, false],
    ["not granted, not asked", false, null, "Allow Screen Recording", false, false],
    ["asking", false, "pending", "…", true, false],
    ["refused after asking", false, false, "Allow Screen Recording", false, true],
  ];
  for (const [name, checked, request, label, disabled, helpShown] of CASES) {
    it(`screen row ${name}: "${label}"${disabled ? ", inert" : ""}${helpShown ? ", with the help block" : ""}`, async () => {
      answers.check_permission = checked;
      const running = deferred<boolean>();
      core.handle("request_permission", () => (request === "pending" ? running.promise : request));
      await renderPage();
      if (request !== null) await press("welcome.permission.screen");
      expect(row("screen").textContent).toBe(label);
      expect(row("screen").disabled).toBe(disabled);
      expect(row("screen").querySelector("svg") !== null).toBe(checked);
      expect(help() !== null).toBe(helpShown);
      expect(control("welcome.start").disabled).toBe(!checked);
      running.resolve(false);
    });
  }

  it("the help block names the steps, shows both pictures, opens the pane and relaunches", async () => {
    answers.check_permission = false;
    await renderPage();
    await press("welcome.permission.screen");
    expect(core.callsOf("request_permission")).toHaveLength(1);
    expect(core.callsOf("open_permission_settings")).toHaveLength(0);
    const block = help()!;
    expect(block.textContent).toBe(
      "Open Settings and enable the Framewell toggle." +
        "If you can't see Framewell there, click the + button and add it manually." +
        "Once enabled, Framewell needs to restart for the grant to take effect." +
        "Relaunch Framewell",
    );
    expect(block.querySelector("b")!.textContent).toBe("+");
    expect([...block.querySelectorAll("img")].map((img) => [img.getAttribute("src"), img.alt])).toEqual([
      ["/enable-framewell.png", "Enable the Framewell toggle in System Settings"],
      ["/add-framewell-manually.png", "Click the + button to add Framewell manually"],
    ]);
    const [openSettings, relaunch] = [...block.querySelectorAll("button")];
    await act(async () => openSettings.click());
    expect(core.callsOf("open_permission_settings").map((c) => c.args)).toEqual([{ pane: "screen-recording" }]);
    await act(async () => relaunch.click());
    expect(core.callsOf("relaunch_app")).toHaveLength(1);
    core.handle("relaunch_app", () => {
      throw new Error("relaunch failed: no executable");
    });
    await act(async () => relaunch.click());
    await flush();
    expect(block.querySelector('[role="alert"]')!.textContent).toBe("relaunch failed: no executable");
  });

  it("a refused microphone or camera opens its settings pane, then all three are checked again", async () => {
    answers.check_microphone_permission = false;
    await renderPage();
    expect(checkCount()).toEqual([1, 1, 1]);
    await press("welcome.permission.mic");
    expect(core.callsOf("request_microphone_permission")).toHaveLength(1);
    expect(core.callsOf("open_permission_settings").map((c) => c.args)).toEqual([{ pane: "microphone" }]);
    expect(checkCount()).toEqual([2, 2, 2]);
    await press("welcome.permission.camera");
    expect(core.callsOf("open_permission_settings").map((c) => c.args)).toEqual([{ pane: "microphone" }, { pane: "camera" }]);
    expect(help()).toBeNull();

    core.handle("request_camera_permission", () => true);
    answers.check_camera_permission = true;
    await press("welcome.permission.camera");
    expect(core.callsOf("open_permission_settings")).toHaveLength(2);
    expect(row("camera").textContent).toBe("Camera Allowed");
  });

  it("logs a failed grant and a failed check, keeping each row as it was", async () => {
    await renderPage();
    answers.check_microphone_permission = new Error("check failed: busy");
    core.handle("request_camera_permission", () => {
      throw new Error("camera: no device");
    });
    await press("welcome.permission.camera");
    expect(logged("[Welcome] camera grant failed:").map((parts) => parts[1])).toEqual(["camera: no device"]);
    expect(logged("[Welcome] mic check failed:")).toHaveLength(1);
    expect(row("mic").textContent).toBe("Microphone Allowed");
    expect(row("camera").textContent).toBe("Allow Camera");
    expect(row("camera").disabled).toBe(false);
    expect(core.callsOf("plugin:window|close")).toHaveLength(0);
  });

  it("checks again when the window gains focus, and a grant made meanwhile enables Start", async () => {
    answers.check_permission = false;
    await renderPage();
    await press("welcome.permission.screen");
    expect(help()).not.toBeNull();
    expect(control("welcome.start").disabled).toBe(true);

    answers.check_permission = true;
    await focusWindow(WINDOW_BLUR_EVENT);
    expect(checkCount()).toEqual([2, 2, 2]);
    await focusWindow();
    expect(checkCount()).toEqual([3, 3, 3]);
    expect(row("screen").textContent).toBe("Screen Recording Allowed");
    expect(help()).toBeNull();
    expect(control("welcome.start").disabled).toBe(false);
  });

  it("keeps the newest answer when an older check answers last", async () => {
    const slow = deferred<boolean>();
    let calls = 0;
    core.handle("check_permission", () => (++calls === 1 ? slow.promise : true));
    await renderPage();
    await focusWindow();
    expect(row("screen").textContent).toBe("Screen Recording Allowed");
    slow.resolve(false);
    await flush();
    expect(row("screen").textContent).toBe("Screen Recording Allowed");
  });
});

describe("Start Using Framewell", () => {
  it("completes onboarding, emits welcome-complete to every window and closes 100 ms later", async () => {
    vi.useFakeTimers();
    await renderPage();
    await press("welcome.start");
    expect(core.callsOf("set_onboarding_complete")).toHaveLength(1);
    expect(core.emitted).toEqual([{ target: null, event: "welcome-complete", payload: {} }]);
    expect(control("welcome.start").disabled).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(99));
    expect(core.callsOf("plugin:window|close")).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(core.callsOf("plugin:window|close").map((c) => c.args)).toEqual([{ label: "welcome" }]);
  });

  it("sends one set_onboarding_complete however often it is pressed", async () => {
    vi.useFakeTimers();
    const answer = deferred<null>();
    core.handle("set_onboarding_complete", () => answer.promise);
    await renderPage();
    const start = control("welcome.start");
    await act(async () => {
      start.click();
      start.click();
    });
    // A press that reaches the page while the first one runs (the button is disabled by then).
    start.disabled = false;
    await act(async () => start.click());
    answer.resolve(null);
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(core.callsOf("set_onboarding_complete")).toHaveLength(1);
    expect(core.emitted.filter((e) => e.event === "welcome-complete")).toHaveLength(1);
    expect(core.callsOf("plugin:window|close")).toHaveLength(1);
  });

  it("stays open with the button live again when set_onboarding_complete fails", async () => {
    core.handle("set_onboarding_complete", () => {
      throw new Error("onboarding.json: read-only file system");
    });
    await renderPage();
    await press("welcome.start");
    expect(logged("[Welcome] start failed:").map((parts) => parts[1])).toEqual(["onboarding.json: read-only file system"]);
    expect(core.emitted).toEqual([]);
    expect(core.callsOf("plugin:window|close")).toHaveLength(0);
    expect(control("welcome.start").disabled).toBe(false);
    core.handle("set_onboarding_complete", () => null);
    await press("welcome.start");
    expect(core.callsOf("set_onboarding_complete")).toHaveLength(2);
    expect(core.emitted.map((e) => e.event)).toEqual(["welcome-complete"]);
    await settle(() => core.callsOf("plugin:window|close").length === 1, "the window closed");
  });

  it("stays inert while screen recording is not granted", async () => {
    answers.check_permission = false;
    await renderPage();
    const start = control("welcome.start");
    expect(start.disabled).toBe(true);
    start.disabled = false;
    await act(async () => start.click());
    expect(core.callsOf("set_onboarding_complete")).toHaveLength(0);
  });
});
