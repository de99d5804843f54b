/*
 * Answers with the path of a Node.js program that runs, installing a private copy when needed. The
 * system's candidate is probed first by running it with "--version"; only if that fails is the
 * process-wide lock taken and the private path probed. An installation works in a temporary folder
 * of its own: download, digest check, unpack, trial run, and last the moves into the final folder.
 * This order keeps unverified bytes from being unpacked or run. Failures come back as text in the
 * error side of std::expected.
 */
#include "agent_toolkit/node_runtime.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>

#include <fmt/format.h>

#include "agent_toolkit/agent_executables.h"
#include "agent_toolkit/child_process.h"
#include "common/paths.h"

namespace fw::agent_toolkit {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kProbeTimeout{10000};
constexpr auto kLeftoverAge = std::chrono::hours(1);

// One mutex for the whole process, made on first use. It orders threads only; processes are kept
// apart by the random names of their temporary folders.
std::mutex& runtime_lock() {
  static std::mutex lock;
  return lock;
}

std::string random_uuid() {
  std::random_device device;
  unsigned char bytes[16];
  for (auto& b : bytes) b = static_cast<unsigned char>(device());
  // The two masks set the version and variant bits of a random (version 4) UUID: 0xff becomes 0x4f
  // in byte 6 and 0xbf in byte 8.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", bytes[i]);
  }
  return out;
}

// Folders of attempts cut short by the end of a process, older than an hour.
void remove_leftover_attempts(const fs::path& runtime_dir) {
  std::error_code error;
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : fs::directory_iterator(runtime_dir, error)) {
    if (!entry.path().filename().string().starts_with(".node-install-")) continue;
    std::error_code ignored;
    const auto written = entry.last_write_time(ignored);
    // An entry whose time cannot be read stays. The caller's new folder has the same prefix and
    // survives because it was made moments ago.
    if (!ignored && now - written > kLeftoverAge) fs::remove_all(entry.path(), ignored);
  }
}

// Clears the attempt's folder on success and on each early return after its declaration, so the
// error branches need no cleanup of their own.
struct RemoveOnExit {
  fs::path folder;
  ~RemoveOnExit() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

std::expected<std::string, std::string> install_locked(const RuntimeInstall& install) {
  if (!install.private_node) return std::unexpected(std::string(kNoRuntimeFolder));
  const fs::path private_node = *install.private_node;
  // The caller holds runtime_lock(). A thread that waited for it finds the finished installation
  // here and downloads nothing.
  if (node_version_usable(private_node.string())) return lossy_utf8(private_node.string());
  const fs::path runtime_dir = private_node.parent_path().parent_path().parent_path();
  if (runtime_dir.empty()) return std::unexpected(std::string(kNoRuntimeFolder));
  // This folder name must equal the archive's top folder, because tar is asked for members below
  // it.
  const std::string distribution = private_node.parent_path().parent_path().filename().string();
  const fs::path installed = runtime_dir / distribution;
  // A sibling of the final folder, so the renames below normally stay within one file system,
  // where rename works.
  const fs::path temp = runtime_dir / (".node-install-" + random_uuid());

  std::error_code error;
  fs::create_directories(temp, error);
  if (error) return std::unexpected(error.message());
  remove_leftover_attempts(runtime_dir);
  RemoveOnExit cleanup{temp};

  const fs::path archive = temp / "node.tar.gz";
  // run_child gets no time-out here, so curl's own --max-time bounds the wait. --fail turns an
  // HTTP error status into a nonzero exit.
  auto download = run_child(install.curl, {"--fail", "--silent", "--show-error", "--location", "--proto", "=https",
                                           "--connect-timeout", "15", "--max-time", "180", "--output",
                                           archive.string(), install.url});
  if (!download) return std::unexpected(download.error());
  if (!download->exited_zero) return std::unexpected(std::string(kDownloadFailed));

  auto digest = file_sha256(archive);
  if (!digest) return std::unexpected(digest.error());
  // The comparison is exact, so the expected digest must be lowercase hex. The length test refuses
  // an empty one outright.
  if (install.sha256.size() != 64 || *digest != install.sha256) return std::unexpected(std::string(kNotVerified));

  auto unpack = run_child(install.tar, {"-xzf", archive.string(), "-C", temp.string(), distribution + "/bin/node",
                                        distribution + "/LICENSE"});
  if (!unpack) return std::unexpected(unpack.error());
  if (!unpack->exited_zero) return std::unexpected(std::string(kCouldNotStart));
  const fs::path unpacked = temp / distribution;
  if (!node_version_usable((unpacked / "bin/node").string())) return std::unexpected(std::string(kCouldNotStart));

  // Another process may have finished meanwhile; its working copy is kept.
  if (!node_version_usable((installed / "bin/node").string())) {
    fs::create_directories(installed / "bin", error);
    if (error) return std::unexpected(error.message());
    fs::rename(unpacked / "LICENSE", installed / "LICENSE", error);
    if (error) return std::unexpected(error.message());
    // The program moves last, so its presence at the final path means the licence is there too.
    fs::rename(unpacked / "bin/node", installed / "bin/node", error);
    if (error) return std::unexpected(error.message());
  }
  return lossy_utf8(private_node.string());
}

}  // namespace

std::optional<fs::path> private_node_path() {
  auto data = fw::paths::data_dir();
  if (!data) return std::nullopt;
  return *data / "Framewell" / "runtime" / std::string(AI_RUNTIME_DISTRIBUTION) / "bin" / "node";
}

std::optional<unsigned> parse_node_major(std::string_view text) {
  if (!text.starts_with('v')) return std::nullopt;
  text.remove_prefix(1);
  std::string_view major = text.substr(0, text.find('.'));
  if (major.starts_with('+')) major.remove_prefix(1);
  if (major.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : major) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow: "v4294967296.0" ends here
    // with no result.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<unsigned>(value);
}

std::optional<unsigned> node_major_version(const std::string& node, std::chrono::milliseconds timeout) {
  auto run = run_child(node, {"--version"}, {.timeout = timeout});
  if (!run || !run->exited_zero) return std::nullopt;
  return parse_node_major(trimmed(lossy_utf8(run->out)));
}

bool node_version_usable(const std::string& node) {
  auto major = node_major_version(node, kProbeTimeout);
  return major && *major >= AI_RUNTIME_MIN_NODE_MAJOR;
}

std::expected<std::string, std::string> file_sha256(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(std::string(std::strerror(errno ? errno : ENOENT)));
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> piece(65536);
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    // The last read usually comes up short and sets the fail bit, yet its bytes still count.
    if (in.gcount() > 0) EVP_DigestUpdate(ctx, piece.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    EVP_MD_CTX_free(ctx);
    return std::unexpected(std::string(std::strerror(EIO)));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, digest, &length);
  EVP_MD_CTX_free(ctx);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

std::expected<std::string, std::string> ensure_node_runtime(const RuntimeInstall& install) {
  if (install.find_system_node) {
    if (auto node = install.find_system_node(); node && node_version_usable(*node)) return *node;
  }
  // Held through the whole download, so other callers without a usable system node wait here.
  std::lock_guard guard(runtime_lock());
  return install_locked(install);
}

std::expected<std::string, std::string> ensure_node_runtime() {
  RuntimeInstall install;
  install.find_system_node = [] { return find_agent_executable("node"); };
  return ensure_node_runtime(install);
}

}  // namespace fw::agent_toolkit
