/*
 * Finds one key in a borrowed arguments body and words the errors for the typed readers in the
 * header. A null arguments_ pointer marks a raw byte body.
 */
#include "common/command_args.h"

#include <fmt/format.h>

namespace fw::command {

// get_if gives null when the body holds Bytes, which selects the raw case.
Args::Args(std::string_view command, const Body& body)
    : Args(command, std::get_if<json::Value>(&body)) {}

Args::Args(std::string_view command, const json::Value& arguments) : Args(command, &arguments) {}

Args Args::raw(std::string_view command) { return Args(command, static_cast<const json::Value*>(nullptr)); }

// Points into the body, without copying. A key holding JSON null gives a non-null pointer, so only
// required()'s reader refuses it, while optional() treats it as absent.
std::expected<const json::Value*, std::string> Args::lookup(std::string_view key) const {
  if (arguments_ == nullptr) {
    return std::unexpected(fmt::format(
        "command {} expected a value for key {} but the IPC call used a bytes payload", command_, key));
  }
  if (!arguments_->is_object()) return nullptr;  // a body that is not an object holds no keys
  const auto& members = arguments_->get_ref<const json::Value::object_t&>();
  auto found = members.find(key);
  return found == members.end() ? nullptr : &found->second;
}

std::string Args::missing(std::string_view key) const {
  return fmt::format("command {} missing required key {}", command_, key);
}

std::string Args::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

}  // namespace fw::command
