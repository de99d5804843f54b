// The reply file "response.json" of this instance and the reply documents written into it.
// Writers: the request watcher thread, native request tasks and `write_agent_response` (main
// thread); one process-wide mutex serialises write-and-rename so replies never mix.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "common/json.h"

namespace fw::agent_bridge {

// Writes `content` byte for byte as "response.json" of this instance, through "response.json.tmp";
// re-creates a deleted instance folder (0700). Errors: "no application data dir", "mkdir: <cause>",
// "write: <cause>", "rename: <cause>". Any thread.
std::expected<void, std::string> write_agent_bridge_response(std::string_view content);

// Compact replies, keys in byte order: {"command","id","ok":true,"result"} and
// {"command","error","id","ok":false}.
std::string success_response_text(std::string_view command, std::string_view id, json::Value result);
std::string failure_response_text(std::string_view command, std::string_view id, std::string_view error);

}  // namespace fw::agent_bridge
