/*
 * Removes private details from report text by plain substitution. redact_report_text runs the
 * steps in a fixed order: home folder forms become "~", then project names after each prefix are
 * replaced, then hardware lines lose their values. The order matters because project_prefixes
 * builds prefixes that already start with "~" for folders inside the home. The functions share no
 * changing state.
 */
#include "diagnostics/report_redaction.h"

#include <array>

#include "common/utf8.h"

namespace fw::diagnostics {
namespace {

constexpr std::string_view kBundleExtension = ".framewell";
constexpr std::array<std::string_view, 4> kHardwareKeys = {"Serial Number (system)", "Hardware UUID",
                                                           "Provisioning UDID", "Activation Lock Status"};

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern matches everywhere without moving forward, so the loop would never end.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  // The search goes on behind each match in the source and does not look at inserted text. That is
  // why "/" can be replaced by "\/", which contains it.
  for (std::size_t found; (found = text.find(from, at)) != std::string_view::npos; at = found + from.size()) {
    out.append(text.substr(at, found - at));
    out.append(to);
  }
  out.append(text.substr(at));
  return out;
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Lines split at line feeds, a carriage return before one dropped; a final line feed ends the last
// line without starting another.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return lines;
}

// The leading Unicode white space of `line`, in bytes.
std::size_t indent_size(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size()) {
    // Bytes that do not decode end the indent just as a visible character does.
    const auto decoded = utf8::decode_at(line, at);
    if (!decoded || !utf8::is_unicode_space(decoded->first)) break;
    at += decoded->second;
  }
  return at;
}

bool ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // unsigned char keeps bytes from 0x80 up positive, so the shift gives a valid index: 0xC3
  // becomes "%C3".
  for (unsigned char c : text) {
    if (ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string redact_project_bundle_names(std::string_view text, std::string_view prefix) {
  // An empty prefix would be found at the same place again and again, and the loop would not end.
  if (prefix.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (;;) {
    const std::size_t found = text.find(prefix, at);
    if (found == std::string_view::npos) break;
    const std::size_t name = found + prefix.size();
    out.append(text.substr(at, name - at));
    // The name may contain blanks, so only the extension or the line's end limits it. With the
    // prefix "~/P/", "~/P/My Film.framewell/x" becomes "~/P/[project].framewell/x". Copying
    // resumes after the extension, so a second bundle on the same line is handled too.
    const std::size_t line_end = std::min(text.find('\n', name), text.size());
    const std::size_t extension = text.substr(0, line_end).find(kBundleExtension, name);
    if (extension == std::string_view::npos) {
      at = name;
      continue;
    }
    out.append("[project]");
    out.append(kBundleExtension);
    at = extension + kBundleExtension.size();
  }
  out.append(text.substr(at));
  return out;
}

std::string redact_hardware_identifiers(std::string_view line, std::span<const std::string_view> keys) {
  const std::size_t indent = indent_size(line);
  const std::string_view rest = line.substr(indent);
  for (std::string_view key : keys) {
    if (!rest.starts_with(key)) continue;
    std::string_view after = rest.substr(key.size());
    after.remove_prefix(indent_size(after));
    // The colon must follow the key, with only white space between. "Hardware UUID : 12" becomes
    // "Hardware UUID: [redacted]", while "Hardware UUIDs: 2" stays.
    if (!after.starts_with(':')) continue;
    return std::string(line.substr(0, indent)) + std::string(key) + ": [redacted]";
  }
  return std::string(line);
}

std::vector<std::string> project_prefixes(std::string_view projects_folder, std::string_view home) {
  std::string folder(projects_folder);
  while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
  // The match must end at a folder boundary: the home "/home/al" must not shorten "/home/alba/P".
  if (!home.empty() && folder.starts_with(home) && (folder.size() == home.size() || folder[home.size()] == '/')) {
    folder = "~" + folder.substr(home.size());
  }
  // For the home "/home/al", "/home/al/P//" becomes "~/P/", and the other two forms are "~%2FP%2F"
  // and "~%2fp%2f".
  folder += '/';
  std::string encoded = percent_encode(folder);
  std::string lower = ascii_lower(encoded);
  return {folder, encoded, lower};
}

std::string redact_report_text(std::string_view text, std::string_view home, std::span<const std::string> prefixes) {
  std::string out(text);
  if (!home.empty()) {
    const std::string encoded = percent_encode(home);
    // The last form is the path as JSON text with escaped slashes shows it.
    const std::string forms[] = {std::string(home), encoded, ascii_lower(encoded), replace_all(home, "/", "\\/")};
    for (const std::string& form : forms) out = replace_all(out, form, "~");
  }
  for (const std::string& prefix : prefixes) out = redact_project_bundle_names(out, prefix);
  std::string joined;
  joined.reserve(out.size());
  bool first = true;
  for (std::string_view line : split_lines(out)) {
    // The line feed goes before each line but the first, so none ends the text: "a\r\nb\n" comes
    // out as "a\nb".
    if (!first) joined.push_back('\n');
    first = false;
    joined += redact_hardware_identifiers(line, kHardwareKeys);
  }
  return joined;
}

}  // namespace fw::diagnostics
