// What the agent bridge needs of the running application. The application implements it over the
// web-view shell (webview_bridge_host.h); tests use fakes. Every member may be called on any thread
// other than the main thread (window questions wait for the main thread's answer).
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "common/json.h"

namespace fw::agent_bridge {

class RecordingNeighbours;  // recording_neighbours.h
struct InputPorts;          // agent_input_commands.h

class BridgeHost {
 public:
  virtual ~BridgeHost() = default;

  // Labels of every open web-view window, in any order.
  virtual std::vector<std::string> window_labels() = 0;
  // Whether the window has the keyboard focus; an error when it is gone or the main thread is stuck.
  virtual std::expected<bool, std::string> window_is_focused(const std::string& label) = 0;
  // Sends the event with `payload` to the window `label` only; an error when no open window of that
  // label received it (it has closed) or the main thread did not answer.
  virtual std::expected<void, std::string> emit_to(const std::string& label, const std::string& event,
                                                   json::Value payload) = 0;
  // Whether the page of window `label` listens for `event`.
  virtual bool window_listens(const std::string& label, const std::string& event) {
    (void)label, (void)event;
    return true;
  }
  // Sends the event with `payload` to every window.
  virtual std::expected<void, std::string> emit_to_all(const std::string& event, json::Value payload) = 0;
  // Runs `task` on the task pool; returns at once.
  virtual void spawn(std::function<void()> task) = 0;
  // Runs `task` on the task pool at `when` (steady clock, which is CLOCK_MONOTONIC), from a timer:
  // no thread waits meanwhile; returns at once.
  virtual void spawn_at(std::chrono::steady_clock::time_point when, std::function<void()> task) = 0;
  // Asks the event loop to exit with status 0.
  virtual void exit_app() = 0;
  // The screen-capture access preflight; never prompts.
  virtual bool screen_recording_allowed() = 0;
  // The answer of "recording-list-sources" (recording_sources.h), or its error text. Blocking.
  virtual std::expected<json::Value, std::string> recording_sources() = 0;
  // The recording session and the other neighbours of the recording commands; lives with the host.
  virtual RecordingNeighbours& recording() = 0;
  // What the one-shot input commands post through, wait on and record into.
  virtual InputPorts input_ports() = 0;
  // The promotion to an interactive instance: the default application menu when none is installed,
  // then Regular activation (main window and tray shown). Each answers its failure's text.
  virtual std::expected<void, std::string> install_default_menu() { return {}; }
  virtual std::expected<void, std::string> activate_regular() { return {}; }
};

}  // namespace fw::agent_bridge
