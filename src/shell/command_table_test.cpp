// The command table at run time: lookup is exact and allocation-free, and the exported name list
// that end-to-end tests read matches the table.
#include "shell/command_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

// The counting allocator below pairs malloc with free; GCC cannot see that through inlined allocators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace fw::shell {
namespace {

TEST(CommandTable, EveryNameFindsItsOwnEntryWithoutAllocating) {
  const auto table = command_table();
  ASSERT_EQ(table.size(), kCommandCount);
  std::vector<std::string>
      copies;  // names in heap storage, so no comparison can lean on the table's pointers
  for (const auto& spec : table) copies.emplace_back(spec.name);
  const long before = g_allocations.load();
  ASSERT_GT(before, 0) << "the counting operator new is in use";
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const CommandSpec* found = find_command(copies[i]);
    ASSERT_NE(found, nullptr) << copies[i];
    EXPECT_EQ(command_index(*found), i);
  }
  EXPECT_EQ(find_command("Get_arch"), nullptr);
  EXPECT_EQ(g_allocations.load(), before);
}

TEST(CommandTable, NearMissesAndRetiredNamesAreUnknown) {
  for (const char* name :
       {"Get_arch", "get_arch ", " get_arch", "get", "", "get_arc", "get_archh", "GET_ARCH", "open_path\n",
        "begin_webcodecs_render_output", "append_webcodecs_render_output", "finish_webcodecs_render",
        "update_webcodecs_render_progress", "plugin:clipboard|read_text",
        "a_name_that_is_far_longer_than_any_command_in_the_table"}) {
    EXPECT_EQ(find_command(name), nullptr) << '"' << name << '"';
  }
  EXPECT_EQ(find_command(std::string_view("get_arch\0x", 10)), nullptr);
  EXPECT_NE(find_command("get_arch"), nullptr);
  EXPECT_NE(find_command("get_background_editor_capture_profile"), nullptr);  // 37 bytes, the longest
}

TEST(CommandTable, ExportedNameListMatchesTheTable) {
  // command_names.txt is the list end-to-end tests read to check that every name is known.
  std::ifstream in("command_names.txt");
  ASSERT_TRUE(in) << "command_names.txt beside this test";
  std::vector<std::string> listed;
  for (std::string line; std::getline(in, line);) listed.push_back(line);
  const auto names = command_names();
  ASSERT_EQ(listed.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(listed[i], names[i]);
}

TEST(CommandTable, ArgumentOrderIsTheReadingOrder) {
  const CommandSpec* spec = find_command("open_camera_preview");
  ASSERT_NE(spec, nullptr);
  std::vector<std::string_view> keys;
  for (const ArgSpec& arg : spec->args()) keys.push_back(arg.key);
  EXPECT_EQ(keys, (std::vector<std::string_view>{"deviceId", "deviceName", "index", "x", "y", "active"}));
  EXPECT_EQ(find_command("add_composition_frame_raw")->body, BodyKind::Raw);
  EXPECT_EQ(find_command("set_render_params")->args().size(), 12u);
}

}  // namespace
}  // namespace fw::shell
