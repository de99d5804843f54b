// The agent toolkit built into the executable: the MCP server and its modules as plain files.
// Read-only data; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace fw::agent_toolkit {

struct EmbeddedToolkitFile {
  std::string_view path;      // relative to the runtime folder, "/" separators
  std::string_view contents;  // the file's exact bytes
  bool executable;            // must carry execute permission
};

// The table in its fixed order (paths sorted).
std::span<const EmbeddedToolkitFile> embedded_toolkit_files();

// Larger in later builds: the commit time of the sources in Unix seconds.
extern const std::uint64_t MCP_RUNTIME_BUILD_STAMP;
// "fnv1a64-" and 16 lowercase hex digits of FNV-1a 64 over every entry's path, flag and contents.
extern const std::string_view MCP_RUNTIME_BUNDLE_VERSION;

}  // namespace fw::agent_toolkit
