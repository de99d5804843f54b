// The user's own AI clients: the `CustomAiClient` record, its store "<data_dir>/Framewell/ai-clients.json"
// and the text helpers its consumers share. Nothing is cached: every consumer loads the file afresh and
// every change loads, edits and saves the whole list. Blocking file work, any thread; the list, add and
// remove commands run on the main thread, detection and connecting on the blocking pool.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/record_reader.h"

namespace fw::ai_clients {

enum class AiClientConnectKind { JsonMcpServers, TomlMcpServers, Command, Manual };

// "json-mcp-servers", "toml-mcp-servers", "command", "manual".
std::string_view connect_kind_name(AiClientConnectKind kind);
// The kind named byte for byte; error "unknown variant `<name>`, expected one of …" with the four names.
std::expected<AiClientConnectKind, std::string> connect_kind_from_name(std::string_view name);

struct CustomAiClient {
  std::string id;      // stored without the "custom:" of client lists
  std::string label;
  std::string binary;  // program name or path; may be empty
  std::optional<AiClientConnectKind> connect;
  std::optional<std::string> config_path;  // may begin with "~"
  std::optional<std::string> connect_command;  // may hold "{server}" and "{node}"

  // An object with string `id` and `label`, `binary` a string when present, the other three null or
  // of their type; other keys ignored. The router reads the `client` argument with it.
  static json::Read<CustomAiClient> read_json(const json::Value& value);
  bool operator==(const CustomAiClient&) const = default;
};

// The six keys in record order, absent values null.
json::OrderedValue custom_client_json(const CustomAiClient& client);
json::OrderedValue custom_clients_json(const std::vector<CustomAiClient>& clients);

// "<data_dir>/Framewell/ai-clients.json"; none without a home folder. Creates nothing.
std::optional<std::filesystem::path> custom_ai_clients_path();

// How the store read: absent (no home or no file), loaded, or present but unusable (unreadable, not
// UTF-8, not a strict array of client records).
enum class StoreState { Absent, Loaded, Damaged };
struct LoadedClients {
  std::vector<CustomAiClient> clients;  // empty unless Loaded
  StoreState state = StoreState::Absent;
};
// The strict reader of a store's text: a duplicate key, a missing `id` or `label`, a wrong type, an
// unknown connect name or anything but white space after the array gives none.
std::optional<std::vector<CustomAiClient>> parse_custom_clients(std::string_view text);
LoadedClients load_custom_ai_clients_checked();
// The stored list; every problem gives the empty list, silently.
std::vector<CustomAiClient> load_custom_ai_clients();

// The store's text: a pretty JSON array (two spaces, no final line feed), "[]" when empty.
std::string custom_clients_text(const std::vector<CustomAiClient>& clients);

// Writes the store through a temporary sibling and a rename, mode 0600, after creating its folder.
// A store that exists but does not load is first copied to "ai-clients.json.damaged-<unix ms>" and a
// warning logged, so that the save never drops what the user had. Errors: "No application data
// directory", the system's text, or the reader's text (naming the path) when a damaged store cannot
// be read to keep it.
std::expected<void, std::string> save_custom_ai_clients(const std::vector<CustomAiClient>& clients);

// The id made from a label: ASCII letters lower-cased, digits kept, everything else "-"; "-" trimmed
// at the ends and runs collapsed. Empty when nothing is left.
std::string derive_client_id(std::string_view label);

// `add_custom_ai_client`: the whole list after `client` replaced the first stored one with its id, or
// was appended. Errors: "Give the agent a name", "That name has no letters or digits to make an id
// from", "An agent id cannot start with custom:", or the save's text.
std::expected<std::vector<CustomAiClient>, std::string> add_custom_ai_client(CustomAiClient client);
// `remove_custom_ai_client`: every leading "custom:" stripped, every client with the rest as its id
// removed, the list saved (also when unchanged) and answered.
std::expected<std::vector<CustomAiClient>, std::string> remove_custom_ai_client(std::string_view id);

// The path of a `config_path`: exactly "~" is `home`, "~/rest" is `home / rest`; anything else, and
// everything without a home, unchanged.
std::string expand_home_path(const std::string& path, const std::optional<std::filesystem::path>& home);

// Every occurrence of each pattern, left to right without overlap, replaced by its replacement in one
// pass: replacement text is never searched again. At one position the first listed pattern wins.
std::string replace_all(std::string_view text, const std::vector<std::pair<std::string, std::string>>& replacements);
std::string replace_all(std::string_view text, const std::string& pattern, const std::string& replacement);

// A connect command with "{server}" as the shell-quoted server path and "{node}" as "node".
std::string fill_connect_command(std::string_view command, const std::string& server_path);

}  // namespace fw::ai_clients
