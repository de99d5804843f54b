// run_deepfilter: the program's command line, its run as a child process (no shell, standard input
// empty, both outputs captured, its own process group, a time limit), how it ended, and the WAV it
// left.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "audio/voice_digest.h"
#include "audio/voice_engine.h"
#include "common/child_spawn.h"

namespace fw::audio {

namespace fs = std::filesystem;

namespace {

// Owns the two ends of one pipe; -1 marks an end that is not open or was closed by hand. Each
// early return in run_captured relies on the destructor to close what is still open. After a
// manual close the member must go back to -1, or the destructor would close that number again,
// which may by then belong to another file.
struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

// status is the raw value from waitpid and must be read with the W* macros. When timed_out is set
// it only tells how the group was brought down.
struct ProcessResult {
  int status = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Ends the program's whole process group: TERM, then KILL after a grace period; reaps the program.
int end_process_group(pid_t pid) {
  ::kill(-pid, SIGTERM);
  int status = 0;
  // The steady clock keeps the grace period at two seconds even if the system time is changed
  // meanwhile.
  const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < grace) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      ::kill(-pid, SIGKILL);  // what the program left running in its group
      return status;
    }
    // An error such as ECHILD means there is nothing left to reap, so waiting on would only use up
    // the grace period.
    if (done < 0 && errno != EINTR) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-pid, SIGKILL);
  // A blocking wait is enough here because KILL cannot be caught or ignored; only an interruption
  // by a signal repeats it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Starts `program` with `args` as the leader of a process group of its own, reads both outputs to
// their end and waits for it; past `limit` the group is ended and the result says it timed out.
std::expected<ProcessResult, std::string> run_captured(const path& program, const std::vector<std::string>& args,
                                                       std::chrono::milliseconds limit) {
  Pipe out, err;
  int fds[2];
  // O_CLOEXEC keeps these ends out of other programs started at the same time. A stray copy of a
  // write end would hold the pipe open and delay its end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  out.read = fds[0];
  out.write = fds[1];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  err.read = fds[0];
  err.write = fds[1];

  // The program's own path comes first as argv[0]. Each further element reaches the program as one
  // argument, spaces and quotes included.
  std::vector<std::string> argv{program.native()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto started = ChildSpawn(std::move(argv)).output_to(1, out.write).output_to(2, err.write).own_process_group().spawn();
  if (!started) return std::unexpected(fmt::format("{} (os error {})", std::strerror(started.error()), started.error()));
  // The child has its own copies of the write ends by now. The parent must drop its two, because a
  // read reports end of file only once no writer is left.
  const pid_t pid = *started;
  ::close(out.write);
  out.write = -1;
  ::close(err.write);
  err.write = -1;

  ProcessResult result;
  // Both pipes are watched together. Reading one to its end first could hang: the program would
  // block as soon as the other pipe was full.
  pollfd polls[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_streams = 2;
  char buffer[8192];
  // One deadline covers both the reading and the later wait for the exit, so the two together
  // cannot take twice the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (open_streams > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so less than one millisecond left already counts as expired.
    if (left.count() <= 0) {
      result.status = end_process_group(pid);
      result.timed_out = true;
      return result;
    }
    // A single wait lasts at most 1000 ms, which also keeps the value within int for very long
    // limits. With 600000 ms left and a silent program, the loop wakes once a second and computes
    // the rest anew.
    const int ready = ::poll(polls, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a closed pipe may report only a hang-up, and
      // the read then returns 0.
      if (polls[i].fd < 0 || polls[i].revents == 0) continue;
      const ssize_t n = ::read(polls[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so this stream is no longer watched. The descriptor
        // itself stays in Pipe, which closes it.
        polls[i].fd = -1;
        --open_streams;
      }
    }
  }
  // Both outputs are closed; the program may still run (it closed them itself).
  int status = 0;
  // Polls instead of blocking, since a program that closed its outputs and then hung would
  // otherwise escape the limit.
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
    if (std::chrono::steady_clock::now() >= deadline) {
      result.status = end_process_group(pid);
      result.timed_out = true;
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  result.status = status;
  return result;
}

// A program that returned 1 gives "exit status: 1"; one killed by KILL gives "signal: 9".
std::string status_text(int status) {
  if (WIFSIGNALED(status)) return fmt::format("signal: {}", WTERMSIG(status));
  return fmt::format("exit status: {}", WEXITSTATUS(status));
}

// Folds ASCII letters by hand, so the locale has no say: "two.WAV" passes, while a file named just
// ".wav" has no extension and fails.
bool wav_extension(const path& p) {
  auto ext = extension_text(p);
  if (!ext || ext->size() != 3) return false;
  std::string lower;
  for (char c : *ext) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  return lower == "wav";
}

}  // namespace

// Options come first and the input last. Numbers are joined to their option with "=", so a
// negative one such as -15 cannot be taken for an option itself.
std::vector<std::string> deepfilter_arguments(const path& input, const path& out_dir,
                                              const DeepFilterRunSettings& s) {
  std::vector<std::string> args;
  if (s.model_path) {
    args.push_back("--model");
    args.push_back(*s.model_path);
  }
  args.push_back("-o");
  args.push_back(out_dir.native());
  args.push_back("--atten-lim-db=" + format_f32_plain(s.atten_lim_db));
  args.push_back("--min-db-thresh=" + format_f32_plain(s.min_db_thresh));
  args.push_back("--max-db-erb-thresh=" + format_f32_plain(s.max_db_erb_thresh));
  args.push_back("--max-db-df-thresh=" + format_f32_plain(s.max_db_df_thresh));
  // The cast makes the setting print as a number: 2 becomes "--reduce-mask=2".
  args.push_back(fmt::format("--reduce-mask={}", static_cast<unsigned>(s.reduce_mask)));
  if (s.compensate_delay) args.push_back("--compensate-delay");
  if (s.post_filter) {
    args.push_back("--pf");
    args.push_back("--pf-beta");
    args.push_back(format_f32_plain(s.pf_beta));
  }
  // Absolute, so that a name beginning with "-" is never read as an option.
  std::error_code ec;
  // With "/w" as the current folder, "-odd.wav" becomes "/w/-odd.wav". The file need not exist for
  // this; on failure the path is passed as given.
  path absolute = fs::absolute(input, ec);
  args.push_back(ec ? input.native() : absolute.native());
  return args;
}

// Makes the output valid UTF-8, trims white space at both ends and cuts it to kOutputExcerptChars.
// The leading newline is added only when text remains, so blank output adds nothing to an error
// message.
std::string process_output_excerpt(std::string_view bytes) {
  std::string text = path_display(std::string(bytes));
  auto is_space = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); };
  std::size_t begin = 0, end = text.size();
  while (begin < end && is_space(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && is_space(static_cast<unsigned char>(text[end - 1]))) --end;
  text = text.substr(begin, end - begin);
  if (text.empty()) return {};
  // Keep the first 1200 scalar values: count lead bytes.
  std::size_t chars = 0, cut = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes have the form 10xxxxxx and are not counted, so the cut always falls
    // before a whole character. For 1300 two-byte characters it lands at byte 2400.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == kOutputExcerptChars) {
        cut = i;
        break;
      }
      ++chars;
    }
  }
  return "\n" + text.substr(0, cut);
}

std::expected<path, std::string> pick_deepfilter_output(const path& out_dir, const path& input) {
  std::string input_stem;
  if (auto stem = stem_text(input); stem && is_valid_utf8(*stem)) input_stem = *stem;
  struct Candidate {
    path file;
    fs::file_time_type time;
  };
  std::vector<Candidate> candidates;
  std::error_code ec;
  fs::directory_iterator it(out_dir, ec);
  const std::string none = fmt::format("DeepFilterNet did not produce a WAV in {}", shown(out_dir));
  if (ec) return std::unexpected(none);
  // A listing that fails midway keeps the candidates found so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const path file = it->path();
    if (!wav_extension(file)) continue;
    // A separate error code, so that one file whose time cannot be read is skipped without ending
    // the listing.
    std::error_code time_ec;
    auto time = fs::last_write_time(file, time_ec);
    if (time_ec) continue;
    candidates.push_back({file, time});
  }
  if (candidates.empty()) return std::unexpected(none);
  for (const Candidate& c : candidates) {
    auto stem = stem_text(c.file);
    // Containment, not equality, lets a name with additions match: "source_clean.wav" fits the
    // input "source.wav".
    if (stem && is_valid_utf8(*stem) && stem->find(input_stem) != std::string::npos) return c.file;
  }
  const Candidate* newest = &candidates.front();
  for (const Candidate& c : candidates) {
    if (c.time >= newest->time) newest = &c;
  }
  return newest->file;
}

std::chrono::seconds deepfilter_time_limit() {
  if (const char* text = std::getenv("FRAMEWELL_DEEPFILTER_TIMEOUT_S")) {
    char* end = nullptr;
    const long long seconds = std::strtoll(text, &end, 10);
    // The whole text must be a positive number. "soon" has no digits, "5s" leaves a rest and "0"
    // is not positive, so all three fall back to kDeepFilterTimeLimit.
    if (end != text && *end == '\0' && seconds > 0) return std::chrono::seconds(seconds);
  }
  return kDeepFilterTimeLimit;
}

std::expected<void, std::string> run_deepfilter(const path& program, const path& input, const path& out_dir,
                                                const path& result, const DeepFilterRunSettings& settings) {
  const std::chrono::seconds limit = deepfilter_time_limit();
  auto run = run_captured(program, deepfilter_arguments(input, out_dir, settings), limit);
  if (!run) return std::unexpected(fmt::format("run DeepFilterNet {}: {}", shown(program), run.error()));
  // Checked before the status, which after a timeout would read as an ordinary failure by signal.
  if (run->timed_out) return std::unexpected(fmt::format("Voice clean-up timed out after {} s", limit.count()));
  if (!(WIFEXITED(run->status) && WEXITSTATUS(run->status) == 0)) {
    // Standard error comes first, being the likelier place for the cause; each excerpt brings its
    // own newline.
    return std::unexpected(fmt::format("DeepFilterNet failed ({}): {}{}", status_text(run->status),
                                       process_output_excerpt(run->err), process_output_excerpt(run->out)));
  }
  auto picked = pick_deepfilter_output(out_dir, input);
  if (!picked) return std::unexpected(picked.error());
  // The picked file is copied, so it also stays in out_dir. Nothing is written to result before
  // the program has exited with 0 and left a WAV.
  if (auto copied = copy_cleanup_output(*picked, result); !copied) {
    return std::unexpected(
        fmt::format("cache enhanced WAV {} -> {}: {}", shown(*picked), shown(result), copied.error()));
  }
  return {};
}

}  // namespace fw::audio
