#include "lib/relaunch.h"

#include <gtest/gtest.h>

#include <memory>

namespace fw {
namespace {

// relaunch_app's promise stays pending: the responder it keeps is never answered nor dropped (a
// dropped one would reject the page's promise).
TEST(KeepUnanswered, TheResponderIsNeitherAnsweredNorDropped) {
  struct DropMark {
    bool* dropped;
    ~DropMark() { *dropped = true; }
  };
  bool answered = false;
  bool dropped = false;
  {
    auto mark = std::make_shared<DropMark>(&dropped);
    shell::Responder responder([mark, &answered](shell::Answer) { answered = true; });
    mark.reset();
    keep_unanswered(std::move(responder));
  }
  EXPECT_FALSE(answered);
  EXPECT_FALSE(dropped);
}

}  // namespace
}  // namespace fw
