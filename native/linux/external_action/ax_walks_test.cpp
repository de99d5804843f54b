// The Accessibility walks on a scripted tree: statuses, bounds, deadlines and the exact texts.
#include "external_action/ax_walks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "external_action/ax_fake_tree.h"

namespace fw::native::ax {
namespace {

using testing::FakeElement;
using testing::FakeTree;
using namespace std::chrono_literals;
using Title = TextAttribute;

constexpr std::int32_t kPid = FakeTree::kPid;
constexpr Frame kWindow{0, 0, 800, 600};

// The frame covers the points and small controls used below, and the window advertises no action,
// so it cannot itself satisfy a search by action name.
std::shared_ptr<FakeElement> window_of(FakeTree& tree) {
  auto window = tree.app()->add("AXWindow");
  window->with_frame(kWindow);
  return window;
}

// Gives the button a press action from the start; tests that need another action set it on the
// returned element.
std::shared_ptr<FakeElement> button(const std::shared_ptr<FakeElement>& parent, const std::string& title, Frame frame) {
  auto b = parent->add("AXButton");
  b->with(Title::title, title).with_frame(frame).with_actions({"AXPress"});
  return b;
}

TEST(AxPress, AHitTestThatTimedOutIsTriedOnceMore) {
  // One time-out is absorbed by the second hit test, so the press lands once. Two exhaust both
  // attempts and the status of the second is returned with nothing performed.
  for (const int timeouts : {1, 2}) {
    SCOPED_TRACE(timeouts);
    FakeTree tree;
    tree.hit = button(window_of(tree), "OK", {0, 0, 10, 10});
    tree.hit_timeouts = timeouts;
    EXPECT_EQ(press(tree, kPid, 5, 5), timeouts == 1 ? 0 : -25204);
    EXPECT_EQ(tree.performed.size(), timeouts == 1 ? 1u : 0u);
  }
  // a press that timed out is not repeated
  FakeTree tree;
  tree.hit = button(window_of(tree), "OK", {0, 0, 10, 10});
  // Here the lookup succeeds and the action itself times out. One recorded press shows that the
  // retry covers the lookup only.
  tree.hit->perform_result = -25204;
  EXPECT_EQ(press(tree, kPid, 5, 5), -25204);
  EXPECT_EQ(tree.performed.size(), 1u);
}

TEST(AxPressAndFocus, StatusesOfTheLookupAndTheAction) {
  struct Case {
    const char* what;
    std::function<void(FakeTree&)> setup;
    std::int32_t pid;
    double x;
    Status press;
    Status focus;
  };
  // The first case passes a bad pid and a NaN along with the missing trust, so -100 proves that
  // trust is checked first. Bad arguments and an unknown pid share -25200, while a valid point
  // with nothing there gives -25212.
  const Case cases[] = {
      {"untrusted, whatever the arguments", [](FakeTree& t) { t.trust = false; }, 0, NAN, -100, -100},
      {"pid below 1", [](FakeTree&) {}, 0, 5, -25200, -25200},
      {"x not finite", [](FakeTree&) {}, kPid, INFINITY, -25200, -25200},
      {"no application for the pid", [](FakeTree&) {}, kPid + 1, 5, -25200, -25200},
      {"nothing under the point", [](FakeTree&) {}, kPid, 5, -25212, -25212},
      {"element without a press action", [](FakeTree& t) { t.hit = window_of(t)->add("AXStaticText"); }, kPid, 5,
       -25206, 0},
      {"press answers the action's own result",
       [](FakeTree& t) {
         t.hit = button(window_of(t), "OK", {0, 0, 10, 10});
         t.hit->perform_result = -25204;
       },
       kPid, 5, -25204, 0},
      {"a button",
       [](FakeTree& t) {
         t.hit = button(window_of(t), "OK", {0, 0, 10, 10});
       },
       kPid, 5, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Separate trees keep the two operations apart, so each record of performed actions holds only
    // what its own call did.
    FakeTree pressing, focusing;
    c.setup(pressing);
    c.setup(focusing);
    EXPECT_EQ(press(pressing, c.pid, c.x, 5), c.press);
    EXPECT_EQ(focus(focusing, c.pid, c.x, 5), c.focus);
    if (c.press == 0) {
      EXPECT_EQ(pressing.performed, std::vector<std::string>{"AXButton:OK AXPress"});
    }
    if (c.focus == 0) {
      EXPECT_EQ(focusing.performed.size(), 1u);
    }
    // In this table focus succeeds exactly in the cases that have a hit element. The element must
    // have received the 0.5 s limit during the lookup, whatever the press then answered.
    if (c.focus == 0) {
      EXPECT_EQ(pressing.hit->timeout, 0.5);
    }
  }
}

TEST(AxPerform, NamesAreCheckedBeforeAnyElementIsRead) {
  const std::string long_name(961, 'a');
  // The longest accepted name. It passes the check, the search runs and finds no element
  // advertising it, hence -120 instead of -25201.
  const std::string longest(960, 'a');
  struct Case {
    const char* what;
    const char* name;
    std::uint32_t length;
    Status status;
  };
  // ED A0 80 would decode to 0xD800, a surrogate, so it is refused although its bytes are laid out
  // like a three-byte sequence.
  const Case cases[] = {
      {"missing", nullptr, 4, -25201},
      {"empty", "", 0, -25201},
      {"961 bytes", long_name.c_str(), 961, -25201},
      {"not UTF-8", "pr\xff", 3, -25201},
      {"an encoded surrogate", "\xed\xa0\x80", 3, -25201},
      {"960 bytes is a name", longest.c_str(), 960, -120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTree tree;
    button(window_of(tree), "OK", {0, 0, 10, 10});
    EXPECT_EQ(perform(tree, kPid, c.name, c.length, 5, 5), c.status);
    // A refused name must cost no element read, which fails if the check moves behind the search.
    if (c.status == -25201) {
      EXPECT_EQ(tree.reads, 0);
    }
  }
  FakeTree untrusted;
  untrusted.trust = false;
  // The empty name would give -25201 on its own; -100 shows that trust comes before it.
  EXPECT_EQ(perform(untrusted, kPid, "", 0, 5, 5), -100);
}

TEST(AxPerform, SearchOrderAndBounds) {
  struct Case {
    const char* what;
    std::function<void(FakeTree&)> setup;
    Status status;
    std::string performed;
  };
  const Case cases[] = {
      {"only an element outside the point advertises it",
       [](FakeTree& t) {
         // Its frame starts at 100, so the point (5, 5) misses it although the action name is
         // right.
         window_of(t)->add("AXButton")->with_frame({100, 100, 10, 10}).with_actions({"AXShowMenu"});
       },
       -120, ""},
      {"the deepest element wins",
       [](FakeTree& t) {
         // Both frames contain (5, 5) and both advertise the action. The inner one is reached
         // first, because children are searched before their parent.
         auto outer = button(window_of(t), "outer", {0, 0, 50, 50});
         outer->with_actions({"AXShowMenu"});
         button(outer, "inner", {0, 0, 10, 10})->with_actions({"AXShowMenu"});
       },
       0, "AXButton:inner AXShowMenu"},
      {"the earlier sibling wins",
       [](FakeTree& t) {
         auto w = window_of(t);
         // Equal frames and actions leave only the order of the children to decide.
         button(w, "first", {0, 0, 10, 10})->with_actions({"AXShowMenu"});
         button(w, "second", {0, 0, 10, 10})->with_actions({"AXShowMenu"});
       },
       0, "AXButton:first AXShowMenu"},
      {"children of a parent outside the point are searched",
       [](FakeTree& t) {
         auto w = window_of(t);
         // The window is moved away from the point to show that a parent's frame does not stop the
         // descent into its children.
         w->with_frame({500, 500, 10, 10});
         button(w, "inside", {0, 0, 10, 10})->with_actions({"AXShowMenu"});
       },
       0, "AXButton:inside AXShowMenu"},
      {"names match case-sensitively",
       [](FakeTree& t) {
         button(window_of(t), "b", {0, 0, 10, 10})->with_actions({"axshowmenu"});
       },
       -120, ""},
      {"an element of another process",
       [](FakeTree& t) {
         // The search itself ignores ownership and finds the button. The pid check before the
         // action then answers -25202, and nothing is performed.
         button(window_of(t), "b", {0, 0, 10, 10})->with_actions({"AXShowMenu"}).with_pid(7);
       },
       -25202, ""},
      {"the action's own result",
       [](FakeTree& t) {
         auto b = button(window_of(t), "b", {0, 0, 10, 10});
         b->with_actions({"AXShowMenu"});
         // The status set here must come back unchanged, with a single attempt recorded.
         b->perform_result = -25204;
       },
       -25204, "AXButton:b AXShowMenu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTree tree;
    c.setup(tree);
    EXPECT_EQ(perform(tree, kPid, "AXShowMenu", 10, 5, 5), c.status);
    // Checks what was performed as well as the status, so a refused call that acted anyway would
    // be caught.
    EXPECT_EQ(tree.performed, c.performed.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.performed});
  }
}

TEST(AxPerform, ElementBudgetDepthAndDeadline) {
  {
    // 2500 siblings without the action: the application and 1998 of them are examined.
    FakeTree tree;
    for (int i = 0; i < 2500; ++i) tree.app()->add("AXGroup");
    EXPECT_EQ(perform(tree, kPid, "AXPress", 7, 5, 5), -120);
    // Every element examined reads its children once, so this count equals the elements visited:
    // the budget of 2000 stops on the visit that finds 1 left.
    EXPECT_EQ(tree.children_reads, 1999);
  }
  for (int depth : {32, 33}) {
    SCOPED_TRACE(depth);
    FakeTree tree;
    auto element = tree.app();
    // The application is depth 0, so the last group added sits exactly at `depth`. Level 32 is
    // still searched and 33 is not.
    for (int d = 1; d <= depth; ++d) element = element->add("AXGroup");
    element->with_frame({0, 0, 10, 10}).with_actions({"AXPress"});
    EXPECT_EQ(perform(tree, kPid, "AXPress", 7, 5, 5), depth == 32 ? 0 : -120);
  }
  {
    // Every element stalls to its 0.5 s time-out: the search still ends at its 2 s deadline.
    FakeTree tree;
    // Fifty stalls of 0.5 s would take 25 s, far beyond the deadline.
    for (int i = 0; i < 50; ++i) tree.app()->add("AXGroup")->stalls = true;
    const auto start = tree.clock;
    EXPECT_EQ(perform(tree, kPid, "AXPress", 7, 5, 5), -120);
    // The scripted clock is compared, not real time, so the test itself does not wait.
    EXPECT_LE(tree.clock - start, 2s);
  }
}

TEST(AxPerform, TheActionChainHoldsSixteenElements) {
  // The found element cannot act when asked a second time; its ancestors are tried, up to 16 in all.
  for (int holder : {15, 16}) {
    SCOPED_TRACE(holder);
    FakeTree tree;
    std::vector<std::shared_ptr<FakeElement>> chain{window_of(tree)};
    // The window and 20 groups make 21 elements, more than the 16 the climb may try, so the limit
    // ends it and not the top of the tree.
    for (int i = 0; i < 20; ++i) chain.push_back(chain.back()->add("AXGroup"));
    auto found = chain.back();
    found->with_frame({0, 0, 10, 10}).with_actions({"AXShowMenu"});
    // The single readable answer is used up by the search. When the climb asks the same element
    // again it gets none and has to move to the parent.
    found->actions_answers = 1;
    // With the found element at index 20, holder 15 is chain[5], the sixteenth element tried.
    // Holder 16 is chain[4], one beyond the limit, and gives -25206.
    chain[chain.size() - 1 - holder]->with(Title::title, "holder").with_actions({"AXShowMenu"});
    EXPECT_EQ(perform(tree, kPid, "AXShowMenu", 10, 5, 5), holder == 15 ? 0 : -25206);
  }
}

TEST(AxPressExactOption, ArgumentsLabelsAndAncestors) {
  const std::string long_label(961, 'x');
  struct Case {
    const char* what;
    std::function<void(FakeTree&)> setup;
    std::int32_t pid;
    double x;
    std::string label;
    Status status;
    std::string pressed;
  };
  // Builds row, cell and static text, with the hit on the text and the press action on the row
  // only. A match on the text must therefore climb two levels before a press is accepted.
  auto option = [](FakeTree& t) {
    auto row = window_of(t)->add("AXRow");
    row->with(Title::title, "Row").with_actions({"AXPress"});
    auto cell = row->add("AXCell");
    t.hit = cell->add("AXStaticText");
    t.hit->with(Title::title, "Medium").with(Title::role_description, "menu item");
  };
  // In the cases with a bad pid, coordinate or length the label is otherwise usable, so each
  // isolates one check. The label ending in C3 lacks its second byte and gets -102, apart from the
  // -101 of the others.
  const Case cases[] = {
      {"pid below 1", option, 0, 5, "Medium", -101, ""},
      {"x not finite", option, kPid, NAN, "Medium", -101, ""},
      {"empty label", option, kPid, 5, "", -101, ""},
      {"961 bytes", option, kPid, 5, long_label, -101, ""},
      {"not UTF-8", option, kPid, 5, "Med\xc3", -102, ""},
      {"nothing under the point", [](FakeTree& t) { window_of(t); }, kPid, 5, "Medium", -25212, ""},
      {"the title matches: the pressable ancestor is pressed", option, kPid, 5, "Medium", 0, "AXRow:Row AXPress"},
      {"the role description matches", option, kPid, 5, "menu item", 0, "AXRow:Row AXPress"},
      {"a label differing in case", option, kPid, 5, "medium", -110, ""},
      {"an ancestor's title matches after the element", option, kPid, 5, "Row", 0, "AXRow:Row AXPress"},
      {"a press error other than unsupported is the answer",
       [](FakeTree& t) {
         t.hit = button(window_of(t), "Medium", {0, 0, 10, 10});
         // The element matches and supports the action, so its -25204 ends the walk; no ancestor
         // may be pressed after it.
         t.hit->perform_result = -25204;
       },
       kPid, 5, "Medium", -25204, "AXButton:Medium AXPress"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTree tree;
    c.setup(tree);
    // The length is passed separately, which lets the empty label reach the function as a valid
    // pointer with length 0.
    EXPECT_EQ(press_exact_option(tree, c.pid, c.label.data(), static_cast<std::uint32_t>(c.label.size()), c.x, 5),
              c.status);
    EXPECT_EQ(tree.performed, c.pressed.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.pressed});
    // Both kinds of refused argument must return before the hit test, so no read is counted.
    if (c.status == -101 || c.status == -102) {
      EXPECT_EQ(tree.reads, 0);
    }
  }
  FakeTree untrusted;
  untrusted.trust = false;
  // Every argument is unusable here, and the missing trust still decides the status.
  EXPECT_EQ(press_exact_option(untrusted, 0, nullptr, 0, NAN, 5), -100);

  // The fifth ancestor is the last one pressed.
  for (int pressable : {5, 6}) {
    SCOPED_TRACE(pressable);
    FakeTree tree;
    std::vector<std::shared_ptr<FakeElement>> chain{window_of(tree)};
    // Eight groups below the window leave ancestors beyond the sixth, so -110 comes from the limit
    // and not from running out of parents.
    for (int i = 0; i < 8; ++i) chain.push_back(chain.back()->add("AXGroup"));
    tree.hit = chain.back();
    tree.hit->with(Title::title, "Medium");
    // The hit is chain[8]. Distance 5 is chain[3], tried in the last round, and distance 6 is
    // chain[2], which is never reached.
    chain[chain.size() - 1 - pressable]->with_actions({"AXPress"});
    EXPECT_EQ(press_exact_option(tree, kPid, "Medium", 6, 5, 5), pressable == 5 ? 0 : -110);
  }
}

TEST(AxFocusedFrame, Statuses) {
  struct Case {
    const char* what;
    std::function<void(FakeTree&)> setup;
    std::int32_t pid;
    bool rect;
    Status status;
  };
  // The table separates three outcomes without a frame: nothing focused is -103, a focused element
  // without a frame is -104, and a search that could not finish is -25204.
  const Case cases[] = {
      {"untrusted", [](FakeTree& t) { t.trust = false; }, 0, false, -100},
      {"missing output", [](FakeTree&) {}, kPid, false, -101},
      {"pid below 1", [](FakeTree&) {}, 0, true, -101},
      {"no application", [](FakeTree&) {}, kPid + 1, true, -102},
      {"nothing focused",
       [](FakeTree& t) {
         button(window_of(t), "a", {1, 2, 3, 4});
       },
       kPid, true, -103},
      {"the application stalls", [](FakeTree& t) { t.app()->stalls = true; }, kPid, true, -25204},
      {"focused without a frame", [](FakeTree& t) { window_of(t)->add("AXTextField")->focused_value = true; }, kPid,
       true, -104},
      {"the focused field",
       [](FakeTree& t) {
         auto w = window_of(t);
         button(w, "a", {1, 2, 3, 4});
         // The focused field lies inside a group and after an unfocused button, so the search has
         // to leave one branch and descend another.
         auto field = w->add("AXGroup")->add("AXTextField");
         field->with_frame({10.5, 20, 300, 24});
         field->focused_value = true;
       },
       kPid, true, 0},
      {"a stalled window: the search ends at its 2 s deadline",
       [](FakeTree& t) {
         // Stalled windows are skipped one by one as unreadable branches. The result is -25204
         // because the deadline, not the end of the tree, stopped the search.
         for (int i = 0; i < 20; ++i) window_of(t)->stalls = true;
       },
       kPid, true, -25204},
      {"focus deeper than 32 levels is not found",
       [](FakeTree& t) {
         auto element = t.app();
         // The focused element ends up at depth 33. The depth limit does not count as a search cut
         // short, so the answer is -103.
         for (int d = 1; d <= 33; ++d) element = element->add("AXGroup");
         element->with_frame({1, 1, 1, 1});
         element->focused_value = true;
       },
       kPid, true, -103},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTree tree;
    c.setup(tree);
    // The -1 marks show whether the output was touched; on any failure it must stay as the caller
    // left it.
    double rect[4] = {-1, -1, -1, -1};
    const auto start = tree.clock;
    EXPECT_EQ(focused_frame(tree, c.pid, c.rect ? rect : nullptr), c.status);
    EXPECT_LE(tree.clock - start, 2s);
    if (c.status == 0) {
      EXPECT_EQ(rect[0], 10.5);
      EXPECT_EQ(rect[3], 24);
    } else {
      EXPECT_EQ(rect[0], -1);
    }
  }
}

// Turns a missing list into the word null, which keeps it distinct from the empty list "[]".
std::string list_of(FakeTree& tree, Frame bounds = kWindow) {
  auto text = window_controls(tree, kPid, bounds.x, bounds.y, bounds.width, bounds.height);
  return text ? *text : "null";
}

// The list of one pressable 2×2 button at the origin with this (escaped) label.
std::string one_button(const std::string& label) {
  std::string list = R"([{"role":"AXButton","label":")";
  list.append(label);
  list.append(R"(","accessibilityActions":["AXPress"],"enabled":true,"x":0.0,"y":0.0,"width":2.0,"height":2.0}])");
  return list;
}

TEST(AxWindowControls, TheRecordByteForByte) {
  struct Case {
    const char* what;
    std::function<void(FakeTree&)> setup;
    std::string list;
  };
  const std::string a300(300, 'a');
  const Case cases[] = {
      {"a button",
       [](FakeTree& t) {
         // The numbers are chosen for rounding to one decimal: 20.04 becomes 20.0, and 30.25,
         // which is an exact tie in binary, becomes 30.2.
         button(window_of(t), "OK", {10, 20.04, 30.25, 12})->with_actions({"AXPress", "AXShowMenu"});
       },
       R"([{"role":"AXButton","label":"OK","accessibilityActions":["AXPress","AXShowMenu"],"enabled":true,)"
       R"("x":10.0,"y":20.0,"width":30.2,"height":12.0}])"},
      {"disabled, no actions, label from the description",
       [](FakeTree& t) {
         auto c = window_of(t)->add("AXCheckBox");
         // The empty title must be passed over in favour of the description.
         c->with(Title::title, "").with(Title::description, "Wrap").with_frame({0, 0, 1, 1});
         c->enabled_value = false;
       },
       R"([{"role":"AXCheckBox","label":"Wrap","accessibilityActions":[],"enabled":false,)"
       R"("x":0.0,"y":0.0,"width":1.0,"height":1.0}])"},
      {"unreadable actions and a missing AXEnabled",
       [](FakeTree& t) {
         auto b = button(window_of(t), "x", {0, 0, 2, 2});
         // No answer at all to the actions read leaves an empty array, and the control is still
         // listed.
         b->actions_answers = 0;
       },
       R"([{"role":"AXButton","label":"x","accessibilityActions":[],"enabled":true,)"
       R"("x":0.0,"y":0.0,"width":2.0,"height":2.0}])"},
      {"escapes: quote, backslash, tab, newline",
       [](FakeTree& t) {
         button(window_of(t), "a\"b\\c\td\n", {0, 0, 2, 2});
       },
       R"([{"role":"AXButton","label":"a\"b\\c\u0009d\u000a","accessibilityActions":["AXPress"],)"
       R"("enabled":true,"x":0.0,"y":0.0,"width":2.0,"height":2.0}])"},
      {"300 characters are cut to 200 units",
       [a300](FakeTree& t) {
         button(window_of(t), a300, {0, 0, 2, 2});
       },
       one_button(std::string(200, 'a'))},
      {"an emoji across unit 200 is left out whole",
       [](FakeTree& t) {
         // The emoji would fill units 200 and 201. Cutting at 200 would leave its first half, so
         // 199 letters remain and the b after it is lost too.
         button(window_of(t), std::string(199, 'a') + "\xf0\x9f\x98\x80" + "b", {0, 0, 2, 2});
       },
       one_button(std::string(199, 'a'))},
      {"an emoji before unit 200 stays, a lone surrogate reads as U+FFFD",
       [](FakeTree& t) {
         // ED B0 80 encodes the surrogate 0xDC00 alone. Its three bytes give one U+FFFD, not
         // three.
         button(window_of(t), "\xf0\x9f\x98\x80\xed\xb0\x80", {0, 0, 2, 2});
       },
       R"([{"role":"AXButton","label":"😀�","accessibilityActions":["AXPress"],)"
       R"("enabled":true,"x":0.0,"y":0.0,"width":2.0,"height":2.0}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTree tree;
    c.setup(tree);
    EXPECT_EQ(list_of(tree), c.list);
  }
}

TEST(AxWindowControls, WhatIsListed) {
  struct Case {
    const char* what;
    std::function<void(FakeTree&)> setup;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"200 buttons list the first 80 found depth first",
       [](FakeTree& t) {
         auto w = window_of(t);
         for (int i = 0; i < 200; ++i) button(w, "b" + std::to_string(i), {0, 0, 2, 2});
       },
       [] {
         std::vector<std::string> v;
         // The expected labels follow the order of insertion, so the cap keeps the first 80 and
         // not some other selection.
         for (int i = 0; i < 80; ++i) v.push_back("b" + std::to_string(i));
         return v;
       }()},
      {"outside the rectangle or without a label: not listed, but their children are",
       [](FakeTree& t) {
         auto w = window_of(t);
         // The centre at x 905 lies beyond the window's 800, which excludes the button but not the
         // child inside it.
         auto outside = button(w, "outside", {900, 0, 10, 10});
         button(outside, "child of outside", {0, 0, 2, 2});
         auto blank = w->add("AXButton");
         // Both attributes are present but empty, so no label is found and the button is left out
         // while its child is kept.
         blank->with(Title::title, "").with(Title::value, "").with_frame({0, 0, 2, 2});
         button(blank, "child of blank", {0, 0, 2, 2});
         button(w, "zero width", {0, 0, 0, 2});
         w->add("AXStaticText")->with(Title::title, "not actionable").with_frame({0, 0, 2, 2});
       },
       {"child of outside", "child of blank"}},
      {"scroll bars and value indicators are skipped with their subtrees; an unreadable role is not",
       [](FakeTree& t) {
         auto w = window_of(t);
         button(w->add("AXScrollBar"), "in bar", {0, 0, 2, 2});
         button(w->add("AXValueIndicator"), "in indicator", {0, 0, 2, 2});
         auto odd = w->add("AXButton");
         // Without a role the button cannot be listed, but unlike a scroll bar it does not close
         // off its subtree.
         odd->role_unreadable = true;
         button(odd, "under unreadable", {0, 0, 2, 2});
       },
       {"under unreadable"}},
      {"depth 12 is the deepest listed",
       [](FakeTree& t) {
         auto element = t.app();
         // The application is depth 0 and the last group depth 11, which puts the first button at
         // 12, the last level listed, and the second at 13.
         for (int d = 1; d <= 11; ++d) element = element->add("AXGroup");
         button(button(element, "depth 12", {0, 0, 2, 2}), "depth 13", {0, 0, 2, 2});
       },
       {"depth 12"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTree tree;
    c.setup(tree);
    const std::string list = list_of(tree);
    std::vector<std::string> labels;
    // Moves past the nine characters of the key and its opening quote, then reads to the next
    // quote. That is enough because no label in these cases contains a quote.
    for (std::size_t at = 0; (at = list.find("\"label\":\"", at)) != std::string::npos;) {
      at += 9;
      labels.push_back(list.substr(at, list.find('"', at) - at));
    }
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(list.front(), '[');
    EXPECT_EQ(list.back(), ']');
  }
}

TEST(AxWindowControls, NullAndTheDeadline) {
  FakeTree untrusted;
  untrusted.trust = false;
  button(window_of(untrusted), "OK", {0, 0, 2, 2});
  EXPECT_EQ(list_of(untrusted), "null");
  FakeTree tree;
  EXPECT_FALSE(window_controls(tree, 0, 0, 0, 10, 10).has_value());
  EXPECT_FALSE(window_controls(tree, kPid + 1, 0, 0, 10, 10).has_value());
  // The application exists but has no children: an empty list, not a missing one.
  EXPECT_EQ(list_of(tree), "[]");

  // Every element stalls to its platform time-out: the list still ends at 0.6 s, valid.
  FakeTree stalled;
  auto w = window_of(stalled);
  for (int i = 0; i < 40; ++i) button(w, "b", {0, 0, 2, 2})->stalls = true;
  const auto start = stalled.clock;
  // No stalled button yields a role, so nothing is written, and the closing bracket is still added
  // after the deadline.
  EXPECT_EQ(list_of(stalled), "[]");
  EXPECT_LE(stalled.clock - start, 600ms);
  // Shows the list's own limit of 0.15 s on the application, not the 0.5 s of the lookups.
  EXPECT_EQ(stalled.app()->timeout, 0.15);
}

std::shared_ptr<FakeElement> dialog_of(FakeTree& tree) {
  // The role stays that of an ordinary window, so only the subrole marks it as a dialog.
  auto dialog = tree.app()->add("AXWindow");
  dialog->with_subrole("AXDialog");
  return dialog;
}

TEST(AxBlockingAlert, WhatCountsAndHowItIsDescribed) {
  struct Case {
    const char* what;
    std::function<void(FakeTree&)> setup;
    std::optional<std::string> description;
  };
  // Puts the text in the value and leaves the title unset, so label_of has to go past the title to
  // find it.
  auto text = [](const std::shared_ptr<FakeElement>& parent, const std::string& label) {
    parent->add("AXStaticText")->with(Title::value, label);
  };
  const Case cases[] = {
      {"no windows", [](FakeTree&) {}, std::nullopt},
      {"a plain window", [&](FakeTree& t) { text(window_of(t), "Hello"); }, std::nullopt},
      {"a sheet holding two static texts",
       [&](FakeTree& t) {
         auto sheet = window_of(t)->add("AXSheet");
         text(sheet, "Save changes?");
         // The second text sits one level deeper and is joined with a space in visiting order. The
         // button's title does not appear, because only static texts are collected.
         text(sheet->add("AXGroup"), "Your edits will be lost.");
         button(sheet, "Don't Save", {0, 0, 1, 1});
       },
       "Save changes? Your edits will be lost."},
      {"a system dialog, at most four texts",
       [&](FakeTree& t) {
         auto alert = t.app()->add("AXWindow");
         alert->with_subrole("AXSystemDialog");
         // The fifth text is dropped, since the scan keeps four.
         for (const char* s : {"one", "two", "three", "four", "five"}) text(alert, s);
       },
       "one two three four"},
      {"a modal window",
       [&](FakeTree& t) {
         auto w = window_of(t);
         // With neither a sheet role nor a dialog subrole, the modal flag alone must be enough.
         w->modal_value = true;
         text(w, "Quit?");
       },
       "Quit?"},
      {"the second window is the dialog",
       [&](FakeTree& t) {
         text(window_of(t), "main");
         text(dialog_of(t), "Replace file?");
       },
       "Replace file?"},
      {"a save panel (an outline and a text field)",
       [&](FakeTree& t) {
         auto d = dialog_of(t);
         // The dialog does have a text, yet the text field and the outline together suppress the
         // description.
         text(d, "Save As:");
         d->add("AXTextField");
         d->add("AXScrollArea")->add("AXOutline");
       },
       std::nullopt},
      {"a modal window holding only a menu inside groups",
       [](FakeTree& t) {
         auto w = window_of(t);
         w->modal_value = true;
         // The menu is at depth 3, within the levels the menu test allows. Its item is not looked
         // at, because a menu settles the question for its branch.
         w->add("AXGroup")->add("AXGroup")->add("AXMenu")->add("AXMenuItem");
       },
       std::nullopt},
      {"a dialog without static text: its structure",
       [](FakeTree& t) {
         auto d = dialog_of(t);
         auto group = d->add("AXGroup");
         button(group, "OK", {0, 0, 1, 1});
         // The last button lies at depth 4, below the summary's limit of 3, and is therefore
         // absent from the expected text.
         group->add("AXGroup")->add("AXGroup")->add("AXButton");
         // The unreadable role is written as unknown instead of being left out.
         d->add("AXUnknown")->role_unreadable = true;
       },
       "An alert or confirmation dialog is open (0:AXWindow/AXDialog, 1:AXGroup/-, 2:AXButton/-, 2:AXGroup/-, "
       "3:AXGroup/-, 1:unknown/-)"},
      {"a text of 300 characters is cut to 200 units, never inside a pair",
       [&](FakeTree& t) {
         text(dialog_of(t), std::string(300, 'a'));
         // The application's first child is the dialog just made, so this adds a second text to
         // it. The result is longer than 200 units because the limit applies to each text and not
         // to the joined string.
         text(t.app()->kids[0], "unused");
       },
       std::string(200, 'a') + " unused"},
      {"an emoji at unit 200 leaves 199 units",
       [&](FakeTree& t) { text(dialog_of(t), std::string(199, 'a').append("\xf0\x9f\x98\x80")); },
       std::string(199, 'a')},
      {"a lone surrogate reads as U+FFFD", [&](FakeTree& t) { text(dialog_of(t), "a\xed\xa0\x80"); }, "a\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTree tree;
    c.setup(tree);
    EXPECT_EQ(blocking_alert(tree, kPid), c.description);
  }
}

TEST(AxBlockingAlert, NullUntrustedAndBoundedWhenStalled) {
  FakeTree untrusted;
  untrusted.trust = false;
  dialog_of(untrusted)->add("AXStaticText")->with(Title::title, "x");
  EXPECT_FALSE(blocking_alert(untrusted, kPid));
  EXPECT_FALSE(blocking_alert(untrusted, 0));

  // A stalled application costs one 0.03 s read.
  FakeTree stalled;
  dialog_of(stalled);
  stalled.app()->stalls = true;
  const auto start = stalled.clock;
  EXPECT_FALSE(blocking_alert(stalled, kPid));
  // Equality, not an upper bound: once the windows cannot be read, nothing further may be asked.
  EXPECT_EQ(stalled.clock - start,
            std::chrono::duration_cast<Tree::Clock::duration>(std::chrono::duration<double>(0.03)));

  // Children of a window that stall cost 0.03 s each while the guard looks for sheets.
  FakeTree slow;
  auto w = window_of(slow);
  // The window itself answers; only its children stall. Each costs its one role read, and none is
  // searched further.
  for (int i = 0; i < 10; ++i) w->add("AXGroup")->stalls = true;
  const auto slow_start = slow.clock;
  EXPECT_FALSE(blocking_alert(slow, kPid));
  EXPECT_LE(slow.clock - slow_start,
            10 * std::chrono::duration_cast<Tree::Clock::duration>(std::chrono::duration<double>(0.03)));

  // The text scan reads at most 100 elements of a dialog.
  FakeTree wide;
  auto d = dialog_of(wide);
  // More children than any of the scans may visit, so the limits alone determine the count below.
  for (int i = 0; i < 500; ++i) d->add("AXGroup");
  EXPECT_TRUE(blocking_alert(wide, kPid).has_value());
  // The windows, two levels of the menu test, 100 for the text scan and 12 for the summary.
  EXPECT_EQ(wide.children_reads, 1 + 2 + 100 + 12);
}

}  // namespace
}  // namespace fw::native::ax
