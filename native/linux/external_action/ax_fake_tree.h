// A scripted Accessibility tree for the unit tests of the walks: elements built in code, every call
// counted, a clock of its own that a stalled element advances by the call's whole time-out.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "external_action/ax_element.h"

namespace fw::native::ax::testing {

class FakeTree;

// A node whose answers are set by the test. Its reads and actions pass through call() first, which
// counts them and applies the deadline and stalling; the scripted value is given only if that lets
// the call through. Nodes must be held by shared_ptr, since add() links a child to its parent with
// weak_from_this.
class FakeElement : public Element, public std::enable_shared_from_this<FakeElement> {
 public:
  explicit FakeElement(FakeTree* tree, std::string role) : tree_(tree), role_(std::move(role)) {}

  // Building.
  std::shared_ptr<FakeElement> add(std::string role);
  // The with functions return this same element and can be chained, while add() returns the new
  // child. A second text for the same attribute replaces the first.
  FakeElement& with(TextAttribute attribute, std::string text) {
    texts_[attribute] = std::move(text);
    return *this;
  }
  FakeElement& with_frame(Frame frame) {
    frame_ = frame;
    return *this;
  }
  FakeElement& with_actions(std::vector<std::string> names) {
    actions_ = std::move(names);
    return *this;
  }
  FakeElement& with_subrole(std::string subrole) {
    subrole_ = std::move(subrole);
    return *this;
  }
  FakeElement& with_pid(std::int32_t pid) {
    pid_ = pid;
    return *this;
  }
  // Unset means that AXEnabled is absent, which differs from false.
  std::optional<bool> enabled_value;
  bool modal_value = false;
  bool focused_value = false;
  bool stalls = false;  // every call runs to its time-out and fails
  // Fails role() alone, with kNoValue and without moving the clock, unlike a stalled element.
  bool role_unreadable = false;
  // With 2, two reads succeed and the third gives kCannotComplete. Reads that call() already
  // refused are not deducted.
  int actions_answers = -1;   // reads of the actions that succeed before they fail (-1: all)
  Status perform_result = 0;  // the answer of an action it advertises
  std::vector<std::shared_ptr<FakeElement>> kids;
  // Weak, because the parent owns its children through kids; a strong link back would form a cycle
  // that is never freed.
  std::weak_ptr<FakeElement> up;
  double timeout = 6.0;

  // Element.
  void set_timeout(double seconds) override { timeout = seconds; }
  Read<std::string> role() override {
    if (auto failed = call()) return std::unexpected(*failed);
    if (role_unreadable) return std::unexpected(kNoValue);
    return role_;
  }
  Read<std::optional<std::string>> subrole() override {
    if (auto failed = call()) return std::unexpected(*failed);
    return subrole_;
  }
  Read<std::optional<std::string>> text(TextAttribute attribute) override {
    if (auto failed = call()) return std::unexpected(*failed);
    auto it = texts_.find(attribute);
    if (it == texts_.end()) return std::nullopt;
    return it->second;
  }
  Read<std::optional<bool>> enabled() override {
    if (auto failed = call()) return std::unexpected(*failed);
    return enabled_value;
  }
  Read<bool> modal() override {
    if (auto failed = call()) return std::unexpected(*failed);
    return modal_value;
  }
  Read<bool> focused() override {
    if (auto failed = call()) return std::unexpected(*failed);
    return focused_value;
  }
  Read<std::optional<Frame>> frame() override {
    if (auto failed = call()) return std::unexpected(*failed);
    return frame_;
  }
  Read<std::vector<ElementPtr>> children() override;
  Read<ElementPtr> parent() override {
    if (auto failed = call()) return std::unexpected(*failed);
    // Null for an element that was never added to another, and for one whose parent is gone.
    return ElementPtr(up.lock());
  }
  Read<std::vector<std::string>> actions() override {
    if (auto failed = call()) return std::unexpected(*failed);
    if (actions_answers == 0) return std::unexpected(kCannotComplete);
    if (actions_answers > 0) --actions_answers;
    return actions_;
  }
  Read<std::int32_t> pid() override;
  Status perform(const std::string& action) override;
  Status set_focus() override;
  Read<std::vector<ElementPtr>> windows() override { return children(); }
  Read<ElementPtr> element_at(float x, float y) override;

  // The label used in FakeTree::performed, such as "AXButton:OK", or "AXButton:" without a title.
  // It reads the fields directly, so it does not count as a read.
  std::string name() const {
    return role_ + ":" + (texts_.count(TextAttribute::title) ? texts_.at(TextAttribute::title) : "");
  }

 private:
  std::optional<Status> call();

  FakeTree* tree_;
  std::string role_;
  std::optional<std::string> subrole_;
  std::map<TextAttribute, std::string> texts_;
  std::optional<Frame> frame_;
  std::vector<std::string> actions_;
  // Unset, the element reports FakeTree::kPid.
  std::optional<std::int32_t> pid_;
};

// The state the elements share: counters, clock, deadline and the log of actions. Time moves only
// when a stalled element is called or a test sets the clock, so the outcome does not depend on the
// machine's speed.
class FakeTree : public Tree {
 public:
  static constexpr std::int32_t kPid = 4242;

  // The elements keep this tree's address, so it must stay in place while they are used; a copy
  // would share elements that still count into the first tree.
  FakeTree() : app_(std::make_shared<FakeElement>(this, "AXApplication")) {}

  std::shared_ptr<FakeElement> app() { return app_; }
  // The element under the point of element_at (a hit test on the platform's own terms); null: kNoValue.
  std::shared_ptr<FakeElement> hit;
  // How many hit tests answer kCannotComplete (a bus time-out) before they answer again.
  int hit_timeouts = 0;

  bool trust = true;
  int reads = 0;                       // calls on elements, and application lookups
  // Raised only by reads that succeed; windows() counts too, since it goes through children().
  int children_reads = 0;              // elements whose children were read: the elements a walk visited
  std::vector<std::string> performed;  // "<element name> <action>" of every action and focus
  Clock::time_point clock{};
  std::optional<Clock::time_point> deadline;

  bool trusted() override { return trust; }
  ElementPtr application(std::int32_t pid) override {
    // A lookup counts as a read for an unknown pid as well.
    ++reads;
    return pid == kPid ? app_ : nullptr;
  }
  Clock::time_point now() override { return clock; }
  void set_deadline(std::optional<Clock::time_point> d) override { deadline = d; }

 private:
  std::shared_ptr<FakeElement> app_;
};

inline std::shared_ptr<FakeElement> FakeElement::add(std::string role) {
  auto child = std::make_shared<FakeElement>(tree_, std::move(role));
  child->up = weak_from_this();
  kids.push_back(child);
  return child;
}

inline std::optional<Status> FakeElement::call() {
  ++tree_->reads;
  // Reaching the deadline exactly already counts as past it. The call has been counted by then, so
  // attempts after the deadline show up in reads.
  if (tree_->deadline && tree_->clock >= *tree_->deadline) return kCannotComplete;
  if (!stalls) return std::nullopt;
  auto wait = std::chrono::duration_cast<Tree::Clock::duration>(std::chrono::duration<double>(timeout));
  // Cuts the wait to the time left. With a time-out of 6 s, the clock at 0 and a deadline at 2 s,
  // the clock moves to 2 s, and the next call fails at once without moving it.
  if (tree_->deadline && tree_->clock + wait > *tree_->deadline) wait = *tree_->deadline - tree_->clock;
  tree_->clock += wait;
  return kCannotComplete;
}

inline Read<std::vector<ElementPtr>> FakeElement::children() {
  if (auto failed = call()) return std::unexpected(*failed);
  ++tree_->children_reads;
  return std::vector<ElementPtr>(kids.begin(), kids.end());
}

inline Read<std::int32_t> FakeElement::pid() {
  if (auto failed = call()) return std::unexpected(*failed);
  return pid_.value_or(FakeTree::kPid);
}

inline Status FakeElement::perform(const std::string& action) {
  if (auto failed = call()) return *failed;
  for (const auto& a : actions_) {
    if (a == action) {
      // Logged before the result is returned, so an action scripted to fail through perform_result
      // appears in the log too, as "AXButton:OK AXPress". One the element does not advertise is
      // not logged.
      tree_->performed.push_back(name() + " " + action);
      return perform_result;
    }
  }
  return kActionUnsupported;
}

inline Status FakeElement::set_focus() {
  if (auto failed = call()) return *failed;
  tree_->performed.push_back(name() + " focus");
  return 0;
}

inline Read<ElementPtr> FakeElement::element_at(float, float) {
  if (auto failed = call()) return std::unexpected(*failed);
  // The point is ignored and the answer comes from the tree, whichever element is asked. With
  // hit_timeouts at 2, two calls fail and the third returns hit.
  if (tree_->hit_timeouts > 0) {
    --tree_->hit_timeouts;
    return std::unexpected(kCannotComplete);
  }
  if (!tree_->hit) return std::unexpected(kNoValue);
  return ElementPtr(tree_->hit);
}

}  // namespace fw::native::ax::testing
