// The window view over fake window lists, a fake control reader and a virtual clock: the z indices
// and what the listing leaves out, own surfaces and their activation, the name filters and
// "unmatched", the control rules (touching edges, the spent budget, empty lists), the off-screen
// windows, and the answer's shape.
#include "agent_bridge/agent_ui_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "capture/agent_sources.h"

namespace fw::agent_bridge {
namespace {

using capture::CaptureTarget;
using capture::NativeWindow;
using Lines = std::vector<std::string>;

// Process number given to the view as its own. Fake windows carrying it count as this
// application's surfaces, so their controls are not read through the Accessibility port.
constexpr std::int32_t kSelf = 500;

// Builds one fake on-screen window. Without a title it gets the app name plus " window", so
// "Safari" yields "Safari window" and a filter on the app name fits both texts. The frame number
// differs from the window number, so mixing up the two would show in the expected ids.
NativeWindow native(std::uint64_t id, std::string app, std::int32_t pid, double x, double y, double w, double h,
                    std::int64_t layer = 0, std::string title = "") {
  NativeWindow n;
  n.window = id;
  n.frame = id + 1;
  n.title = title.empty() ? app + " window" : title;
  n.x = x, n.y = y, n.width = w, n.height = h;
  n.pid = pid;
  n.app_name = std::move(app);
  n.layer = layer;
  return n;
}

// Keeps order and repeats, so a comparison checks the front-to-back sequence as well as which
// windows are there.
std::vector<std::uint32_t> ids(const std::vector<CaptureTarget>& windows) {
  std::vector<std::uint32_t> out;
  for (const auto& w : windows) out.push_back(w.id);
  return out;
}

// The counter moves on for each entry that passes the layer and number rules, whether or not it
// ends up listed. Dock on layer 20 and Desktop on -1001 lie just outside the range of -1000 to 19
// and take no index, nor does the window numbered 0.
TEST(ViewListing, ZIndicesCountPassingEntriesAndSmallWindowsAreNotListed) {
  const std::vector<NativeWindow> on_screen = {
      native(10, "Dock", 1, 0, 0, 800, 40, 20),       // above the listed layers
      native(11, "Top", 2, 0, 0, 300, 300, 3),        // z 0
      native(0, "Nothing", 2, 0, 0, 300, 300),        // no number
      native(12, "Tiny", 3, 0, 0, 40, 40),            // z 1, not listed
      native(13, "Tall", 4, 0, 0, 300, 49.5),         // z 2, not listed
      native(14, "Plain", 5, 0, 0, 300, 300),         // z 3
      native(11, "Top again", 2, 0, 0, 300, 300, 3),  // repeated: keeps z 0, uses up 4, listed twice
      native(15, "Desktop", 6, 0, 0, 800, 600, -1001),
      native(16, "Below", 7, 0, 0, 300, 300, -20),    // z 5
  };
  const ViewWindows view = list_view_windows(on_screen);
  // 11 appears twice because the listing does not drop repeats; 12 and 13 are missing because one
  // side is under 50 points, 49.5 being enough to fail.
  EXPECT_EQ(ids(view.windows), (std::vector<std::uint32_t>{11, 14, 11, 16}));
  // The map still holds the small windows 12 and 13, since they do cover others on the desktop.
  // Index 4 has no owner: the second 11 used it up but kept its first entry.
  const ZOrderMap expected = {{11, {0, 3}}, {12, {1, 0}}, {13, {2, 0}}, {14, {3, 0}}, {16, {5, -20}}};
  EXPECT_EQ(view.z_order, expected);
  EXPECT_EQ(window_z_order_map(on_screen), expected);
  EXPECT_TRUE(list_view_windows({}).windows.empty());
}

TEST(ViewListing, FiltersAreTrimmedLowerCasedAndMatchNameOrTitle) {
  // Lower-casing has to reach beyond ASCII: "ÉCRAN" must become "écran". The repeated "safari"
  // stays, because "unmatched" later reports repeats too.
  EXPECT_EQ(normalize_name_filters({"  Safari ", "", " \t", "ÉCRAN", "safari"}), (Lines{"safari", "écran", "safari"}));
  std::vector<CaptureTarget> windows = capture::window_targets_from_windows(
      {native(1, "Safari", 9, 0, 0, 100, 100), native(2, "Term", 9, 0, 0, 100, 100, 0, "Écran partagé"),
       native(3, "Hidden", 9, 0, 0, 100, 100)});
  // Window 3 is left out of the map on purpose, which makes it the off-screen one in the checks
  // below.
  const ZOrderMap z = {{1, {0, 0}}, {2, {1, 0}}};
  EXPECT_EQ(ids(filter_view_windows(windows, z, false, {})), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(ids(filter_view_windows(windows, z, false, {"écran"})), (std::vector<std::uint32_t>{2}));
  // The name fits, but a window without a z-order entry is dropped unless off-screen windows are
  // asked for.
  EXPECT_EQ(ids(filter_view_windows(windows, z, false, {"hidden"})), (std::vector<std::uint32_t>{}));
  // The result follows the order of the windows, 1 then 3, not that of the filters, which name
  // "hidden" first.
  EXPECT_EQ(ids(filter_view_windows(windows, z, true, {"hidden", "safari"})), (std::vector<std::uint32_t>{1, 3}));
}

// The window spans 100 to 150 on both axes. An area starting at 150 shares only an edge and is
// apart, while one starting at 149 shares a single point of width and height and overlaps.
TEST(ViewListing, BoundsOverlapStrictly) {
  CaptureTarget window;
  window.bounds = CaptureArea{100, 100, 50, 50};
  const struct {
    std::optional<CaptureArea> area;
    BoundsMatch match;
  } cases[] = {
      {std::nullopt, BoundsMatch::NoRectangle},
      {CaptureArea{0, 0, 100, 100}, BoundsMatch::Apart},      // touches the top-left corner
      {CaptureArea{150, 100, 10, 10}, BoundsMatch::Apart},    // touches the right edge
      {CaptureArea{100, 150, 50, 10}, BoundsMatch::Apart},    // touches the bottom edge
      {CaptureArea{149, 149, 10, 10}, BoundsMatch::Overlaps},
      {CaptureArea{110, 110, 1, 1}, BoundsMatch::Overlaps},   // inside
      {CaptureArea{0, 0, 1000, 1000}, BoundsMatch::Overlaps}, // around
  };
  for (const auto& c : cases) EXPECT_EQ(bounds_intersect(c.area, window), c.match);
  CaptureTarget unbounded;
  EXPECT_EQ(bounds_intersect(CaptureArea{0, 0, 1000, 1000}, unbounded), BoundsMatch::Apart);
  // The missing rectangle is decided before the missing bounds, so the answer is NoRectangle and
  // not Apart.
  EXPECT_EQ(bounds_intersect(std::nullopt, unbounded), BoundsMatch::NoRectangle);
}

// Elements are counted whatever their kind, so the object and the bare 2 both count. An object, a
// second array after the first, an unclosed array, a byte that is not valid UTF-8 and a JSON null
// each give no elements.
TEST(ViewListing, ControlTextCountsOnlyAsOneJsonArray) {
  const struct {
    const char* text;
    std::size_t count;
  } cases[] = {
      {nullptr, 0}, {"", 0}, {"[]", 0}, {" \n[{\"role\":\"AXButton\"}, 2]\t", 2}, {"{\"role\":\"AXButton\"}", 0},
      {"[1] [2]", 0}, {"[1", 0}, {"[\"\xff\"]", 0}, {"null", 0},
  };
  for (const auto& c : cases) {
    // Streaming a null char pointer is undefined behaviour, so the null case prints a word in its
    // place.
    EXPECT_EQ(window_controls_from_text(c.text).size(), c.count) << (c.text ? c.text : "NULL");
  }
}

// Ids 2 and 6 share index 3 and must stay in that order behind id 4 with index 0. A missing index,
// -1, the string "0" and an entry that is no object all count as having none, and follow as 1, 3,
// 5, 7.
TEST(ViewListing, EntriesSortByZIndexAndTheRestKeepTheirOrder) {
  std::vector<json::Value> entries = {
      {{"id", 1}},          {{"id", 2}, {"zIndex", 3}}, {{"id", 3}, {"zIndex", -1}}, {{"id", 4}, {"zIndex", 0}},
      {{"id", 5}, {"zIndex", "0"}}, {{"id", 6}, {"zIndex", 3}}, json::Value(7),
  };
  sort_windows_by_z_index(entries);
  json::Value order = json::Value::array();
  // The bare 7 has no "id" to look up, so it stands for itself in the written order.
  for (const auto& e : entries) order.push_back(e.is_object() ? e["id"] : e);
  EXPECT_EQ(json::write(order), "[4,2,6,1,3,5,7]");
}

// A desktop of fixed windows, displays and controls; the clock moves only when a control is read.
struct Desktop {
  std::vector<NativeWindow> on_screen;
  std::vector<NativeWindow> offscreen;  // the live list's windows that are not on screen
  bool offscreen_first = false;         // their place in the live list
  std::map<std::uint32_t, std::string> labels;
  std::map<std::int32_t, std::vector<json::Value>> controls;  // by pid
  std::chrono::milliseconds read_cost{0};
  // One line per control read, the process number followed by the bounds asked for, so tests can
  // check which windows were read and in what order.
  Lines reads;
  std::chrono::steady_clock::time_point now{};

  // The functions capture this object by pointer, so the Desktop must outlive the returned ports
  // and must not move. Changes made to its fields after the call are still seen by them.
  ViewPorts ports() {
    ViewPorts p;
    p.displays = [] {
      capture::DisplayInfo d;
      d.width = 1280, d.height = 800, d.display_id = 1, d.pixel_width = 1280, d.pixel_height = 800;
      return std::vector<capture::DisplayInfo>{d};
    };
    p.on_screen_windows = [this] { return on_screen; };
    // Joins both lists in the order chosen by offscreen_first, then converts them with the capture
    // code's own function, so its rules on size apply to the fake live list as well.
    p.live_windows = [this]() -> std::expected<std::vector<CaptureTarget>, std::string> {
      std::vector<NativeWindow> all = offscreen_first ? offscreen : on_screen;
      const auto& rest = offscreen_first ? on_screen : offscreen;
      all.insert(all.end(), rest.begin(), rest.end());
      return capture::window_targets_from_windows(all);
    };
    p.own_labels = [this] { return labels; };
    // The label "render" is refused here, which gives the tests an own window that has a label but
    // cannot be driven through a bridge.
    p.hosts_bridge = [](std::string_view label) { return label == "main" || label.starts_with("editor-"); };
    // Logs the read first and then moves the clock, so a read that uses up the budget still counts
    // as made. A process without an entry answers with an empty list.
    p.controls = [this](std::int32_t pid, const CaptureArea& b) {
      reads.push_back(std::to_string(pid) + " " + describe(b));
      now += read_cost;
      auto it = controls.find(pid);
      return it == controls.end() ? std::vector<json::Value>{} : it->second;
    };
    p.now = [this] { return now; };
    p.pid = kSelf;
    p.instance_id = "500-1";
    return p;
  }

  // The arguments must be valid JSON, as the parse result is used unchecked. The error text is
  // only streamed when the expectation fails, so a good answer is never asked for its error.
  json::Value view(const char* args) {
    auto answer = agent_ui_view(*json::parse(args), ports());
    EXPECT_TRUE(answer) << args << ": " << answer.error();
    return answer ? *answer : json::Value();
  }
};

// A missing key becomes "-", which keeps positions aligned with the windows and tells an absent
// key from a null value.
json::Value pick(const json::Value& windows, const char* key) {
  json::Value out = json::Value::array();
  for (const auto& w : windows) out.push_back(w.contains(key) ? w[key] : json::Value("-"));
  return out;
}

// Holds one window for each kind of surface: another application with controls (42) and without
// (43), own windows with a bridge (70, 71), one labelled without a bridge (72) and one with no
// label (73).
Desktop desktop_of_apps() {
  Desktop d;
  const json::Value button = {{"accessibilityActions", {"AXPress"}}, {"enabled", true}, {"height", 30.0},
                              {"label", "Press me"}, {"role", "AXButton"}, {"width", 80.0}, {"x", 10.0}, {"y", 10.0}};
  d.on_screen = {
      native(4242, "Safari", 42, 0, 0, 400, 300),
      native(70, "Framewell", kSelf, 400, 0, 300, 300, 0, "Framewell"),
      native(71, "Framewell", kSelf, 0, 300, 300, 300, 0, "Editor"),
      native(72, "Framewell", kSelf, 300, 300, 300, 300, 0, "Render"),
      native(73, "Framewell", kSelf, 600, 300, 300, 300, 0, "Unlabelled"),
      native(80, "Term", 43, 700, 0, 200, 200),
  };
  d.labels = {{70, "main"}, {71, "editor-3"}, {72, "render"}};
  d.controls = {{42, {button}}};
  return d;
}

TEST(AgentUiView, AnswersEveryWindowWithItsSurfaceActivationAndControls) {
  Desktop d = desktop_of_apps();
  const json::Value view = d.view("{}");
  // Own windows are named by their label, or by window number when they have none, as with 73.
  // Windows of other processes combine app name and window number.
  EXPECT_EQ(json::write(pick(view["windows"], "surface")),
            R"(["app:Safari#4242","framewell.main","framewell.editor-3","framewell.render","framewell#73","app:Term#80"])");
  // "self" needs both a label and a bridge behind it. Windows 72 and 73 each lack one of these and
  // get "none"; they do not fall back to "accessibility".
  EXPECT_EQ(json::write(pick(view["windows"], "activation")),
            R"(["accessibility","self","self","none","none","accessibility"])");
  EXPECT_EQ(json::write(pick(view["windows"], "windowLabel")), R"(["-","main","editor-3","render","-","-"])");
  EXPECT_EQ(json::write(pick(view["windows"], "zIndex")), "[0,1,2,3,4,5]");
  EXPECT_EQ(json::write(pick(view["windows"], "windowLayer")), "[0,0,0,0,0,0]");
  EXPECT_EQ(json::write(pick(view["windows"], "onScreen")), "[true,true,true,true,true,true]");
  // Only other processes are read; Term's empty list adds no key.
  EXPECT_EQ(d.reads, (Lines{"42 CaptureArea { x: 0.0, y: 0.0, width: 400.0, height: 300.0 }",
                            "43 CaptureArea { x: 700.0, y: 0.0, width: 200.0, height: 200.0 }"}));
  EXPECT_EQ(json::write(pick(view["windows"], "axControls")),
            R"([[{"accessibilityActions":["AXPress"],"enabled":true,"height":30.0,"label":"Press me","role":"AXButton",)"
            R"("width":80.0,"x":10.0,"y":10.0}],"-","-","-","-","-"])");
  // The answer's keys in byte order, the display entries without the source listing's extras, the notes.
  Lines keys;
  for (const auto& [key, value] : view.items()) keys.push_back(key);
  EXPECT_EQ(keys, (Lines{"displays", "instanceId", "notes", "unmatched", "windows"}));
  EXPECT_EQ(json::write(view["displays"]),
            R"([{"area":{"height":800.0,"width":1280.0,"x":0.0,"y":0.0},"backingScale":1.0,"displayId":1,)"
            R"("displayIndex":0,"pixelHeight":800,"pixelWidth":1280}])");
  EXPECT_EQ(view["instanceId"], "500-1");
  EXPECT_EQ(view["notes"].size(), 3u);
  EXPECT_EQ(view["notes"][0], "windows are front to back; zIndex 0 is on top and owns any point it covers.");
  // Without filters the key is still present, as an empty array.
  EXPECT_EQ(view["unmatched"], json::Value::array());
  // The window entry underneath: the display keys of the listing, falling back to the display's scale.
  EXPECT_EQ(view["windows"][0]["backingScaleSource"], "containing-display-fallback");
  EXPECT_EQ(view["windows"][0]["owner_pid"], 42);
}

TEST(AgentUiView, ControlRulesFiltersAndOffscreenWindows) {
  struct Case {
    const char* args;
    std::chrono::milliseconds read_cost;
    // Null skips the check of the surfaces; cases that list the whole desktop leave it out.
    const char* surfaces;
    // Reads attempted, which can exceed the windows carrying "axControls", since an empty answer
    // costs a read but adds no key.
    std::size_t reads;
    const char* with_controls;  // which listed windows carry "axControls"
    const char* unmatched;
  };
  // The area [399, 0, 2, 2] reaches from 399 to 401: one point inside Safari, well short of Term
  // at 700. It also overlaps own window 70, which is not read. A cost of 2500 ms meets the budget
  // exactly and ends the reads, while 2499 ms leaves room for Term. The last case passes its
  // arguments by position: windows, controls, includeOffscreen.
  const Case cases[] = {
      {R"({"controls": false})", {}, nullptr, 0, "[false,false,false,false,false,false]", "[]"},
      // Touching Safari's right edge and Term's left edge: neither is read.
      {R"({"controlsWithin": {"x": 400, "y": 0, "width": 300, "height": 300}})", {}, nullptr, 0,
       "[false,false,false,false,false,false]", "[]"},
      {R"({"controlsWithin": [399, 0, 2, 2]})", {}, nullptr, 1, "[true,false,false,false,false,false]", "[]"},
      {R"({"controlsWithin": null})", {}, nullptr, 2, "[true,false,false,false,false,false]", "[]"},
      // The first read spends the whole budget: later windows are not read even when eligible.
      {"{}", std::chrono::milliseconds(2500), nullptr, 1, "[true,false,false,false,false,false]", "[]"},
      {"{}", std::chrono::milliseconds(2499), nullptr, 2, "[true,false,false,false,false,false]", "[]"},
      {R"({"windows": ["  SAFARI ", "nope", "term", "nope", ""]})", {}, R"(["app:Safari#4242","app:Term#80"])", 2,
       "[true,false]", R"(["nope","nope"])"},
      // The iconified window only exists in the live list.
      {R"({"windows": ["Iconified"]})", {}, "[]", 0, "[]", R"(["iconified"])"},
      {R"({"windows": ["Iconified", "Term"], "includeOffscreen": true})", {}, R"(["app:Term#80","app:Iconified#90"])",
       2, "[false,false]", "[]"},
      {R"([["Iconified"], true, true])", {}, R"(["app:Iconified#90"])", 1, "[false]", "[]"},
  };
  for (const Case& c : cases) {
    // A new desktop per case, because the read log and the clock carry over from one answer to the
    // next.
    Desktop d = desktop_of_apps();
    d.offscreen = {native(90, "Iconified", 44, 50, 50, 200, 200)};
    d.read_cost = c.read_cost;
    const json::Value view = d.view(c.args);
    const json::Value& windows = view["windows"];
    if (c.surfaces) {
      EXPECT_EQ(json::write(pick(windows, "surface")), c.surfaces) << c.args;
    }
    EXPECT_EQ(d.reads.size(), c.reads) << c.args;
    json::Value has = json::Value::array();
    for (const auto& w : windows) has.push_back(w.contains("axControls"));
    EXPECT_EQ(json::write(has), c.with_controls) << c.args;
    EXPECT_EQ(json::write(view["unmatched"]), c.unmatched) << c.args;
  }
}

// Window 91 measures 40 × 40 points and is missing from the live list, so only 90 joins the
// on-screen windows.
TEST(AgentUiView, OffscreenWindowsComeLastWithoutZIndexOrLayer) {
  Desktop d = desktop_of_apps();
  d.offscreen = {native(90, "Iconified", 44, 50, 50, 200, 200), native(91, "Small", 44, 0, 0, 40, 40)};
  // The live list puts the off-screen window first; the sort moves it after every on-screen one.
  std::rotate(d.on_screen.begin(), d.on_screen.end() - 1, d.on_screen.end());
  d.offscreen_first = true;
  const json::Value view = d.view(R"({"includeOffscreen": true, "controls": false})");
  const json::Value& windows = view["windows"];
  // Term was rotated to the front and now leads with z index 0. Window 90 stood first in the live
  // list but has no index to sort by, so it ends up last.
  EXPECT_EQ(json::write(pick(windows, "id")), "[80,4242,70,71,72,73,90]");
  EXPECT_EQ(json::write(pick(windows, "onScreen")), "[true,true,true,true,true,true,false]");
  EXPECT_EQ(json::write(pick(windows, "zIndex")), R"([0,1,2,3,4,5,"-"])");
  EXPECT_EQ(json::write(pick(windows, "windowLayer")), R"([0,0,0,0,0,0,"-"])");
}

TEST(AgentUiView, RefusesBadArgumentsAndPassesTheListingError) {
  Desktop d;
  ViewPorts ports = d.ports();
  // The record has five fields, so a sixth element is too many. The message carries the prefix of
  // argument errors.
  EXPECT_EQ(agent_ui_view(*json::parse("[[], true, false, null, true, 1]"), ports).error(),
            "invalid view arguments: invalid length 6, expected fewer elements in array");
  // The field may be left out, but an explicit null is not taken as leaving it out.
  EXPECT_EQ(agent_ui_view(*json::parse("{\"exactBackingScale\": null}"), ports).error(),
            "invalid view arguments: invalid type: null, expected a boolean");
  ports.live_windows = []() -> std::expected<std::vector<CaptureTarget>, std::string> {
    return std::unexpected(std::string("could not enumerate ScreenCaptureKit windows: timed out"));
  };
  // The listing's text comes through unchanged, without the prefix for argument errors.
  EXPECT_EQ(agent_ui_view(*json::parse("{\"includeOffscreen\": true}"), ports).error(),
            "could not enumerate ScreenCaptureKit windows: timed out");
  // The default path never reads the live list.
  EXPECT_TRUE(agent_ui_view(*json::parse("{}"), ports));
}

}  // namespace
}  // namespace fw::agent_bridge
