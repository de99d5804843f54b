// Elements of AT-SPI 2 read with the platform's names: roles and subroles mapped to AX names, the
// first click-like action named "AXPress", GErrors (D-Bus time-outs, vanished peers) as -25204.
#include "external_action/atspi_tree.h"

#include <atspi/atspi.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "displays/global_points.h"
#include "external_action/x_session.h"
#include "framewell_external_action.h"

namespace fw::native::ax {
namespace {

using Clock = Tree::Clock;

constexpr int kDefaultTimeoutMs = 800;  // libatspi's own default
// A walk never needs more: the largest element budget is 2000, and an element with millions of
// children (a long list) is not read whole.
constexpr int kMaxChildren = 2000;
// Bounds the descent of element_at. Two elements that kept naming each other as the child under
// the point would otherwise hold the thread until the deadline, or for good when none is set.
constexpr int kMaxPointDepth = 64;

// An owned GObject reference.
template <class T>
struct GRef {
  // Declaring the moves deletes the implicit copies, so two GRefs cannot come to release the same
  // reference by copying.
  T* p = nullptr;
  GRef() = default;
  // Takes over the caller's reference without adding one, which fits the libatspi calls that
  // return a reference the caller must release.
  explicit GRef(T* adopted) : p(adopted) {}
  GRef(GRef&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  GRef& operator=(GRef&& o) noexcept {
    // The old reference goes into o and is released when o is destroyed, not here.
    std::swap(p, o.p);
    return *this;
  }
  ~GRef() {
    if (p != nullptr) g_object_unref(p);
  }
  explicit operator bool() const { return p != nullptr; }
};

// Consumes a GError: true when there was one.
bool failed(GError*& error) {
  if (error == nullptr) return false;
  // Also sets the caller's pointer back to null. GLib wants a null error at the start of each
  // call, and the loops below hand one variable to call after call.
  g_clear_error(&error);
  return true;
}

// libatspi answers some failures (a time-out among them) with NULL or -1 and no GError: a
// string call's NULL is a failed read here.
std::optional<std::string> take_string(gchar* s) {
  if (s == nullptr) return std::nullopt;
  std::string out = s;
  g_free(s);
  return out;
}

// Both pointers refer to string literals, so a value can be copied and kept without owning
// anything.
struct AxRole {
  const char* role;
  const char* subrole;  // null: none
};

// multi_line matters for the three text roles alone. A role without a case is no failure: it
// becomes AXUnknown, and the element's other attributes can still be read.
AxRole ax_role(AtspiRole role, bool multi_line) {
  switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON:
      return {"AXButton", nullptr};
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
      return {"AXCheckBox", nullptr};
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_PAGE_TAB:
      return {"AXRadioButton", nullptr};
    case ATSPI_ROLE_COMBO_BOX:
      return {"AXPopUpButton", nullptr};
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_PASSWORD_TEXT:
      return {multi_line ? "AXTextArea" : "AXTextField", nullptr};
    case ATSPI_ROLE_SLIDER:
      return {"AXSlider", nullptr};
    case ATSPI_ROLE_PAGE_TAB_LIST:
      return {"AXTabGroup", nullptr};
    case ATSPI_ROLE_LINK:
      return {"AXLink", nullptr};
    case ATSPI_ROLE_LABEL:
      return {"AXStaticText", nullptr};
    case ATSPI_ROLE_SCROLL_BAR:
      return {"AXScrollBar", nullptr};
    case ATSPI_ROLE_SCROLL_PANE:
      return {"AXScrollArea", nullptr};
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SECTION:
      return {"AXGroup", nullptr};
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
      return {"AXWindow", nullptr};
    case ATSPI_ROLE_DIALOG:
      return {"AXWindow", "AXDialog"};
    case ATSPI_ROLE_ALERT:
      return {"AXWindow", "AXSystemDialog"};
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_POPUP_MENU:
      return {"AXMenu", nullptr};
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE:
      return {"AXOutline", nullptr};
    case ATSPI_ROLE_APPLICATION:
      return {"AXApplication", nullptr};
    default:
      return {"AXUnknown", nullptr};
  }
}

bool click_like(const std::string& name) {
  // The whole name must match, in any letter case: "Click" counts, "double click" does not.
  for (const char* word : {"click", "press", "activate", "toggle"})
    if (strcasecmp(name.c_str(), word) == 0) return true;
  return false;
}

class AtspiTree;

// One accessible of another application. Each bus call goes through prepare() first, because a
// method may make several calls and each has to fit into what is left of the walk's time. Replies
// are not cached here, so two reads of one attribute can differ.
class AtspiElement : public Element {
 public:
  AtspiElement(AtspiTree* tree, AtspiAccessible* adopted) : tree_(tree), accessible_(adopted) {}

  void set_timeout(double seconds) override {
    // Rounds to whole milliseconds and keeps at least 1: 0.25 s gives 250, while 0.0004 s rounds
    // to 0 and is raised to 1.
    timeout_ms_ = std::max(1, static_cast<int>(std::lround(seconds * 1000)));
  }

  Read<std::string> role() override {
    auto mapped = mapped_role();
    if (!mapped) return std::unexpected(mapped.error());
    return std::string(mapped->role);
  }
  Read<std::optional<std::string>> subrole() override {
    auto mapped = mapped_role();
    if (!mapped) return std::unexpected(mapped.error());
    if (mapped->subrole == nullptr) return std::nullopt;
    return std::string(mapped->subrole);
  }
  Read<std::optional<std::string>> text(TextAttribute attribute) override;
  Read<std::optional<bool>> enabled() override {
    auto states = state_set();
    if (!states) return std::unexpected(states.error());
    // Enabled is the SENSITIVE state. The answer is a plain yes or no, since a missing state means
    // disabled and not an absent attribute.
    return atspi_state_set_contains(states->p, ATSPI_STATE_SENSITIVE) != 0;
  }
  Read<bool> modal() override { return has_state(ATSPI_STATE_MODAL); }
  Read<bool> focused() override { return has_state(ATSPI_STATE_FOCUSED); }
  Read<std::optional<Frame>> frame() override;
  Read<std::vector<ElementPtr>> children() override;
  Read<ElementPtr> parent() override;
  Read<std::vector<std::string>> actions() override;
  Read<std::int32_t> pid() override {
    if (!prepare()) return std::unexpected(kCannotComplete);
    GError* error = nullptr;
    const guint pid = atspi_accessible_get_process_id(accessible_.p, &error);
    // Zero and G_MAXUINT (-1 held in an unsigned) name no process, so both count as a failed read
    // even without a GError.
    if (failed(error) || pid == 0 || pid == G_MAXUINT) return std::unexpected(kCannotComplete);
    return static_cast<std::int32_t>(pid);
  }
  Status perform(const std::string& action) override;
  Status set_focus() override;
  Read<std::vector<ElementPtr>> windows() override { return children(); }
  Read<ElementPtr> element_at(float x, float y) override;

  AtspiAccessible* raw() const { return accessible_.p; }

 private:
  // Sets the messaging time-out of the next call, cut to the walk's deadline; false when the
  // deadline has passed.
  bool prepare();
  Read<AxRole> mapped_role();
  Read<GRef<AtspiStateSet>> state_set() {
    if (!prepare()) return std::unexpected(kCannotComplete);
    // This call takes no GError, so a null or empty set is the only sign of failure it can give.
    GRef<AtspiStateSet> set(atspi_accessible_get_state_set(accessible_.p));
    // A live element always has states; none is a read that failed.
    if (!set || atspi_state_set_is_empty(set.p)) return std::unexpected(kCannotComplete);
    return set;
  }
  // Fetches the whole set again for each test: modal() followed by focused() costs two requests
  // and may see two different moments.
  Read<bool> has_state(AtspiStateType state) {
    auto states = state_set();
    if (!states) return std::unexpected(states.error());
    return atspi_state_set_contains(states->p, state) != 0;
  }
  ElementPtr wrap(AtspiAccessible* adopted);
  // Whether the element implements the interface ("Component", "Action", "Text"); an error when
  // its interfaces cannot be read (libatspi's own test reads that as "no").
  Read<bool> implements(const char* name);

  // Not owned: the tree must outlive its elements. It supplies the shared deadline and the
  // coordinate mapping.
  AtspiTree* tree_;
  GRef<AtspiAccessible> accessible_;
  int timeout_ms_ = kDefaultTimeoutMs;
};

// The state shared by the elements of a walk: its deadline and the mapping between root pixels and
// global points. Elements keep a pointer to it, so a new deadline also applies to elements made
// earlier.
class AtspiTree : public Tree {
 public:
  bool trusted() override { return framewell_external_action_is_trusted() == 1; }
  ElementPtr application(std::int32_t pid) override;
  Clock::time_point now() override { return Clock::now(); }
  void set_deadline(std::optional<Clock::time_point> deadline) override { deadline_ = deadline; }
  std::optional<Clock::time_point> deadline() const { return deadline_; }
  // AT-SPI's screen coordinates are root pixels; the walks work in global points. Read again at
  // every application lookup, so each walk sees the monitors as they are.
  const points::PointMapping& mapping() const { return mapping_; }

 private:
  // Stays false after a failed atspi_init, so that the next application lookup tries again.
  bool initialised_ = false;
  std::optional<Clock::time_point> deadline_;
  // Keeps its last value when no X session can be had at a lookup.
  points::PointMapping mapping_;
};

bool AtspiElement::prepare() {
  int ms = timeout_ms_;
  if (auto deadline = tree_->deadline()) {
    // Rounded up, so 0.3 ms left still allows a call of 1 ms; zero or less means the deadline has
    // passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    if (left <= 0) return false;
    // The smaller of the two wins: with a time-out of 800 ms and 250 ms left the call gets 250.
    // The minimum is taken in long long, before the cast, so a far deadline cannot overflow the
    // int.
    ms = static_cast<int>(std::min<long long>(ms, left));
  }
  // The time-out is one setting for all of libatspi and not one per element, so it has to be set
  // again before each call, or the value of the element used last would apply.
  atspi_set_timeout(ms, ms);
  return true;
}

// Takes ownership of the reference; null stays null. The new element starts with the default
// time-out, not with this element's.
ElementPtr AtspiElement::wrap(AtspiAccessible* adopted) {
  if (adopted == nullptr) return nullptr;
  return std::make_shared<AtspiElement>(tree_, adopted);
}

Read<bool> AtspiElement::implements(const char* name) {
  if (!prepare()) return std::unexpected(kCannotComplete);
  GArray* names = atspi_accessible_get_interfaces(accessible_.p);
  if (names == nullptr) return std::unexpected(kCannotComplete);
  bool found = false;
  // Does not stop at a match: the strings belong to the caller, and each one has to be freed.
  for (guint i = 0; i < names->len; ++i) {
    gchar* each = g_array_index(names, gchar*, i);
    found = found || g_strcmp0(each, name) == 0;
    g_free(each);
  }
  const bool empty = names->len == 0;  // every element is at least an Accessible
  // TRUE frees the array's storage but not the strings it points to, which the loop has already
  // freed. The length is read before this, while the array still exists.
  g_array_free(names, TRUE);
  if (empty) return std::unexpected(kCannotComplete);
  return found;
}

Read<AxRole> AtspiElement::mapped_role() {
  if (!prepare()) return std::unexpected(kCannotComplete);
  GError* error = nullptr;
  const AtspiRole role = atspi_accessible_get_role(accessible_.p, &error);
  if (failed(error) || role == ATSPI_ROLE_INVALID) return std::unexpected(kCannotComplete);
  bool multi_line = false;
  // Only these roles need the second request for the states; the others are mapped from the role
  // alone.
  if (role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_PASSWORD_TEXT) {
    auto states = has_state(ATSPI_STATE_MULTI_LINE);
    if (!states) return std::unexpected(states.error());
    multi_line = *states;
  }
  return ax_role(role, multi_line);
}

Read<std::optional<std::string>> AtspiElement::text(TextAttribute attribute) {
  if (!prepare()) return std::unexpected(kCannotComplete);
  GError* error = nullptr;
  std::optional<std::string> out;
  switch (attribute) {
    case TextAttribute::title:
      out = take_string(atspi_accessible_get_name(accessible_.p, &error));
      break;
    case TextAttribute::description:
      out = take_string(atspi_accessible_get_description(accessible_.p, &error));
      break;
    case TextAttribute::role_description:
      out = take_string(atspi_accessible_get_localized_role_name(accessible_.p, &error));
      break;
    case TextAttribute::value: {
      // The text of a text element; a number (the Value interface) is not a string.
      auto text = implements("Text");
      if (!text) return std::unexpected(text.error());
      if (!*text) return std::nullopt;
      // implements() has used up part of the time, so the remaining time is worked out again
      // before the next request.
      if (!prepare()) return std::unexpected(kCannotComplete);
      // The range from 0 to -1 asks for the text from its start to its end.
      out = take_string(atspi_text_get_text(ATSPI_TEXT(accessible_.p), 0, -1, &error));
      break;
    }
  }
  // An empty string from the application is a valid answer and is returned as such; only a null
  // string or a GError counts as a failure.
  if (failed(error) || !out) return std::unexpected(kCannotComplete);
  return out;
}

Read<std::optional<Frame>> AtspiElement::frame() {
  auto component = implements("Component");
  if (!component) return std::unexpected(component.error());
  // An element without the interface has no place on the screen. That is an answer without a
  // frame, not an error, so element_at passes over such a window and goes on.
  if (!*component) return std::nullopt;
  if (!prepare()) return std::unexpected(kCannotComplete);
  GError* error = nullptr;
  AtspiRect* rect = atspi_component_get_extents(ATSPI_COMPONENT(accessible_.p), ATSPI_COORD_TYPE_SCREEN, &error);
  if (failed(error)) {
    // g_free accepts null, so the rectangle needs no test of its own on this path.
    g_free(rect);
    return std::unexpected(kCannotComplete);
  }
  if (rect == nullptr) return std::unexpected(kCannotComplete);
  // The extents arrive in root pixels, and Frame holds global points. The rectangle is freed only
  // after its fields have been read.
  const points::Rect at =
      tree_->mapping().to_points(points::Rect{double(rect->x), double(rect->y), double(rect->width), double(rect->height)});
  g_free(rect);
  return Frame{at.x, at.y, at.width, at.height};
}

Read<std::vector<ElementPtr>> AtspiElement::children() {
  if (!prepare()) return std::unexpected(kCannotComplete);
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(accessible_.p, &error);
  if (failed(error) || count < 0) return std::unexpected(kCannotComplete);
  std::vector<ElementPtr> out;
  // An element that reports 5000 children is read from index 0 to 1999, one request for each
  // child.
  for (gint i = 0; i < std::min(count, kMaxChildren); ++i) {
    if (!prepare()) break;
    AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible_.p, i, &error);
    if (failed(error) || child == nullptr) {
      if (child != nullptr) g_object_unref(child);
      // A failure at index 0 leaves nothing to return and is an error. At index 5 the five
      // children before it are returned as a success, so a caller cannot tell a cut list from a
      // full one.
      if (out.empty()) return std::unexpected(kCannotComplete);
      break;  // the children read so far
    }
    out.push_back(wrap(child));
  }
  return out;
}

Read<ElementPtr> AtspiElement::parent() {
  if (!prepare()) return std::unexpected(kCannotComplete);
  GError* error = nullptr;
  AtspiAccessible* up = atspi_accessible_get_parent(accessible_.p, &error);
  if (failed(error)) {
    if (up != nullptr) g_object_unref(up);
    return std::unexpected(kCannotComplete);
  }
  // A null parent without a GError becomes a null ElementPtr, which callers read as the top of the
  // tree.
  return wrap(up);
}

// Position i in the result is always AT-SPI action i, and perform() relies on that. So one
// unreadable name fails the whole read; leaving it out would shift the later ones.
Read<std::vector<std::string>> AtspiElement::actions() {
  auto implemented = implements("Action");
  if (!implemented) return std::unexpected(implemented.error());
  if (!*implemented) return std::vector<std::string>();
  AtspiAction* action = ATSPI_ACTION(accessible_.p);
  if (!prepare()) return std::unexpected(kCannotComplete);
  GError* error = nullptr;
  const gint count = atspi_action_get_n_actions(action, &error);
  if (failed(error) || count < 0) return std::unexpected(kCannotComplete);
  std::vector<std::string> names;
  bool pressed = false;
  for (gint i = 0; i < count; ++i) {
    if (!prepare()) return std::unexpected(kCannotComplete);
    auto read = take_string(atspi_action_get_action_name(action, i, &error));
    if (failed(error) || !read) return std::unexpected(kCannotComplete);
    std::string name = std::move(*read);
    // Only the first match is renamed: "expand", "click", "press" become "expand", "AXPress",
    // "press". The name "AXPress" then leads to one definite action.
    if (!pressed && click_like(name)) {
      name = "AXPress";
      pressed = true;
    }
    names.push_back(std::move(name));
  }
  return names;
}

Status AtspiElement::perform(const std::string& name) {
  // Reads the names again on each call, so the index comes from the current list. With "expand",
  // "click" the list is "expand", "AXPress", and performing "AXPress" runs action 1.
  auto names = actions();
  if (!names) return names.error();
  const auto it = std::find(names->begin(), names->end(), name);
  if (it == names->end()) return kActionUnsupported;
  if (!prepare()) return kCannotComplete;
  GError* error = nullptr;
  const gboolean done =
      atspi_action_do_action(ATSPI_ACTION(accessible_.p), static_cast<gint>(it - names->begin()), &error);
  if (failed(error)) return kCannotComplete;
  // A refusal without a GError means the application answered and declined, which is kept apart
  // from a bus failure.
  return done ? 0 : kFailure;
}

Status AtspiElement::set_focus() {
  auto component = implements("Component");
  if (!component) return component.error();
  if (!*component) return kAttributeUnsupported;
  if (!prepare()) return kCannotComplete;
  GError* error = nullptr;
  const gboolean done = atspi_component_grab_focus(ATSPI_COMPONENT(accessible_.p), &error);
  if (failed(error)) return kCannotComplete;
  return done ? 0 : kFailure;
}

// The application's windows holding the point, the topmost first: X's stacking order of the pid's
// top-level windows decides; a window X does not place (or without X) comes after, newest first.
Read<ElementPtr> AtspiElement::element_at(float x, float y) {
  auto windows = children();
  if (!windows) return std::unexpected(windows.error());
  struct Candidate {
    ElementPtr window;
    Frame frame;
    // The index in the X stacking list, lower being nearer the top; SIZE_MAX marks a window X does
    // not place.
    std::size_t rank;
  };
  std::vector<Candidate> candidates;
  for (const auto& window : *windows) {
    auto frame = window->frame();
    // One unreadable window fails the whole hit test, because it might be the one on top at this
    // point.
    if (!frame) return std::unexpected(frame.error());
    if (!*frame || !(*frame)->contains(x, y)) continue;
    candidates.push_back({window, **frame, SIZE_MAX});
  }
  if (candidates.empty()) return std::unexpected(kNoValue);
  auto owner = pid();
  // The stacking order is needed only to choose between windows. If the pid cannot be read, the
  // candidates stay unplaced and the test goes on.
  if (owner && candidates.size() > 1) {
    if (auto session = external_action::XSession::lock()) {
      const auto stacked = external_action::windows_of_pid(session->display(), *owner);
      // Each window is the X top-level whose rectangle is nearest its extents (decorations aside).
      for (auto& candidate : candidates) {
        // The four differences added together must stay below 64 points. Extents of (102, 120) 796
        // × 578 against an X window of (100, 100) 800 × 600 give 2 + 20 + 4 + 22 = 48, a match.
        double best = 64;
        for (std::size_t i = 0; i < stacked.size(); ++i) {
          if (!stacked[i].mapped) continue;
          const points::Rect w = tree_->mapping().to_points(
              points::Rect{double(stacked[i].x), double(stacked[i].y), double(stacked[i].width), double(stacked[i].height)});
          const double distance = std::abs(w.x - candidate.frame.x) + std::abs(w.y - candidate.frame.y) +
                                  std::abs(w.width - candidate.frame.width) +
                                  std::abs(w.height - candidate.frame.height);
          // Strictly less, so of two X windows equally near, the one earlier in the list, and so
          // higher in the stack, is kept.
          if (distance < best) {
            best = distance;
            candidate.rank = i;
          }
        }
      }
    }
  }
  // Must be stable: the reversal below relies on unplaced windows still being in child order.
  // Children A, B, C with only B placed become B, A, C here and B, C, A after it.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
  // Among windows X does not place, the later child (the newer window) first.
  auto unplaced =
      std::find_if(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.rank == SIZE_MAX; });
  std::reverse(unplaced, candidates.end());

  // The hit test on the bus takes root pixels, so the point is mapped back once and floored to the
  // pixel that holds it.
  const points::Point root = tree_->mapping().to_root(points::Point{x, y});
  // The cast holds because children() fills its list through wrap(), which makes nothing but
  // AtspiElement.
  auto current = std::static_pointer_cast<AtspiElement>(candidates.front().window);
  // Each round asks the current element for the child under the point and steps into it, until
  // there is none, the element names itself, or it has no Component interface. The last element
  // reached is the answer.
  for (int depth = 0; depth < kMaxPointDepth; ++depth) {
    auto component = current->implements("Component");
    if (!component) return std::unexpected(component.error());
    if (!*component) break;
    if (!current->prepare()) return std::unexpected(kCannotComplete);
    GError* error = nullptr;
    AtspiAccessible* child =
        atspi_component_get_accessible_at_point(ATSPI_COMPONENT(current->raw()), static_cast<gint>(std::floor(root.x)),
                                                static_cast<gint>(std::floor(root.y)), ATSPI_COORD_TYPE_SCREEN, &error);
    if (failed(error)) {
      if (child != nullptr) g_object_unref(child);
      return std::unexpected(kCannotComplete);
    }
    if (child == nullptr || child == current->raw()) {
      // When the element names itself, the call has still returned a reference of its own, and
      // that one has to be released.
      if (child != nullptr) g_object_unref(child);
      break;
    }
    current = std::make_shared<AtspiElement>(tree_, child);
    // Carries the caller's time-out down, as a new element would start at the default: 250 ms is
    // passed as 0.25 s and comes back as 250.
    current->set_timeout(timeout_ms_ / 1000.0);
  }
  return ElementPtr(current);
}

ElementPtr AtspiTree::application(std::int32_t pid) {
  if (pid < 1) return nullptr;
  if (auto session = external_action::XSession::lock()) mapping_ = points::PointMapping::read(session->display());
  if (!initialised_) {
    // atspi_init answers 0 on success and 1 when it was already initialised; only larger values
    // are errors.
    if (atspi_init() > 1) return nullptr;
    initialised_ = true;
  }
  GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return nullptr;
  // An element used earlier may have left a much shorter time-out in libatspi's single setting, so
  // the lookup sets the default again.
  atspi_set_timeout(kDefaultTimeoutMs, kDefaultTimeoutMs);
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(desktop.p, &error);
  if (failed(error)) return nullptr;
  for (gint i = 0; i < count; ++i) {
    GRef<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.p, i, &error));
    // An application that does not answer is passed over, so one hung program does not hide the
    // one looked for.
    if (failed(error) || !app) continue;
    const guint owner = atspi_accessible_get_process_id(app.p, &error);
    if (failed(error) || owner != static_cast<guint>(pid)) continue;
    // The exchange empties the GRef, so the reference passes to the new element and is not
    // released at the end of this round.
    return std::make_shared<AtspiElement>(this, std::exchange(app.p, nullptr));
  }
  return nullptr;
}

// The thread every libatspi call runs on.
class AtspiThread {
 public:
  static AtspiThread& get() {
    static AtspiThread* thread = new AtspiThread();  // lives to the end of the process
    return *thread;
  }

  void run(const std::function<void(Tree&)>& work) {
    // Work that calls run() again from this thread is done on the spot. If it were queued, the
    // thread would wait for itself and never finish.
    if (std::this_thread::get_id() == id_) {
      try {
        work(tree_);
      } catch (...) {
      }
      return;
    }
    std::mutex done_mutex;
    std::condition_variable done_changed;
    bool done = false;
    {
      std::lock_guard lock(mutex_);
      // Capturing by reference is sound because run() does not return before done is set, so work
      // and the locals outlive the queued function.
      queue_.push_back([&] {
        try {
          work(tree_);
        } catch (...) {  // no exception leaves the thread; the caller keeps its failure answer
        }
        // The lock is held through the notify. Otherwise the caller could see done, return and
        // destroy the condition variable while notify_one is still using it.
        std::lock_guard done_lock(done_mutex);
        done = true;
        done_changed.notify_one();
      });
    }
    queued_.notify_one();
    std::unique_lock done_lock(done_mutex);
    // The predicate covers work that finishes before the wait begins: done is already true, and
    // the wait returns without a notification.
    done_changed.wait(done_lock, [&] { return done; });
  }

 private:
  AtspiThread() {
    // Started in the constructor's body, after all members are built, so loop() finds the mutex
    // and queue ready. The object is never destroyed, which keeps this valid for the detached
    // thread.
    std::thread thread([this] { loop(); });
    // Set before get() first returns, so no caller of run() can compare against an unset id. It is
    // read before detach(), after which the thread object no longer has one.
    id_ = thread.get_id();
    thread.detach();
  }

  void loop() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        queued_.wait(lock, [&] { return !queue_.empty(); });
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs with mutex_ released, so other threads can queue work while a slow bus call is under
      // way.
      work();
    }
  }

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
  std::thread::id id_;
  AtspiTree tree_;  // used on the thread only
};

}  // namespace

void run_on_atspi_thread(const std::function<void(Tree&)>& work) { AtspiThread::get().run(work); }

}  // namespace fw::native::ax
