// Writes the built-in agent toolkit to "<data_dir>/Framewell/mcp/" and answers the entry module's
// path. Blocking file I/O on the caller's thread; takes no lock (concurrent installers write the same
// bytes through temporaries named by their process id).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agent_toolkit/toolkit_table.h"

namespace fw::agent_toolkit {

// The 50 bytes of "mcp/framewell-mcp.mjs".
inline constexpr std::string_view kEntryModule = "import \"./runtime/scripts/mcp/framewell-mcp.mjs\";\n";

// Installs the embedded table with this build's stamp and version. Errors are the texts of the
// installation steps ("No application data directory", "Could not create …", …).
std::expected<std::string, std::string> install_mcp_runtime();

// The same into `mcp_dir` with the given table and markers (tests give their own).
std::expected<std::string, std::string> install_mcp_runtime_into(const std::filesystem::path& mcp_dir,
                                                                 std::span<const EmbeddedToolkitFile> files,
                                                                 std::uint64_t build_stamp,
                                                                 std::string_view bundle_version);

// Writes `contents` to `path` through ".<name>.<pid>.tmp" unless the file already holds them.
std::expected<void, std::string> install_runtime_file(const std::filesystem::path& path, std::string_view contents);

// The first whitespace-separated token of a ".runtime-owner" text as an unsigned 64-bit decimal
// (one optional "+"); none when it does not parse.
std::optional<std::uint64_t> parse_owner_stamp(std::string_view text);

}  // namespace fw::agent_toolkit
