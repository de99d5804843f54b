// The once-per-recording rule of the stream stop error logger, forwarding every stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sck.h"

namespace {

// The handler is a plain function pointer that carries no state, so the count lives in a global.
int forwarded = 0;
void front_end_handler(void*, const char*, const char*, long, const char*, const char*) { ++forwarded; }

TEST(StreamErrorLogger, LogsFirstStopOfEachRecordingAndAlwaysForwards) {
  ::testing::internal::CaptureStderr();
  // Has to run before any registration: the logger's state lasts for the whole process, and this
  // message no longer appears once a handler is registered.
  install_scstream_error_logger();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("has not yet been registered"));

  sck_register_stream_stop_handler(front_end_handler);
  for (int recording = 0; recording < 2; ++recording) {
    // Clears the flag that the previous round left at 1, so this round's first stop is logged
    // again.
    reset_scstream_error_flag();
    install_scstream_error_logger();
    ::testing::internal::CaptureStderr();
    sck_capture_stream_did_stop(nullptr, "window closed", "capture", 3, "The window closed", "");
    // The flag is already 1 here, so this stop is forwarded but not logged.
    sck_capture_stream_did_stop(nullptr, "again", "capture", 4, "again", "");
    const auto log = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, ::testing::HasSubstr("[Framewell] SCStream didStopWithError: window closed\n"
                                          "[Framewell] Error domain=capture code=3\n"
                                          "[Framewell] Description: The window closed\n"));
    EXPECT_EQ(log.find("again"), std::string::npos) << "only the first stop of a recording";
  }
  // Two rounds of two stops each, logged or not: 2 × 2 = 4.
  EXPECT_EQ(forwarded, 4);
  // The reset returns the old value, which is the 1 of the last round and then 0.
  EXPECT_EQ(reset_scstream_error_flag(), 1);
  EXPECT_EQ(reset_scstream_error_flag(), 0);
}

}  // namespace
