/*
 * Binds page commands to the shell through handlers that share one host object, so its callbacks
 * outlive the registration call. Most handlers answer before they return; the clipboard copy keeps
 * its responder and answers later from a blocking task. Opening a path or folder turns it into a
 * file URI and starts the opener without waiting for it to finish. Folder grants collect the
 * candidate folders first, and one that is too broad refuses the request before the host is asked
 * to allow anything.
 */
#include "shell/system_commands.h"

#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "common/child_spawn.h"
#include "common/paths.h"
#include "diagnostics/native_log.h"
#include "shell/memory_pressure.h"
#include "shell/pending_open_files.h"

namespace fw::shell {
namespace {

Answer value(json::Value v) { return Reply(std::move(v)); }

// The arguments are copied out first because the queued task runs after `call` is gone. The
// responder sits in a shared_ptr, which keeps the closure copyable, and each return path of the
// task answers once.
void copy_image(const std::shared_ptr<SystemHost>& host, Call call, Responder responder) {
  const std::string path = call.args.get<std::string>("path");
  const bool cleanup = call.args.get_optional<bool>("cleanup").value_or(false);
  auto shared = std::make_shared<Responder>(std::move(responder));
  call.runtime->spawn_blocking([host, path, cleanup, shared] {
    std::expected<RgbaImage, std::string> image = std::unexpected(std::string("no decoder"));
    // An exception from the decoder becomes an error answer here; otherwise the task would end
    // without replying to the page.
    try {
      image = host->decode_image(path);
    } catch (const std::exception& error) {
      shared->respond(answer_error(fmt::format("Clipboard image decode task failed: {}", error.what())));
      return;
    }
    if (!image) {
      shared->respond(answer_error(fmt::format("Failed to read {}: {}", path, image.error())));
      return;
    }
    if (auto written = host->write_clipboard_image(*image); !written) {
      shared->respond(answer_error("Failed to write image to clipboard: " + written.error()));
      return;
    }
    // Deletion comes last, so a failed decode or write leaves the file in place. A failed removal
    // is ignored because the image is already on the clipboard.
    if (cleanup) {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
    shared->respond(answer_null());
  });
}

}  // namespace

// Success means only that the child was started: its exit status is collected and dropped. A spawn
// error is read as an errno value.
std::expected<void, std::string> start_detached(const std::string& program, const std::string& argument) {
  // The standard streams are inherited, as the commands say.
  auto started = ChildSpawn({program, argument}, true).inherit_stdin().spawn();
  if (!started) return std::unexpected(std::string(std::strerror(started.error())));
  // The thread holds just a copy of the pid and blocks until the child ends, retrying when a
  // signal interrupts the wait. Without it an ended child would remain a zombie while this process
  // runs.
  std::thread([pid = *started] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

std::string opener_argument_for(const std::string& path) {
  std::filesystem::path p(path);
  if (p.is_relative()) {
    std::error_code ec;
    p = std::filesystem::current_path(ec) / p;
  }
  return file_url_of_path(p);
}

// 262,144 available blocks of 4096 bytes give 1,073,741,824 bytes, which ldexp scales by 2^-30 to
// exactly 1.0.
json::OrderedValue disk_space_answer(std::uint64_t available_blocks, std::uint64_t total_blocks,
                                     std::uint64_t fragment_size) {
  const std::uint64_t available = available_blocks * fragment_size;
  const std::uint64_t total = total_blocks * fragment_size;
  json::OrderedValue answer = json::OrderedValue::object();
  answer["available_bytes"] = available;
  answer["total_bytes"] = total;
  answer["available_gb"] = std::ldexp(static_cast<double>(available), -30);
  return answer;
}

std::expected<std::vector<std::filesystem::path>, std::string> asset_folders_for(const std::filesystem::path& path,
                                                                                 const GuardedFolders& guarded) {
  const auto no_parent = [&] { return std::unexpected(fmt::format("No parent directory for {}", path.string())); };
  // The root is a directory and would otherwise pass as its own folder, so it is turned away here
  // together with the empty path.
  if (path.empty() || path == path.root_path()) return no_parent();
  std::error_code ec;
  std::filesystem::path folder = path;
  // A missing or unreadable path also counts as "not a directory": /a/b/gone.png yields /a/b. A
  // bare name such as x.png has no parent and is an error.
  if (!std::filesystem::is_directory(path, ec)) {
    if (!path.has_parent_path() || path.parent_path() == path) return no_parent();
    folder = path.parent_path();
  }
  std::vector<std::filesystem::path> folders;
  // Resolving links shows where the folder really lies. When it fails, for instance because the
  // folder does not exist, the written form stands alone.
  const auto canonical = std::filesystem::canonical(folder, ec);
  if (!ec && canonical != folder) folders.push_back(canonical);
  folders.push_back(folder);
  // Both forms must pass before either is returned, so a narrow-looking link to a broad folder is
  // refused as a whole.
  for (const auto& f : folders) {
    if (too_broad_to_grant(f, guarded)) {
      return std::unexpected(fmt::format("Failed to allow asset access for {}: folder too broad", f.string()));
    }
  }
  return folders;
}

std::expected<void, std::string> allow_asset_access_for_parent(
    const std::function<std::expected<void, std::string>(const std::filesystem::path&)>& allow,
    const std::filesystem::path& path) {
  auto folders = asset_folders_for(path, guarded_folders_from_environment());
  if (!folders) return std::unexpected(folders.error());
  // The first refusal ends the loop; folders allowed before it stay allowed.
  for (const auto& folder : *folders) {
    if (auto allowed = allow(folder); !allowed) {
      return std::unexpected(fmt::format("Failed to allow asset access for {}: {}", folder.string(), allowed.error()));
    }
  }
  return {};
}

void register_system_commands(Router& router, SystemHost given) {
  auto host = std::make_shared<SystemHost>(std::move(given));
  // A failed registration is logged and the remaining commands are still registered.
  auto must = [](std::expected<void, std::string> registered) {
    if (!registered) write_log_line(kCoreLogSource, "error", std::nullopt, registered.error());
  };

  must(router.register_handler("read_system_memory_pressure", [host](Call&) {
    return value(json::Value(std::string(read_memory_pressure_level(host->pressure_path))));
  }));

  must(router.register_handler("open_path", [host](Call& call) -> Answer {
    if (auto started = start_detached(host->opener, opener_argument_for(call.args.get<std::string>("path")));
        !started) {
      return answer_error("Failed to open: " + started.error());
    }
    return answer_null();
  }));

  must(router.register_handler("open_projects_folder", [host](Call& call) -> Answer {
    const auto& kind = call.args.get<std::string>("kind");
    // Both spellings select the screenshots folder; any other kind means the Projects folder.
    auto folder = host->resolve_projects_folder(kind == "screenshots" || kind == "screenshot");
    if (!folder) return answer_error(folder.error());
    if (auto started = start_detached(host->opener, file_url_of_path(*folder)); !started) {
      return answer_error("Failed to open Finder: " + started.error());
    }
    return answer_null();
  }));

  must(router.register_handler("quit_app", [host](Call&) {
    host->exit_app();
    return answer_null();
  }));

  must(router.register_handler("get_disk_space", [host](Call&) -> Answer {
    auto folder = host->resolve_projects_folder(false);
    if (!folder) return answer_error(folder.error());
    const std::string text = folder->string();
    // c_str() would end at the NUL, and statvfs would then measure a different, shorter path.
    if (text.find('\0') != std::string::npos) return answer_error("Invalid path: path contains a NUL byte");
    struct statvfs info {};
    if (::statvfs(text.c_str(), &info) != 0) return answer_error("Failed to query disk space");
    // f_bavail counts the blocks open to unprivileged users, and block counts are in units of
    // f_frsize, not f_bsize.
    return Reply(disk_space_answer(info.f_bavail, info.f_blocks, info.f_frsize));
  }));

  must(router.register_handler("set_replicate_menu_checked", [host](Call& call) {
    if (host->set_replicate_checked) host->set_replicate_checked(call.args.get<bool>("checked"));
    return answer_null();
  }));

  must(router.register_handler("take_pending_open_files", [](Call&) {
    json::Value list = json::Value::array();
    for (auto& path : take_pending_open_files()) list.push_back(std::move(path));
    return value(std::move(list));
  }));

  must(router.register_responding_handler("copy_image_file_to_clipboard", [host](Call call, Responder responder) {
    copy_image(host, std::move(call), std::move(responder));
  }));

  must(router.register_handler("allow_asset_access_for_path", [host](Call& call) -> Answer {
    const std::filesystem::path path = call.args.get<std::string>("path");
    // A file the user chose by itself opens only itself: its folder lies outside the pages' scope.
    if (host->folder_in_scope && host->allow_asset_file) {
      std::error_code ec;
      const bool folder = std::filesystem::is_directory(path, ec);
      if (!folder && path.has_parent_path() && path.parent_path() != path &&
          !host->folder_in_scope(path.parent_path(), call.window_label)) {
        // The resolved form goes first, then the written one, so the file opens under either name.
        // weakly_canonical accepts missing tails and gives an empty path on error, which is
        // skipped.
        for (const auto& file : {std::filesystem::weakly_canonical(path, ec), path}) {
          if (file.empty()) continue;
          if (auto allowed = host->allow_asset_file(file); !allowed) {
            return answer_error(fmt::format("Failed to allow asset access for {}: {}", file.string(), allowed.error()));
          }
        }
        return answer_null();
      }
    }
    if (auto allowed = allow_asset_access_for_parent(host->allow_asset_folder, path); !allowed) {
      return answer_error(allowed.error());
    }
    return answer_null();
  }));
}

}  // namespace fw::shell
