/*
 * Checks what a page gets when it fetches its editor's stored payload, and when entries leave the
 * store. The first group runs on a fixture that owns a store and a scratch settings path: a test
 * stores a payload, may write settings, then fetches through the fixture and compares the answer.
 * The second group works on a store of its own and covers removal by instance number and by the
 * form of the label.
 */
#include "editor/editor_payloads.h"

#include <unistd.h>

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace fw::editor {
namespace {

namespace fs = std::filesystem;
using json::Value;

class ConsumePayload : public testing::Test {
 protected:
  // The process id and test name keep tests that run side by side in separate folders, and the
  // first removal clears leftovers of an earlier run with the same id. The settings file is only
  // named here, not created, so a test that writes none sees the default preference.
  void SetUp() override {
    dir = fs::temp_directory_path() / fmt::format("editor-payloads-{}-{}", ::getpid(),
                                                  testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    settings = dir / "app-settings.json";
  }
  void TearDown() override { fs::remove_all(dir); }
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next fetch. Opening truncates, hence each call replaces the earlier settings.
  void write_settings(const std::string& text) { std::ofstream(settings, std::ios::binary) << text; }
  Value consume(std::string_view label) { return consume_editor_payload(payloads, label, settings); }

  EditorPayloads payloads;
  fs::path dir;
  fs::path settings;
};

TEST_F(ConsumePayload, NullWithoutAnEntryWhateverTheLabel) {
  payloads.store("editor-1", 1, Value{{"type", "recording"}});
  for (const char* label : {"main", "editor-2", "", "anything"}) EXPECT_EQ(consume(label), Value(nullptr)) << label;
}

// The first fetch answers the bench keys and strips them from the store; later fetches do not see them.
TEST_F(ConsumePayload, BenchKeysGoToTheFirstFetchOnly) {
  payloads.store("editor-1", 1,
                 Value{{"type", "recording"}, {"benchOpenRequestId", "r-1"}, {"benchProjectPath", "/p"},
                       {"benchLabel", "b"}, {"benchCloseExistingEditors", true}});
  const Value first = consume("editor-1");
  // The outer parentheses keep the commas between the braces from splitting the macro's arguments.
  EXPECT_EQ(first, (Value{{"type", "recording"}, {"benchOpenRequestId", "r-1"}, {"benchProjectPath", "/p"},
                          {"benchLabel", "b"}, {"benchCloseExistingEditors", true},
                          {"appSettings", {{"useWebGpuRenderer", true}}}}));
  EXPECT_EQ(consume("editor-1"), (Value{{"type", "recording"}, {"appSettings", {{"useWebGpuRenderer", true}}}}));
  EXPECT_EQ(*payloads.copy("editor-1"), (Value{{"type", "recording"}}));  // never gets "appSettings"
}

TEST_F(ConsumePayload, AppSettingsBecomeAnObjectWithThePreference) {
  // A number cannot hold the preference, so the 5 gives way to a new object. In the second case
  // the object stays: "theme" is kept and only the preference changes, from "x" to the file's
  // false.
  payloads.store("editor-1", 1, Value{{"appSettings", 5}});
  EXPECT_EQ(consume("editor-1"), (Value{{"appSettings", {{"useWebGpuRenderer", true}}}}));
  payloads.store("editor-2", 2, Value{{"appSettings", {{"theme", "dark"}, {"useWebGpuRenderer", "x"}}}});
  write_settings(R"({"useWebGpuRenderer": false})");
  EXPECT_EQ(consume("editor-2"), (Value{{"appSettings", {{"theme", "dark"}, {"useWebGpuRenderer", false}}}}));
}

// Only a boolean in a JSON object counts; every other file gives the default, true.
TEST_F(ConsumePayload, ThePreferenceIsReadAnewFromTheSettingsFile) {
  // One store serves all the fetches below, since a fetch leaves the entry in place.
  payloads.store("editor-1", 1, Value::object());
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {R"({"useWebGpuRenderer": false})", false},
      {R"({"useWebGpuRenderer": true})", true},
      {R"({"useWebGpuRenderer": "false"})", true},
      {R"({"other": 1})", true},
      {"{}", true},
      {"not json", true},
      {"[false]", true},
      {std::nullopt, true},  // no file
  };
  for (const auto& [text, expected] : cases) {
    // Without this the last case would still find "[false]" from the case before it instead of no
    // file.
    fs::remove(settings);
    if (text) write_settings(*text);
    EXPECT_EQ(consume("editor-1")["appSettings"]["useWebGpuRenderer"], expected) << text.value_or("(no file)");
  }
  // No settings path at all counts like a missing file.
  EXPECT_EQ(consume_editor_payload(payloads, "editor-1", std::nullopt)["appSettings"]["useWebGpuRenderer"], true);
}

// The folders last chosen in export save dialogs come along; none, no key.
TEST_F(ConsumePayload, CarriesTheRememberedExportFolders) {
  payloads.store("editor-1", 1, Value::object());
  write_settings(R"({"exportFolders": {"video": "/home/me/Cuts", "image": "shots"}})");
  // Of the two entries only "video", an absolute path, comes through; "image" with the relative
  // "shots" is left out.
  EXPECT_EQ(consume("editor-1")["appSettings"]["exportFolders"], (Value{{"video", "/home/me/Cuts"}}));
  write_settings(R"({"useWebGpuRenderer": false})");
  EXPECT_FALSE(consume("editor-1")["appSettings"].contains("exportFolders"));
}

TEST_F(ConsumePayload, ValuesThatAreNotObjectsComeBackUnchanged) {
  // An array, a string, a number and null cannot carry an "appSettings" key, so none is added. A
  // stored null therefore gives the page the same answer as no entry.
  for (const Value& payload : {Value{1, 2}, Value("text"), Value(3), Value(nullptr)}) {
    payloads.store("editor-1", 1, payload);
    EXPECT_EQ(consume("editor-1"), payload) << payload.dump();
  }
}

// Background keys are the page's like any other key.
TEST_F(ConsumePayload, BackgroundEditorsGetTheSameAnswer) {
  const Value payload{{"backgroundOnly", true}, {"captureDisplayId", 5}, {"captureProfile", nullptr}};
  payloads.store("editor-1", 1, payload);
  Value expected = payload;
  expected["appSettings"] = {{"useWebGpuRenderer", true}};
  EXPECT_EQ(consume("editor-1"), expected);
  // The flag must still be readable after the fetch, which strips bench keys but not this one.
  EXPECT_TRUE(is_background_only_window(payloads, "editor-1"));
}

TEST(EditorPayloads, EntriesBelongToTheirInstance) {
  EditorPayloads payloads;
  payloads.store("editor-1", 1, Value{{"backgroundOnly", "true"}});
  EXPECT_FALSE(is_background_only_window(payloads, "editor-1"));  // a string is not the flag
  EXPECT_EQ(payloads.read_key("editor-1", "backgroundOnly"), Value("true"));
  EXPECT_FALSE(payloads.read_key("editor-1", "captureProfile"));
  EXPECT_FALSE(payloads.remove_if_current("editor-1", 2));  // another instance's removal
  // The refused removal left the entry whole, so its owner, instance 1, can still take it out and
  // gets the stored value back.
  EXPECT_TRUE(payloads.copy("editor-1"));
  EXPECT_EQ(payloads.remove_if_current("editor-1", 1), (Value{{"backgroundOnly", "true"}}));
  EXPECT_FALSE(payloads.copy("editor-1"));
}

TEST(EditorPayloads, RemoveAllEditorsKeepsOtherLabels) {
  EditorPayloads payloads;
  for (const char* label : {"editor-1", "editor-12", "editor-01", "parked-editor-3", "main"}) {
    payloads.store(label, 1, Value(label));
  }
  // Only "editor-" followed by a number without a leading zero is an editor's label, so
  // "editor-01" stays.
  payloads.remove_all_editors();
  EXPECT_FALSE(payloads.copy("editor-1"));
  EXPECT_FALSE(payloads.copy("editor-12"));
  for (const char* label : {"editor-01", "parked-editor-3", "main"}) EXPECT_TRUE(payloads.copy(label)) << label;
}

}  // namespace
}  // namespace fw::editor
