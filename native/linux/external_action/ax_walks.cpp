/*
 * Walks an accessibility tree through the Tree and Element interfaces to act on what lies under a
 * screen point, find the focused frame, list controls or describe an open dialog. The exported
 * walks refuse an untrusted tree before they read an element, then either hit-test the point and
 * work upwards from the result, or hand the application to a search struct that recurses
 * downwards. Each struct carries its own budget and results, so a walk leaves no state behind once
 * its DeadlineGuard has cleared the tree's deadline. The UTF-8 and UTF-16 helpers validate
 * incoming names and shape outgoing text.
 */
#include "external_action/ax_walks.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <vector>

namespace fw::native::ax {
namespace {

using namespace std::chrono_literals;

constexpr double kLookupTimeout = 0.5;
constexpr double kListTimeout = 0.15;
// The alert check sets no deadline on the tree, so this short limit per read, in seconds, and the
// element budgets are what bound its time.
constexpr double kAlertTimeout = 0.03;
constexpr std::uint32_t kMaxNameBytes = 960;
// Counted in UTF-16 units for each string separately, so an emoji spends two of the 200.
constexpr std::size_t kMaxListUnits = 200;

// The walk's deadline on the tree for as long as the guard lives.
class DeadlineGuard {
 public:
  DeadlineGuard(Tree& tree, Tree::Clock::time_point deadline) : tree_(tree) { tree_.set_deadline(deadline); }
  // Clears the deadline instead of restoring an earlier one, so two guards must not overlap on the
  // same tree.
  ~DeadlineGuard() { tree_.set_deadline(std::nullopt); }
  DeadlineGuard(const DeadlineGuard&) = delete;
  DeadlineGuard& operator=(const DeadlineGuard&) = delete;

 private:
  Tree& tree_;
};

// Decodes one code point at `i`; a malformed sequence yields U+FFFD for its first byte, a surrogate
// encoded alone U+FFFD for its three bytes.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and fail the range
  // tests below.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int length = 0;
  char32_t cp = 0;
  // The smallest code point that needs this many bytes. C0 AF would decode to 0x2F, below 0x80,
  // and is refused as overlong.
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + length > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < length; ++k) {
    const unsigned char c = byte(i + k);
    // Only the lead is consumed, so the byte that broke the sequence is decoded afresh: C3 41
    // gives U+FFFD and then the letter A.
    if ((c & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp >= 0xD800 && cp <= 0xDFFF) {  // a surrogate encoded alone: one replacement for it
    i += length;
    return 0xFFFD;
  }
  // F4 90 80 80 decodes to 0x110000, one past the last code point. Each of its four bytes then
  // ends up as its own U+FFFD.
  if (cp < minimum || cp > 0x10FFFF) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return cp;
}

std::u16string to_utf16(std::string_view utf8) {
  std::u16string units;
  // Enough for any input: one to three bytes make one unit, and four bytes make two.
  units.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t cp = next_code_point(utf8, i);
    // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give 0xD83D and its low ten bits 0x200
    // give 0xDE00.
    if (cp >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
  }
  return units;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The first `limit` UTF-16 units of the text, one fewer when the cut would split a pair.
std::u16string cut_units(std::string_view utf8, std::size_t limit) {
  std::u16string units = to_utf16(utf8);
  if (units.size() > limit) {
    std::size_t keep = limit;
    // For 199 letters and an emoji with limit 200, units[199] is 0xD83D, so 199 units stay.
    // Testing the last kept unit is enough, because to_utf16 writes no half of a pair alone.
    if (keep > 0 && units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF) --keep;
    units.resize(keep);
  }
  return units;
}

// UTF-16 units (pairs whole, as cut_units leaves them) back to UTF-8.
std::string from_utf16(std::u16string_view units, bool escape) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // Rejoins a pair: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and the index
    // skips the low half as well.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else if (escape && (u == '"' || u == '\\')) {
      out.push_back('\\');
      out.push_back(static_cast<char>(u));
    } else if (escape && u < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(u));
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::optional<std::string> string_of(Element& element, TextAttribute attribute) {
  auto read = element.text(attribute);
  // A failed read and an absent attribute look alike to the callers. An empty string still counts
  // as a value here, which is why label_of filters it.
  if (!read || !*read) return std::nullopt;
  return **read;
}

// The first of title, description, value and role description that has at least one character.
std::optional<std::string> label_of(Element& element) {
  for (auto attribute :
       {TextAttribute::title, TextAttribute::description, TextAttribute::value, TextAttribute::role_description}) {
    auto text = string_of(element, attribute);
    if (text && !text->empty()) return text;
  }
  return std::nullopt;
}

std::string role_or_empty(Element& element) {
  auto role = element.role();
  return role ? *role : std::string();
}

// An unreadable child list makes the element a leaf, so one failing branch does not end the whole
// walk.
std::vector<ElementPtr> children_or_none(Element& element) {
  auto children = element.children();
  return children ? std::move(*children) : std::vector<ElementPtr>();
}

Read<ElementPtr> element_at_point(Tree& tree, std::int32_t pid, double x, double y) {
  if (pid < 1 || !std::isfinite(x) || !std::isfinite(y)) return std::unexpected(kFailure);
  ElementPtr application = tree.application(pid);
  if (!application) return std::unexpected(kFailure);
  // Set before the hit test, because that request goes to the application; the element found gets
  // the same limit for the action that follows.
  application->set_timeout(kLookupTimeout);
  auto found = application->element_at(static_cast<float>(x), static_cast<float>(y));
  if (!found) return found;
  // An answered hit test with nothing there becomes an error, so callers can dereference a
  // successful result without a null check.
  if (!*found) return std::unexpected(kNoValue);
  (*found)->set_timeout(kLookupTimeout);
  return found;
}

bool valid_name(const char* name, std::uint32_t length) {
  return name != nullptr && length >= 1 && length <= kMaxNameBytes && is_utf8(std::string_view(name, length));
}

bool has_action(Element& element, const std::string& name) {
  auto actions = element.actions();
  if (!actions) return false;
  for (const auto& action : *actions)
    if (action == name) return true;
  return false;
}

// The deepest element under the point advertising `name` (earlier siblings first).
struct ActionSearch {
  Tree& tree;
  const std::string& name;
  double x, y;
  // The test in visit turns away the visit that finds 1 left, so 1999 elements are examined, the
  // application among them.
  int budget = 2000;
  Tree::Clock::time_point deadline;

  // Children are searched before the element itself, so a match below hides its ancestors. The
  // first branch with a match wins, even if a later one reaches deeper.
  ElementPtr visit(const ElementPtr& element, int depth) {
    if (depth > 32) return nullptr;
    if (budget-- <= 1) return nullptr;
    if (tree.now() >= deadline) return nullptr;
    element->set_timeout(kLookupTimeout);
    // The parent's frame is not consulted first, since a child may lie under the point while its
    // parent does not.
    for (const auto& child : children_or_none(*element))
      if (ElementPtr found = visit(child, depth + 1)) return found;
    auto frame = element->frame();
    if (frame && *frame && (*frame)->contains(x, y) && has_action(*element, name)) return element;
    return nullptr;
  }
};

// Builds the text during the walk: it starts with the opening bracket and window_controls appends
// the closing one. `written` decides about the comma and also caps the list at 80.
struct ControlList {
  Tree& tree;
  Frame bounds;
  Tree::Clock::time_point deadline;
  std::string text = "[";
  int written = 0;

  static bool actionable(const std::string& role) {
    static constexpr std::array<std::string_view, 13> kRoles = {
        "AXButton",    "AXMenuButton", "AXPopUpButton", "AXCheckBox", "AXRadioButton",        "AXTextField",
        "AXTextArea",  "AXSlider",     "AXTabGroup",    "AXLink",     "AXDisclosureTriangle", "AXSegmentedControl",
        "AXLayoutItem"};
    for (auto r : kRoles)
      if (role == r) return true;
    return false;
  }

  // Adds one complete record. A read that fails halfway leaves the actions empty or the control
  // enabled, but never half a record.
  void write(Element& element, const std::string& role, const Frame& frame, const std::string& label) {
    if (written > 0) text += ',';
    text += "{\"role\":\"" + escape_for_list(role) + "\",\"label\":\"" + escape_for_list(label) +
            "\",\"accessibilityActions\":[";
    if (auto actions = element.actions()) {
      for (std::size_t i = 0; i < actions->size(); ++i) {
        if (i > 0) text += ',';
        text += '"' + escape_for_list((*actions)[i]) + '"';
      }
    }
    auto enabled = element.enabled();
    // Only a definite false disables the control; a failed read or a missing attribute counts as
    // enabled.
    const bool disabled = enabled && *enabled && !**enabled;
    text += fmt::format("],\"enabled\":{},\"x\":{:.1f},\"y\":{:.1f},\"width\":{:.1f},\"height\":{:.1f}}}",
                        disabled ? "false" : "true", frame.x, frame.y, frame.width, frame.height);
    ++written;
  }

  void visit(const ElementPtr& element, int depth) {
    if (depth > 12 || written >= 80 || tree.now() >= deadline) return;
    if (auto role = element->role()) {
      // Returning here drops the whole subtree, whereas an element whose role cannot be read still
      // has its children visited.
      if (*role == "AXScrollBar" || *role == "AXValueIndicator") return;
      if (actionable(*role)) {
        auto frame = element->frame();
        // The centre decides, not an overlap: a control 10 wide at x 900 has its centre at 905 and
        // falls outside bounds that end at 800.
        if (frame && *frame && (*frame)->width > 0 && (*frame)->height > 0 &&
            bounds.contains((*frame)->x + (*frame)->width / 2, (*frame)->y + (*frame)->height / 2)) {
          if (auto label = label_of(*element)) write(*element, *role, **frame, *label);
        }
      }
    }
    for (const auto& child : children_or_none(*element)) visit(child, depth + 1);
  }
};

// Whether the element is a menu, or a window or group holding only menus (at most four levels).
bool only_menus(Element& element, int depth, bool& saw_menu) {
  // A failed read, an empty container or a foreign role answers false, so a doubtful dialog is
  // described rather than passed over.
  if (depth > 4) return false;
  element.set_timeout(kAlertTimeout);
  auto role = element.role();
  if (!role) return false;
  if (*role == "AXMenu") {
    saw_menu = true;
    return true;
  }
  // A window counts only as the root, groups and scroll areas at any level.
  const bool container = ((*role == "AXWindow" || *role == "AXGroup") && depth == 0) ||
                         (*role == "AXGroup" && depth > 0) || *role == "AXScrollArea";
  if (!container) return false;
  auto children = element.children();
  if (!children || children->empty()) return false;
  for (const auto& child : *children)
    if (!child || !only_menus(*child, depth + 1, saw_menu)) return false;
  return true;
}

// Collects up to four texts and two flags in one pass. The scan goes on after the fourth text,
// because a later element can still raise a flag that makes describe_dialog discard the texts.
struct TextScan {
  int budget = 100;
  bool browser = false;
  bool text_entry = false;
  std::vector<std::string> texts;

  void visit(const ElementPtr& element, int depth) {
    if (budget <= 0 || depth > 7) return;
    --budget;
    element->set_timeout(kAlertTimeout);
    const std::string role = role_or_empty(*element);
    if (role == "AXBrowser" || role == "AXOutline") browser = true;
    if (role == "AXTextField" || role == "AXComboBox") text_entry = true;
    if (role == "AXStaticText" && texts.size() < 4) {
      if (auto label = label_of(*element)) texts.push_back(from_utf16(cut_units(*label, kMaxListUnits), false));
    }
    for (const auto& child : children_or_none(*element)) visit(child, depth + 1);
  }
};

// Lists roles and subroles in visiting order, parents before children, for a dialog that offers no
// text. Labels play no part in it.
struct StructureSummary {
  int remaining = 12;
  std::vector<std::string> entries;

  void visit(const ElementPtr& element, int depth) {
    if (remaining <= 0 || depth > 3) return;
    --remaining;
    element->set_timeout(kAlertTimeout);
    auto role = element->role();
    auto subrole = element->subrole();
    entries.push_back(
        fmt::format("{}:{}/{}", depth, role ? *role : "unknown", subrole && *subrole ? **subrole : std::string("-")));
    for (const auto& child : children_or_none(*element)) visit(child, depth + 1);
  }
};

std::optional<std::string> describe_dialog(const ElementPtr& dialog) {
  bool saw_menu = false;
  // The menu test comes first because it can settle the matter before any text is gathered.
  if (only_menus(*dialog, 0, saw_menu) && saw_menu) return std::nullopt;
  TextScan scan;
  scan.visit(dialog, 0);
  // A browser or outline together with a text entry marks a panel such as the one for saving a
  // file, which is not reported as an alert.
  if (scan.browser && scan.text_entry) return std::nullopt;
  if (!scan.texts.empty()) {
    std::string joined;
    for (const auto& text : scan.texts) {
      if (!joined.empty()) joined += ' ';
      joined += text;
    }
    return joined;
  }
  StructureSummary summary;
  summary.visit(dialog, 0);
  std::string entries;
  for (const auto& entry : summary.entries) {
    if (!entries.empty()) entries += ", ";
    entries += entry;
  }
  return fmt::format("An alert or confirmation dialog is open ({})", entries);
}

std::optional<std::string> examine_for_alert(const ElementPtr& element, int depth) {
  if (depth >= 3) return std::nullopt;
  element->set_timeout(kAlertTimeout);
  const std::string role = role_or_empty(*element);
  auto subrole = element->subrole();
  auto modal = element->modal();
  const bool dialog = role == "AXSheet" ||
                      (subrole && *subrole && (**subrole == "AXDialog" || **subrole == "AXSystemDialog")) ||
                      (modal && *modal);
  // The answer is final even when it is empty: sheets inside a menu or save panel are not looked
  // for.
  if (dialog) return describe_dialog(element);
  for (const auto& child : children_or_none(*element)) {
    if (!child) continue;
    child->set_timeout(kAlertTimeout);
    // Ordinary children cost one role read each and are not descended into; only sheets are
    // examined further.
    if (role_or_empty(*child) != "AXSheet") continue;
    if (auto found = examine_for_alert(child, depth + 1)) return found;
  }
  return std::nullopt;
}

// Depth first for the element with the keyboard focus: at most 2000 elements, 32 levels, 2 s (a
// search the deadline cut short is kCannotComplete, not "nothing focused").
struct FocusSearch {
  Tree& tree;
  Tree::Clock::time_point deadline;
  int budget = 2000;
  // Raised by the deadline alone. A walk ended by depth or budget leaves it false and reads as
  // nothing focused.
  bool cut = false;

  Read<ElementPtr> visit(const ElementPtr& element, int depth) {
    // The depth test comes first, so elements below level 32 spend none of the budget.
    if (depth > 32 || budget-- <= 0) return nullptr;
    if (tree.now() >= deadline) {
      cut = true;
      return nullptr;
    }
    if (depth > 0) {
      auto focused = element->focused();
      if (focused && *focused) return element;
    }
    auto children = element->children();
    if (!children) {
      // Only the application's own failure is reported, to tell an unresponsive application from
      // one without focus. Further down, an unreadable branch is just skipped.
      if (depth == 0) return std::unexpected(children.error());
      return nullptr;
    }
    for (const auto& child : *children) {
      auto found = visit(child, depth + 1);
      if (found && *found) return found;
    }
    return nullptr;
  }
};

}  // namespace

bool is_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t start = i;
    // U+FFFD comes back both for bad bytes and for a genuine U+FFFD, so the bytes consumed decide:
    // only EF BF BD passes. Empty input is valid.
    if (next_code_point(bytes, i) == 0xFFFD && bytes.substr(start, i - start) != "\xef\xbf\xbd") return false;
  }
  return true;
}

// Cutting precedes escaping, so no escape is split, and the result may be longer than 200: 200
// quotes become 400 characters.
std::string escape_for_list(std::string_view utf8) { return from_utf16(cut_units(utf8, kMaxListUnits), true); }

Status press(Tree& tree, std::int32_t pid, double x, double y) {
  if (!tree.trusted()) return kNotTrusted;
  auto element = element_at_point(tree, pid, x, y);
  // A hit test that timed out pressed nothing: a busy application gets one more before the press
  // fails (the press itself is never repeated, it may have landed).
  if (!element && element.error() == kCannotComplete) element = element_at_point(tree, pid, x, y);
  if (!element) return element.error();
  return (*element)->perform("AXPress");
}

Status focus(Tree& tree, std::int32_t pid, double x, double y) {
  if (!tree.trusted()) return kNotTrusted;
  auto element = element_at_point(tree, pid, x, y);
  if (!element) return element.error();
  return (*element)->set_focus();
}

Status perform(Tree& tree, std::int32_t pid, const char* name, std::uint32_t length, double x, double y) {
  if (!tree.trusted()) return kNotTrusted;
  if (!valid_name(name, length)) return kIllegalArgument;
  if (pid < 1 || !std::isfinite(x) || !std::isfinite(y)) return kFailure;
  const std::string action(name, length);
  ElementPtr application = tree.application(pid);
  if (!application) return kFailure;

  ElementPtr found;
  {
    ActionSearch search{tree, action, x, y};
    search.deadline = tree.now() + 2s;
    // The block ends before the climb below, so the search deadline no longer applies when the
    // action is performed.
    DeadlineGuard guard(tree, search.deadline);
    found = search.visit(application, 0);
  }
  if (!found) return kNoActionUnderPoint;

  ElementPtr element = found;
  for (int i = 0; i < 16; ++i) {
    auto owner = element->pid();
    // Tested at every step before acting, so an element owned by another process is never asked to
    // perform.
    if (!owner || *owner != pid) return kInvalidElement;
    if (has_action(*element, action)) return element->perform(action);
    if (i == 15) break;
    auto parent = element->parent();
    if (!parent || !*parent) break;
    element = *parent;
  }
  return kActionUnsupported;
}

Status press_exact_option(Tree& tree, std::int32_t pid, const char* label, std::uint32_t length, double x, double y) {
  if (!tree.trusted()) return kNotTrusted;
  if (pid < 1 || !std::isfinite(x) || !std::isfinite(y) || label == nullptr || length < 1 || length > kMaxNameBytes)
    return kInvalidArgument;
  const std::string_view wanted(label, length);
  if (!is_utf8(wanted)) return kNotMade;
  auto start = element_at_point(tree, pid, x, y);
  if (!start) return start.error();

  ElementPtr element = *start;
  bool matched = false;
  for (int i = 0;; ++i) {
    // After one element has matched, its ancestors are pressed without comparing their labels: the
    // text names the option, but an enclosing row may be what takes the press.
    if (!matched) {
      for (auto attribute :
           {TextAttribute::title, TextAttribute::description, TextAttribute::value, TextAttribute::role_description}) {
        auto text = string_of(*element, attribute);
        if (text && *text == wanted) {
          matched = true;
          break;
        }
      }
    }
    if (matched) {
      const Status pressed = element->perform("AXPress");
      // Only "unsupported" sends the walk one level up; success and every other error end it, so a
      // press that may have landed is not followed by another.
      if (pressed != kActionUnsupported) return pressed;
    }
    if (i == 5) return kNoOptionPressed;
    auto parent = element->parent();
    if (!parent || !*parent) return kNoOptionPressed;
    element = *parent;
  }
}

Status focused_frame(Tree& tree, std::int32_t pid, double* rect) {
  if (!tree.trusted()) return kNotTrusted;
  if (pid < 1 || rect == nullptr) return kInvalidArgument;
  ElementPtr application = tree.application(pid);
  if (!application) return kNotMade;
  FocusSearch search{tree, tree.now() + 2s};
  Read<ElementPtr> focused;
  {
    DeadlineGuard guard(tree, search.deadline);
    focused = search.visit(application, 0);
  }
  if (!focused) return focused.error();
  if (!*focused) return search.cut ? kCannotComplete : kNoFocusedElement;
  auto frame = (*focused)->frame();
  if (!frame || !*frame) return kNoFocusedFrame;
  rect[0] = (*frame)->x;
  rect[1] = (*frame)->y;
  rect[2] = (*frame)->width;
  rect[3] = (*frame)->height;
  return 0;
}

std::optional<std::string> window_controls(Tree& tree, std::int32_t pid, double x, double y, double width,
                                           double height) {
  if (!tree.trusted()) return std::nullopt;
  ElementPtr application = pid >= 1 ? tree.application(pid) : nullptr;
  if (!application) return std::nullopt;
  application->set_timeout(kListTimeout);
  // Filled by position, so the order of ControlList's members matters here.
  ControlList list{tree, Frame{x, y, width, height}, tree.now() + 600ms};
  {
    DeadlineGuard guard(tree, list.deadline);
    list.visit(application, 0);
  }
  list.text += ']';
  // A member is not moved implicitly on return; without the move the text would be copied.
  return std::move(list.text);
}

std::optional<std::string> blocking_alert(Tree& tree, std::int32_t pid) {
  if (pid < 1 || !tree.trusted()) return std::nullopt;
  ElementPtr application = tree.application(pid);
  if (!application) return std::nullopt;
  application->set_timeout(kAlertTimeout);
  auto windows = application->windows();
  if (!windows) return std::nullopt;
  for (const auto& window : *windows) {
    if (!window) continue;
    // A window that yields no description does not end the loop, so a dialog behind a plain window
    // is still found.
    if (auto found = examine_for_alert(window, 0)) return found;
  }
  return std::nullopt;
}

}  // namespace fw::native::ax
