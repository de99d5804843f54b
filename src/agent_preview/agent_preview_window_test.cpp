#include "agent_preview/agent_preview_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace fw::agent_preview {
namespace {

// Only "off" (trimmed, any ASCII case) switches the preview off; anything else leaves it on.
TEST(AgentPreviewSwitch, OnlyOffInAnyCaseSwitchesThePreviewOff) {
  const struct {
    std::optional<std::string> value;  // none: unset
    bool off;
  } cases[] = {
      {std::nullopt, false}, {"off", true},       {" OfF\t", true},        {"\u00a0Off\u2003\n", true},
      {"0", false},          {"", false},         {"of f", false},         {"offf", false},
      {"\xffoff", false},    {"o\xcc\x88ff", false},
  };
  for (const auto& c : cases) {
    if (c.value) setenv("FRAMEWELL_AGENT_PREVIEW", c.value->c_str(), 1);
    else unsetenv("FRAMEWELL_AGENT_PREVIEW");
    EXPECT_EQ(agent_preview_switched_off(), c.off) << c.value.value_or("<unset>");
  }
  unsetenv("FRAMEWELL_AGENT_PREVIEW");
}

}  // namespace
}  // namespace fw::agent_preview
