/*
 * Decides whether a path lies in a growing list of globs. AssetScope::allow stores a glob as given
 * and, when its fixed folder resolves to another path, a second one for the real folder; contains
 * tries them in turn with Matcher, a memoised recursive comparison over the whole path. The list
 * is the only shared state and is guarded by a mutex. Variables are filled in beforehand by
 * resolve_scope_glob, and normalize_path works on the text alone, without the file system.
 */
#include "webview/asset_scope.h"

#include <climits>
#include <cstdlib>

namespace webview {
namespace {

// Asks whether the pattern from p on matches the text from t on. Each pair has one memo slot: -1
// unknown, 0 no, 1 yes. This bounds the work when several stars reach the same pair by many
// routes. Each recursive step raises p, so a slot is never asked for while it is being computed.
class Matcher {
 public:
  Matcher(std::string_view pattern, std::string_view text)
      : p_(pattern), t_(text), memo_((p_.size() + 1) * (t_.size() + 1), -1) {}

  bool match(std::size_t p, std::size_t t) {
    signed char& slot = memo_[p * (t_.size() + 1) + t];
    if (slot < 0) slot = compute(p, t) ? 1 : 0;
    return slot == 1;
  }

 private:
  bool compute(std::size_t p, std::size_t t) {
    if (p == p_.size()) return t == t_.size();
    const char c = p_[p];
    if (c == '*') {
      if (p + 1 < p_.size() && p_[p + 1] == '*') {
        std::size_t q = p + 2;
        while (q < p_.size() && p_[q] == '*') ++q;
        // "/**/" may stand for a single "/".
        if (q < p_.size() && p_[q] == '/' && (p == 0 || p_[p - 1] == '/') && match(q + 1, t)) return true;
        for (std::size_t k = t; k <= t_.size(); ++k)
          if (match(q, k)) return true;
        return false;
      }
      for (std::size_t k = t; k <= t_.size(); ++k) {
        if (match(p + 1, k)) return true;
        // A single star may stop in front of a slash but not take it in, so the match at the slash
        // is tried before the loop ends.
        if (k < t_.size() && t_[k] == '/') break;
      }
      return false;
    }
    if (t == t_.size()) return false;
    if (c == '?') return t_[t] != '/' && match(p + 1, t + 1);
    if (c == '[') {
      std::size_t q = p + 1;
      const bool negate = q < p_.size() && (p_[q] == '!' || p_[q] == '^');
      if (negate) ++q;
      bool hit = false;
      bool first = true;
      // A "]" right after the opening is a member, so "[]a]" matches "]" or "a".
      for (; q < p_.size() && (first || p_[q] != ']'); ++q, first = false) {
        if (q + 2 < p_.size() && p_[q + 1] == '-' && p_[q + 2] != ']') {
          if (p_[q] <= t_[t] && t_[t] <= p_[q + 2]) hit = true;
          q += 2;
        } else if (p_[q] == t_[t]) {
          hit = true;
        }
      }
      if (q >= p_.size()) return t_[t] == '[' && match(p + 1, t + 1);  // no closing "]": a literal
      // A slash is refused even by a negated set, so "[!x]" cannot cross into another folder.
      if (hit == negate || t_[t] == '/') return false;
      return match(q + 1, t + 1);
    }
    return c == t_[t] && match(p + 1, t + 1);
  }

  std::string_view p_;
  std::string_view t_;
  std::vector<signed char> memo_;
};

bool is_variable_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// The glob with its fixed folder prefix resolved through realpath, when that changes it.
std::optional<std::string> with_resolved_prefix(const std::string& glob) {
  const auto wild = glob.find_first_of("*?[");
  const auto slash = glob.rfind('/', wild == std::string::npos ? glob.size() : wild);
  if (slash == std::string::npos || slash == 0) return std::nullopt;
  const std::string prefix = glob.substr(0, slash);
  char buffer[PATH_MAX];
  if (::realpath(prefix.c_str(), buffer) == nullptr || prefix == buffer) return std::nullopt;
  std::string resolved(buffer);
  // The remainder starts with its own slash; keeping this one would give "//", which no canonical
  // path contains.
  if (resolved == "/") resolved.clear();
  return resolved + glob.substr(slash);
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view path) { return Matcher(pattern, path).match(0, 0); }

std::optional<std::string> resolve_scope_glob(std::string_view glob,
                                              const std::map<std::string, std::string>& variables) {
  std::string out;
  if (glob.starts_with('$')) {
    std::size_t end = 1;
    while (end < glob.size() && is_variable_char(glob[end])) ++end;
    const auto it = variables.find(std::string(glob.substr(1, end - 1)));
    if (it == variables.end() || !it->second.starts_with('/')) return std::nullopt;
    std::string value = it->second;
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    if (value == "/") value.clear();
    out = value + std::string(glob.substr(end));
  } else {
    out = glob;
  }
  if (!out.starts_with('/')) return std::nullopt;
  return out;
}

std::string normalize_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    const std::size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    const std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const auto part : parts) {
    out.push_back('/');
    out.append(part);
  }
  return out.empty() ? std::string("/") : out;
}

AssetScope::AssetScope(std::vector<std::string> globs) {
  for (auto& glob : globs) allow(std::move(glob));
}

bool AssetScope::allow(std::string glob) {
  if (!glob.starts_with('/')) return false;
  // Resolved before the lock, so that contains does not wait for the disk, and before glob is
  // moved from. A folder that does not exist yet gets no second glob.
  const auto resolved = with_resolved_prefix(glob);
  std::lock_guard lock(mutex_);
  globs_.push_back(std::move(glob));
  if (resolved) globs_.push_back(*resolved);
  return true;
}

bool AssetScope::contains(std::string_view path) const {
  std::lock_guard lock(mutex_);
  for (const auto& glob : globs_)
    if (glob_matches(glob, path)) return true;
  return false;
}

std::vector<std::string> AssetScope::globs() const {
  std::lock_guard lock(mutex_);
  return globs_;
}

}  // namespace webview
