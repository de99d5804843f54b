/*
 * Pins down the store of user-defined clients and its text helpers by exact file contents, error
 * texts and returned lists. Tests that touch the disk create a temporary home first, and the store
 * path is then resolved inside it. They cover what the strict loader accepts, how a save rewrites
 * or preserves an existing file, and the rules for adding and removing. The remaining tests call
 * the id, path, replacement and record functions directly, without a store.
 */
#include "ai_clients/custom_clients.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent_toolkit/test_home.h"

namespace fw::ai_clients {
namespace {

namespace fs = std::filesystem;
using agent_toolkit::testing::mode_of;
using agent_toolkit::testing::read_text;
using agent_toolkit::testing::TempHome;
using agent_toolkit::testing::write_file;

// A complete record with its unset fields written as null, the form in which a save writes them.
const std::string kOne = R"({"id": "a", "label": "A", "binary": "a-cli", "connect": "manual", "config_path": null, "connect_command": null})";

// The loader is strict: anything short of a clean array of records is the empty list.
TEST(CustomClientStore, Loader) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file at all
    std::vector<std::string> ids;     // the ids loaded
  };
  // One bad record empties the whole result: in "label missing" the valid "b" is lost along with
  // "c". Duplicate keys matter only directly inside a record, so the nested pair of "k" still
  // loads.
  const Case cases[] = {
      {"no file", std::nullopt, {}},
      {"empty array in white space", " \t\r\n[ ]\n\t ", {}},
      {"one record", "[" + kOne + "]", {"a"}},
      {"a trailing character", "[" + kOne + "]x", {}},
      {"binary missing", R"([{"id": "b", "label": "B"}])", {"b"}},
      {"label missing", R"([{"id": "b", "label": "B"}, {"id": "c"}])", {}},
      {"id missing", R"([{"label": "B"}])", {}},
      {"connect in another case", R"([{"id": "b", "label": "B", "connect": "Json-mcp-servers"}])", {}},
      {"connect null", R"([{"id": "b", "label": "B", "connect": null}])", {"b"}},
      {"binary null", R"([{"id": "b", "label": "B", "binary": null}])", {}},
      {"config_path a number", R"([{"id": "b", "label": "B", "config_path": 3}])", {}},
      {"an extra key", R"([{"id": "b", "label": "B", "extra": {"deep": [1]}}])", {"b"}},
      {"a duplicate key", R"([{"id": "b", "label": "B", "label": "C"}])", {}},
      {"a duplicate extra key", R"([{"id": "b", "label": "B", "x": 1, "x": 2}])", {}},
      {"a duplicate key inside an ignored value", R"([{"id": "b", "label": "B", "x": {"k": 1, "k": 2}}])", {"b"}},
      {"the same keys in two records", R"([{"id": "b", "label": "B"}, {"id": "c", "label": "C"}])", {"b", "c"}},
      {"a byte-order mark", "\xEF\xBB\xBF[]", {}},
      {"an object, not an array", R"({"id": "b", "label": "B"})", {}},
      {"an entry that is a string", R"(["b"])", {}},
      {"not UTF-8", "[{\"id\": \"b\", \"label\": \"\xff\"}]", {}},
      {"empty ids and duplicates load as they stand", R"([{"id": "", "label": ""}, {"id": "", "label": "x"}])", {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each case, so a file written by one case cannot be loaded by the next.
    TempHome home;
    const fs::path store = *custom_ai_clients_path();
    EXPECT_EQ(store, home.data() / "Framewell" / "ai-clients.json");
    if (c.file) write_file(store, *c.file);
    std::vector<std::string> ids;
    for (const CustomAiClient& client : load_custom_ai_clients()) ids.push_back(client.id);
    EXPECT_EQ(ids, c.ids);
  }
}

TEST(CustomClientStore, SavesEveryKeyInOrderAtomically) {
  TempHome home;
  // Starts from shuffled keys, an unknown key and mode 0644, so the checks below can show that a
  // save normalises all three.
  write_file(*custom_ai_clients_path(), R"([{"extra": true, "label": "Old", "id": "old"}])", 0644);
  std::vector<CustomAiClient> clients = load_custom_ai_clients();
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0].binary, "");
  // The quote in the id and the backslash in the label exercise JSON escaping.
  clients.push_back({"t\"x", "Tool \\ 2", "tool", AiClientConnectKind::TomlMcpServers, "~/.tool/config.toml",
                     "x {server}"});
  ASSERT_TRUE(save_custom_ai_clients(clients));
  // "extra" is gone because the record has no field for it, and the fields missing from the first
  // record now appear as an empty string and nulls.
  EXPECT_EQ(read_text(*custom_ai_clients_path()),
            "[\n"
            "  {\n"
            "    \"id\": \"old\",\n"
            "    \"label\": \"Old\",\n"
            "    \"binary\": \"\",\n"
            "    \"connect\": null,\n"
            "    \"config_path\": null,\n"
            "    \"connect_command\": null\n"
            "  },\n"
            "  {\n"
            "    \"id\": \"t\\\"x\",\n"
            "    \"label\": \"Tool \\\\ 2\",\n"
            "    \"binary\": \"tool\",\n"
            "    \"connect\": \"toml-mcp-servers\",\n"
            "    \"config_path\": \"~/.tool/config.toml\",\n"
            "    \"connect_command\": \"x {server}\"\n"
            "  }\n"
            "]");
  // The replaced file takes the requested mode, not the 0644 of the file that stood there.
  EXPECT_EQ(mode_of(*custom_ai_clients_path()), 0600u);
  // Compares whole records field by field, which proves that the escaped texts survive the round
  // trip.
  EXPECT_EQ(load_custom_ai_clients(), clients);
  ASSERT_TRUE(save_custom_ai_clients({}));
  EXPECT_EQ(read_text(*custom_ai_clients_path()), "[]");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(custom_ai_clients_path()->parent_path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"ai-clients.json"}) << "no temporary is left behind";
}

// A store that does not load is kept beside the new one before the first save replaces it.
TEST(CustomClientStore, DamagedStoreKeptBeforeSave) {
  TempHome home;
  const fs::path store = *custom_ai_clients_path();
  // Valid JSON, but the capital in "Manual" makes it an unknown kind, and that is enough for the
  // store to count as damaged.
  const std::string damaged = R"([{"id": "a", "label": "A", "connect": "Manual"}])";
  write_file(store, damaged);
  // The blank id makes the call derive one from the label: "New One" becomes "new-one".
  auto added = add_custom_ai_client({"", "New One", "", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(added) << added.error();
  // The new list starts from the empty one that a damaged store yields, so record "a" survives
  // only in the copy.
  ASSERT_EQ(added->size(), 1u);
  EXPECT_EQ((*added)[0].id, "new-one");
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(store.parent_path()))
    if (entry.path().filename().string().starts_with("ai-clients.json.damaged-")) copies.push_back(entry.path());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_text(copies[0]), damaged);
  EXPECT_EQ(mode_of(copies[0]), 0600u);
  // A sound store is not copied again.
  ASSERT_TRUE(remove_custom_ai_client("custom:new-one"));
  EXPECT_EQ(read_text(store), "[]");
  // Two entries are the store and the one copy from the first save; a second copy would make
  // three.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(store.parent_path())) ++entries;
  EXPECT_EQ(entries, 2u);
}

// The store's folder cannot be made: the system's text, nothing added.
TEST(CustomClientStore, SaveFailuresAnswerTheSystemText) {
  // A plain file stands where a folder is needed, once at the data folder and once at the
  // application's own folder inside it.
  const std::pair<const char*, const char*> cases[] = {
      {".local/share", "Not a directory (os error 20)"},
      {".local/share/Framewell", "Not a directory (os error 20)"},
  };
  for (const auto& [file, text] : cases) {
    TempHome home;
    write_file(home.root() / file, "");
    auto saved = add_custom_ai_client({"a", "A", "", std::nullopt, std::nullopt, std::nullopt});
    ASSERT_FALSE(saved) << file;
    EXPECT_EQ(saved.error(), text);
  }
  // A store that is a folder cannot be kept aside: the save refuses rather than drop it.
  TempHome home;
  // A folder at the store's path fails to read with something other than "no such file", so it
  // counts as damaged. Reading it again for the copy fails too, and the save returns before
  // replacing anything.
  fs::create_directories(*custom_ai_clients_path() / "x");
  auto saved = remove_custom_ai_client("a");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), custom_ai_clients_path()->string() + " is not a regular file");
  EXPECT_TRUE(fs::exists(*custom_ai_clients_path() / "x"));
}

TEST(CustomClientStore, AddAndRemove) {
  TempHome home;
  const auto client = [](std::string id, std::string label) {
    return CustomAiClient{std::move(id), std::move(label), "", std::nullopt, std::nullopt, std::nullopt};
  };
  struct Refusal {
    CustomAiClient client;
    std::string error;
  };
  // The label is checked before the id, so a blank label is refused even though "x" is given. "Üï
  // é" consists of letters, but none are ASCII, so nothing remains for an id.
  const Refusal refusals[] = {
      {client("x", "   "), "Give the agent a name"},
      {client(" ", "!!!"), "That name has no letters or digits to make an id from"},
      {client("", "Üï é"), "That name has no letters or digits to make an id from"},
      {client("custom:x", "X"), "An agent id cannot start with custom:"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.error);
    auto added = add_custom_ai_client(r.client);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), r.error);
  }
  // Each refusal returns before the list is loaded or saved, so even an empty store file does not
  // appear.
  EXPECT_FALSE(fs::exists(*custom_ai_clients_path())) << "a refusal stores nothing";
  ASSERT_TRUE(add_custom_ai_client(client("", "My Agent 2.0")));
  // An id given by the caller is not cleaned up; deriving one from "!!!" would have given nothing.
  ASSERT_TRUE(add_custom_ai_client(client("!!!", "Punctuation is fine with an id")));
  // This is the id derived from "My Agent 2.0", so the call replaces that record at index 0 and
  // the count stays at two.
  auto replaced = add_custom_ai_client(client("my-agent-2-0", "Renamed"));
  ASSERT_TRUE(replaced);
  ASSERT_EQ(replaced->size(), 2u);
  EXPECT_EQ((*replaced)[0].label, "Renamed");
  EXPECT_EQ((*replaced)[1].id, "!!!");
  // Both prefixes are stripped, leaving "!!!", the id as it is stored.
  auto removed = remove_custom_ai_client("custom:custom:!!!");
  ASSERT_TRUE(removed);
  ASSERT_EQ(removed->size(), 1u);
  EXPECT_EQ(load_custom_ai_clients(), *removed);
  EXPECT_TRUE(remove_custom_ai_client("not-there")) << "removing an unknown id is no error";
}

TEST(CustomClientIds, DerivedFromTheLabel) {
  // Tabs, underscores and the bytes of non-ASCII letters all turn into "-". In "--Ünïcode--" the
  // leading and trailing runs vanish and the middle one shrinks to a single "-".
  const std::pair<const char*, const char*> cases[] = {
      {"My Agent 2.0", "my-agent-2-0"}, {"--Ünïcode--", "n-code"}, {"!!!", ""},
      {"  Tab\there  ", "tab-here"},    {"ABC", "abc"},           {"a__b", "a-b"},
  };
  for (const auto& [label, id] : cases) EXPECT_EQ(derive_client_id(label), id) << label;
}

TEST(CustomClientText, ExpandHomePath) {
  const std::optional<fs::path> home = fs::path("/home/u");
  EXPECT_EQ(expand_home_path("~", home), "/home/u");
  EXPECT_EQ(expand_home_path("~/x/y.json", home), "/home/u/x/y.json");
  // "~x" is left alone: just "~" by itself or followed by "/" stands for the home.
  EXPECT_EQ(expand_home_path("~x/y.json", home), "~x/y.json");
  EXPECT_EQ(expand_home_path("/etc/a.json", home), "/etc/a.json");
  // After "~/" is cut off, "/abs" remains; joining an absolute path replaces the home instead of
  // extending it.
  EXPECT_EQ(expand_home_path("~//abs", home), "/abs");
  EXPECT_EQ(expand_home_path("", home), "");
  EXPECT_EQ(expand_home_path("~/x", std::nullopt), "~/x");
}

TEST(CustomClientText, ReplacementsInOnePass) {
  EXPECT_EQ(replace_all("{server} and {server}", "{server}", "S"), "S and S");
  // The result holds the pattern again yet is not searched a second time; otherwise this call
  // would not end.
  EXPECT_EQ(replace_all("{server}", "{server}", "{server}{server}"), "{server}{server}");
  EXPECT_EQ(replace_all("", "{server}", "S"), "");
  // The first two letters become "b" and the single one left over is copied.
  EXPECT_EQ(replace_all("aaa", "aa", "b"), "ba");
  // A server path holding "{node}" keeps it; only the command's own "{node}" becomes "node".
  EXPECT_EQ(fill_connect_command("{node} {server} --x={server}", "/d/{node}/it's.mjs"),
            "node '/d/{node}/it'\\''s.mjs' --x='/d/{node}/it'\\''s.mjs'");
}

TEST(CustomClientRecord, ArgumentReader) {
  // Dereferences the parse result unchecked, so the texts passed in must be valid JSON.
  const auto read = [](const char* text) { return CustomAiClient::read_json(*json::parse(text)); };
  // The reader accepts an empty id; deriving or refusing one is left to add_custom_ai_client.
  auto full = read(R"({"id": "", "label": "L", "connect": "command", "connect_command": "run", "other": 1})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->connect, AiClientConnectKind::Command);
  EXPECT_EQ(read(R"({"label": "L"})").error(), "missing field `id`");
  EXPECT_EQ(read(R"({"id": "a", "label": "L", "connect": "Manual"})").error(),
            "unknown variant `Manual`, expected one of `json-mcp-servers`, `toml-mcp-servers`, `command`, `manual`");
  // Values listed by position in an array are not taken as a record.
  EXPECT_FALSE(read(R"(["a", "L"])"));
  // The unknown key "other" is dropped, and the fields that were not given come out as an empty
  // string or null.
  EXPECT_EQ(json::write(custom_client_json(*full)),
            R"({"id":"","label":"L","binary":"","connect":"command","config_path":null,"connect_command":"run"})");
}

}  // namespace
}  // namespace fw::ai_clients
