// Stand-in for the desktop web-view shell's builder and application, so start-up runs its whole
// sequence today. It records what start-up registers; `Application::run` runs a plain GLib main loop
// on the main thread. The GTK web-view shell replaces both with the same calls.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/generated_context.h"

namespace fw {

class Application;

// Runs on the main thread once the loop is ready; an error ends start-up.
using SetupHook = std::function<std::expected<void, std::string>(Application&)>;
// Handles one application command from a page: name and JSON arguments; answers JSON or an error.
using InvokeHandler =
    std::function<std::expected<std::string, std::string>(std::string_view name, std::string_view args)>;

class ShellBuilder {
 public:
  explicit ShellBuilder(std::string invoke_key) : invoke_key_(std::move(invoke_key)) {}

  void set_setup_hook(SetupHook hook) { setup_ = std::move(hook); }
  void enable_default_menu() { default_menu_ = true; }
  void add_plugin(std::string name) { plugins_.push_back(std::move(name)); }
  void set_invoke_handler(InvokeHandler handler) { invoke_handler_ = std::move(handler); }

  // Main thread. Error: "<what failed>: <cause>".
  std::expected<Application, std::string> build(GeneratedContext context);

 private:
  std::string invoke_key_;
  SetupHook setup_;
  bool default_menu_ = false;
  std::vector<std::string> plugins_;
  InvokeHandler invoke_handler_;
};

class Application {
 public:
  const GeneratedContext& context() const { return context_; }
  const std::vector<std::string>& plugins() const { return plugins_; }

  // Runs the setup hook from the loop, then the loop itself; never returns. A failing setup hook is
  // fatal ("application setup failed: <cause>").
  [[noreturn]] void run();

 private:
  friend class ShellBuilder;
  GeneratedContext context_;
  std::string invoke_key_;
  SetupHook setup_;
  bool default_menu_ = false;
  std::vector<std::string> plugins_;
  InvokeHandler invoke_handler_;
};

}  // namespace fw
