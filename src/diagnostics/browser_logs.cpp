/*
 * Turns console entries forwarded by pages into native log entries: the reader checks the JSON
 * form, then each entry of a batch has its url and location folded into the message and is written
 * under the source "browser".
 */
#include "diagnostics/browser_logs.h"

#include "diagnostics/native_log.h"

namespace fw::diagnostics {

json::Read<BrowserLogInput> BrowserLogInput::read_json(const json::Value& value) {
  using B = BrowserLogInput;
  // Built once, at the first call. The order of these calls is the order of the elements in the
  // array form, so a new field in the middle would shift the later ones.
  static const auto reader = json::RecordReader<B>("BrowserLogInput", json::UnknownKeys::Ignore)
                                 .required("level", &B::level)
                                 .required("message", &B::message)
                                 .optional("windowLabel", &B::window_label)
                                 .optional("url", &B::url)
                                 .optional("line", &B::line)
                                 .optional("column", &B::column);
  return reader.read(value);
}

std::string combined_browser_message(const BrowserLogInput& entry) {
  std::string text = entry.message;
  if (entry.url) {
    text += "\nurl: ";
    text += *entry.url;
  }
  if (entry.line || entry.column) {
    text += "\nlocation: ";
    text += std::to_string(entry.line.value_or(0));
    text += ':';
    text += std::to_string(entry.column.value_or(0));
  }
  return text;
}

void record_browser_logs(const std::vector<BrowserLogInput>& entries) {
  for (const BrowserLogInput& entry : entries) {
    // A missing label and an empty one stay distinct: the log line shows "[]" for the empty one
    // and nothing for the missing one.
    write_log_line("browser", entry.level,
                   entry.window_label ? std::optional<std::string_view>(*entry.window_label) : std::nullopt,
                   combined_browser_message(entry));
  }
}

}  // namespace fw::diagnostics
