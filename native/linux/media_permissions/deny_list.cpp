/*
 * Decides whether the environment's deny list refuses a permission, cutting the list at its commas
 * without copying it.
 */
#include "media_permissions/deny_list.h"

#include <cstdlib>

namespace fw::native::permissions {

bool list_names(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    // Without the npos case, npos + 1 would wrap to 0 and substr would hand back the same list
    // forever.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item == name) return true;
  }
  return false;
}

bool permission_denied(std::string_view name) {
  const char* list = std::getenv("FRAMEWELL_DENY_PERMISSIONS");
  return list != nullptr && list_names(list, name);
}

}  // namespace fw::native::permissions
