// Page menus on a real X server: a page makes a menu and pops it up; a click posted with XTest on
// an item answers that item's id, Escape answers null, and so do a popup for a window that is gone
// and a second popup while one is open. Needs an X server (run under the e2e rig).
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "webview/app.h"
#include "webview/main_loop_test_support.h"

// After the test framework: Xlib's macros (Bool, None) would break its headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace webview {
namespace {

using fw::json::Value;
using test_support::pump_until;

std::unique_ptr<App> app;

// Starts `body` (an async function body) in window `label`; `result` gets its JSON text or error.
void start_eval(const std::string& label, const std::string& body, std::optional<std::expected<std::string, std::string>>& result) {
  app->evaluate(label, body, [&result](std::expected<std::string, std::string> r) { result = std::move(r); });
}

std::string eval_now(const std::string& label, const std::string& body) {
  std::optional<std::expected<std::string, std::string>> result;
  start_eval(label, body, result);
  EXPECT_TRUE(pump_until([&] { return result.has_value(); }));
  EXPECT_TRUE(result && *result) << (result && !*result ? result->error() : "no answer");
  return result && *result ? **result : "";
}

// The mapped popup menu of this process, if one is open.
GtkWidget* open_menu() {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (!gtk_widget_get_mapped(w)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
    if (child && GTK_IS_MENU(child)) found = child;
  }
  g_list_free(toplevels);
  return found;
}

// The menu item named `id` (items carry their id as widget name).
GtkWidget* item_named(GtkWidget* menu, const std::string& id) {
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = children; l; l = l->next)
    if (gtk_widget_get_name(GTK_WIDGET(l->data)) == id) found = GTK_WIDGET(l->data);
  g_list_free(children);
  return found;
}

class PageMenuX11 : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto key = generate_invoke_key();
    ASSERT_TRUE(key);
    AppOptions options;
    options.invoke_key = *key;
    auto created = App::create(options);
    ASSERT_TRUE(created) << created.error();
    app = std::move(*created);
    app->set_file_provider([](const SchemeRequest&) {
      Response r;
      r.mime = "text/html";
      const std::string page = "<!doctype html><html><body style='margin:0;background:#234'>menu page</body></html>";
      r.body.assign(page.begin(), page.end());
      return r;
    });
    app->set_invoke_handler([](Invocation inv) { inv.responder.reject("Command " + inv.command + " not found"); });
    app->set_access_check([](std::string_view, std::string_view) -> std::expected<void, std::string> { return {}; });
    WindowOptions o;
    o.label = "main";
    o.url = "index.html";
    o.visible = true;
    o.width = 480;
    o.height = 360;
    ASSERT_TRUE(app->create_window(o));
    ASSERT_TRUE(pump_until([] {
      std::optional<std::expected<std::string, std::string>> r;
      start_eval("main", "return typeof window.__FRAMEWELL__;", r);
      pump_until([&] { return r.has_value(); });
      return r && *r && **r == "\"object\"";
    }));
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  static void TearDownTestSuite() {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    app.reset();
  }

  // Puts the pointer inside the page's window, where the menu will open.
  void pointer_into_window() {
    GtkWidget* top = app->window("main")->widget();
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(top), &x, &y);
    XTestFakeMotionEvent(display_, -1, x + 60, y + 60, CurrentTime);
    XFlush(display_);
  }

  // Makes a menu of three items (the second disabled is not clickable) and starts its popup.
  void popup(std::optional<std::expected<std::string, std::string>>& result) {
    const std::string rid = eval_now("main", R"(return await window.__FRAMEWELL__.invoke('plugin:menu|new', {items: [
        {id: 'crop', text: 'Crop', enabled: true}, {separator: true},
        {id: 'top', text: 'Move to Top', enabled: true}, {id: 'delete', text: 'Delete', enabled: true}]});)");
    ASSERT_FALSE(rid.empty());
    start_eval("main", "return await window.__FRAMEWELL__.invoke('plugin:menu|popup', {rid: " + rid + "});", result);
    ASSERT_TRUE(pump_until([] { return open_menu() != nullptr; })) << "the menu never opened";
  }

  static Display* display_;
};
Display* PageMenuX11::display_ = nullptr;

TEST_F(PageMenuX11, ClickAnswersTheItemAndEscapeAnswersNull) {
  pointer_into_window();
  std::optional<std::expected<std::string, std::string>> result;
  popup(result);
  GtkWidget* item = item_named(open_menu(), "top");
  ASSERT_NE(item, nullptr);
  // Let the menu settle at its place, then click the middle of the item.
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_window(item) && gtk_widget_get_allocated_height(item) > 1; }));
  GtkAllocation a;
  gtk_widget_get_allocation(item, &a);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(item), &ox, &oy);
  XTestFakeMotionEvent(display_, -1, ox + a.x + a.width / 2, oy + a.y + a.height / 2, CurrentTime);
  XFlush(display_);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_state_flags(item) & GTK_STATE_FLAG_PRELIGHT; })) << "the item is never under the pointer";
  // A release right after the popup opened may be taken for the end of the opening click and
  // ignored: click until the menu answers.
  ASSERT_TRUE(pump_until([&] {
    if (result.has_value()) return true;
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
    pump_until([&] { return result.has_value(); }, std::chrono::milliseconds(100));
    return result.has_value();
  }));
  ASSERT_TRUE(*result) << result->error();
  EXPECT_EQ(**result, "\"top\"");
  ASSERT_TRUE(pump_until([] { return open_menu() == nullptr; }));

  result.reset();
  pointer_into_window();
  popup(result);
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Escape), True, CurrentTime);
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Escape), False, CurrentTime);
  XFlush(display_);
  ASSERT_TRUE(pump_until([&] { return result.has_value(); }));
  ASSERT_TRUE(*result) << result->error();
  EXPECT_EQ(**result, "null");
  ASSERT_TRUE(pump_until([] { return open_menu() == nullptr; }));
}

TEST_F(PageMenuX11, SecondPopupAndGoneWindowAnswerNull) {
  pointer_into_window();
  std::optional<std::expected<std::string, std::string>> first;
  popup(first);
  std::optional<std::expected<std::string, std::string>> second;
  start_eval("main", "return await window.__FRAMEWELL__.invoke('plugin:menu|popup', {rid: 1});", second);
  ASSERT_TRUE(pump_until([&] { return first.has_value() && second.has_value(); }));
  EXPECT_EQ(first->value_or("error"), "null");
  EXPECT_EQ(second->value_or("error"), "null");
  ASSERT_TRUE(pump_until([] { return open_menu() == nullptr; }));

  EXPECT_EQ(eval_now("main", "return await window.__FRAMEWELL__.invoke('plugin:menu|popup', {rid: 1, window: 'gone'});"), "null");
  EXPECT_EQ(eval_now("main", R"(try { await window.__FRAMEWELL__.invoke('plugin:menu|append', {rid: 1}); return 'answered'; }
      catch (e) { return String(e); })"), "\"plugin:menu|append is not available yet\"");
  EXPECT_EQ(eval_now("main", R"(try { await window.__FRAMEWELL__.invoke('plugin:menu|new', {items: [{text: 'no id'}]}); return 'answered'; }
      catch (e) { return String(e); })"), "\"plugin:menu|new: every item needs a text id and a text\"");
}

}  // namespace
}  // namespace webview
