// Registers `copy_timeline_import_assets`: one job on the blocking pool per call.
#pragma once

#include <expected>
#include <string>

#include "shell/router.h"

namespace fw::timeline_import {

std::expected<void, std::string> register_commands(shell::Router& router);

}  // namespace fw::timeline_import
