// Choosing the window of an editor-handled request over a fake window list.
#include "agent_bridge/window_choice.h"

#include <gtest/gtest.h>

#include "agent_bridge/fake_bridge_host.h"

namespace fw::agent_bridge {
namespace {

TEST(WindowChoice, HostLabels) {
  // 18446744073709551615 is the largest 64-bit unsigned value. The refused list below holds the
  // number one above it, which must not wrap round to an accepted one. Leading zeros are fine
  // after "overlay-" but not after "editor-".
  for (const char* label : {"editor-1", "editor-10", "editor-18446744073709551615", "main", "settings", "ai-setup",
                            "welcome", "overlay", "file-browser", "overlay-0", "overlay-007"}) {
    EXPECT_TRUE(window_hosts_agent_bridge(label)) << label;
  }
  for (const char* label : {"editor-0", "editor-01", "editor-", "editor-+1", "editor-18446744073709551616",
                            "overlay-", "overlay-1a", "render-window", "agent-preview", "Main", "main "}) {
    EXPECT_FALSE(window_hosts_agent_bridge(label)) << label;
  }
}

// The parse result is dereferenced unchecked, so requests here must be valid JSON. The arrow
// prefix keeps a chosen label from being mistaken for an error text.
std::string choose(testing::FakeBridgeHost& host, const char* request) {
  auto chosen = choose_target_window(*json::parse(request), host);
  return chosen ? "-> " + *chosen : chosen.error();
}

TEST(WindowChoice, NamedAndAutomaticTargets) {
  testing::FakeBridgeHost host;
  // The labels are deliberately out of byte order, so the error text below shows that the list is
  // sorted before it is joined.
  host.labels = {"main", "editor-2", "render-window", "editor-10"};
  EXPECT_EQ(choose(host, R"({"args": {"windowLabel": "main"}})"), "-> main");
  EXPECT_EQ(choose(host, R"({"args": {"editorWindowLabel": "render-window"}})"),
            "window 'render-window' does not host an agent bridge; name an editor window or 'main'");
  // A valid windowLabel does not rescue an editorWindowLabel that is not open.
  EXPECT_EQ(choose(host, R"({"args": {"editorWindowLabel": "editor-9", "windowLabel": "main"}})"),
            "window 'editor-9' is not open in this instance; open windows: editor-10, editor-2, main, render-window");
  // Neither focused: the last in byte order (editor-2 sorts after editor-10).
  EXPECT_EQ(choose(host, R"({"args": {}})"), "-> editor-2");
  // A non-string editorWindowLabel names no window and hides windowLabel.
  EXPECT_EQ(choose(host, R"({"args": {"editorWindowLabel": null, "windowLabel": "main"}})"), "-> editor-2");
  // Arguments that are not an object name no window, so the automatic choice applies instead of an
  // error.
  EXPECT_EQ(choose(host, R"({"args": null})"), "-> editor-2");
  host.focus["editor-10"] = true;
  // Focus wins over byte order, which alone would give editor-2.
  EXPECT_EQ(choose(host, R"({})"), "-> editor-10");
  host.focus["editor-10"] = std::unexpected(std::string("window gone"));  // a failed query is not focus
  EXPECT_EQ(choose(host, R"({})"), "-> editor-2");

  host.labels = {"main"};
  // "main" can be named explicitly but is not picked automatically, because only editor labels are
  // candidates.
  EXPECT_EQ(choose(host, R"({})"),
            "No Framewell editor is open in the selected app instance. Recording tools still work without an editor.");
  host.labels = {};
  EXPECT_EQ(choose(host, R"({"args": {"windowLabel": "main"}})"),
            "window 'main' is not open in this instance; open windows: none");
}

}  // namespace
}  // namespace fw::agent_bridge
