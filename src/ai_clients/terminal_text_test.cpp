/*
 * Checks the prompt, argument, environment, folder, scrollback and decoder functions against
 * literal expectations. Most tests loop over a table of cases and set SCOPED_TRACE, so a failure
 * names its row. The scrollback and decoder tables concentrate on characters that straddle a cut
 * or a read boundary, where an error of one byte would show.
 */
#include "ai_clients/terminal_text.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace fw::ai_clients {
namespace {

// The two openings share their text up to "video editor, in ", so both constants run past that
// point; shorter ones could not tell which opening was used.
const std::string kSidebarStart = "You are running inside Framewell, a Linux screen-recording video editor, in a sidebar";
const std::string kWindowStart = "You are running inside Framewell, a Linux screen-recording video editor, in the Agent window";
const std::string kNoteEnd = "Keep replies short \u2014 the panel is narrow.";

TEST(ClaudeSystemPrompt, OpeningNoteAndProjectLine) {
  struct Case {
    const char* name;
    bool standalone;
    std::optional<std::string> project;
    std::size_t size;  // bytes
    std::string start;
    std::string end;
  };
  // Sizes are sums of parts: 231 for the sidebar opening or 354 for the window opening, 1218 for
  // the note, 22 for "\nThe open project is: " with its line break, then the path. The last row
  // adds 28 for its path.
  const Case cases[] = {
      {"sidebar, no project", false, std::nullopt, 231 + 1218, kSidebarStart, kNoteEnd},
      {"agent window, no project", true, std::nullopt, 354 + 1218, kWindowStart, kNoteEnd},
      {"empty project", false, "", 231 + 1218, kSidebarStart, kNoteEnd},
      {"blank project kept untrimmed", false, "  ", 231 + 1218 + 22 + 2, kSidebarStart,
       kNoteEnd + "\nThe open project is:   "},
      {"project", true, "/home/u/My Project.framewell", 354 + 1218 + 22 + 28, kWindowStart,
       kNoteEnd + "\nThe open project is: /home/u/My Project.framewell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prompt = claude_system_prompt(c.standalone, c.project);
    // Catches a change in the middle of the text, which the start and end checks would miss.
    EXPECT_EQ(prompt.size(), c.size);
    EXPECT_TRUE(prompt.starts_with(c.start)) << prompt.substr(0, 100);
    EXPECT_TRUE(prompt.ends_with(c.end)) << prompt.substr(prompt.size() - 80);
    // The opening runs on into the note.
    EXPECT_NE(prompt.find("recording_start, recording_pointer_path, "), std::string::npos);
    EXPECT_NE(prompt.find("natural 0.7\u20130.9s shallow-arc"), std::string::npos);
  }
}

TEST(TerminalClients, ArgumentsAndEnvironment) {
  const std::vector<std::string> claude = claude_code_arguments(true, "/p");
  ASSERT_EQ(claude.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(claude.begin(), claude.begin() + 3),
            (std::vector<std::string>{"--permission-mode", "auto", "--append-system-prompt"}));
  // Compared with the function's own result; the wording itself is covered by the test above.
  EXPECT_EQ(claude[3], claude_system_prompt(true, "/p"));
  EXPECT_EQ(codex_arguments("41-17000"),
            (std::vector<std::string>{"--ask-for-approval", "never", "--sandbox", "danger-full-access", "--config",
                                      "mcp_servers.framewell.env.FRAMEWELL_INSTANCE_ID=\"41-17000\""}));
  // JSON escaping of the id.
  EXPECT_EQ(codex_arguments("a\"b\\").back(), "mcp_servers.framewell.env.FRAMEWELL_INSTANCE_ID=\"a\\\"b\\\\\"");

  // TERMINAL and PWDX begin with replaced names but must survive, and "A==b" must keep its second
  // equals sign. The survivors stay in their order, ahead of the four new entries.
  const std::vector<std::string> inherited = {"PATH=/usr/bin:/bin", "TERM=dumb", "SHELL=/bin/zsh", "PWD=/old",
                                              "FRAMEWELL_INSTANCE_ID=stale", "TERMINAL=x", "A==b", "PWDX=1"};
  EXPECT_EQ(terminal_environment(inherited, "/bin/sh", "/tmp/work", "41-17000"),
            (std::vector<std::string>{"PATH=/usr/bin:/bin", "TERMINAL=x", "A==b", "PWDX=1", "SHELL=/bin/sh",
                                      "TERM=xterm-256color", "FRAMEWELL_INSTANCE_ID=41-17000", "PWD=/tmp/work"}));
}

TEST(TerminalFolder, TrimmedOrProjects) {
  struct Case {
    std::optional<std::string> cwd;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},      {"", std::nullopt},
      {" \t\n ", std::nullopt},          {"\u3000", std::nullopt},
      {"  /tmp/work  ", "/tmp/work"},    {"/tmp/a b", "/tmp/a b"},
      {"\t/tmp/w\u00a0", "/tmp/w"},      {"/tmp/\u00e9", "/tmp/\u00e9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cwd.value_or("<none>"));
    EXPECT_EQ(chosen_terminal_folder(c.cwd), c.chosen);
  }
}

// Text of `count` copies of `unit`.
std::string repeated(std::string_view unit, std::size_t count) {
  std::string text;
  text.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) text.append(unit);
  return text;
}

TEST(TerminalScrollback, KeepsTheLastBytesFromACharacterStart) {
  const std::size_t limit = kAiTerminalScrollbackLimit;
  std::string letters;
  // A running alphabet instead of one repeated letter, so a cut that is off by one gives different
  // text. The first 37,856 bytes must go.
  for (std::size_t i = 0; i < 300000; ++i) letters.push_back(static_cast<char>('a' + i % 26));
  struct Case {
    const char* name;
    std::string kept;    // before the append
    std::string append;
    std::string expected;
  };
  // limit - 2 letters plus a three-byte euro sign is one byte over, so exactly one x is dropped.
  std::string cut_euro = repeated("x", limit - 2);
  std::string cut_euro_expected = repeated("x", limit - 3);
  cut_euro_expected.append("\u20ac");
  // 10 + 6 + (limit - 4) bytes are 12 over. Offset 12 is the last byte of the first euro sign, so
  // the cut moves to 13 and the second one opens the result, which is limit - 1 bytes long.
  std::string cut_inside = repeated("y", 10);
  cut_inside.append("\u20ac\u20ac");
  cut_inside.append(repeated("z", limit - 4));
  std::string cut_inside_expected = "\u20ac";
  cut_inside_expected.append(repeated("z", limit - 4));
  const Case cases[] = {
      {"300,000 bytes keep the last 262,144", "", letters, letters.substr(300000 - limit)},
      {"one byte over: the cut is a character start", cut_euro, "\u20ac", cut_euro_expected},
      {"a cut inside a three-byte character moves past it", "", cut_inside, cut_inside_expected},
      {"under the limit nothing is dropped", "short", " text", "short text"},
      {"exactly the limit", repeated("q", limit - 1), "q", repeated("q", limit)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied because append_scrollback edits its first argument in place and the cases are const.
    std::string kept = c.kept;
    append_scrollback(kept, c.append);
    EXPECT_LE(kept.size(), limit);
    EXPECT_EQ(kept.size(), c.expected.size());
    // EXPECT_TRUE on the comparison keeps a failure from printing two strings of about 262,144
    // bytes.
    EXPECT_TRUE(kept == c.expected);
  }
}

TEST(Utf8ChunkDecoder, CarriesSplitCharacters) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> chunks;  // one per read, then what finish() gives
  };
  // A split character must appear in the read that completes it, with "" for reads that merely add
  // to the carry. In the row with "\xC3" and "A" the lead is held back first and turns out to be
  // broken when the next byte arrives, so its U+FFFD comes with the second read.
  const Case cases[] = {
      {"e acute split 1+1", {"a\xC3", "\xA9z"}, {"a", "\u00e9z", ""}},
      {"euro split 1+2", {"\xE2", "\x82\xAC"}, {"", "\u20ac", ""}},
      {"euro split 2+1", {"x\xE2\x82", "\xACy"}, {"x", "\u20ac" "y", ""}},
      {"clef split 1+3", {"\xF0", "\x9D\x84\x9E"}, {"", "\U0001D11E", ""}},
      {"clef split 3+1", {"\xF0\x9D\x84", "\x9E"}, {"", "\U0001D11E", ""}},
      {"clef over three reads", {"\xF0\x9D", "\x84", "\x9E!"}, {"", "", "\U0001D11E!", ""}},
      {"an invalid byte", {"a\xFF", "b"}, {"a\uFFFD", "b", ""}},
      {"a stray continuation byte at the end", {"a\x80"}, {"a\uFFFD", ""}},
      {"an ill-formed tail is not carried", {"a\xE0\x80"}, {"a\uFFFD\uFFFD", ""}},
      {"a lead not followed by a continuation", {"\xC3", "A"}, {"", "\uFFFD" "A", ""}},
      {"cut at end of output", {"ok\xE2\x82"}, {"ok", "\uFFFD"}},
      {"whole characters pass", {"\u00e9\u20ac\U0001D11E"}, {"\u00e9\u20ac\U0001D11E", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One decoder for the whole case, since the carry between reads is what is tested; a new one
    // per case keeps bytes from leaking into the next.
    Utf8ChunkDecoder decoder;
    std::vector<std::string> chunks;
    for (const std::string& read : c.reads) chunks.push_back(decoder.decode(read));
    chunks.push_back(decoder.finish());
    // Comparing the whole list also fails when the right text comes out of the wrong call.
    EXPECT_EQ(chunks, c.chunks);
  }
}

}  // namespace
}  // namespace fw::ai_clients
