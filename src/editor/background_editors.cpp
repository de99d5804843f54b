/*
 * Keeps two label-keyed records of background editors, each behind its own mutex, and derives the
 * name the tray shows for one.
 */
#include "editor/background_editors.h"

#include <algorithm>
#include <cctype>

namespace fw::editor {

void CapturePlateWarnings::set(std::string_view label, std::string warning) {
  const std::lock_guard hold(mutex_);
  warnings_[std::string(label)] = std::move(warning);
}

// A warning is delivered once: a second take returns nothing until set stores a new one.
std::optional<std::string> CapturePlateWarnings::take(std::string_view label) {
  const std::lock_guard hold(mutex_);
  const auto it = warnings_.find(std::string(label));
  if (it == warnings_.end()) return std::nullopt;
  std::string warning = std::move(it->second);
  warnings_.erase(it);
  return warning;
}

void OpenEditorNames::set(std::string_view label, std::string name) {
  const std::lock_guard hold(mutex_);
  names_[std::string(label)] = std::move(name);
}

void OpenEditorNames::remove(std::string_view label) {
  const std::lock_guard hold(mutex_);
  if (const auto it = names_.find(label); it != names_.end()) names_.erase(it);
}

std::map<std::string, std::string> OpenEditorNames::snapshot() const {
  const std::lock_guard hold(mutex_);
  // The copy is made under the lock, so the caller can walk it while other threads change names_.
  return {names_.begin(), names_.end()};
}

std::string background_editor_display_name(const std::optional<std::string>& title, std::string_view label) {
  if (!title) return std::string(label);
  constexpr std::string_view kSeparator = " \u2014 ";
  const auto at = title->find(kSeparator);
  // The offset skips the separator's bytes: "Editor — Demo" gives "Demo", and "A — B — C" gives "B
  // — C".
  std::string part = at == std::string::npos ? *title : title->substr(at + kSeparator.size());
  // all_of is true for an empty part, so a title that ends at the separator falls back to the
  // label.
  const bool blank = std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isspace(c) != 0; });
  return blank ? std::string(label) : part;
}

}  // namespace fw::editor
