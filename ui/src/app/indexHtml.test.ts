import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { STARTUP_LOOK_SCRIPT } from "./startupLook";

describe("index.html", () => {
  it("carries the start-up look script byte for byte, before the page module", () => {
    const html = readFileSync(fileURLToPath(new URL("../../index.html", import.meta.url)), "utf8");
    const inline = html.indexOf(`<script>${STARTUP_LOOK_SCRIPT}</script>`);
    expect(inline).toBeGreaterThan(0);
    expect(inline).toBeLessThan(html.indexOf('<script type="module"'));
  });
});
