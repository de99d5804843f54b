import { describe, expect, it } from "vitest";
import { namedDownloadPage, progressText } from "./UpdateDialog";

describe("update dialog texts", () => {
  it.each([
    [0, 0, "Downloading 0.0 / ? MB"],
    [1572864, 0, "Downloading 1.5 / ? MB"],
    [1048576, 4194304, "Downloading 1.0 / 4.0 MB (25%)"],
    [5000000, 4194304, "Downloading 4.8 / 4.0 MB (100%)"],
  ])("%d of %d bytes reads %s", (downloaded, total, text) => {
    expect(progressText(downloaded, total)).toBe(text);
  });

  it.each([
    ["This update isn't available to download yet — try again shortly or grab it from framewell.app/download.", "https://framewell.app/download"],
    ["Download failed (status 500 Internal Server Error)", null],
  ])("the download page named by %s", (message, page) => {
    expect(namedDownloadPage(message)).toBe(page);
  });
});
