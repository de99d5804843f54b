/*
 * Turns the native tab-separated camera and microphone texts into device entries, then into JSON
 * for two shell commands. The text is repaired to valid UTF-8 before it is split at ASCII bytes,
 * so the ids and names cut from it stay valid too. The camera command answers inside its handler,
 * while the microphone command hands its query to a spawned task and answers from there.
 */
#include "mic_capture/device_lists.h"

#include <cstdlib>
#include <memory>

#include "camera_capture.h"
#include "mic_capture.h"

namespace fw::mic {
namespace {

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string valid_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or a
    // lead of 0xF8 and above.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + len <= in.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(in[i + k]) >> 6) == 0x2;
    if (ok && len > 1) {
      // The mask keeps the lead's payload bits: for E2 82 AC it is 0x0F, and cp goes 0x2, 0x82,
      // 0x20AC.
      std::uint32_t cp = c & (0xFF >> (len + 1));
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
      // The smallest code point for each length, indexed by it, refuses overlong forms such as C0
      // 80.
      const std::uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= min[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (!ok) {
      out += "\xEF\xBF\xBD";
      // One byte is skipped, not the claimed length, so E2 82 41 gives two U+FFFD and keeps the
      // "A".
      ++i;
      continue;
    }
    out.append(in.substr(i, len));
    i += len;
  }
  return out;
}

std::vector<DeviceEntry> take_native_list(char* text) {
  if (text == nullptr) return {};
  auto entries = parse_device_list(text);
  std::free(text);
  return entries;
}

}  // namespace

std::vector<DeviceEntry> parse_device_list(std::string_view raw) {
  const std::string text = valid_utf8(raw);
  std::vector<DeviceEntry> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
    // Moved on before the checks below, since their `continue` would otherwise revisit the same
    // line forever.
    start = end == std::string::npos ? text.size() : end + 1;
    if (end != std::string::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) continue;
    entries.push_back({std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))});
  }
  return entries;
}

std::vector<DeviceEntry> list_cameras() { return take_native_list(camera_list_devices()); }
std::vector<DeviceEntry> list_microphones() { return take_native_list(mic_list_devices()); }

json::Value devices_to_json(const std::vector<DeviceEntry>& devices) {
  json::Value list = json::Value::array();
  for (const auto& d : devices) list.push_back({{"id", d.id}, {"name", d.name}});
  return list;
}

void register_device_list_commands(fw::shell::Router& router) {
  (void)router.register_handler("list_camera_devices", [](fw::shell::Call&) -> fw::shell::Answer {
    return fw::shell::Reply(devices_to_json(list_cameras()));
  });
  // Listed as synchronous; the PulseAudio query (up to its 3 s limit) runs as a task instead.
  (void)router.register_responding_handler("list_audio_input_devices",
                                           [](fw::shell::Call call, fw::shell::Responder responder) {
    auto shared = std::make_shared<fw::shell::Responder>(std::move(responder));
    call.runtime->spawn([shared] { shared->respond(fw::shell::Reply(devices_to_json(list_microphones()))); });
  });
}

}  // namespace fw::mic
