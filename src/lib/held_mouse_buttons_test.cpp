/*
 * Checks the registry of pressed buttons through fake post functions, so no real mouse event is
 * sent, and the text of the termination line. The registry is shared by the whole process, so the
 * first test empties it before counting entries.
 */
#include "lib/held_mouse_buttons.h"

#include <gtest/gtest.h>

#include "lib/termination.h"

namespace fw {
namespace {

struct Post {
  std::uint8_t button;
  bool down;
  int clicks;
  double x, y;
};

TEST(HeldMouseButtons, ADoublePressIsReleasedOnceAtTheSecondPoint) {
  (void)release_held_mouse_buttons([](auto...) -> std::expected<void, std::string> { return {}; });
  // Button 0 goes down twice and keeps only (100, 200); button 1 goes down and up again, so one
  // entry is left.
  track_held_mouse_button(0, true, 10, 20);
  track_held_mouse_button(0, true, 100, 200);
  track_held_mouse_button(1, true, 5, 6);
  track_held_mouse_button(1, false, 5, 6);
  ASSERT_EQ(held_mouse_buttons().size(), 1u);

  std::vector<Post> posts;
  const int released = release_held_mouse_buttons(
      [&posts](std::uint8_t b, bool d, int c, double x, double y) -> std::expected<void, std::string> {
        // The fake does not touch the registry, so the empty list at the end shows that the
        // release itself cleared it.
        posts.push_back({b, d, c, x, y});
        return {};
      });
  EXPECT_EQ(released, 1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].button, 0);
  EXPECT_FALSE(posts[0].down);
  EXPECT_EQ(posts[0].clicks, 1);
  EXPECT_EQ(posts[0].x, 100);
  EXPECT_EQ(posts[0].y, 200);
  EXPECT_TRUE(held_mouse_buttons().empty());
}

TEST(HeldMouseButtons, FailedReleasesAreNotCounted) {
  track_held_mouse_button(0, true, 1, 1);
  track_held_mouse_button(1, true, 2, 2);
  const int released = release_held_mouse_buttons([](std::uint8_t b, bool, int, double, double)
                                                      -> std::expected<void, std::string> {
    // One of two posts fails, giving a count of 1; the failed entry is not put back either.
    if (b == 1) return std::unexpected(std::string("could not create a mouse button event"));
    return {};
  });
  EXPECT_EQ(released, 1);
  EXPECT_TRUE(held_mouse_buttons().empty());
}

TEST(TerminationLine, CarriesTheReleaseCount) {
  EXPECT_EQ(termination_line(0),
            "🛑 termination signal: released 0 held button(s), resumed suspended daemons, quitting");
  EXPECT_EQ(termination_line(2),
            "🛑 termination signal: released 2 held button(s), resumed suspended daemons, quitting");
}

}  // namespace
}  // namespace fw
