// `framewell_render_session_locked`: the login session's screen lock as logind or the screen saver
// reports it.
#include <unistd.h>

#include "export_helpers.h"
#include "export_helpers/session_bus_calls.h"

extern "C" int32_t framewell_render_session_locked(void) {
  const auto system = fw::native::system_bus();
  const auto session = fw::native::session_bus();
  return fw::native::session_locked(system.get(), session.get(), static_cast<unsigned>(::getpid())) ? 1 : 0;
}
