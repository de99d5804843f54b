// The pages' console entries: their reader, the combined message, and the ring and file they reach.
#include "diagnostics/browser_logs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "diagnostics/recent_log.h"

namespace fw::diagnostics {
namespace {

namespace fs = std::filesystem;

// Dereferenced unchecked, so each text in the table must be valid JSON; only the record reader's
// refusals are tested here.
json::Value parse(const char* text) { return *json::parse(text); }

TEST(BrowserLogInput, ReadsBothFormsAndRefusesWithTheReadersTexts) {
  // The numbers sit on the edges of an unsigned 32-bit field: 4294967295 is the largest that fits,
  // and 4294967296 and -1 are just outside. A fraction is refused as a wrong type, not as a wrong
  // value.
  const struct {
    const char* json;
    const char* error;  // nullptr: read
  } cases[] = {
      {R"({"level":"warn","message":"m","stack":"ignored"})", nullptr},
      {R"({"level":"warn","message":"m","windowLabel":null,"url":null,"line":null,"column":null})", nullptr},
      {R"(["error","m","editor-1","fw://x",12,4294967295])", nullptr},
      {R"({"message":"m"})", "missing field `level`"},
      {R"({"level":"info"})", "missing field `message`"},
      {R"(["error","m"])", "invalid length 2, expected struct BrowserLogInput with 6 elements"},
      {R"(["error","m",null,null,null,null,null])", "invalid length 7, expected fewer elements in array"},
      {R"({"level":"info","message":"m","line":3.5})", "invalid type"},
      {R"({"level":"info","message":"m","line":-1})", "invalid value"},
      {R"({"level":"info","message":"m","column":4294967296})", "invalid value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = BrowserLogInput::read_json(parse(c.json));
    if (!c.error) {
      EXPECT_TRUE(read.has_value()) << read.error();
      continue;
    }
    ASSERT_FALSE(read.has_value());
    // Searched for as a part, so the reader may put more text around the expected words.
    EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
  }
}

TEST(BrowserLogInput, CombinedMessage) {
  // The message "a\nb" has a line feed of its own, which must come through unchanged ahead of the
  // added lines.
  const struct {
    std::optional<std::string> url;
    std::optional<std::uint32_t> line, column;
    const char* text;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "a\nb"},
      {"", std::nullopt, std::nullopt, "a\nb\nurl: "},
      {"fw://p", 12, std::nullopt, "a\nb\nurl: fw://p\nlocation: 12:0"},
      {std::nullopt, std::nullopt, 5, "a\nb\nlocation: 0:5"},
      {std::nullopt, 120, 17, "a\nb\nlocation: 120:17"},
  };
  for (const auto& c : cases) {
    BrowserLogInput entry{"info", "a\nb", std::nullopt, c.url, c.line, c.column};
    EXPECT_EQ(combined_browser_message(entry), c.text);
  }
}

TEST(BrowserLogInput, ABatchKeepsItsLast500InTheRingAndEveryLineInTheFile) {
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/fw-browser-logs-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  std::vector<BrowserLogInput> entries;
  // The messages n0 to n599 carry their own index, which lets the checks below tell which entries
  // were kept.
  for (int i = 0; i < 600; ++i) entries.push_back({"log", "n" + std::to_string(i), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  // Three kinds of label follow from this: empty for n0, set for n1 and missing for n2 and later.
  entries[0].window_label = "";
  entries[1].window_label = "editor-4";
  record_browser_logs(entries);

  // With 600 entries and room for 500, the first 100 (n0 to n99) are pushed out, so n100 is now
  // the oldest.
  const auto ring = recent_log_entries();
  ASSERT_EQ(ring.size(), 500u);
  EXPECT_EQ(ring.front().message, "n100");
  EXPECT_EQ(ring.back().message, "n599");
  EXPECT_EQ(ring.back().source, "browser");
  EXPECT_EQ(ring.back().level, "log");

  std::ifstream in(root / "state/Framewell/framewell-native.log");
  std::vector<std::string> lines;
  // Drops everything through the first "] ", which is the leading bracketed part of the line, so
  // that the comparison starts at the source.
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("] ") + 2));
  ASSERT_EQ(lines.size(), 600u);
  EXPECT_EQ(lines[0], "[browser] [log] [] n0");
  EXPECT_EQ(lines[1], "[browser] [log] [editor-4] n1");
  EXPECT_EQ(lines[2], "[browser] [log] n2");
  fs::remove_all(root);
}

}  // namespace
}  // namespace fw::diagnostics
