// FRAMEWELL_DENY_PERMISSIONS: the permissions a test session refuses.
#pragma once

#include <string_view>

namespace fw::native::permissions {

// True when `name` appears in the comma list (entries trimmed of blanks, compared exactly). Read on
// every call.
bool permission_denied(std::string_view name);
// The same test against a given list text.
bool list_names(std::string_view list, std::string_view name);

}  // namespace fw::native::permissions
