/*
 * Connects the shell's named commands to the library's functions: it takes arguments out of a
 * call, runs the function and turns its result into a JSON reply, a null or an error. Registration
 * binds each name in one of two ways. Plain handlers return their answer directly, while
 * responding handlers get a responder and answer later from the blocking pool. Jobs there share
 * ownership of the responder, because the handler that started them may have returned by the time
 * they finish.
 */
#include "library/library_commands.h"

#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "library/capture_posters.h"
#include "library/library_scan.h"
#include "library/project_bundle.h"
#include "library/project_saves.h"
#include "library/save_listing.h"
#include "library/sprite_cache.h"
#include "library/thumbnail_cache.h"

namespace fw::library {
namespace {

using shell::Answer;
using shell::Bytes;
using shell::Call;
using shell::Reply;
using shell::Responder;

// Bytes as a JSON array of numbers 0..255.
template <class Json>
Json bytes_json(const std::vector<std::uint8_t>& bytes) {
  // The range constructor turns each byte into a JSON number, so the bytes 0 and 255 become
  // [0,255]. A template, because plain replies use `json::Value` and the sprite reply needs
  // `json::OrderedValue`.
  typename Json::array_t list(bytes.begin(), bytes.end());
  return Json(std::move(list));
}

Answer value_or_error(std::expected<json::Value, std::string> result) {
  if (!result) return shell::answer_error(std::move(result.error()));
  return Reply(std::move(*result));
}

// Opening a project reads its bundle and its saves, which takes as long as its disk and its
// documents: on the blocking pool, so that no window waits for it. `work` answers from there.
shell::RespondingHandler on_blocking_pool(std::string name, std::function<Answer(Call&)> work) {
  return [name = std::move(name), work = std::move(work)](Call call, Responder responder) {
    // The job runs after this handler may have returned, so the call and the responder move into
    // shared ownership. The lambda copies the pointers, which also leaves `moved->runtime` usable
    // for starting the job.
    auto shared = std::make_shared<Responder>(std::move(responder));
    auto moved = std::make_shared<Call>(std::move(call));
    moved->runtime->spawn_blocking([name, work, shared, moved] {
      Answer answer;
      // A standard exception from `work` becomes an error that names the command, so the caller
      // still gets an answer. For `load_project_save` and an exception text of "x" it reads
      // "command load_project_save failed: x".
      try {
        answer = work(*moved);
      } catch (const std::exception& error) {
        answer = shell::answer_error(fmt::format("command {} failed: {}", name, error.what()));
      }
      shared->respond(std::move(answer));
    });
  };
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
  // Starts as an array so that a project without saves answers [] and not null.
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

// Get and put both build their key here, so a thumbnail is looked up under the same five arguments
// it was stored with.
ThumbnailKey thumbnail_key(const Call& call) {
  return {call.args.get<std::string>("bundle"), call.args.get<std::string>("layer"),
          call.args.get<std::string>("resolution"), call.args.get<std::uint32_t>("frame"),
          call.args.get<std::string>("hash")};
}

// The result has two layers: the outer one tells failure from success, the inner one a hit from a
// miss. A miss is no error and answers null.
Answer cache_get_command(Call& call) {
  auto bytes = cache_get(thumbnail_key(call));
  if (!bytes) return shell::answer_error(std::move(bytes.error()));
  return *bytes ? Reply(bytes_json<json::Value>(**bytes)) : shell::answer_null();
}

Answer cache_put_command(Call& call) {
  auto put = cache_put(thumbnail_key(call), call.args.get<Bytes>("webpBytes"));
  if (!put) return shell::answer_error(std::move(put.error()));
  return shell::answer_null();
}

// The frame bounds are optional and are handed on as absent when the call leaves them out; no
// default is filled in here.
Answer cache_invalidate_command(Call& call) {
  auto removed = cache_invalidate(call.args.get<std::string>("bundle"), call.args.get<std::string>("layer"),
                                  call.args.get<std::string>("resolution"),
                                  call.args.get_optional<std::uint32_t>("startFrame"),
                                  call.args.get_optional<std::uint32_t>("endFrame"));
  if (!removed) return shell::answer_error(std::move(removed.error()));
  return Reply(json::Value(*removed));
}

Answer cache_clear_all_command(Call& call) {
  auto cleared = cache_clear_all(call.args.get<std::string>("bundle"));
  if (!cleared) return shell::answer_error(std::move(cleared.error()));
  return shell::answer_null();
}

Answer cache_prune_command(Call& call) {
  // Pruning gives back a plain report with no error state, so this command has no error branch.
  // The current time is passed in as an argument, in seconds like the maximum age.
  const CachePruneReport report =
      cache_prune(call.args.get<std::string>("bundle"), call.args.get_optional<std::uint64_t>("maxAgeSeconds"),
                  call.args.get_optional<std::uint64_t>("maxTotalBytes"), now_unix_seconds());
  json::OrderedValue o = json::OrderedValue::object();
  o["deleted_files"] = report.deleted_files;
  o["deleted_bytes"] = report.deleted_bytes;
  o["kept_files"] = report.kept_files;
  o["kept_bytes"] = report.kept_bytes;
  return Reply(std::move(o));
}

Answer sprite_put_command(Call& call) {
  auto put = thumbnail_sprite_cache_put(call.args.get<std::string>("bundle"), call.args.get<std::string>("key"),
                                        call.args.get<Bytes>("imageBytes"), call.args.get<json::Value>("meta"));
  if (!put) return shell::answer_error(std::move(put.error()));
  return shell::answer_null();
}

// Answers an error, null for a sprite that is not cached, or an object with the image bytes and
// their metadata.
Answer sprite_get_command(Call& call) {
  auto sprite = thumbnail_sprite_cache_get(call.args.get<std::string>("bundle"), call.args.get<std::string>("key"));
  if (!sprite) return shell::answer_error(std::move(sprite.error()));
  if (!*sprite) return shell::answer_null();
  json::OrderedValue o = json::OrderedValue::object();
  o["image_bytes"] = bytes_json<json::OrderedValue>((*sprite)->image_bytes);
  // The metadata is a `json::Value` and the reply an ordered one, so it is converted by writing it
  // as text and parsing that again. Should the parse fail, `meta` is null and the image is still
  // answered.
  o["meta"] = json::parse_ordered(json::write((*sprite)->meta)).value_or(json::OrderedValue(nullptr));
  return Reply(std::move(o));
}

// Async: on the task pool it widens the asset scope, then scans on the blocking pool and answers there.
void list_framewell_files_command(const AllowAssetAccess& allow, Call call, Responder responder) {
  // Done before the scan is queued, so the library roots are already in the asset scope when the
  // items are answered.
  allow_library_roots_in_asset_scope(allow);
  auto shared = std::make_shared<Responder>(std::move(responder));
  // `allow` is captured by copy: it arrives as a reference, which the job could outlive.
  call.runtime->spawn_blocking([allow, shared] {
    Answer answer;
    try {
      json::OrderedValue list = json::OrderedValue::array();
      for (const LibraryItem& item : scan_library(allow)) list.push_back(library_item_json(item));
      // Set only after the whole scan, so an exception midway gives an error and not a shortened
      // list. The two handlers below cover every exception type, which brings each outcome to the
      // single `respond` at the end.
      answer = Reply(std::move(list));
    } catch (const std::exception& error) {
      answer = shell::answer_error(fmt::format("Library scan failed: {}", error.what()));
    } catch (...) {
      answer = shell::answer_error("Library scan failed: unknown failure");
    }
    shared->respond(std::move(answer));
  });
}

// Async: one blocking-pool thread runs the poster workers and answers once they have all ended; an
// empty array when the work as a whole fails.
void ensure_recording_posters_command(const AllowAssetAccess& allow, const EmitEvent& emit, Call call,
                                      Responder responder) {
  auto shared = std::make_shared<Responder>(std::move(responder));
  // The paths are taken out of the call while it still exists; the job keeps them and not the call
  // itself.
  call.runtime->spawn_blocking([allow, emit, shared, paths = call.args.get<std::vector<std::string>>("paths")] {
    json::OrderedValue list = json::OrderedValue::array();
    try {
      for (auto& poster : ensure_recording_posters(paths, allow, emit, native_video_poster_writer())) {
        // A path without a poster answers null and is not dropped, so later entries keep their
        // positions: no poster followed by "b.jpg" gives [null, "b.jpg"].
        list.push_back(poster ? json::OrderedValue(std::move(*poster)) : json::OrderedValue(nullptr));
      }
    } catch (...) {
      // Discards entries already added, so the caller sees either the full list or an empty one.
      list = json::OrderedValue::array();
    }
    shared->respond(Reply(std::move(list)));
  });
}

}  // namespace

// Stops at the first name the router refuses and returns that error; names registered before it
// are not taken back here. `allow_parent` and `emit` are copied or moved into the handlers that
// need them, which therefore do not depend on this function's parameters.
std::expected<void, std::string> register_commands(shell::Router& router, AllowAssetAccess allow_parent,
                                                   EmitEvent emit) {
  // These handlers return their answer themselves and are registered without the blocking-pool
  // wrapper.
  const std::pair<const char*, shell::Handler> handlers[] = {
      {"save_project_state", save_project_state_command},
      {"delete_project_save", delete_project_save_command},
      {"cache_get", cache_get_command},
      {"cache_put", cache_put_command},
      {"cache_invalidate", cache_invalidate_command},
      {"cache_clear_all", cache_clear_all_command},
      {"cache_prune", cache_prune_command},
      {"thumbnail_sprite_cache_put", sprite_put_command},
      {"thumbnail_sprite_cache_get", sprite_get_command},
  };
  for (const auto& [name, handler] : handlers) {
    if (auto done = router.register_handler(name, handler); !done) return done;
  }
  // The three commands that read a project or its saves go through `on_blocking_pool`. They are
  // listed as function pointers so that all pairs have one type, which the braced list requires.
  for (const auto& [name, work] : {std::pair{"load_framewell_project", &load_framewell_project_command},
                                   std::pair{"list_project_saves", &list_project_saves_command},
                                   std::pair{"load_project_save", &load_project_save_command}}) {
    if (auto done = router.register_responding_handler(name, on_blocking_pool(name, work)); !done) return done;
  }
  // `allow_parent` is copied here because the last registration still needs it; `emit` has no
  // later use and is moved.
  if (auto done = router.register_responding_handler(
          "ensure_recording_posters", [allow = allow_parent, emit = std::move(emit)](Call call, Responder responder) {
            ensure_recording_posters_command(allow, emit, std::move(call), std::move(responder));
          });
      !done) {
    return done;
  }
  return router.register_responding_handler(
      "list_framewell_files", [allow = std::move(allow_parent)](Call call, Responder responder) {
        list_framewell_files_command(allow, std::move(call), std::move(responder));
      });
}

}  // namespace fw::library
