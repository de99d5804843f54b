// The shell's own plugin namespaces: "event" (emit, emit_to, listen, unlisten) and "window"
// ("create" for a new window on a bundle page; geometry, state and monitors of a window, the target
// being the calling window unless "label" names another), and the registration of the other
// built-in plugins. Handlers run on the main
// thread.
#include <fmt/format.h>

#include "webview/app_impl.h"
#include "webview/monitors.h"
#include "webview/page_script.h"
#include "webview/plugin_args.h"
#include "webview/uri.h"

namespace webview {
namespace {

using fw::json::Value;

// Checks run in order: command name, then event name, then emit_to's target. Nothing is emitted or
// counted until the checks for that command pass, and each path answers the responder once. The
// parse result is dereferenced untested, so inv.command must already be in a form
// parse_plugin_command accepts.
void event_plugin(App::Impl& impl, const Invocation& inv) {
  App& app = impl.app;
  const std::string cmd = parse_plugin_command(inv.command)->command;
  const Value& args = args_of(inv);
  const auto event = text_arg(args, "event");
  // Tested before the event name, so an unknown command is reported as not found even when its
  // arguments are bad too.
  if (cmd != "emit" && cmd != "emit_to" && cmd != "listen" && cmd != "unlisten") {
    inv.responder.reject(fmt::format("Command {} not found", inv.command));
    return;
  }
  if (!event || !is_valid_event_name(*event)) {
    inv.responder.reject(fmt::format("{}: invalid event name", inv.command));
    return;
  }
  const auto payload = args.find("payload");
  // A missing payload is sent as a default Value, so emitting without one is not an error.
  const Value body = payload == args.end() ? Value() : *payload;
  if (cmd == "emit") {
    app.emit(*event, body);
  } else if (cmd == "emit_to") {
    const auto target = text_arg(args, "target");
    if (!target) {
      inv.responder.reject(fmt::format("{}: missing target label", inv.command));
      return;
    }
    app.emit_to(*target, *event, body);
  }
  // listen and unlisten keep their handlers in the page (set before the call); the call itself is
  // the access check, and the count of a window's listeners.
  if (cmd == "listen" || cmd == "unlisten") {
    // The lock covers the lookup as well as the write, because operator[] inserts a zero count for
    // a window or event seen for the first time.
    std::lock_guard lock(impl.listen_mutex);
    int& count = impl.listeners[inv.label][*event];
    // Clamped at zero, so a surplus unlisten cannot cancel out a later listen: listen, listen,
    // unlisten leaves 1, while unlisten on a fresh entry leaves 0 and the next listen gives 1.
    count = std::max(0, count + (cmd == "listen" ? 1 : -1));
  }
  inv.responder.resolve(Value());
}

Value size_json(Size s) { return Value{{"width", s.width}, {"height", s.height}}; }
Value position_json(Position p) { return Value{{"x", p.x}, {"y", p.y}}; }

std::expected<Size, std::string> size_arg(const Value& args) {
  const auto w = args.find("width");
  const auto h = args.find("height");
  // The end tests come first because the later operands dereference the iterators. Zero is
  // accepted, a negative number is not.
  if (w == args.end() || h == args.end() || !w->is_number() || !h->is_number() || w->get<double>() < 0 ||
      h->get<double>() < 0)
    return std::unexpected(std::string("expected numbers width and height"));
  return Size{w->get<double>(), h->get<double>()};
}

std::expected<bool, std::string> flag_arg(const Value& args) {
  const auto v = args.find("value");
  // No conversion is attempted: 1 or "true" is refused just like a missing value.
  if (v == args.end() || !v->is_boolean()) return std::unexpected(std::string("expected a boolean value"));
  return v->get<bool>();
}

// Answers one "window" command on `w`; nothing when the command is unknown.
std::optional<std::expected<Value, std::string>> window_command(Window& w, const std::string& cmd, const Value& args) {
  using R = std::expected<Value, std::string>;
  // Shared body of the boolean setters: the flag is read first, and `apply` runs only if it is
  // valid, so a bad argument leaves the window unchanged.
  const auto with_flag = [&](auto&& apply) -> R {
    auto f = flag_arg(args);
    if (!f) return std::unexpected(f.error());
    apply(*f);
    return Value();
  };
  // The comma operator runs the call and then yields an empty success. That still fills the outer
  // optional, which keeps "done, nothing to return" distinct from "unknown command". Nothing
  // touches `w` after the call, which is worth preserving for close and destroy.
  if (cmd == "close") return (w.close(), R(Value()));
  if (cmd == "destroy") return (w.destroy(), R(Value()));
  if (cmd == "show") return (w.show(), R(Value()));
  if (cmd == "hide") return (w.hide(), R(Value()));
  if (cmd == "set_focus") return (w.focus(), R(Value()));
  if (cmd == "center") return (w.center(), R(Value()));
  if (cmd == "minimize") return (w.minimize(), R(Value()));
  if (cmd == "unminimize") return (w.unminimize(), R(Value()));
  if (cmd == "maximize") return (w.maximize(), R(Value()));
  if (cmd == "unmaximize") return (w.unmaximize(), R(Value()));
  // The conditional binds tighter than the comma, so exactly one of the two calls runs before the
  // result is built.
  if (cmd == "internal_toggle_maximize") return (w.is_maximized() ? w.unmaximize() : w.maximize(), R(Value()));
  if (cmd == "is_visible") return R(w.is_visible());
  if (cmd == "is_focused") return R(w.is_focused());
  if (cmd == "is_decorated") return R(w.is_decorated());
  if (cmd == "is_resizable") return R(w.is_resizable());
  if (cmd == "is_always_on_top") return R(w.is_always_on_top());
  if (cmd == "is_maximized") return R(w.is_maximized());
  if (cmd == "is_minimized") return R(w.is_minimized());
  // Answered with a constant, without asking the window; is_fullscreen below does the same.
  if (cmd == "is_closable" || cmd == "is_enabled") return R(true);
  if (cmd == "is_minimizable") return R(w.is_minimizable());
  if (cmd == "is_maximizable") return R(w.is_maximizable());
  if (cmd == "start_dragging") return (w.start_dragging(), R(Value()));
  if (cmd == "current_monitor") return R(window_monitor_json(w.widget()));
  if (cmd == "is_fullscreen") return R(false);
  if (cmd == "title") return R(w.title());
  if (cmd == "scale_factor") return R(w.scale_factor());
  if (cmd == "inner_size") return R(size_json(w.inner_size()));
  if (cmd == "outer_size") return R(size_json(w.outer_size()));
  if (cmd == "inner_position") return R(position_json(w.inner_position()));
  if (cmd == "outer_position") return R(position_json(w.outer_position()));
  // Two answers only: whatever is not Theme::Light is reported as "dark".
  if (cmd == "theme") return R(w.theme() == Theme::Light ? Value("light") : Value("dark"));
  if (cmd == "set_always_on_top") return with_flag([&](bool on) { w.set_always_on_top(on); });
  if (cmd == "set_resizable") return with_flag([&](bool on) { w.set_resizable(on); });
  if (cmd == "set_decorations") return with_flag([&](bool on) { w.set_decorations(on); });
  if (cmd == "set_ignore_cursor_events") return with_flag([&](bool on) { w.set_ignore_cursor_events(on); });
  if (cmd == "set_minimizable") return with_flag([&](bool on) { w.set_minimizable(on); });
  if (cmd == "set_maximizable") return with_flag([&](bool on) { w.set_maximizable(on); });
  if (cmd == "set_size" || cmd == "set_min_size" || cmd == "set_max_size") {
    std::optional<Size> size;
    // An explicit null width leaves `size` empty, which is what set_min_size and set_max_size then
    // receive; height is not looked at in that case. A missing width still goes to size_arg and
    // fails. set_size goes there regardless of null, so `*size` below is sure to hold a value.
    if (cmd == "set_size" || !args.contains("width") || !args["width"].is_null()) {
      auto s = size_arg(args);
      if (!s) return std::unexpected(s.error());
      size = *s;
    }
    if (cmd == "set_size") w.set_size(*size);
    else if (cmd == "set_min_size") w.set_min_size(size);
    else w.set_max_size(size);
    return R(Value());
  }
  if (cmd == "set_position") {
    const auto x = args.find("x");
    const auto y = args.find("y");
    if (x == args.end() || y == args.end() || !x->is_number() || !y->is_number())
      return std::unexpected(std::string("expected numbers x and y"));
    w.set_position({x->get<double>(), y->get<double>()});
    return R(Value());
  }
  if (cmd == "set_theme") {
    const auto t = text_arg(args, "theme");
    // Comparing an empty optional with a string is false, so a missing theme, like an unrecognised
    // one, selects Theme::System rather than an error.
    w.set_theme(t == "dark" ? Theme::Dark : t == "light" ? Theme::Light : Theme::System);
    return R(Value());
  }
  return std::nullopt;
}

// True when `url` names a scheme ("data:", "https:", …) rather than a page of the bundle.
bool has_scheme(std::string_view url) {
  // Only the text before the first colon is judged: a letter, then letters, digits, '+', '-' or
  // '.'. "data:x" passes; "a/b:c" fails on the slash and "1a:b" on its leading digit.
  // "localhost:80" also counts as having a scheme, so it must then pass the origin check.
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alpha && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
  }
  return true;
}

// "create" {label, options}: the page API's new window. Only pages of the bundle open in it.
std::expected<Value, std::string> create_window_from_page(App& app, const Value& args) {
  const auto label = text_arg(args, "label");
  if (!label || label->empty()) return std::unexpected(std::string("expected a label"));
  const auto given = args.find("options");
  // Works on a copy, since the label is written into it next. Options that are absent or not an
  // object become an empty object, leaving the label as the only setting given.
  Value options = given != args.end() && given->is_object() ? *given : Value::object();
  // Set before parsing, so the checked label replaces any label inside the options.
  options["label"] = *label;
  auto parsed = window_options_from_json(options);
  if (!parsed) return std::unexpected(parsed.error());
  // A url without a scheme passes as a bundle page; one with a scheme must share the app's origin.
  if (has_scheme(parsed->url) && !is_same_origin(parsed->url, app.origin())) {
    // Only the scheme is echoed, so a long data: url is reported as "data:". The colon is sure to
    // be found, because has_scheme has just returned true.
    return std::unexpected("only pages of the bundle open in a window: " + parsed->url.substr(0, parsed->url.find(':') + 1));
  }
  auto created = app.create_window(*parsed);
  if (!created) return std::unexpected(created.error());
  return Value();
}

// Commands that need no existing window are answered first; the rest resolve a target and go to
// window_command. In "create", the label argument names the new window, whereas further down it
// selects the target. As in event_plugin, the command must already be parseable.
void window_plugin(App& app, const Invocation& inv) {
  const std::string cmd = parse_plugin_command(inv.command)->command;
  const Value& args = args_of(inv);
  if (cmd == "create") {
    auto created = create_window_from_page(app, args);
    if (!created) inv.responder.reject(fmt::format("{}: {}", inv.command, created.error()));
    else inv.responder.resolve(std::move(*created));
    return;
  }
  if (cmd == "get_all_windows") {
    inv.responder.resolve(Value(app.labels()));
    return;
  }
  // Handled ahead of the window lookup, so a label that matches no window does not make these
  // fail.
  if (cmd == "available_monitors" || cmd == "primary_monitor" || cmd == "cursor_position") {
    inv.responder.resolve(cmd == "available_monitors" ? all_monitors_json()
                          : cmd == "primary_monitor"  ? primary_monitor_json()
                                                      : cursor_position_json());
    return;
  }
  if (cmd == "monitor_from_point") {
    const auto x = args.find("x");
    const auto y = args.find("y");
    if (x == args.end() || y == args.end() || !x->is_number() || !y->is_number())
      inv.responder.reject(fmt::format("{}: expected numbers x and y", inv.command));
    else
      inv.responder.resolve(monitor_at_point_json(x->get<double>(), y->get<double>()));
    return;
  }
  // Without a text label the calling window is the target. The lookup precedes the command check,
  // so an unknown command sent to a missing window is reported as a missing window.
  const std::string label = text_arg(args, "label").value_or(inv.label);
  Window* w = app.window(label);
  if (!w) {
    inv.responder.reject(fmt::format("{}: no window labelled {}", inv.command, label));
    return;
  }
  // Two layers to unwrap: an empty optional means no such command, an error inside it means the
  // command was refused, and otherwise `**answer` is the result to send.
  auto answer = window_command(*w, cmd, args);
  if (!answer) inv.responder.reject(fmt::format("Command {} not found", inv.command));
  else if (!*answer) inv.responder.reject(fmt::format("{}: {}", inv.command, answer->error()));
  else inv.responder.resolve(std::move(**answer));
}

}  // namespace

// Each event goes only to the window it happened in, under that window's label. The handler keeps
// references to both arguments, so they must stay alive for as long as it can be called.
void forward_window_events(App& app, Window& w) {
  w.add_event_handler([&app, &w](WindowEvent event) {
    switch (event) {
      case WindowEvent::Focused: return app.emit_to(w.label(), "framewell://window-focus", Value());
      case WindowEvent::Blurred: return app.emit_to(w.label(), "framewell://window-blur", Value());
      // The position is the outer one, while a resize reports the inner size; both are read when
      // the event is handled, not carried by it.
      case WindowEvent::Moved: return app.emit_to(w.label(), "framewell://window-moved", position_json(w.outer_position()));
      case WindowEvent::Resized: return app.emit_to(w.label(), "framewell://window-resized", size_json(w.inner_size()));
      default: return;
    }
  });
}

void App::Impl::register_builtin_plugins() {
  // The lambdas capture `this`, so the table must not be used after this Impl is gone. The event
  // plugin gets the whole Impl because it updates the listener counts; the window plugin needs
  // only the App.
  plugins["event"] = [this](Invocation inv) { event_plugin(*this, inv); };
  plugins["window"] = [this](Invocation inv) { window_plugin(app, inv); };
  plugins["dialog"] = make_dialog_plugin(*this);
  plugins["clipboard-manager"] = make_clipboard_plugin(*this);
  plugins["opener"] = make_opener_plugin(*this);
  plugins["global-shortcut"] = make_global_shortcut_plugin(*this);
  plugins["menu"] = make_menu_plugin(*this);
}

}  // namespace webview
