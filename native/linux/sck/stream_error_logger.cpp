// The stream stop error logger of the recording capture front end: once installed, the first stop
// error after each reset is written to standard error before the front end's own handler runs.
// Any thread; the flag is changed only atomically.
#include <atomic>
#include <cstdio>
#include <mutex>

#include "sck.h"

namespace {

struct StopLogger {
  std::mutex mutex;
  FwStreamStopHandler front_end_handler = nullptr;  // registered by the capture front end
  bool installed = false;
};

StopLogger& logger() {
  static StopLogger* instance = new StopLogger();  // lives to the end of the process
  return *instance;
}

std::atomic<int32_t> scstream_error_logged{0};

}  // namespace

extern "C" {

void sck_register_stream_stop_handler(FwStreamStopHandler handler) {
  std::lock_guard lock(logger().mutex);
  logger().front_end_handler = handler;
}

void install_scstream_error_logger(void) {
  std::lock_guard lock(logger().mutex);
  if (!logger().front_end_handler) {
    std::fputs("[Framewell] capture stream stop handler not found: the capture front end has not yet been registered\n",
               stderr);
    return;
  }
  logger().installed = true;  // a repeated installation keeps the one logger
  std::fputs("[Framewell] Installed SCStream error logger\n", stderr);
}

int32_t reset_scstream_error_flag(void) { return scstream_error_logged.exchange(0); }

void sck_capture_stream_did_stop(void* stream, const char* description, const char* domain, long code,
                                 const char* localized_description, const char* user_info) {
  FwStreamStopHandler forward;
  bool installed;
  {
    std::lock_guard lock(logger().mutex);
    forward = logger().front_end_handler;
    installed = logger().installed;
  }
  int32_t expected = 0;
  if (installed && scstream_error_logged.compare_exchange_strong(expected, 1)) {
    std::fprintf(stderr, "[Framewell] SCStream didStopWithError: %s\n", description ? description : "");
    std::fprintf(stderr, "[Framewell] Error domain=%s code=%ld\n", domain ? domain : "", code);
    std::fprintf(stderr, "[Framewell] Description: %s\n", localized_description ? localized_description : "");
    if (user_info && *user_info) std::fprintf(stderr, "[Framewell] UserInfo: %s\n", user_info);
  }
  if (forward) forward(stream, description, domain, code, localized_description, user_info);
}

}  // extern "C"
