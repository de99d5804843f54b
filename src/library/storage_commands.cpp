/*
 * Connects the library's storage functions to the router by command name. Each handler reads its
 * arguments from the call, runs one library function and turns the result into a reply: a value,
 * null or the error text. Folders and the clock are looked up here at the time of the call and
 * passed in as arguments. The two handlers that need the host's callbacks share one constant copy
 * of it.
 */
#include "library/storage_commands.h"

#include <chrono>
#include <memory>
#include <utility>

#include "common/paths.h"
#include "common/utf8.h"
#include "library/bundle_media.h"

namespace fw::library {
namespace {

using shell::Answer;
using shell::Call;
using shell::Reply;

// A path is raw bytes on Linux and need not be UTF-8, while a JSON string must be, hence the
// conversion.
Answer text_answer(const std::filesystem::path& path) { return Reply(json::Value(utf8::lossy(path.native()))); }

// A template because the value type may differ between commands; on success that value is dropped
// and the answer is null.
template <class T>
Answer null_or_error(const std::expected<T, std::string>& result) {
  if (!result) return shell::answer_error(result.error());
  return shell::answer_null();
}

}  // namespace

std::expected<void, std::string> register_storage_commands(shell::Router& router, StorageHost given) {
  // The handlers outlive this call, so those that use the host hold it by shared ownership and not
  // by reference.
  auto host = std::make_shared<const StorageHost>(std::move(given));
  const std::pair<const char*, shell::Handler> handlers[] = {
      {"local_path_exists",
       [](Call& call) -> Answer {
         return Reply(json::Value(local_path_exists(call.args.get<std::string>("path"))));
       }},
      {"save_inline_audio_to_project",
       [](Call& call) -> Answer {
         auto saved = save_inline_audio(call.args.get<std::string>("recordingDir"), call.args.get<shell::Bytes>("bytes"),
                                        call.args.get_optional<std::string>("extension"), std::chrono::system_clock::now());
         if (!saved) return shell::answer_error(saved.error());
         return text_answer(*saved);
       }},
      {"save_upload_media_to_disk",
       [host](Call& call) -> Answer {
         // Without a bundlePath the upload goes to the local uploads folder.
         auto saved = save_upload_media(call.args.get<std::string>("fileName"), call.args.get<shell::Bytes>("bytes"),
                                        call.args.get_optional<std::string>("bundlePath"), local_uploads_dir(),
                                        std::chrono::system_clock::now());
         if (!saved) return shell::answer_error(saved.error());
         // The callback may be left unset, in which case the upload is answered without this step.
         // When it fails, the command answers its error although the file is already written, and
         // the file stays on disk.
         if (host->allow_asset_access) {
           if (auto allowed = host->allow_asset_access(*saved); !allowed) return shell::answer_error(allowed.error());
         }
         // Uploads answer an object with filePath, unlike the saved audio and downloads, which
         // answer the bare path.
         json::Value answer = json::Value::object();
         answer["filePath"] = utf8::lossy(saved->native());
         return Reply(std::move(answer));
       }},
      {"delete_upload_media_from_disk",
       [](Call& call) -> Answer {
         return null_or_error(delete_upload_media(call.args.get<std::string>("filePath"),
                                                  call.args.get_optional<std::string>("bundlePath"), local_uploads_dir()));
       }},
      {"read_video_file",
       [](Call& call) -> Answer {
         auto url = read_video_data_url(call.args.get<std::string>("filePath"));
         if (!url) return shell::answer_error(url.error());
         return Reply(json::Value(std::move(*url)));
       }},
      {"copy_file",
       [](Call& call) -> Answer {
         // A missing cleanupSource means false, so the source is kept unless the caller asks
         // otherwise.
         return null_or_error(copy_export_file(call.args.get<std::string>("sourcePath"),
                                               call.args.get<std::string>("destPath"),
                                               call.args.get_optional<bool>("cleanupSource").value_or(false)));
       }},
      {"save_file",
       [](Call& call) -> Answer {
         auto saved = save_to_downloads(call.args.get<shell::Bytes>("data"), call.args.get<std::string>("filename"),
                                        paths::downloads_dir());
         if (!saved) return shell::answer_error(saved.error());
         return text_answer(*saved);
       }},
      {"delete_browser_item",
       [host](Call& call) -> Answer {
         // The home and library folders are determined anew for each call, so a change of either
         // takes effect without registering again.
         return null_or_error(delete_browser_item(call.args.get<std::string>("path"), paths::home_dir(),
                                                  library_folders_now(), host->trash));
       }},
  };
  // The first refusal ends the loop and is passed on; commands registered before it are not
  // withdrawn here.
  for (const auto& [name, handler] : handlers) {
    if (auto registered = router.register_handler(name, handler); !registered) return registered;
  }
  return {};
}

}  // namespace fw::library
