// The resolved grants of the interface's windows. Every allowed command but one carries the eleven
// interface globs; "plugin:window|close" also carries the recording-destination rule, and
// "plugin:fs|read_text_file" is granted to editor windows alone.
#include "config/access_list_table.h"

namespace fw::config::access_table {
namespace {

// A glob must cover the whole label: "overlay-*" does not match plain "overlay", so both are
// listed, and "editor-*" does not match "editor". A label added here gains each command in
// kAllowed at once, because build_command_access_list gives this set to them all.
constexpr std::string_view kInterfaceGlobs[] = {
    "agent-preview", "ai-setup", "camera-preview-*", "editor-*", "file-browser", "main",
    "overlay",       "overlay-*", "render-window",   "settings", "welcome",
};

// "shell_version" reports the web-view shell's own version.
constexpr std::string_view kApp[] = {"bundle_type",     "identifier",    "name",   "register_listener",
                                     "remove_listener", "shell_version", "version"};
// Writing is granted, reading is not: "plugin:clipboard-manager|read_text" is a known command and
// is refused with "not allowed by ACL".
constexpr std::string_view kClipboard[] = {"write_image", "write_text"};
// The plugin has no entry in kPluginCommands, so this list also serves as its full one: a name
// missing here is answered "not found".
constexpr std::string_view kDialog[] = {"ask", "confirm", "message", "open", "save"};
// Doubles as the plugin's full command list, as for "dialog"; a command added here needs its key
// in kImplemented too before it counts as carried out.
constexpr std::string_view kEvent[] = {"emit", "emit_to", "listen", "unlisten"};
// The bulk forms "register_all" and "unregister_all" stay known but ungranted, so shortcuts are
// registered one call at a time.
constexpr std::string_view kGlobalShortcut[] = {"register", "unregister"};
// Granted, yet none has a key in kImplemented: "plugin:image|new" passes decide, but
// plugin_command_implemented returns false for it.
constexpr std::string_view kImage[] = {"from_bytes", "from_path", "new", "rgba", "size"};
// Also granted without a key in kImplemented, so being allowed does not mean being carried out.
constexpr std::string_view kLiquidGlass[] = {"is_glass_supported", "set_liquid_glass_effect"};
// Of these, "new" and "popup" alone have keys in kImplemented. The others pass the access check
// and are then reported as not implemented.
constexpr std::string_view kMenu[] = {
    "append",         "create_default",   "get",
    "insert",         "is_checked",       "is_enabled",
    "items",          "new",              "popup",
    "prepend",        "remove",           "remove_at",
    "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked",
    "set_enabled",    "set_icon",         "set_text",
    "text",
};
// "open_path" is left out and so refused for each window. A grant for these two also carries the
// opener's global scope with the address patterns.
constexpr std::string_view kOpener[] = {"open_url", "reveal_item_in_dir"};
// "resolve_directory" is the one command here with a key in kImplemented.
constexpr std::string_view kPath[] = {"basename",  "dirname", "extname", "is_absolute",
                                      "join",      "normalize", "resolve", "resolve_directory"};
// Shares its command name with the window plugin. Rules are stored under the full key, so the
// extra rule for "plugin:window|close" does not reach this one.
constexpr std::string_view kResources[] = {"close"};
// None of these has a key in kImplemented. With no entry in kPluginCommands, the list also decides
// which tray commands exist.
constexpr std::string_view kTray[] = {"get_by_id",         "new",         "remove_by_id", "set_icon",
                                      "set_icon_as_template", "set_menu", "set_show_menu_on_left_click",
                                      "set_temp_dir_path", "set_title",   "set_tooltip",  "set_visible"};
// Each name must also stand in kWebviewCommands. plugin_has_command reads that list first and
// stops there, so a command granted here alone would be answered "not found" before its rules are
// looked at.
constexpr std::string_view kWebview[] = {"get_all_webviews", "internal_toggle_devtools", "set_webview_focus",
                                         "webview_position", "webview_size"};
// Must stay a subset of kWindowCommands for the same reason. "get_all_windows", "theme" and
// "set_theme" are granted but have no key in kImplemented. "close" gets a second rule when the
// list is built.
constexpr std::string_view kWindow[] = {
    "available_monitors", "center",           "close",          "create",         "current_monitor",
    "cursor_position",    "destroy",          "get_all_windows", "inner_position",
    "inner_size",         "internal_toggle_maximize", "is_always_on_top", "is_closable",
    "is_decorated",       "is_enabled",       "is_focused",     "is_fullscreen",
    "is_maximizable",     "is_maximized",     "is_minimizable", "is_minimized",
    "is_resizable",       "is_visible",       "maximize",       "minimize",
    "monitor_from_point", "outer_position",   "outer_size",     "primary_monitor",
    "scale_factor",       "set_always_on_top", "set_decorations", "set_max_size",
    "set_maximizable",    "set_min_size",     "set_minimizable", "set_position",
    "set_resizable",      "set_size",         "set_theme",      "start_dragging",
    "theme",              "title",            "unmaximize",
};

// The names become part of the keys, as in "plugin:menu|popup", and must also be in kKnownPlugins
// or decide refuses them as unknown plugins. "fs" is absent on purpose of its narrower grant: an
// entry here would open its commands to all interface windows.
constexpr PluginCommands kAllowed[] = {
    {"app", kApp},
    {"clipboard-manager", kClipboard},
    {"dialog", kDialog},
    {"event", kEvent},
    {"global-shortcut", kGlobalShortcut},
    {"image", kImage},
    {"liquid-glass", kLiquidGlass},
    {"menu", kMenu},
    {"opener", kOpener},
    {"path", kPath},
    {"resources", kResources},
    {"tray", kTray},
    {"webview", kWebview},
    {"window", kWindow},
};

// decide consults this list before any other table, so a plugin missing here is refused whatever
// grants it has. "fs" has to be listed although kAllowed lacks it.
constexpr std::string_view kKnownPlugins[] = {
    "app",  "clipboard-manager", "dialog",   "event", "fs",      "global-shortcut", "image",  "liquid-glass",
    "menu", "opener",            "path",     "resources", "tray", "webview",        "window",
};

// The shell carries out "app" and "event" whole, and the geometry and state commands of "window".
constexpr std::string_view kImplemented[] = {
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|version",
    "plugin:clipboard-manager|write_image",
    "plugin:clipboard-manager|write_text",
    "plugin:dialog|ask",
    "plugin:dialog|confirm",
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:fs|read_text_file",
    "plugin:global-shortcut|register",
    "plugin:global-shortcut|unregister",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:path|resolve_directory",
    "plugin:window|available_monitors",
    "plugin:window|center",
    "plugin:window|close",
    "plugin:window|create",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|destroy",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|maximize",
    "plugin:window|minimize",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|set_always_on_top",
    "plugin:window|set_decorations",
    "plugin:window|set_max_size",
    "plugin:window|set_maximizable",
    "plugin:window|set_min_size",
    "plugin:window|set_minimizable",
    "plugin:window|set_position",
    "plugin:window|set_resizable",
    "plugin:window|set_size",
    "plugin:window|start_dragging",
    "plugin:window|title",
    "plugin:window|unmaximize",
};

// Every command of the plugins below, granted or not ("shell_version" is the app
// plugin's report of the shell's own version). A key of a known plugin outside these lists is an
// unknown command.
constexpr std::string_view kAppCommands[] = {
    "app_hide",        "app_show",          "bundle_type",   "default_window_icon", "fetch_data_store_identifiers",
    "identifier",      "name",              "register_listener", "remove_data_store", "remove_listener",
    "set_app_theme",   "set_dock_visibility", "shell_version", "version",
};
// Repeats the two granted names, because this list replaces kClipboard when plugin_has_command
// looks a command up.
constexpr std::string_view kClipboardCommands[] = {"clear",      "read_image", "read_text",
                                                   "write_html", "write_image", "write_text"};
// The list separates two refusals: "plugin:fs|write_file" is known and ends in "not allowed by
// ACL", while a name outside it ends in "not found". Listing a command grants nothing.
constexpr std::string_view kFsCommands[] = {
    "copy_file", "create",    "exists",         "fstat",
    "ftruncate", "lstat",     "mkdir",          "open",
    "read",      "read_dir",  "read_file",      "read_text_file",
    "read_text_file_lines",   "read_text_file_lines_next", "remove", "rename",
    "seek",      "size",      "stat",           "truncate",
    "unwatch",   "watch",     "write",          "write_file",
    "write_text_file",
};
// "is_registered" and the two bulk commands appear here without a grant, so they are refused by
// the access list and not as unknown.
constexpr std::string_view kGlobalShortcutCommands[] = {"is_registered", "register", "register_all", "unregister",
                                                        "unregister_all"};
// Holds "open_path" beyond the two granted commands; no rule is built for it.
constexpr std::string_view kOpenerCommands[] = {"open_path", "open_url", "reveal_item_in_dir"};
// Taking a name out changes its refusal from "not allowed by ACL" to "not found", and for a
// granted name such as "webview_size" it would cut off the grant.
constexpr std::string_view kWebviewCommands[] = {
    "clear_all_browsing_data", "create_webview",     "create_webview_window",     "get_all_webviews",
    "internal_toggle_devtools", "print",             "reparent",                  "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position", "set_webview_size",
    "set_webview_zoom",        "webview_close",      "webview_hide",              "webview_position",
    "webview_show",            "webview_size",
};
// "show", "hide" and "set_focus" are among the names that are known but granted to no window. To
// grant one, add it to kWindow as well; to have it count as carried out, add its full key to
// kImplemented.
constexpr std::string_view kWindowCommands[] = {
    "available_monitors", "center", "close", "create", "current_monitor", "cursor_position", "destroy",
    "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
    "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
    "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
    "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
    "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
    "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
    "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
    "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
    "theme", "title", "toggle_maximize", "unmaximize", "unminimize",
};

// The plugins with commands that no window is granted; every other plugin's commands are its
// granted ones in kAllowed.
constexpr PluginCommands kPluginCommands[] = {
    {"app", kAppCommands},     {"clipboard-manager", kClipboardCommands}, {"fs", kFsCommands},
    {"global-shortcut", kGlobalShortcutCommands}, {"opener", kOpenerCommands}, {"webview", kWebviewCommands},
    {"window", kWindowCommands},
};

constexpr std::string_view kOpenerUrls[] = {"mailto:*", "tel:*", "http://*", "https://*"};

}  // namespace

// Like the other accessors here, returns a view of an array with static lifetime, so callers may
// keep it without copying.
std::span<const std::string_view> interface_window_globs() { return kInterfaceGlobs; }
// Read twice over: as the source of the rules, and as the fallback command list for plugins
// without an entry in kPluginCommands.
std::span<const PluginCommands> allowed_commands() { return kAllowed; }
// is_known_plugin calls this once for the search and once for the end; the comparison holds
// because both calls view the same array.
std::span<const std::string_view> known_plugins() { return kKnownPlugins; }
// Must be searched before allowed_commands, whose shorter lists would make known commands look
// unknown.
std::span<const PluginCommands> plugin_commands() { return kPluginCommands; }
// Holds full keys, so plugin_command_implemented compares the whole text and a bare command name
// does not match.
std::span<const std::string_view> implemented_keys() { return kImplemented; }
// Copied into the opener's scope while the access list is built; address checks read that scope,
// not this array.
std::span<const std::string_view> opener_url_globs() { return kOpenerUrls; }

}  // namespace fw::config::access_table
