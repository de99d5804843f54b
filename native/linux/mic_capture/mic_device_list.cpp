// mic_list_devices over PulseAudio: every source that is not the monitor of a sink, in the server's
// order. Any thread; a short-lived connection of its own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mic_capture.h"
#include "mic_capture/pulse_connection.h"

namespace {

// Text gathered on the loop thread; mic_list_devices reads it once the wait is over.
struct Listing {
  pa_threaded_mainloop* loop;
  std::string text;
};

void on_source(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* listing = static_cast<Listing*>(userdata);
  // A non-zero eol marks the end or an error. `info` holds no source then, so this returns before
  // touching it.
  if (eol != 0) {
    pa_threaded_mainloop_signal(listing->loop, 0);
    return;
  }
  if (info == nullptr || info->monitor_of_sink != PA_INVALID_INDEX || info->name == nullptr) return;
  // One line for a source: name, tab, description, newline. A missing description leaves the tab
  // in place.
  listing->text += info->name;
  listing->text += '\t';
  listing->text += info->description != nullptr ? info->description : "";
  listing->text += '\n';
}

// Allocated with malloc, so the C caller releases it with free. The extra byte copies the
// terminating zero; null when memory runs out.
char* copy_text(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

}  // namespace

extern "C" char* mic_list_devices(void) {
  auto pulse = fw::native::mic::PulseConnection::open("Framewell device list");
  if (!pulse) {
    std::fprintf(stderr, "[MicCapture] Could not list microphones: %s\n", pulse.error().c_str());
    return copy_text("");
  }
  Listing listing{(*pulse)->loop(), {}};
  {
    // The block releases the lock before `pulse` is destroyed, because the loop must not be
    // stopped while its lock is held.
    fw::native::mic::PulseConnection::Lock lock(**pulse);
    if (!(*pulse)->wait_for(pa_context_get_source_info_list((*pulse)->context(), on_source, &listing))) {
      std::fprintf(stderr, "[MicCapture] Could not list microphones: %s\n", fw::native::mic::kPulseNoAnswer);
      return copy_text("");
    }
  }
  return copy_text(listing.text);
}
