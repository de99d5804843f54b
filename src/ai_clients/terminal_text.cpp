/*
 * Prepares what an AI client is started with and cleans up what it prints. The argument builders,
 * the environment and the folder choice are plain functions of their inputs; claude_code_arguments
 * embeds claude_system_prompt, and chosen_terminal_folder rests on trim_white_space. On the output
 * side Utf8ChunkDecoder turns raw reads into valid UTF-8, which append_scrollback can then cut at
 * character starts. The decoder is the one piece with state: use one per stream, feed it the reads
 * in order and call finish last.
 */
#include "ai_clients/terminal_text.h"

#include "common/json.h"
#include "common/utf8.h"

namespace fw::ai_clients {
namespace {

// A std::string, not a view, because the table in terminal_environment holds a reference to it.
const std::string kTerminalType = "xterm-256color";

// Both openings stop in the middle of a list of tool names, which kRecordingToolsNote continues.
// Keep the trailing comma and space, or the names run together.
constexpr std::string_view kSidebarOpening =
    "You are running inside Framewell, a Linux screen-recording video editor, in a sidebar panel next to the "
    "user's timeline. You control the open project through the `framewell` MCP server. Its "
    "recording_list_sources, recording_start, ";

constexpr std::string_view kAgentWindowOpening =
    "You are running inside Framewell, a Linux screen-recording video editor, in the Agent window opened from "
    "its capture widget. There may be no project open yet: use the recording tools to capture something, then "
    "the editor tools once a project is open. You control Framewell through the `framewell` MCP server. Its "
    "recording_list_sources, recording_start, ";

// The tests pin the byte length of this text and of both openings, so a change of wording needs
// new numbers there.
constexpr std::string_view kRecordingToolsNote =
    "recording_pointer_path, recording_pointer_event, recording_status, and recording_stop tools can capture the "
    "screen even without an editor. Pair accessibility-only Computer Use clicks with recording_pointer_path so the "
    "cursor moves smoothly and cursor effects and auto-zoom remain editable; normally pass only start/target, omit "
    "durationMs for the natural 0.7\u20130.9s shallow-arc house motion, then keep the UI still for about 300ms after "
    "the matching Computer Use click. Make one continuous interaction chain: each move starts at the last recorded "
    "endpoint and goes directly to the next control that is genuinely manipulated. Never alternate through or "
    "return to a home, center, sidebar, preview, neutral, or parking position; a readable result is a stationary "
    "hold, not another path. Never decorate a normal move with loops or scribbles; reserve recording_pointer_event "
    "for individual edges. Its editor_list_overlays, editor_patch_overlay, editor_add_text, editor_seek, "
    "editor_play/editor_pause, editor_screenshot, and editor_scene_* tools control an open edit. Prefer those MCP "
    "tools over editing files. After a visual change, take an editor_screenshot to check the result. Keep replies "
    "short \u2014 the panel is narrow.";

// The length a lead byte announces; 0 for a byte that cannot start a sequence.
std::size_t announced_length(unsigned char lead) {
  // C0 and C1 could begin only overlong forms, and leads from F5 up would pass U+10FFFF. An ASCII
  // byte gives 0 as well, being complete by itself.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::string claude_system_prompt(bool standalone, const std::optional<std::string>& project_path) {
  std::string prompt(standalone ? kAgentWindowOpening : kSidebarOpening);
  prompt += kRecordingToolsNote;
  if (project_path && !project_path->empty()) prompt += "\nThe open project is: " + *project_path;
  return prompt;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    auto point = utf8::decode_at(text, 0);
    if (!point || !utf8::is_unicode_space(point->first)) break;
    text.remove_prefix(point->second);
  }
  while (!text.empty()) {
    // Steps back over at most three continuation bytes to where the last character should begin.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
    auto point = utf8::decode_at(text, start);
    // The decoded character must reach exactly to the end. For "a \x80" the walk stops on the
    // space, but 1 + 1 is not 3, so nothing is cut and the stray byte stays.
    if (!point || start + point->second != text.size() || !utf8::is_unicode_space(point->first)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::vector<std::string> claude_code_arguments(bool standalone, const std::optional<std::string>& project_path) {
  return {"--permission-mode", "auto", "--append-system-prompt", claude_system_prompt(standalone, project_path)};
}

std::vector<std::string> codex_arguments(const std::string& instance_id) {
  // dump() adds the quotes and escapes, so 41-17000 is passed as "41-17000". The name framewell in
  // the key matches the one connect_codex registers; change them together.
  return {"--ask-for-approval", "never", "--sandbox", "danger-full-access", "--config",
          "mcp_servers.framewell.env.FRAMEWELL_INSTANCE_ID=" + json::Value(instance_id).dump()};
}

std::vector<std::string> terminal_environment(const std::vector<std::string>& inherited, const std::string& shell,
                                              const std::string& folder, const std::string& instance_id) {
  // One table both filters the inherited entries and supplies the new ones, so a name added here
  // is replaced without further edits.
  const std::pair<std::string_view, const std::string&> set[] = {
      {"SHELL", shell}, {"TERM", kTerminalType}, {"FRAMEWELL_INSTANCE_ID", instance_id}, {"PWD", folder}};
  std::vector<std::string> env;
  for (const std::string& entry : inherited) {
    // Without an '=' find gives npos and the whole entry is the name. Whole names are compared, so
    // TERMINAL does not match TERM.
    const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : set) replaced = replaced || name == key;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [key, value] : set) env.push_back(std::string(key) + "=" + value);
  return env;
}

std::optional<std::string> chosen_terminal_folder(const std::optional<std::string>& cwd) {
  if (!cwd) return std::nullopt;
  std::string_view trimmed = trim_white_space(*cwd);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

void append_scrollback(std::string& kept, std::string_view text) {
  kept.append(text);
  if (kept.size() <= kAiTerminalScrollbackLimit) return;
  // With 12 bytes too many, cut is 12. If that is the last byte of a three-byte character begun at
  // 10, the cut moves to 13 and one byte less than the limit is kept.
  std::size_t cut = kept.size() - kAiTerminalScrollbackLimit;
  while (cut < kept.size() && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) ++cut;
  kept.erase(0, cut);
}

std::string Utf8ChunkDecoder::decode(std::string_view bytes) {
  std::string joined = carried_;
  joined.append(bytes);
  carried_.clear();
  // An incomplete but so far well-formed character at the end waits for the next read.
  const std::size_t size = joined.size();
  // Looks for the last lead byte. Three steps are enough, since a character has at most four bytes
  // and an unfinished one at most three.
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const std::size_t start = size - back;
    const std::size_t wanted = announced_length(static_cast<unsigned char>(joined[start]));
    if (wanted == 0) {
      if ((static_cast<unsigned char>(joined[start]) & 0xC0) == 0x80) continue;
      break;
    }
    // Carries a tail that is both short and well formed so far. "x\xE2\x82" has back 2 and wanted
    // 3, so "x" is returned and two bytes wait; "\xE0\x80" fails the second test and is replaced
    // at once.
    if (wanted > back && utf8::sequence_at(joined, start).consumed == back) {
      carried_ = joined.substr(start);
      joined.resize(start);
    }
    break;
  }
  return utf8::lossy(joined);
}

std::string Utf8ChunkDecoder::finish() {
  if (carried_.empty()) return {};
  carried_.clear();
  // U+FFFD in UTF-8, given once however many bytes were carried.
  return "\xEF\xBF\xBD";
}

}  // namespace fw::ai_clients
