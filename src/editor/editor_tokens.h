// Editor instance tokens and the per-label maps that remember them: the current instance of each
// label, the page's teardown acknowledgements, the close state of each instance and the resume
// frames. Every map has its own mutex, held for one lookup or update; any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace fw::editor {

// Names one live instance of an editor window; never repeats within a process.
using EditorInstanceToken = std::uint64_t;

// The token text rule: an optional "+", then one or more ASCII digits (leading zeros allowed), at
// most 2^64 − 1. Anything else (empty, a lone "+", a sign "-", blanks, other characters, overflow)
// is none.
std::optional<EditorInstanceToken> parse_token_text(std::string_view text);

// A map from editor label to the token of the instance an entry belongs to.
class LabelTokenMap {
 public:
  // Sets the label's entry, replacing an older one.
  void set(std::string_view label, EditorInstanceToken token);
  std::optional<EditorInstanceToken> get(std::string_view label) const;
  // Whether the label's entry holds exactly `token`.
  bool holds(std::string_view label, EditorInstanceToken token) const;
  // Removes the label's entry only while it holds `token`; answers whether it did.
  bool remove_label_token_if_current(std::string_view label, EditorInstanceToken token);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, EditorInstanceToken, std::less<>> entries_;  // guarded by mutex_
};

// The resume frames: the resumed instances whose window still shows the parked picture.
class ResumeFrames {
 public:
  // Inserts label → token; nothing changes when the same token is there already. Another token
  // there: "editor '<label>' already has a pending resume for instance <that token>".
  std::expected<void, std::string> register_resume_frame(std::string_view label, EditorInstanceToken token);
  bool holds(std::string_view label, EditorInstanceToken token) const { return frames_.holds(label, token); }
  std::optional<EditorInstanceToken> get(std::string_view label) const { return frames_.get(label); }
  // Whether any instance of the label still waits for its resume to complete.
  bool pending(std::string_view label) const { return frames_.get(label).has_value(); }
  bool remove_if_current(std::string_view label, EditorInstanceToken token) {
    return frames_.remove_label_token_if_current(label, token);
  }

 private:
  std::mutex register_mutex_;  // makes the look-and-insert of register_resume_frame one step
  LabelTokenMap frames_;
};

// The activation clicks: where the click that woke a parked shell landed, for the resumed instance
// that hands it to its page.
struct ActivationClick {
  EditorInstanceToken token = 0;
  double x = 0, y = 0;  // content points, y from the top
};

class ActivationClicks {
 public:
  // Replaces any earlier entry of the label.
  void set(std::string_view label, ActivationClick click);
  // Takes the label's entry out, whichever instance it belongs to.
  std::optional<ActivationClick> take(std::string_view label);
  bool remove_if_current(std::string_view label, EditorInstanceToken token);

 private:
  std::mutex mutex_;
  std::map<std::string, ActivationClick, std::less<>> entries_;  // guarded by mutex_
};

// The teardown state of one instance, shared by its close-state record and its window-event
// handler. Changes only by the transitions below; any thread.
enum class CloseState : std::uint8_t { Idle, TeardownRequested, Releasing, CloseAllowed };

class EditorCloseState {
 public:
  CloseState load() const { return static_cast<CloseState>(state_.load()); }
  // Compare-exchange: moves to `to` only from `from`; answers whether it moved.
  bool transition(CloseState from, CloseState to);
  // Idle → TeardownRequested: a close request without acknowledgement. Each such move starts a
  // new handshake: the number that handshake() then answers.
  bool request_teardown() {
    if (!transition(CloseState::Idle, CloseState::TeardownRequested)) return false;
    handshake_.fetch_add(1);
    return true;
  }
  // The number of handshakes started so far; a time-out acts only on the handshake it belongs to.
  std::uint64_t handshake() const { return handshake_.load(); }
  // TeardownRequested → Idle: the page cancelled.
  bool cancel_teardown() { return transition(CloseState::TeardownRequested, CloseState::Idle); }
  // Back to Idle when the teardown request could not be sent.
  void reset_after_failed_request() { state_.store(static_cast<std::uint8_t>(CloseState::Idle)); }
  // Idle or TeardownRequested (`observed`) → Releasing; refused from any other expected state.
  bool begin_release(CloseState observed);
  // Releasing → CloseAllowed, stored by the release thread.
  void allow_close() { state_.store(static_cast<std::uint8_t>(CloseState::CloseAllowed)); }

 private:
  std::atomic<std::uint8_t> state_{static_cast<std::uint8_t>(CloseState::Idle)};
  std::atomic<std::uint64_t> handshake_{0};
};

struct CloseStateRecord {
  EditorInstanceToken token = 0;
  std::shared_ptr<EditorCloseState> state;
};

class CloseStates {
 public:
  // Replaces any record of the label.
  void set(std::string_view label, CloseStateRecord record);
  std::optional<CloseStateRecord> get(std::string_view label) const;
  bool remove_if_current(std::string_view label, EditorInstanceToken token);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, CloseStateRecord, std::less<>> records_;  // guarded by mutex_
};

}  // namespace fw::editor
