/*
 * Edits a WebKit context menu in place in three steps that need this order: navigation entries go
 * first, then separators that lead or follow another, then one left at the end. The result tells
 * whether any entry remains.
 */
#include "webview/page_context_menu.h"

namespace webview {
namespace {

bool is_navigation(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool trim_page_context_menu(WebKitContextMenu* menu) {
  // Runs from the end so that a removal does not shift positions still to be visited.
  for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    if (is_navigation(webkit_context_menu_item_get_stock_action(item))) webkit_context_menu_remove(menu, item);
  }
  // Separators only between entries, one at a time.
  bool previous_separator = true;  // nothing before the first entry
  for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    const bool separator = webkit_context_menu_item_is_separator(item);
    if (separator && previous_separator) {
      webkit_context_menu_remove(menu, item);
      // `i` stays, as the next item has moved into this position.
      continue;
    }
    previous_separator = separator;
    ++i;
  }
  // Doubled separators are already gone, so at most one can be left at the end.
  const guint count = webkit_context_menu_get_n_items(menu);
  if (count > 0) {
    WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, count - 1);
    if (webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
  }
  return webkit_context_menu_get_n_items(menu) > 0;
}

}  // namespace webview
