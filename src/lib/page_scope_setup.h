// Wires the pages' file scope: the router's check at every command's entry, the fixed roots (the
// library folders and the application's own data, cache and state folders), the bundles of open
// editors, and the paths the user chose in a file dialog or dropped on a window. Main thread,
// before the loop runs.
#pragma once

#include "lib/app_shell.h"

namespace fw {

void install_page_scope(AppShell& shell);

}  // namespace fw
