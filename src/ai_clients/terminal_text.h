// The text side of AI terminal sessions: Claude Code's system prompt, the clients' arguments and
// environment, the working folder chosen for a client, the decoding of terminal output read in chunks, and the bounded scrollback. Pure, any
// thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::ai_clients {

inline constexpr std::size_t kAiTerminalScrollbackLimit = 262144;
inline constexpr std::size_t kAiTerminalReadChunk = 8192;

// The opening for the sidebar panel or the Agent window, the tools note and, for a non-empty
// `project_path`, "\nThe open project is: <project_path>".
std::string claude_system_prompt(bool standalone, const std::optional<std::string>& project_path);

// What follows the program for Claude Code and for Codex.
std::vector<std::string> claude_code_arguments(bool standalone, const std::optional<std::string>& project_path);
std::vector<std::string> codex_arguments(const std::string& instance_id);

// A client's environment: `inherited` ("NAME=value" entries, in order) with SHELL, TERM,
// FRAMEWELL_INSTANCE_ID and PWD replaced, appended in that order.
std::vector<std::string> terminal_environment(const std::vector<std::string>& inherited, const std::string& shell,
                                              const std::string& folder, const std::string& instance_id);

// `text` without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// `cwd` trimmed of white space when that leaves text; none otherwise (the Projects folder applies).
std::optional<std::string> chosen_terminal_folder(const std::optional<std::string>& cwd);

// Appends `text` to `kept`, then keeps only the last 262144 bytes, the cut moved forward to the next
// character start.
void append_scrollback(std::string& kept, std::string_view text);

// Decodes a byte stream read in chunks: a character split over two reads is carried whole into the
// next chunk; invalid bytes become U+FFFD.
class Utf8ChunkDecoder {
 public:
  // The text of `bytes` after what the last call carried; an incomplete trailing character (at most
  // three bytes) is kept for the next call.
  std::string decode(std::string_view bytes);
  // At end of output: U+FFFD for a carried incomplete character, else "".
  std::string finish();

 private:
  std::string carried_;
};

}  // namespace fw::ai_clients
