/*
 * Asks the update service for the newest version, downloads a disk image and accepts it only after
 * an Ed25519 signature check. `download_update` streams into a hidden partial file through libcurl
 * callbacks that share one `Transfer`, flushes it to disk, fetches the signature, verifies and
 * then renames. Once the transfer has run, errors leave through one helper that closes and deletes
 * the partial file. `register_updater_commands` runs the check and the download as blocking jobs,
 * which share the settings read-only and answer through the caller's responder.
 */
#include "shell/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/paths.h"
#include "shell/update_build_settings.h"
#include "shell/update_versions.h"

namespace fw::shell {
namespace {

constexpr long kConnectTimeoutSeconds = 15;
// Together with the next value this ends a transfer that stays below 1 byte per second for 30
// seconds. There is no limit on the total time, so a slow download that keeps moving can finish.
constexpr long kLowSpeedBytesPerSecond = 1;
constexpr long kLowSpeedSeconds = 30;
// A cap on what is read, not the expected size: a valid signature is 64 raw bytes, which
// `signature_matches` tests.
constexpr std::size_t kMaxSignatureBytes = 4096;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Curl = std::unique_ptr<CURL, CurlDeleter>;

// Gives a configured handle, or null when libcurl cannot start. `error_buffer` must hold
// CURL_ERROR_SIZE bytes and outlive the handle, because libcurl writes into it during the
// transfer.
Curl make_client(const std::string& url, char* error_buffer) {
  // A local static is initialised once even when two threads arrive together, so the global setup
  // is not repeated.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return nullptr;
  Curl curl(curl_easy_init());
  if (!curl) return nullptr;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  // Keeps libcurl from using signals for timeouts, which does not suit a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed, so their targets need the limit too; a redirect to a "file:" address
  // ends in an error.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate's name match the host; the line above checks the
  // chain.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  return curl;
}

std::string curl_cause(CURLcode code, const char* buffer) {
  // The buffer holds the more detailed text when libcurl wrote one. It must start zeroed, or an
  // unused buffer would be read as a message.
  return buffer[0] ? std::string(buffer) : std::string(curl_easy_strerror(code));
}

// A small whole body (the version answer, a signature) of at most `limit` bytes.
struct SmallGet {
  long status = 0;
  std::string body;
};
// An HTTP error status still counts as a result here: a 404 returns its body with `status` 404.
// The error side is for a failed transfer or a body over `limit`.
std::expected<SmallGet, std::string> get_small(const std::string& url, std::size_t limit) {
  char error[CURL_ERROR_SIZE] = {};
  Curl curl = make_client(url, error);
  if (!curl) return std::unexpected(std::string("could not create the HTTP client"));
  struct Sink {
    std::string body;
    std::size_t limit;
  } sink{{}, limit};
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  // The plus sign turns the lambda into a plain function pointer, which is needed because
  // `curl_easy_setopt` takes variadic arguments.
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* user) -> size_t {
    auto* s = static_cast<Sink*>(user);
    // The test comes before the append, so the body never grows past the limit. Returning fewer
    // bytes than were offered makes libcurl abort the transfer.
    if (s->body.size() + n > s->limit) return 0;
    s->body.append(data, n);
    return n;
  });
  const CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) return std::unexpected(curl_cause(code, error));
  SmallGet got;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &got.status);
  got.body = std::move(sink.body);
  return got;
}

// Gives, for example, "No such file or directory (os error 2)". Pass `errno` straight after the
// failing call, before another call can change it.
std::string system_error(int err) { return std::strerror(err) + std::string(" (os error ") + std::to_string(err) + ")"; }

struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

Pkey read_ed25519_key(const std::string& pem) {
  // The BIO reads from `pem` without copying it, so the string must stay alive until the key has
  // been parsed.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return nullptr;
  Pkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  // Other key types are refused here, so the rest of the code can rely on Ed25519 and its 64-byte
  // signatures.
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
  return key;
}

// The file's bytes mapped read-only for the one-shot Ed25519 check.
struct MappedFile {
  // MAP_FAILED marks "nothing mapped", as `mmap` reports failure with that value and not with
  // null. The destructor unmaps, so an instance must not be copied.
  void* data = MAP_FAILED;
  std::size_t size = 0;
  ~MappedFile() {
    if (data != MAP_FAILED) munmap(data, size);
  }
};

bool signature_matches(EVP_PKEY* key, const std::filesystem::path& file, const std::string& signature) {
  // The signature is the raw 64 bytes; the same signature written as hex would have 128 characters
  // and be refused.
  if (signature.size() != 64) return false;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  MappedFile map;
  if (fstat(fd, &st) == 0) {
    map.size = static_cast<std::size_t>(st.st_size);
    // `mmap` rejects a length of zero, so an empty file is not mapped and goes on as zero bytes at
    // `kEmpty`.
    if (map.size > 0) map.data = mmap(nullptr, map.size, PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ::close(fd);
  // The mapping stays valid after the descriptor is closed, so a single close above serves success
  // and failure alike.
  if (map.size > 0 && map.data == MAP_FAILED) return false;
  static const unsigned char kEmpty = 0;
  const auto* bytes = map.size > 0 ? static_cast<const unsigned char*>(map.data) : &kEmpty;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The digest argument stays null because Ed25519 does its own hashing. OpenSSL offers it as a
  // one-shot call, so the whole file must be addressable at once, hence the mapping.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1) return false;
  // Success is exactly 1; a mismatch gives 0 and an error may be negative, so a plain truth test
  // would accept errors.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(), bytes,
                          map.size) == 1;
}

std::optional<std::string> read_text_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void remove_quietly(const std::filesystem::path& p) {
  // With an error code the removal does not throw, and a file that was never created is no
  // problem.
  std::error_code ec;
  std::filesystem::remove(p, ec);
}

// One download's state, shared with libcurl's callbacks.
struct Transfer {
  // These pointers borrow locals of `download_update`, which must outlive the transfer.
  CURL* curl;
  const std::filesystem::path* folder;
  const std::filesystem::path* partial;
  const UpdateProgress* progress;
  long status = 0;
  // Set once a response that is not a redirect has ended its headers, which makes `status` the
  // final one.
  bool headers_done = false;
  // Owned by the download but not closed by a destructor: each way out of `download_update` has to
  // close it.
  std::FILE* file = nullptr;
  std::uint64_t total = 0, written = 0;
  std::string failure;  // an answer decided inside a callback
};

// Called when a response's headers end: a final 2xx response opens the file; false stops the
// transfer.
bool begin_body(Transfer& tr) {
  curl_easy_getinfo(tr.curl, CURLINFO_RESPONSE_CODE, &tr.status);
  // With a 302 followed by a 200, the first call leaves the file unopened and the second opens it.
  if (tr.status >= 300 && tr.status < 400) return true;  // a redirect; the next response follows
  tr.headers_done = true;
  if (tr.status < 200 || tr.status > 299) return false;
  curl_off_t length = -1;
  curl_easy_getinfo(tr.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // A missing length is reported as -1 and becomes 0, so a total of 0 tells the progress callback
  // that the size is unknown.
  tr.total = length > 0 ? static_cast<std::uint64_t>(length) : 0;
  std::error_code ec;
  // The error is left aside because opening the file just below fails and reports it if the folder
  // is missing.
  std::filesystem::create_directories(*tr.folder, ec);
  // "w" empties a leftover file of the same name, and "e" keeps the descriptor from being
  // inherited by programs the process starts.
  tr.file = std::fopen(tr.partial->c_str(), "wbe");
  if (!tr.file) {
    tr.failure = "Failed to create file: " + system_error(errno);
    return false;
  }
  return true;
}

}  // namespace

UpdaterSettings build_updater_settings() {
  UpdaterSettings settings;
  settings.service_base = std::string(kBuildUpdateBaseUrl);
  // An empty key text leaves the optional unset, and `verify_update_signature` then refuses every
  // file.
  if (!kBuildUpdatePublicKeyPem.empty()) settings.public_key_pem = std::string(kBuildUpdatePublicKeyPem);
#ifdef FRAMEWELL_TEST_RIG
  if (const char* base = std::getenv("FRAMEWELL_UPDATE_BASE_URL")) settings.service_base = base;
  // The variable holds a path to the key file, not the key. A file that cannot be opened clears
  // the built-in key instead of keeping it.
  if (const char* key = std::getenv("FRAMEWELL_UPDATE_PUBLIC_KEY")) settings.public_key_pem = read_text_file(key);
#endif
  // Copied after the possible override so that both addresses follow it.
  settings.download_base = settings.service_base;
  settings.download_folder = [] { return paths::downloads_dir(); };
  return settings;
}

std::expected<json::Value, std::string> check_for_update(const UpdaterSettings& settings) {
  if (settings.service_base.empty()) return std::unexpected(std::string("fetch failed: no update service configured"));
  // The limit is 16 * 1048576 = 16777216 bytes; a larger answer is a failed fetch.
  auto got = get_small(settings.service_base + "/api/version", 16u << 20);
  if (!got) return std::unexpected("fetch failed: " + got.error());
  return check_result_from_body(got->body);
}

// Derives a short printable id from the key: the first 8 bytes of the SHA-256 of its DER form, as
// 16 hex digits. Using DER makes the id independent of how the PEM text is wrapped.
std::optional<std::string> signing_team(const std::string& public_key_pem) {
  Pkey key = read_ed25519_key(public_key_pem);
  if (!key) return std::nullopt;
  unsigned char* der = nullptr;
  // With a null pointer passed in, OpenSSL allocates the buffer and the caller must free it.
  const int length = i2d_PUBKEY(key.get(), &der);
  if (length <= 0) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  const bool ok = EVP_Digest(der, static_cast<std::size_t>(length), digest, &digest_length, EVP_sha256(), nullptr) == 1;
  // Freed before the result is tested, so both outcomes release it.
  OPENSSL_free(der);
  if (!ok) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string team;
  for (int i = 0; i < 8; ++i) {
    // The high half comes first: a byte 0xa7 adds "a" and then "7".
    team += kHex[digest[i] >> 4];
    team += kHex[digest[i] & 15];
  }
  return team;
}

// A missing or unusable key is an error, so a build without one accepts no update. An unreadable
// file, a signature of the wrong length and a wrong signature share the mismatch message.
std::expected<void, std::string> verify_update_signature(const std::optional<std::string>& public_key_pem,
                                                         const std::filesystem::path& file, const std::string& signature) {
  const auto no_key = [] { return std::unexpected(std::string("codesign check failed: this build has no update signing key")); };
  if (!public_key_pem) return no_key();
  Pkey key = read_ed25519_key(*public_key_pem);
  const auto team = signing_team(*public_key_pem);
  if (!key || !team) return no_key();
  if (!signature_matches(key.get(), file, signature)) {
    return std::unexpected("Code signature mismatch: expected team " + *team + ", got not set");
  }
  return {};
}

std::expected<std::string, std::string> download_update(const UpdaterSettings& settings, const std::string& version,
                                                        const UpdateProgress& progress) {
  // This comes first because the version becomes part of both the URL and the file names below.
  if (auto valid = validate_update_version(version); !valid) return std::unexpected(valid.error());
  if (settings.service_base.empty() && settings.download_base.empty()) {
    return std::unexpected(std::string("Download failed: no update service configured"));
  }
  std::string base = settings.download_base;
  if (!settings.service_base.empty()) {
    // The service may name another download base. If the request fails or the answer lacks a text
    // there, the configured base stays in use and no error is raised.
    if (auto got = get_small(settings.service_base + "/api/version", 16u << 20)) {
      if (auto answer = json::parse(got->body); answer && answer->is_object()) {
        if (auto it = answer->find("downloadBaseUrl"); it != answer->end() && it->is_string()) base = it->get<std::string>();
      }
    }
  }
  const std::string url = download_url(base, version);
  const auto folder = settings.download_folder ? settings.download_folder() : std::nullopt;
  if (!folder) return std::unexpected(std::string("Could not find Downloads directory"));
  const std::filesystem::path destination = *folder / disk_image_name(version);
  // The partial file sits in the destination's folder, so the later rename stays within that
  // directory. The process id separates two running instances, and the leading dot hides the file.
  const std::filesystem::path partial = *folder / ("." + disk_image_name(version) + ".part-" + std::to_string(::getpid()));

  char error[CURL_ERROR_SIZE] = {};
  Curl curl = make_client(url, error);
  if (!curl) return std::unexpected(std::string("Download failed: could not create the HTTP client"));

  Transfer t{curl.get(), &*folder, &partial, &progress};

  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, +[](char* data, size_t, size_t n, void* user) -> size_t {
    auto* tr = static_cast<Transfer*>(user);
    const std::string_view line(data, n);
    // libcurl passes one header line at a time, and the blank line ends a response's headers. In a
    // chain of redirects this happens once for each response.
    if (line == "\r\n" || line == "\n") {
      if (!begin_body(*tr)) return 0;
    }
    return n;
  });
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* user) -> size_t {
    auto* tr = static_cast<Transfer*>(user);
    // Without an open file no response has been accepted, as with a 3xx answer that carries a body
    // but no address to follow.
    if (!tr->file) return 0;
    if (std::fwrite(data, 1, n, tr->file) != n) {
      tr->failure = "Write error: " + system_error(errno);
      return 0;
    }
    tr->written += n;
    // Runs inside the transfer, on the downloading thread, so a slow callback slows the download.
    if (*tr->progress) (*tr->progress)(tr->written, tr->total);
    return n;
  });
  const CURLcode code = curl_easy_perform(curl.get());
  // The stream is closed before the file is removed, and cleared so that it cannot be closed
  // twice.
  const auto fail = [&](std::string text) -> std::expected<std::string, std::string> {
    if (t.file) std::fclose(t.file), t.file = nullptr;
    remove_quietly(partial);
    return std::unexpected(std::move(text));
  };
  // The order of these tests matters. A callback that stops the transfer makes libcurl report a
  // general write error, so the recorded cause comes first, then the HTTP status, and libcurl's
  // own error last.
  if (!t.failure.empty()) return fail(t.failure);
  if (t.headers_done && (t.status < 200 || t.status > 299)) {
    if (t.status == 404) {
      return fail("This update isn't available to download yet — try again shortly or grab it from " +
                  download_page_address(settings.service_base.empty() ? base : settings.service_base) + ".");
    }
    return fail("Download failed (status " + std::to_string(t.status) + " " + std::string(http_reason_phrase(t.status)) + ")");
  }
  if (code != CURLE_OK) {
    // An open file shows that the body had begun, which separates a broken stream from a request
    // that never got that far.
    return fail((t.file ? "Stream error: " : "Download failed: ") + curl_cause(code, error));
  }
  if (!t.file) return fail("Download failed: the server sent no response");
  // The signature check opens the file again by its path, so bytes still in the stdio buffer would
  // be missing from what it reads. `fsync` then puts the data on disk before the file gets its
  // final name.
  if (std::fflush(t.file) != 0 || fsync(fileno(t.file)) != 0) return fail("Write error: " + system_error(errno));
  std::fclose(t.file);
  t.file = nullptr;

  // Stays empty when the signature cannot be fetched; the length test then refuses the file, so no
  // separate error path is needed.
  std::string signature;
  if (auto sig = get_small(url + ".sig", kMaxSignatureBytes); sig && sig->status >= 200 && sig->status <= 299) {
    signature = std::move(sig->body);
  }
  // Verifying under the partial name means that a refused file never appears under the final one.
  if (auto verified = verify_update_signature(settings.public_key_pem, partial, signature); !verified) {
    return fail(verified.error());
  }
  std::error_code ec;
  // On POSIX systems the rename replaces an existing file of that name in one step, so no
  // half-written image is visible there.
  std::filesystem::rename(partial, destination, ec);
  if (ec) return fail("Write error: " + ec.message());
  return destination.string();
}

void register_updater_commands(Router& router, UpdaterSettings settings,
                               std::function<void(const std::string& event, json::Value payload)> emit_all) {
  // The handlers and their jobs run after this function has returned, so they share ownership of
  // the settings and the callback.
  auto shared = std::make_shared<const UpdaterSettings>(std::move(settings));
  auto emit = std::make_shared<decltype(emit_all)>(std::move(emit_all));
  (void)router.register_responding_handler("check_for_update", [shared](Call call, Responder responder) {
    // The shared pointer lets the job's closure be copied and keeps the responder alive after this
    // handler returns.
    auto held = std::make_shared<Responder>(std::move(responder));
    // The request can block for many seconds, so it runs as a blocking job while the handler
    // returns at once.
    call.runtime->spawn_blocking([shared, responder = held] {
      auto result = check_for_update(*shared);
      if (result) responder->respond(Reply(std::move(*result)));
      else responder->respond(std::unexpected(result.error()));
    });
  });
  (void)router.register_responding_handler("download_update", [shared, emit](Call call, Responder responder) {
    // Read here because the job does not capture `call`, which need not exist any more when the
    // job runs.
    std::string version = call.args.get<std::string>("version");
    auto held = std::make_shared<Responder>(std::move(responder));
    call.runtime->spawn_blocking([shared, emit, version = std::move(version), responder = held] {
      // Capturing by reference is fine because `download_update` uses the callback only until it
      // returns.
      auto result = download_update(*shared, version, [&](std::uint64_t downloaded, std::uint64_t total) {
        if (*emit) (*emit)("update-download-progress", json::Value{{"downloaded", downloaded}, {"total", total}});
      });
      if (result) responder->respond(Reply(json::Value(std::move(*result))));
      else responder->respond(std::unexpected(result.error()));
    });
  });
}

}  // namespace fw::shell
