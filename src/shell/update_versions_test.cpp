/*
 * Runs the version rules over tables of texts and expected results, from parsing and ordering to
 * the check's answer, the strict validation and the download names. Calls that pass no running
 * version use the built-in one, and the expectations fit 0.3.1, so the tables must be revised when
 * that version changes. The expected image names contain "x64", the value chosen in an x86-64
 * build.
 */
#include "shell/update_versions.h"

#include <gtest/gtest.h>

namespace fw::shell {
namespace {

// 4294967295 is the largest part that fits, and the next number is dropped instead of wrapping to
// 0. Spaces are not trimmed, so " 1" yields nothing.
TEST(UpdateVersions, PartsSkipWhatIsNotAnUnsignedNumber) {
  const struct {
    const char* text;
    std::vector<std::uint32_t> parts;
  } cases[] = {
      {"0.3.1", {0, 3, 1}},       {"1.2.0-beta.4", {1, 2, 4}}, {"latest", {}},
      {"+7.+8", {7, 8}},          {"1..2", {1, 2}},            {"4294967295.4294967296", {4294967295u}},
      {"+", {}},                  {"", {}},                    {" 1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version_parts(c.text), c.parts) << c.text;
}

TEST(UpdateVersions, NewerThanTheRunningVersion) {
  for (const char* newer : {"0.3.2", "0.4", "1", "0.3.1.1", "0.3.1.0", "1.0"}) EXPECT_TRUE(is_newer_version(newer)) << newer;
  // "beta" and the empty text have no parts and so rank below the running version, as does the
  // shorter "0.3".
  for (const char* older : {"0.3.1", "0.3.0", "0.2.9.9", "0.3", "beta", "0.2.9.1", ""}) {
    EXPECT_FALSE(is_newer_version(older)) << older;
  }
  EXPECT_TRUE(is_newer_version("1.0", "0.9.9"));
}

// The long row covers filtering, sorting and defaults together: "0.3.0" is dropped, "0.10.0" comes
// before "0.4.0", the numeric date becomes an empty text and the object under "changes" is kept as
// it is.
TEST(UpdateVersions, CheckResultFromTheServiceBody) {
  const struct {
    const char* body;
    std::string answer;  // JSON text, or "error:<text>"
  } cases[] = {
      {R"({"version":"0.3.1"})", "null"},
      {R"({"version":"0.3.0","changelog":{"0.3.0":{}}})", "null"},
      {R"({"version":"0.4.0"})", R"({"changelog":[],"version":"0.4.0"})"},
      {R"({"version":"0.4.0","changelog":[1,2]})", R"({"changelog":[],"version":"0.4.0"})"},
      {R"({"version":"0.10.0","changelog":{"0.3.0":{"date":"a"},"0.3.2":{"date":"b","changes":["x"]},)"
       R"("0.10.0":{"changes":{"k":1}},"0.4.0":{"date":7}}})",
       R"({"changelog":[{"changes":{"k":1},"date":"","version":"0.10.0"},{"changes":null,"date":"","version":"0.4.0"},)"
       R"({"changes":["x"],"date":"b","version":"0.3.2"}],"version":"0.10.0"})"},
      {R"({"version":"0.5.0","changelog":{"0.5.0":"text"}})",
       R"({"changelog":[{"changes":null,"date":"","version":"0.5.0"}],"version":"0.5.0"})"},
      {R"({"changelog":{}})", "error:missing version field"},
      {R"({"version":4})", "error:missing version field"},
      {R"(["0.4.0"])", "error:missing version field"},
  };
  for (const auto& c : cases) {
    const auto got = check_result_from_body(c.body);
    // Comparing the written JSON checks keys, value types and array order at once.
    EXPECT_EQ(got ? json::write(*got) : "error:" + got.error(), c.answer) << c.body;
  }
  const auto bad = check_result_from_body("<html>");
  ASSERT_FALSE(bad);
  // The cause after the prefix is the parser's own wording, so the test does not fix it.
  EXPECT_TRUE(bad.error().starts_with("json parse failed: ")) << bad.error();
}

TEST(UpdateVersions, ChangelogSortIsStableNewestFirst) {
  std::vector<json::Value> entries{{{"version", "1.0"}, {"n", 1}}, {{"n", 2}}, {{"version", "2"}, {"n", 3}},
                                   {{"version", "1.0.0"}, {"n", 4}}, {{"version", "1"}, {"n", 5}}};
  sort_changelog_by_version(entries);
  std::vector<int> order;
  for (const auto& e : entries) order.push_back(e["n"].get<int>());
  // By version the order is "2", "1.0.0", "1.0", "1" and then the entry without one, which counts
  // as "0"; their "n" values are 3, 4, 1, 5, 2.
  EXPECT_EQ(order, (std::vector<int>{3, 4, 1, 5, 2}));
}

TEST(UpdateVersions, OnlyDigitRunsOfAtMostFourPartsAreAccepted) {
  for (const char* ok : {"0.4.0", "1", "10.20.30.40"}) EXPECT_TRUE(validate_update_version(ok)) << ok;
  // "+1" and "1..2" are readable for comparison but refused here, and the line break is caught by
  // the same digit test as letters.
  for (const char* bad : {"../../x", "1.2.3.4.5", "", "1..2", ".1", "1.", "0.4.0-beta", "+1", "1/2", "0.4.0\n"}) {
    const auto r = validate_update_version(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "Invalid version: " + std::string(bad));
  }
}

TEST(UpdateVersions, NamesAndAddresses) {
  EXPECT_EQ(disk_image_name("0.4.0"), "Framewell_0.4.0_x64.dmg");
  EXPECT_EQ(download_folder_segment("0.4.0"), "v0_4_0");
  EXPECT_EQ(download_url("https://dl.example.org/files", "0.4.0"),
            "https://dl.example.org/files/v0_4_0/Framewell_0.4.0_x64.dmg");
  // The port belongs to the host part and stays, while the scheme and the path go.
  EXPECT_EQ(download_page_address("https://updates.example.org:8443/base"), "updates.example.org:8443/download");
  EXPECT_EQ(download_page_address("http://127.0.0.1:9000"), "127.0.0.1:9000/download");
  EXPECT_EQ(http_reason_phrase(500), "Internal Server Error");
  EXPECT_EQ(http_reason_phrase(403), "Forbidden");
  EXPECT_EQ(http_reason_phrase(599), "<unknown status code>");
}

}  // namespace
}  // namespace fw::shell
