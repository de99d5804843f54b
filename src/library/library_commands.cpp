#include "library/library_commands.h"

#include <utility>

#include "library/project_bundle.h"
#include "library/project_saves.h"
#include "library/save_listing.h"

namespace fw::library {
namespace {

using shell::Answer;
using shell::Call;
using shell::Reply;

Answer value_or_error(std::expected<json::Value, std::string> result) {
  if (!result) return shell::answer_error(std::move(result.error()));
  return Reply(std::move(*result));
}

Answer load_framewell_project_command(Call& call) {
  return value_or_error(load_project_bundle(call.args.get<std::string>("path")));
}

Answer save_project_state_command(Call& call) {
  auto entry = write_project_save(call.args.get<std::string>("path"), call.args.get<std::string>("data"),
                                  call.args.get<bool>("manual"), call.args.get_optional<std::string>("label"));
  if (!entry) return shell::answer_error(std::move(entry.error()));
  return Reply(entry_json(*entry));
}

Answer list_project_saves_command(Call& call) {
  auto entries = list_project_saves(call.args.get<std::string>("path"));
  if (!entries) return shell::answer_error(std::move(entries.error()));
  json::OrderedValue list = json::OrderedValue::array();
  for (const ProjectSaveEntry& entry : *entries) list.push_back(entry_json(entry));
  return Reply(std::move(list));
}

Answer load_project_save_command(Call& call) {
  return value_or_error(load_project_save(call.args.get<std::string>("path"), call.args.get<std::int64_t>("timestamp")));
}

Answer delete_project_save_command(Call& call) {
  auto deleted = delete_project_save(call.args.get<std::string>("path"), call.args.get<std::int64_t>("timestamp"));
  if (!deleted) return shell::answer_error(std::move(deleted.error()));
  return shell::answer_null();
}

}  // namespace

std::expected<void, std::string> register_commands(shell::Router& router) {
  const std::pair<const char*, shell::Handler> handlers[] = {
      {"load_framewell_project", load_framewell_project_command},
      {"save_project_state", save_project_state_command},
      {"list_project_saves", list_project_saves_command},
      {"load_project_save", load_project_save_command},
      {"delete_project_save", delete_project_save_command},
  };
  for (const auto& [name, handler] : handlers) {
    if (auto done = router.register_handler(name, handler); !done) return done;
  }
  return {};
}

}  // namespace fw::library
