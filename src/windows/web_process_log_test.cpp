/*
 * Checks the whole message for each of the three reasons, so a change to the wording fails here.
 */
#include "windows/web_process_log.h"

#include <gtest/gtest.h>

namespace fw {
namespace {

TEST(WebProcessLog, NamesEachReasonInTheLogWord) {
  const struct {
    webview::WebProcessEnd end;
    const char* message;
  } cases[] = {
      {webview::WebProcessEnd::Crashed, "Web content process terminated (reason=crashed)"},
      {webview::WebProcessEnd::MemoryLimit, "Web content process terminated (reason=exceeded-memory-limit)"},
      {webview::WebProcessEnd::ByApi, "Web content process terminated (reason=terminated-by-api)"},
  };
  // The left side is a std::string, so the texts are compared, not the pointers.
  for (const auto& c : cases) EXPECT_EQ(web_process_end_log_message(c.end), c.message);
}

}  // namespace
}  // namespace fw
