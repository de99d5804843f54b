/*
 * Parses token text and implements the per-label maps and the close-state transitions that editor
 * teardown and resume rest on. Map entries carry the token of the instance they belong to, and
 * conditional removal compares it under the same lock as the erase, so late cleanup for an old
 * instance cannot drop a newer one's entry. Lookups return copies, so no reference into a map
 * leaves its lock. The close state uses an atomic compare-exchange instead of a mutex.
 */
#include "editor/editor_tokens.h"

#include <limits>

#include <fmt/format.h>

namespace fw::editor {

std::optional<EditorInstanceToken> parse_token_text(std::string_view text) {
  // Drops one sign at most: "++7" becomes "+7", whose "+" then fails the digit test.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  constexpr EditorInstanceToken kMax = std::numeric_limits<EditorInstanceToken>::max();
  EditorInstanceToken value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<EditorInstanceToken>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. With value
    // 1844674407370955161, digit 5 gives a limit of 1844674407370955161 and passes, reaching 2^64
    // − 1; digit 6 lowers the limit to 1844674407370955160 and is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

void LabelTokenMap::set(std::string_view label, EditorInstanceToken token) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::string(label), token);
}

std::optional<EditorInstanceToken> LabelTokenMap::get(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(label);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

bool LabelTokenMap::holds(std::string_view label, EditorInstanceToken token) const {
  // Compares an optional with a plain token: a missing entry equals no token, not even 0.
  return get(label) == token;
}

bool LabelTokenMap::remove_label_token_if_current(std::string_view label, EditorInstanceToken token) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(label);
  if (it == entries_.end() || it->second != token) return false;
  entries_.erase(it);
  return true;
}

std::expected<void, std::string> ResumeFrames::register_resume_frame(std::string_view label,
                                                                     EditorInstanceToken token) {
  // Held across both get and set, which lock the inner map separately; without it two callers
  // could each find no entry and the second would overwrite the first.
  std::lock_guard lock(register_mutex_);
  if (const auto existing = frames_.get(label)) {
    if (*existing == token) return {};
    return std::unexpected(fmt::format("editor '{}' already has a pending resume for instance {}", label, *existing));
  }
  frames_.set(label, token);
  return {};
}

void ActivationClicks::set(std::string_view label, ActivationClick click) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::string(label), click);
}

std::optional<ActivationClick> ActivationClicks::take(std::string_view label) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(label);
  if (it == entries_.end()) return std::nullopt;
  // Copied before the erase, which invalidates the iterator. Look-up and removal share one lock,
  // so a click is handed out once.
  const ActivationClick click = it->second;
  entries_.erase(it);
  return click;
}

bool ActivationClicks::remove_if_current(std::string_view label, EditorInstanceToken token) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(label);
  if (it == entries_.end() || it->second.token != token) return false;
  entries_.erase(it);
  return true;
}

bool EditorCloseState::transition(CloseState from, CloseState to) {
  // A failed exchange writes the actual state into this local, which is then discarded; callers
  // learn only that nothing moved.
  auto expected = static_cast<std::uint8_t>(from);
  return state_.compare_exchange_strong(expected, static_cast<std::uint8_t>(to));
}

bool EditorCloseState::begin_release(CloseState observed) {
  // Without this test, Releasing passed as `observed` would exchange Releasing for itself and
  // succeed, so a second caller would also believe it had started the release.
  if (observed != CloseState::Idle && observed != CloseState::TeardownRequested) return false;
  return transition(observed, CloseState::Releasing);
}

void CloseStates::set(std::string_view label, CloseStateRecord record) {
  std::lock_guard lock(mutex_);
  records_.insert_or_assign(std::string(label), std::move(record));
}

std::optional<CloseStateRecord> CloseStates::get(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = records_.find(label);
  if (it == records_.end()) return std::nullopt;
  // The copy shares ownership of the state object, so the caller can go on using it after the
  // record is removed or replaced.
  return it->second;
}

bool CloseStates::remove_if_current(std::string_view label, EditorInstanceToken token) {
  std::lock_guard lock(mutex_);
  const auto it = records_.find(label);
  if (it == records_.end() || it->second.token != token) return false;
  records_.erase(it);
  return true;
}

}  // namespace fw::editor
