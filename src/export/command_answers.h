// Small answer helpers shared by the export area's command handlers.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "shell/router.h"

namespace fw::exports {

inline shell::Answer null_or(const std::expected<void, std::string>& done) {
  if (!done) return std::unexpected(done.error());
  return shell::answer_null();
}

// Runs `work` (answering a shell::Answer) on the blocking pool, which answers.
template <class Work>
void answer_from_blocking_pool(shell::Call& call, shell::Responder responder, Work work) {
  auto shared = std::make_shared<shell::Responder>(std::move(responder));
  call.runtime->spawn_blocking([shared, work = std::move(work)]() mutable { shared->respond(work()); });
}

}  // namespace fw::exports
