// "global-shortcut": register and unregister system-wide chords ({shortcuts: [text, …]}). Each
// press and release reaches the registering window as "framewell://global-shortcut"
// {shortcut, state: "Pressed" | "Released"}.
#include <memory>

#include <fmt/format.h>

#include "webview/app_impl.h"
#include "webview/global_shortcuts.h"
#include "webview/plugin_args.h"

namespace webview {
namespace {

// A single "shortcut" text wins over a "shortcuts" list. One item that is not a text refuses the
// whole list, so no part of it gets registered; an empty list is accepted.
std::expected<std::vector<std::string>, std::string> chords_of(const fw::json::Value& args) {
  if (const auto one = text_arg(args, "shortcut")) return std::vector<std::string>{*one};
  const auto list = args.find("shortcuts");
  if (list == args.end() || !list->is_array()) return std::unexpected(std::string("expected shortcuts, a list of texts"));
  std::vector<std::string> chords;
  for (const auto& item : *list) {
    if (!item.is_string()) return std::unexpected(std::string("expected shortcuts, a list of texts"));
    chords.push_back(item.get<std::string>());
  }
  return chords;
}

}  // namespace

InvokeHandler make_global_shortcut_plugin(App::Impl& impl) {
  // Shared, so that copies of the handler work on one GlobalShortcuts and a chord registered
  // through one can be removed through another.
  auto shortcuts = std::make_shared<std::unique_ptr<GlobalShortcuts>>();
  return [&impl, shortcuts](Invocation inv) {
    const std::string cmd = plugin_operation(inv);
    // Checked first, so an unknown command neither reads the arguments nor creates the shortcuts
    // object.
    if (cmd != "register" && cmd != "unregister")
      return void(inv.responder.reject(fmt::format("Command {} not found", inv.command)));
    auto chords = chords_of(args_of(inv));
    if (!chords) return void(inv.responder.reject(fmt::format("{}: {}", inv.command, chords.error())));
    // Created by the first well-formed command and then kept. Its callback holds app by reference,
    // so the App must outlive this handler.
    if (!*shortcuts) {
      App& app = impl.app;
      *shortcuts = std::make_unique<GlobalShortcuts>([&app](const std::string& chord, const std::string& owner, bool pressed) {
        app.emit_to(owner, "framewell://global-shortcut",
                    fw::json::Value{{"shortcut", chord}, {"state", pressed ? "Pressed" : "Released"}});
      });
    }
    if (cmd == "unregister") {
      (*shortcuts)->remove(*chords);
      return void(inv.responder.resolve(fw::json::Value()));
    }
    // The label given here comes back to the callback as owner, which is how a press reaches the
    // window that registered the chord.
    auto added = (*shortcuts)->add(*chords, inv.label);
    if (!added) return void(inv.responder.reject(fmt::format("{}: {}", inv.command, added.error())));
    inv.responder.resolve(fw::json::Value());
  };
}

}  // namespace webview
