/*
 * Keeps one failure request and one owner label, each tied to a session number, so that an entry
 * left by an earlier export does not match a later one. A page's failure goes through the owner
 * check and the progress check before it is recorded, and the render task reads it back by its
 * session.
 */
#include "export/render_failure.h"

#include <mutex>

#include "export/render_progress.h"
#include "export/render_session.h"

namespace fw::exports {
namespace {

struct Failures {
  std::mutex mutex;
  std::uint64_t failed_session = 0;  // 0: none
  std::string text;
  std::uint64_t owned_session = 0;
  std::string owner;
};

Failures& failures() {
  static auto* shared = new Failures();  // lives for the whole process
  return *shared;
}

}  // namespace

void request_render_failure(std::uint64_t session, std::string text) {
  std::lock_guard lock(failures().mutex);
  if (failures().failed_session == session) return;
  failures().failed_session = session;
  failures().text = std::move(text);
}

std::optional<std::string> render_failure(std::uint64_t session) {
  std::lock_guard lock(failures().mutex);
  if (session == 0 || failures().failed_session != session) return std::nullopt;
  return failures().text;
}

void set_render_owner(std::uint64_t session, std::string label) {
  std::lock_guard lock(failures().mutex);
  failures().owned_session = session;
  failures().owner = std::move(label);
}

bool fail_export_of_window(const std::string& label, std::string text) {
  const std::uint64_t session = render_session_number();
  {
    std::lock_guard lock(failures().mutex);
    if (failures().owned_session != session || failures().owner != label) return false;
  }
  // The lock is already released here: `request_render_failure` takes the same non-recursive mutex
  // and would deadlock under it.
  if (!render_progress().active) return false;
  request_render_failure(session, std::move(text));
  return true;
}

}  // namespace fw::exports
