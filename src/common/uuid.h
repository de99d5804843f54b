// Random version-4 UUIDs from libuuid. Any thread.
#pragma once

#include <string>

namespace fw {

// Lowercase hyphenated, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
std::string random_uuid_v4();

}  // namespace fw
