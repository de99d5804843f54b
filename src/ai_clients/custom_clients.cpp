/*
 * Stores the user's own AI clients as one JSON list and prepares the paths and commands taken from
 * their records. Loading runs from path to bytes to a strict parse in which one bad record rejects
 * the whole list. Adding and removing load that list, edit it in memory and save it whole. A save
 * first reads the store again and sets a damaged one aside before replacing it. Nothing locks
 * between load and save, so changes have to run one at a time.
 */
#include "ai_clients/custom_clients.h"

#include <cerrno>
#include <cstdint>
#include <set>

#include <fmt/format.h>

#include "agent_toolkit/agent_executables.h"
#include "agent_toolkit/child_process.h"
#include "ai_clients/client_config.h"
#include "common/file_read.h"
#include "common/os_error.h"
#include "common/paths.h"
#include "common/time.h"
#include "common/utf8.h"
#include "diagnostics/native_log.h"

namespace fw::ai_clients {
namespace {

namespace fs = std::filesystem;

// Order matters twice: entry i must match kKinds[i], and connect_kind_name indexes this table by
// enumerator value, so it must follow the enum's declaration order. The names are also what stores
// contain; renaming one makes lists that use it fail to load.
constexpr std::string_view kKindNames[] = {"json-mcp-servers", "toml-mcp-servers", "command", "manual"};
constexpr AiClientConnectKind kKinds[] = {AiClientConnectKind::JsonMcpServers, AiClientConnectKind::TomlMcpServers,
                                          AiClientConnectKind::Command, AiClientConnectKind::Manual};
constexpr std::string_view kCustomPrefix = "custom:";
// A store holds a handful of records; the bound keeps a wrong file from filling memory.
constexpr std::uint64_t kMaxStoreBytes = 16ull << 20;

// The string check must come first, since get_ref throws on another type. Null would be refused
// here, so the optional_of wrapper in the record reader has to accept it beforehand.
json::Read<AiClientConnectKind> read_connect_kind(const json::Value& value) {
  if (!value.is_string()) return std::unexpected(json::invalid_type(value, "a connect kind name"));
  return connect_kind_from_name(value.get_ref<const std::string&>());
}

// Finds a key that stands twice in one client object (depth 2); builds nothing.
class DuplicateKeyFinder : public nlohmann::json_sax<json::Value> {
 public:
  bool found = false;

  // Scalars have no bearing on keys; returning true tells the parser to go on.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  // The outer array is depth 1 and a record depth 2, so {"x": {"k": 1, "k": 2}} passes because its
  // repeated key is at depth 3. Returning false ends the parse at the first duplicate.
  bool key(string_t& key) override {
    if (depth_ == 2 && !keys_.insert(key).second) found = true;
    return !found;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Clearing on entry to depth 2 lets two records use the same keys. Deeper containers leave the
  // set alone, so a record's keys are still remembered after a nested value. The 513th open level
  // stops the parse.
  bool open() {
    if (++depth_ == 2) keys_.clear();
    return depth_ <= 512;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  std::set<std::string> keys_;
};

// True also when the parse stops for another reason, such as nesting that is too deep, so the
// caller should read it as "reject this text".
bool has_duplicate_key(std::string_view text) {
  DuplicateKeyFinder finder;
  const bool parsed = json::Value::sax_parse(text.begin(), text.end(), &finder);
  return finder.found || !parsed;
}

std::string damaged_copy_name(const fs::path& store) {
  return store.filename().string() + ".damaged-" + std::to_string(time::now_unix_ms());
}

}  // namespace

// There is no bounds check: the value must be one of the four enumerators.
std::string_view connect_kind_name(AiClientConnectKind kind) { return kKindNames[static_cast<int>(kind)]; }

std::expected<AiClientConnectKind, std::string> connect_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    if (kKindNames[i] == name) return kKinds[i];
  }
  return std::unexpected(fmt::format("unknown variant `{}`, expected {}", name, json::one_of(kKindNames)));
}

json::Read<CustomAiClient> CustomAiClient::read_json(const json::Value& value) {
  using C = CustomAiClient;
  // Built once, on the first call, and shared afterwards. A missing `binary` becomes the empty
  // string but a null one is refused, while the three optional fields take both.
  static const auto reader =
      json::RecordReader<C>("CustomAiClient", json::UnknownKeys::Ignore)
          .required("id", &C::id)
          .required("label", &C::label)
          .defaulted("binary", &C::binary)
          .optional("connect", &C::connect, json::optional_of<AiClientConnectKind>(read_connect_kind))
          .optional("config_path", &C::config_path)
          .optional("connect_command", &C::connect_command);
  if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct CustomAiClient"));
  return reader.read(value);
}

json::OrderedValue custom_client_json(const CustomAiClient& client) {
  const auto or_null = [](const std::optional<std::string>& text) {
    return text ? json::OrderedValue(*text) : json::OrderedValue(nullptr);
  };
  // Keys keep the order in which they are assigned, so the lines below fix the layout of the
  // stored file.
  json::OrderedValue object = json::OrderedValue::object();
  object["id"] = client.id;
  object["label"] = client.label;
  object["binary"] = client.binary;
  object["connect"] = client.connect ? json::OrderedValue(std::string(connect_kind_name(*client.connect))) : nullptr;
  object["config_path"] = or_null(client.config_path);
  object["connect_command"] = or_null(client.connect_command);
  return object;
}

json::OrderedValue custom_clients_json(const std::vector<CustomAiClient>& clients) {
  json::OrderedValue list = json::OrderedValue::array();
  for (const CustomAiClient& client : clients) list.push_back(custom_client_json(client));
  return list;
}

std::optional<fs::path> custom_ai_clients_path() {
  auto data = paths::data_dir();
  if (!data) return std::nullopt;
  return *data / "Framewell" / "ai-clients.json";
}

std::optional<std::vector<CustomAiClient>> parse_custom_clients(std::string_view text) {
  // The reader would skip a byte-order mark; here it is a character before the array.
  if (!utf8::is_valid(text) || text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto document = json::parse(text);
  // The duplicate check needs the text itself, because a parsed object holds just one value per
  // key. It comes last, so the second pass runs only over text that is already known to be an
  // array.
  if (!document || !document->is_array() || has_duplicate_key(text)) return std::nullopt;
  std::vector<CustomAiClient> clients;
  for (const json::Value& entry : *document) {
    auto client = CustomAiClient::read_json(entry);
    // Returning the good records alone would let the next save erase the bad one without a trace.
    if (!client) return std::nullopt;
    clients.push_back(std::move(*client));
  }
  return clients;
}

LoadedClients load_custom_ai_clients_checked() {
  auto path = custom_ai_clients_path();
  if (!path) return {};
  auto text = read_whole_file_checked(*path, kMaxStoreBytes);
  // Only ENOENT means there is nothing to lose. Another failure, such as missing permission, may
  // hide a real list, so it is reported as damaged.
  if (!text) return {{}, text.error().code == ENOENT ? StoreState::Absent : StoreState::Damaged};
  auto clients = parse_custom_clients(*text);
  if (!clients) return {{}, StoreState::Damaged};
  return {std::move(*clients), StoreState::Loaded};
}

std::vector<CustomAiClient> load_custom_ai_clients() { return load_custom_ai_clients_checked().clients; }

std::string custom_clients_text(const std::vector<CustomAiClient>& clients) {
  return json::write(custom_clients_json(clients), json::Style::Pretty);
}

std::expected<void, std::string> save_custom_ai_clients(const std::vector<CustomAiClient>& clients) {
  auto path = custom_ai_clients_path();
  if (!path) return std::unexpected(std::string("No application data directory"));
  std::error_code error;
  // A folder that already exists is no error here.
  fs::create_directories(path->parent_path(), error);
  if (error) return std::unexpected(os_error_text(error));
  // Asks the disk again, because a caller that used load_custom_ai_clients saw an empty list and
  // cannot tell why.
  if (load_custom_ai_clients_checked().state == StoreState::Damaged) {
    // Keep the user's bytes: the save below replaces them with the list as it loaded (empty).
    auto bytes = read_whole_file(*path, kMaxStoreBytes);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    const fs::path copy = path->parent_path() / damaged_copy_name(*path);
    // The copy has to succeed before the store is touched; if it fails, the save ends with the
    // original still in place.
    if (auto kept = replace_config_file(copy, *bytes, 0600); !kept) return std::unexpected(kept.error());
    write_native_log_line(
        "warn", std::nullopt, fmt::format("ai-clients: {} could not be read; kept it as {}", path->string(), copy.string()));
  }
  return replace_config_file(*path, custom_clients_text(clients), 0600);
}

std::string derive_client_id(std::string_view label) {
  std::string id;
  // Works byte by byte: both bytes of "ï" map to "-" and collapse into one. "My Agent 2.0" gives
  // "my-agent-2-0".
  for (unsigned char c : label) {
    char mapped = '-';
    if (c >= 'A' && c <= 'Z') mapped = static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) mapped = static_cast<char>(c);
    // A run of "-" is one "-", and none at the start.
    if (mapped == '-' && (id.empty() || id.back() == '-')) continue;
    id += mapped;
  }
  // Runs are already collapsed, so at most one "-" can be left at the end.
  if (!id.empty() && id.back() == '-') id.pop_back();
  return id;
}

std::expected<std::vector<CustomAiClient>, std::string> add_custom_ai_client(CustomAiClient client) {
  if (agent_toolkit::trimmed(client.label).empty()) return std::unexpected(std::string("Give the agent a name"));
  // Only a blank id is derived; one that is given is kept exactly, even "!!!".
  if (agent_toolkit::trimmed(client.id).empty()) {
    client.id = derive_client_id(client.label);
    if (client.id.empty()) return std::unexpected(std::string("That name has no letters or digits to make an id from"));
  }
  // Removal strips every leading prefix, so such a client could never be removed again.
  if (client.id.starts_with(kCustomPrefix)) return std::unexpected(std::string("An agent id cannot start with custom:"));
  std::vector<CustomAiClient> clients = load_custom_ai_clients();
  bool replaced = false;
  for (CustomAiClient& stored : clients) {
    if (stored.id == client.id) {
      // Copies into the same position, so a renamed client keeps its place in the list. The loop
      // ends at the first match, leaving later records with the same id as they were.
      stored = client;
      replaced = true;
      break;
    }
  }
  if (!replaced) clients.push_back(std::move(client));
  if (auto saved = save_custom_ai_clients(clients); !saved) return std::unexpected(saved.error());
  return clients;
}

std::expected<std::vector<CustomAiClient>, std::string> remove_custom_ai_client(std::string_view id) {
  while (id.starts_with(kCustomPrefix)) id.remove_prefix(kCustomPrefix.size());
  std::vector<CustomAiClient> clients = load_custom_ai_clients();
  // Takes out duplicates of the id too, unlike adding, which replaces just the first.
  std::erase_if(clients, [id](const CustomAiClient& client) { return client.id == id; });
  if (auto saved = save_custom_ai_clients(clients); !saved) return std::unexpected(saved.error());
  return clients;
}

std::string expand_home_path(const std::string& path, const std::optional<fs::path>& home) {
  if (!home) return path;
  if (path == "~") return home->string();
  // If the rest is itself absolute, the path join drops the home: "~//abs" becomes "/abs".
  if (path.starts_with("~/")) return (*home / path.substr(2)).string();
  return path;
}

std::string replace_all(std::string_view text, const std::vector<std::pair<std::string, std::string>>& replacements) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    bool matched = false;
    for (const auto& [pattern, replacement] : replacements) {
      // An empty pattern would match at each position without moving forward, and the loop would
      // never end.
      if (!pattern.empty() && text.substr(at).starts_with(pattern)) {
        out += replacement;
        at += pattern.size();
        matched = true;
        break;
      }
    }
    // Without a match one byte is copied and the search resumes at the next, so "aaa" with "aa" to
    // "b" gives "ba".
    if (!matched) out += text[at++];
  }
  return out;
}

std::string replace_all(std::string_view text, const std::string& pattern, const std::string& replacement) {
  return replace_all(text, {{pattern, replacement}});
}

// The path arrives already quoted, so "{server}" must stand bare in the command; inside further
// quotes the added ones would become part of the argument.
std::string fill_connect_command(std::string_view command, const std::string& server_path) {
  return replace_all(command, {{"{server}", agent_toolkit::shell_quote(server_path)}, {"{node}", "node"}});
}

}  // namespace fw::ai_clients
