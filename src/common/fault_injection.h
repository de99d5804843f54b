// Fault injection for tests: named points in the recording road that fail on request. Compiled in
// only with FRAMEWELL_TEST_RIG; release builds get empty inline functions and read no variable.
//
//   FRAMEWELL_TEST_FAULT=<point>[,<point>…]   points armed at the first check, for the process
//
// Points: "start:<step>" and "stop:<step>" throw once, at the next pass through that step of a
// recording's start or stop (steps: start:bundle, start:threads, start:stream, start:take;
// stop:take, stop:streams, stop:documents); "stop:stall" holds a stop for 4 s after its timing step,
// once; "start:stall" holds a start for 300 ms after its capture stream started, once; "writer:append"
// makes every append of a screen or extra recording's writer fail; "render:slow-window" holds each
// frame of a parallel export's first window for 300 ms, or three times its last frame's time if
// longer, while it renders its first range. Any thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace fw::fault {

#if FRAMEWELL_TEST_RIG

// Replaces the armed points (tests); "" disarms every point. Takes precedence over the variable.
void arm(std::string_view points);
// Whether the point is armed.
bool armed(std::string_view point);
// Throws std::runtime_error("injected fault at <point>") when the point is armed, and disarms it.
void point(std::string_view name);
// Sleeps `how_long` when the point is armed, and disarms it (a step that takes long).
void stall(std::string_view name, std::chrono::milliseconds how_long);

#else

inline bool armed(std::string_view) { return false; }
inline void point(std::string_view) {}
inline void stall(std::string_view, std::chrono::milliseconds) {}

#endif

}  // namespace fw::fault
