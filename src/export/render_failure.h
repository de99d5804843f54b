// A running export failed from outside its render task: the page that drives it (the editor that
// copies the output to the destination) or its render window's page ended with its web process.
// The task ends at its next check with the text as its error, without a retry; its output file is
// removed as for any failure. Process-wide, guarded by its own mutex; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fw::exports {

// Asks the export of `session` to fail with `text`; the first request of a session holds.
void request_render_failure(std::uint64_t session, std::string text);
// The failure asked of `session`, if any.
std::optional<std::string> render_failure(std::uint64_t session);

// The window label of the page that started the export of `session`.
void set_render_owner(std::uint64_t session, std::string label);
// Fails the current export with `text` when it is running and the window `label` started it;
// answers whether it did.
bool fail_export_of_window(const std::string& label, std::string text);

}  // namespace fw::exports
