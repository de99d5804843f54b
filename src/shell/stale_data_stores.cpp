/*
 * Clears web-view store folders left by earlier runs, but only once no other registered instance
 * turns out to be alive. The clean-up reads the process ids out of the registry's entry names,
 * probes each foreign one, and stops at the first live one or at a registry it cannot read. Only
 * then does it list the stores, leaving out those marked in this process, and delete the rest.
 * Marks live in one mutex-guarded registry shared by the whole process, so a store has to be
 * marked before the clean-up lists it.
 */
#include "shell/stale_data_stores.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <mutex>
#include <set>

#include "common/paths.h"

namespace fw::shell {
namespace {

constexpr std::string_view kDeferred = "[editor-lifecycle] deferred stale data-store cleanup: ";

struct InUse {
  std::mutex mutex;
  // A multiset counts the marks: an identifier marked twice stays in use until it is released
  // twice.
  std::multiset<std::string> ids;
};
InUse& in_use() {
  // Built on first use; the language makes that initialisation safe when several threads arrive
  // together.
  static InUse registry;
  return registry;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length: 0xC3 >> 5 is 6, so two bytes. A stray continuation
    // byte such as 0x80, or 0xFF, matches no case and gives 0, which fails.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    }
    i += n;
  }
  return true;
}

// A data store identifier: a 36-character UUID text (8-4-4-4-12 hex digits).
bool is_store_identifier(std::string_view name) {
  if (name.size() != 36) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

// Gives for example "Permission denied (os error 13)".
std::string system_error(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

}  // namespace

std::optional<std::uint32_t> instance_entry_pid(std::string_view name) {
  if (!valid_utf8(name)) return std::nullopt;
  // The first dash splits the name, so "12-3-4" leaves "3-4", whose dash fails the digit check.
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view rest = name.substr(dash + 1);
  if (rest.empty()) return std::nullopt;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::string_view id = name.substr(0, dash);
  // Only one plus is dropped; "+-1" then has an empty id and is refused.
  if (id.starts_with('+')) id.remove_prefix(1);
  if (id.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : id) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps the 64-bit value from wrapping: it is at most 4294967295
    // before the next multiplication by ten.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::filesystem::path> webkit_stores_dir() {
  const auto data = paths::data_dir();
  if (!data) return std::nullopt;
  return *data / "app.framewell" / "webkit-stores";
}

void mark_data_store_in_use(const std::string& identifier) {
  std::lock_guard lock(in_use().mutex);
  in_use().ids.insert(identifier);
}

void release_data_store(const std::string& identifier) {
  std::lock_guard lock(in_use().mutex);
  // Erasing through the iterator drops a single mark; erasing by key would drop those of other
  // holders too. Releasing an unmarked identifier does nothing.
  if (auto it = in_use().ids.find(identifier); it != in_use().ids.end()) in_use().ids.erase(it);
}

bool data_store_in_use(const std::string& identifier) {
  std::lock_guard lock(in_use().mutex);
  return in_use().ids.contains(identifier);
}

void instance_registry_cleanup(const StaleStoreCleanup& task) {
  if (!task.bridge_root) {
    task.log(std::string(kDeferred) + "application data directory is unavailable");
    return;
  }
  const std::filesystem::path instances = *task.bridge_root / "instances";
  std::vector<std::uint32_t> candidates;
  std::error_code ec;
  std::filesystem::directory_iterator it(instances, ec);
  // A missing folder means nobody has registered, so the clean-up goes on; another error leaves
  // the question open, so nothing is deleted.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    task.log(std::string(kDeferred) + "failed to inspect Framewell instance registry at " + instances.string() + ": " +
             system_error(ec));
    return;
  }
  if (!ec) {
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (auto pid = instance_entry_pid(it->path().filename().string())) candidates.push_back(*pid);
    }
    // A failed increment turns the iterator into the end iterator, so the loop just stops; without
    // this check a half-read registry would pass for a complete one.
    if (ec) {
      task.log(std::string(kDeferred) + "failed to read a Framewell instance registration at " + instances.string() +
               ": " + system_error(ec));
      return;
    }
  }
  for (std::uint32_t pid : candidates) {
    // kill() treats 0 and negative ids as process groups. 3000000000 would become negative in the
    // signed cast, so such entries are skipped and never probed.
    if (pid == task.own_pid || pid == 0 || pid > 0x7FFFFFFFu) continue;
    const int err = task.probe(static_cast<std::int32_t>(pid));
    // Only ESRCH proves the process is gone. EPERM means it exists under another user, so it
    // defers the clean-up like a live one.
    if (err == ESRCH) continue;
    task.log("[editor-lifecycle] deferred stale data-store cleanup; Framewell process " + std::to_string(pid) +
             " is still live");
    return;
  }

  // Paths are collected first and deleted later, so the folder is not changed while it is being
  // iterated.
  std::vector<std::filesystem::path> stores;
  if (task.stores_dir) {
    std::filesystem::directory_iterator s(*task.stores_dir, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      task.log("[editor-lifecycle] failed to enumerate legacy WebKit data stores: " + system_error(ec));
      return;
    }
    if (!ec) {
      for (; s != std::filesystem::directory_iterator(); s.increment(ec)) {
        const std::string name = s->path().filename().string();
        if (is_store_identifier(name) && !data_store_in_use(name)) stores.push_back(s->path());
      }
      if (ec) {
        task.log("[editor-lifecycle] failed to enumerate legacy WebKit data stores: " + system_error(ec));
        return;
      }
    }
  }
  if (stores.empty()) return;
  std::size_t removed = 0;
  for (const auto& store : stores) {
    // Each store has its own error code, so one failure does not stop the rest and shows only in
    // the count, as in "removed 2/3".
    std::error_code rm;
    std::filesystem::remove_all(store, rm);
    if (!rm) ++removed;
  }
  task.log("[editor-lifecycle] removed " + std::to_string(removed) + "/" + std::to_string(stores.size()) +
           " legacy persistent WebKit data stores");
}

StaleStoreCleanup default_stale_store_cleanup(std::optional<std::filesystem::path> bridge_root) {
  StaleStoreCleanup task;
  task.bridge_root = std::move(bridge_root);
  task.stores_dir = webkit_stores_dir();
  task.own_pid = static_cast<std::uint32_t>(::getpid());
  // Signal 0 delivers nothing and only checks that the process can be signalled.
  task.probe = [](std::int32_t pid) { return ::kill(pid, 0) == 0 ? 0 : errno; };
  task.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  return task;
}

}  // namespace fw::shell
