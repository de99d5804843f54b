// The page context menu's trimming over real WebKit menus and stock entries.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "webview/page_context_menu.h"

namespace {

// Marks a separator in the lists below, so that offered and kept menus can be written and compared
// as plain vectors of actions.
constexpr WebKitContextMenuAction kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

struct Case {
  const char* what;
  std::vector<WebKitContextMenuAction> offered;  // kSeparator for a separator
  std::vector<WebKitContextMenuAction> kept;
};

// Reads a menu back in the form of `Case::kept`. Separators are asked for first and mapped to
// kSeparator rather than relying on the stock action they report.
std::vector<WebKitContextMenuAction> actions_of(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuAction> actions;
  for (guint i = 0; i < webkit_context_menu_get_n_items(menu); ++i) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    actions.push_back(webkit_context_menu_item_is_separator(item) ? kSeparator
                                                                 : webkit_context_menu_item_get_stock_action(item));
  }
  return actions;
}

// Guards that a page's right click never offers Reload (which drops unsaved state) or the other
// navigation entries, while a text field keeps its editing entries.
TEST(PageContextMenu, NavigationEntriesGoAndEditingEntriesStay) {
  // gtk_init_check reports a missing display by its result, where gtk_init would end the whole
  // test process.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs the rig's X server";
  // In "selection over navigation", removing Back and Reload leaves Copy and two separators; the
  // second goes as a double and the first because it is last. In the final case the leading
  // separator goes, and removing Stop brings two together, of which one stays between Copy and
  // Paste.
  const std::vector<Case> cases = {
      {"page background", {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                           WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD}, {}},
      {"text field",
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL},
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
      {"selection over navigation",
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
      {"separators left doubled and leading",
       {kSeparator, WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_STOP, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_PASTE}},
  };
  for (const Case& c : cases) {
    // Each case gets a new menu, because trimming changes the menu it is given.
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (const WebKitContextMenuAction action : c.offered) {
      webkit_context_menu_append(menu, action == kSeparator ? webkit_context_menu_item_new_separator()
                                                            : webkit_context_menu_item_new_from_stock_action(action));
    }
    const bool shown = webview::trim_page_context_menu(menu);
    EXPECT_EQ(actions_of(menu), c.kept) << c.what;
    // The result has to agree with the list: false only for the page background, where nothing is
    // kept.
    EXPECT_EQ(shown, !c.kept.empty()) << c.what;
    g_object_unref(menu);
  }
}

}  // namespace
