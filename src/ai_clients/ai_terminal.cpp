/*
 * Runs AI clients on pseudo-terminals and keeps their sessions in one table, shared by the command
 * handlers and the reader threads under g_sessions_mutex. A spawn resolves the program, prepares
 * everything the child needs, forks, stores the session and then starts a detached reader. The
 * reader copies output into the scrollback and emits it until the terminal ends, then removes the
 * session and emits the exit event. Input, resize and kill look the session up by id. A session
 * taken out of the table releases its descriptors on destruction and leaves a child that is still
 * running to the reaper.
 */
#include "ai_clients/ai_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "agent_bridge/bridge_paths.h"
#include "agent_toolkit/agent_executables.h"
#include "ai_clients/custom_clients.h"
#include "ai_clients/terminal_text.h"
#include "common/file_read.h"
#include "common/paths.h"
#include "library/library_folders.h"

extern char** environ;

namespace fw::ai_clients {
namespace {

using Clock = std::chrono::steady_clock;

// The longest one ai_terminal_write may hold up the main thread when the client does not read its
// input.
constexpr auto kInputWait = std::chrono::seconds(5);

// Children whose sessions are gone but which had not exited yet; one thread waits for these pids
// only, so no other child of the application is touched.
class ChildReaper {
 public:
  // The thread starts with the first pid and is never stopped. It is detached and uses `this`, so
  // the object must live as long as the process; see reaper().
  void adopt(pid_t pid) {
    std::lock_guard lock(mutex_);
    pids_.insert(pid);
    if (!started_) {
      started_ = true;
      std::thread([this] { run(); }).detach();
    }
    wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !pids_.empty(); });
      for (auto it = pids_.begin(); it != pids_.end();) {
        // Zero means still running, so the pid stays for the next round. Its own pid (now reaped)
        // or -1 (nothing left to wait for) both drop it from the set.
        const pid_t done = ::waitpid(*it, nullptr, WNOHANG);
        it = done == 0 ? std::next(it) : pids_.erase(it);
      }
      // Polls every 50 ms while pids remain and gives up the lock meanwhile, so adopt() can add
      // more. With an empty set the wait at the top of the loop sleeps without polling.
      wake_.wait_for(lock, std::chrono::milliseconds(50));
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::set<pid_t> pids_;
  bool started_ = false;
};

ChildReaper& reaper() {
  // Never deleted, because the detached thread may still be using it while the process exits.
  static auto* instance = new ChildReaper();
  return *instance;
}

// The write end of the terminal; released with a newline and the terminal's end-of-file character.
class TerminalWriter {
 public:
  explicit TerminalWriter(int fd) : fd_(fd) {}
  TerminalWriter(const TerminalWriter&) = delete;
  TerminalWriter& operator=(const TerminalWriter&) = delete;
  ~TerminalWriter() {
    // In line mode the end-of-file character ends the input only at the start of a line, so the
    // newline comes first. With "abc" typed but not sent, the client reads "abc" as a line and
    // then the end of input. A terminal whose end-of-file character is disabled, or whose modes
    // cannot be read, gets just the newline.
    std::string farewell = "\n";
    termios modes{};
    if (::tcgetattr(fd_, &modes) == 0 && modes.c_cc[VEOF] != _POSIX_VDISABLE) farewell += static_cast<char>(modes.c_cc[VEOF]);
    (void)!::write(fd_, farewell.data(), farewell.size());
    ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct Scrollback {
  std::mutex mutex;
  std::string text;
};

// Owns the master descriptor and the duty to reap the child; moving hands both over and leaves -1
// behind, so they are released once. The writer and the scrollback are shared, since a write in
// progress or the reader thread may outlive the table entry. `serial` tells apart sessions that
// used the same id one after another.
struct AiTerminalSession {
  std::shared_ptr<TerminalWriter> writer;
  int master = -1;
  pid_t child = -1;
  bool reaped = false;
  std::shared_ptr<Scrollback> scrollback;
  std::uint64_t serial = 0;

  AiTerminalSession() = default;
  AiTerminalSession(const AiTerminalSession&) = delete;
  AiTerminalSession& operator=(const AiTerminalSession&) = delete;
  AiTerminalSession(AiTerminalSession&& other) noexcept { *this = std::move(other); }
  AiTerminalSession& operator=(AiTerminalSession&& other) noexcept {
    release();
    writer = std::move(other.writer);
    master = std::exchange(other.master, -1);
    child = std::exchange(other.child, -1);
    reaped = other.reaped;
    scrollback = std::move(other.scrollback);
    serial = other.serial;
    return *this;
  }
  ~AiTerminalSession() { release(); }

  // Writer, master, child handle, scrollback, in that order; a child still running is reaped later.
  void release() {
    writer.reset();
    if (master >= 0) ::close(std::exchange(master, -1));
    if (child > 0 && !reaped) {
      // This call itself reaps a child that has already exited; only one still running goes to the
      // reaper. Either way the destructor does not wait.
      if (::waitpid(child, nullptr, WNOHANG) == 0) reaper().adopt(child);
    }
    child = -1;
    scrollback.reset();
  }

  // Asks without blocking whether the child has exited, reaping it when it has.
  bool exited() {
    if (reaped) return true;
    const pid_t done = ::waitpid(child, nullptr, WNOHANG);
    // ECHILD means there is no such child left to wait for, which counts as exited. Once `reaped`
    // is set the pid must not be signalled or waited for again, because the system may give it to
    // another process.
    if (done == child || (done < 0 && errno == ECHILD)) reaped = true;
    return reaped;
  }
};

// Guards the table, the sessions inside it and g_next_serial. Where the scrollback mutex is needed
// too, this one is taken first.
std::mutex g_sessions_mutex;
std::map<std::string, AiTerminalSession>& sessions() {
  // Never destroyed, since detached reader threads may still reach it during process exit.
  static auto* table = new std::map<std::string, AiTerminalSession>();
  return *table;
}
std::uint64_t g_next_serial = 1;

// With the table lock held: the entry under `id`, taken out of the table.
std::optional<AiTerminalSession> remove_ai_terminal_session(const std::string& id) {
  auto it = sessions().find(id);
  if (it == sessions().end()) return std::nullopt;
  AiTerminalSession session = std::move(it->second);
  sessions().erase(it);
  return session;
}

// SIGHUP to the child's process group, five checks 50 ms apart, then SIGKILL.
void end_child(AiTerminalSession& session) {
  if (session.child <= 0 || session.reaped) return;
  // forkpty makes the child a session leader, so its pid is also its process group id and the
  // negative pid reaches the helpers in that group. If neither signal can be delivered there is
  // nothing to end.
  if (::kill(-session.child, SIGHUP) != 0 && ::kill(session.child, SIGHUP) != 0) return;
  // The checks fall at about 0, 50, 100, 150 and 200 ms, so a child that ignores SIGHUP holds the
  // caller for roughly 200 ms. A child killed afterwards is not waited for here; the session's
  // release sees to that.
  for (int check = 0; check < 5; ++check) {
    if (check > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (session.exited()) return;
  }
  if (::kill(-session.child, SIGKILL) != 0) (void)::kill(session.child, SIGKILL);
}

// Body of the reader thread. It owns `reader`, a duplicate of the master, and shares the
// scrollback, so it can drain the remaining output even after the session has left the table.
void pump_ai_terminal_output(const TerminalEmit& emit, std::string session_id, int reader,
                             std::shared_ptr<Scrollback> scrollback, std::uint64_t serial) {
  Utf8ChunkDecoder decoder;
  std::vector<char> buffer(kAiTerminalReadChunk);
  const auto deliver = [&](const std::string& text) {
    if (text.empty()) return;
    {
      // The text is stored before it is emitted, so a page that reacts to the event finds it in
      // the scrollback. The lock ends before emit() and is never held together with the table lock
      // on this thread.
      std::lock_guard lock(scrollback->mutex);
      append_scrollback(scrollback->text, text);
    }
    emit("ai-terminal-output", json::Value{{"sessionId", session_id}, {"data", text}});
  };
  for (;;) {
    pollfd ready{reader, POLLIN, 0};
    if (::poll(&ready, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const ssize_t got = ::read(reader, buffer.data(), buffer.size());
    // The duplicate shares the master's non-blocking flag, so a wakeup without data gives EAGAIN
    // and goes back to poll().
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // On Linux, reading a master whose terminal side has been closed by its last holder fails with
    // EIO; that is the normal end of a session, not an error to report.
    if (got <= 0) break;
    deliver(decoder.decode(std::string_view(buffer.data(), static_cast<std::size_t>(got))));
  }
  deliver(decoder.finish());
  ::close(reader);
  {
    // Declared before the lock, so it is destroyed after the unlock and the farewell write and
    // closes happen without holding up the table.
    std::optional<AiTerminalSession> removed;
    std::lock_guard lock(g_sessions_mutex);
    auto it = sessions().find(session_id);
    // A killed session may already have been replaced by a new one under the same id. With serial
    // 4 here and 5 in the table, the newer entry stays.
    if (it != sessions().end() && it->second.serial == serial) removed = remove_ai_terminal_session(session_id);
  }
  emit("ai-terminal-exit", json::Value{{"sessionId", session_id}});
}

std::string errno_text(int error) { return os_error_text(error); }

// The account's shell from the password database, when it is an executable regular file; a missing
// or unusable one gives /bin/sh.
std::string login_shell() {
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell && *entry->pw_shell) {
    struct stat info{};
    if (::stat(entry->pw_shell, &info) == 0 && S_ISREG(info.st_mode) && ::access(entry->pw_shell, X_OK) == 0)
      return entry->pw_shell;
  }
  return "/bin/sh";
}

// A regular file this user may execute; the cause otherwise.
std::expected<void, std::string> executable_file(const std::string& program) {
  struct stat info{};
  if (::stat(program.c_str(), &info) != 0) return std::unexpected(errno_text(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(errno_text(EACCES));
  if (::access(program.c_str(), X_OK) != 0) return std::unexpected(errno_text(errno));
  return {};
}

// argv, envp and folders prepared before the fork, so the child only makes async-signal-safe calls.
struct Launch {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string folder;
  std::string home;
};

[[noreturn]] void run_child(const Launch& launch, char* const* argv, char* const* envp) {
  // The signal mask and ignored signals survive execve, so both are reset; otherwise the client
  // could start with signals such as SIGHUP blocked or ignored. The calls that fail for SIGKILL
  // and SIGSTOP are ignored.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) (void)sigaction(signal, &fallback, nullptr);
  ::close_range(3, ~0U, 0);
  // If the folder has gone, the client starts in the home folder, and if that fails too, in the
  // application's current folder.
  if (::chdir(launch.folder.c_str()) != 0 && !launch.home.empty()) (void)::chdir(launch.home.c_str());
  ::execve(launch.program.c_str(), argv, envp);
  ::_exit(127);
}

struct SpawnRequest {
  std::string session_id;
  std::string client_id;
  std::optional<std::string> cwd;
  std::optional<std::string> project_path;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  bool standalone = false;
};

// Steps up to the arguments: the program and its arguments for the client.
std::expected<std::pair<std::string, std::vector<std::string>>, std::string> client_command(const SpawnRequest& request,
                                                                                          const std::string& instance) {
  if (request.client_id == "claude-code") {
    auto found = agent_toolkit::find_agent_executable("claude");
    if (!found) return std::unexpected("Claude Code is not installed");
    return std::pair{*found, claude_code_arguments(request.standalone, request.project_path)};
  }
  if (request.client_id == "codex") {
    auto found = agent_toolkit::find_agent_executable("codex");
    if (!found) return std::unexpected("Codex is not installed");
    return std::pair{*found, codex_arguments(instance)};
  }
  // "custom:abc" looks up the stored client with id "abc"; the first match decides. The list is
  // loaded on each spawn, so a client removed since then is reported as no longer configured.
  // Custom clients start without arguments.
  constexpr std::string_view kCustom = "custom:";
  if (request.client_id.starts_with(kCustom)) {
    const std::string id = request.client_id.substr(kCustom.size());
    for (const CustomAiClient& client : load_custom_ai_clients()) {
      if (client.id != id) continue;
      const std::string binary(trim_white_space(client.binary));
      if (binary.empty()) return std::unexpected(client.label + " has no command to run");
      auto found = agent_toolkit::find_agent_executable(binary);
      if (!found) return std::unexpected(client.label + " is not installed");
      return std::pair{*found, std::vector<std::string>{}};
    }
    return std::unexpected("Custom agent '" + id + "' is no longer configured");
  }
  return std::unexpected("Unknown client: " + request.client_id);
}

std::expected<void, std::string> spawn_ai_terminal(const TerminalEmit& emit, const SpawnRequest& request) {
  {
    std::lock_guard lock(g_sessions_mutex);
    // Repeating a spawn for an id already in the table succeeds and starts nothing, so the running
    // client keeps its terminal.
    if (sessions().contains(request.session_id)) return {};
  }
  const std::string instance = agent_bridge::agent_instance_id();
  auto command = client_command(request, instance);
  if (!command) return std::unexpected(command.error());
  Launch launch;
  launch.program = command->first;
  // By convention the first argument is the program itself; the client's own arguments follow.
  launch.args.push_back(launch.program);
  for (std::string& arg : command->second) launch.args.push_back(std::move(arg));
  if (auto chosen = chosen_terminal_folder(request.cwd)) {
    launch.folder = *chosen;
  } else {
    auto projects = library::resolve_library_directory(library::LibraryDirectoryKind::Project);
    if (!projects) return std::unexpected(projects.error());
    launch.folder = projects->string();
  }
  if (auto home = paths::home_dir()) launch.home = home->string();
  std::vector<std::string> inherited;
  for (char** entry = environ; entry && *entry; ++entry) inherited.emplace_back(*entry);
  launch.env = terminal_environment(inherited, login_shell(), launch.folder, instance);

  if (auto usable = executable_file(launch.program); !usable) {
    return std::unexpected("Unable to spawn " + launch.program +
                           " because it doesn't exist on the filesystem or is not executable (" + usable.error() + ")");
  }
  // These arrays point into the strings of `launch`, so it must not change between here and the
  // fork. Both end with the null pointer that execve requires.
  std::vector<char*> argv;
  for (std::string& arg : launch.args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : launch.env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  winsize size{};
  size.ws_row = request.rows;
  size.ws_col = request.cols;
  int master = -1;
  // The child gets the new terminal as its standard streams and controlling terminal, already at
  // the requested size, so its first screen is laid out correctly.
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return std::unexpected("failed to openpty: " + errno_text(errno));
  if (child == 0) run_child(launch, argv.data(), envp.data());

  AiTerminalSession session;
  session.master = master;
  session.child = child;
  (void)::fcntl(master, F_SETFD, FD_CLOEXEC);
  // Writes must not block the interface; the reader waits in poll().
  (void)::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  // For failures before the session enters the table: the child is ended here, and the local
  // session closes the master when the function returns.
  const auto fail = [&session](std::string text) -> std::expected<void, std::string> {
    end_child(session);
    return std::unexpected(std::move(text));
  };
  const int reader = ::fcntl(master, F_DUPFD_CLOEXEC, 3);
  if (reader < 0) return fail(errno_text(errno));
  const int writer = ::fcntl(master, F_DUPFD_CLOEXEC, 3);
  if (writer < 0) {
    // Saved first, because close() may overwrite errno.
    const int cause = errno;
    ::close(reader);
    return fail(errno_text(cause));
  }
  session.writer = std::make_shared<TerminalWriter>(writer);
  session.scrollback = std::make_shared<Scrollback>();
  auto scrollback = session.scrollback;
  std::uint64_t serial = 0;
  {
    std::lock_guard lock(g_sessions_mutex);
    // The entry must be in the table before the reader starts. A client that exits at once would
    // otherwise let the reader look for its session too early and leave a dead entry behind.
    serial = session.serial = g_next_serial++;
    sessions()[request.session_id] = std::move(session);
  }
  try {
    std::thread(pump_ai_terminal_output, emit, request.session_id, reader, std::move(scrollback), serial).detach();
  } catch (const std::system_error& error) {
    ::close(reader);
    // No reader will ever remove this entry, so it is taken out here and its child ended.
    // `removed` comes before the lock so that its descriptors close after the unlock.
    std::optional<AiTerminalSession> removed;
    std::lock_guard lock(g_sessions_mutex);
    removed = remove_ai_terminal_session(request.session_id);
    if (removed) end_child(*removed);
    return std::unexpected(std::string("failed to start the terminal reader: ") + error.what());
  }
  return {};
}

// Writes all of `data` to a non-blocking terminal within `wait`; the interface never waits longer.
std::expected<void, std::string> write_all(int fd, std::string_view data, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  // A partial write drops the part already sent and tries again at once; only a full terminal
  // leads to the wait below. Empty data succeeds immediately. After a timeout, the part already
  // written stays with the client.
  while (!data.empty()) {
    const ssize_t wrote = ::write(fd, data.data(), data.size());
    if (wrote > 0) {
      data.remove_prefix(static_cast<std::size_t>(wrote));
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno != EAGAIN) return std::unexpected(errno_text(errno));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::unexpected("terminal input timed out: the client is not reading");
    pollfd ready{fd, POLLOUT, 0};
    // The remaining time was cut to whole milliseconds, so one is added to avoid waking just
    // before the deadline: 4999.6 ms becomes 4999 and then waits 5000.
    if (::poll(&ready, 1, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) return std::unexpected(errno_text(errno));
  }
  return {};
}

shell::Answer exists(shell::Call& call) {
  const auto& id = call.args.get<std::string>("sessionId");
  std::optional<AiTerminalSession> removed;
  std::lock_guard lock(g_sessions_mutex);
  auto it = sessions().find(id);
  if (it == sessions().end()) return shell::Reply(json::Value(false));
  // The child may have exited before the reader has seen the end of output; then the session is
  // removed here and the page is told it is gone.
  if (!it->second.exited()) return shell::Reply(json::Value(true));
  removed = remove_ai_terminal_session(id);
  return shell::Reply(json::Value(false));
}

shell::Answer scrollback(shell::Call& call) {
  std::lock_guard lock(g_sessions_mutex);
  auto it = sessions().find(call.args.get<std::string>("sessionId"));
  if (it == sessions().end()) return shell::answer_error("No such terminal session");
  // The reader appends under this mutex, so the text is copied between two appends.
  std::lock_guard kept(it->second.scrollback->mutex);
  return shell::Reply(json::Value(it->second.scrollback->text));
}

shell::Answer write(shell::Call& call) {
  std::shared_ptr<TerminalWriter> writer;
  {
    std::lock_guard lock(g_sessions_mutex);
    auto it = sessions().find(call.args.get<std::string>("sessionId"));
    if (it == sessions().end()) return shell::answer_error("No such terminal session");
    // Sharing the writer keeps its descriptor open while writing, even if the reader removes the
    // session meanwhile; the farewell is then sent when this handler lets go.
    writer = it->second.writer;
  }
  // Outside the lock: the reader thread's removal never waits on a client that does not read.
  auto wrote = write_all(writer->fd(), call.args.get<std::string>("data"),
                         std::chrono::duration_cast<std::chrono::milliseconds>(kInputWait));
  if (!wrote) return shell::answer_error(std::move(wrote.error()));
  return shell::answer_null();
}

shell::Answer resize(shell::Call& call) {
  std::lock_guard lock(g_sessions_mutex);
  auto it = sessions().find(call.args.get<std::string>("sessionId"));
  if (it == sessions().end()) return shell::answer_error("No such terminal session");
  winsize size{};
  size.ws_col = call.args.get<std::uint16_t>("cols");
  size.ws_row = call.args.get<std::uint16_t>("rows");
  // A changed size also makes the system send SIGWINCH to the terminal's foreground process group,
  // which tells the client to redraw.
  if (::ioctl(it->second.master, TIOCSWINSZ, &size) != 0)
    return shell::answer_error("failed to ioctl(TIOCSWINSZ): " + errno_text(errno));
  return shell::answer_null();
}

shell::Answer kill(shell::Call& call) {
  std::lock_guard lock(g_sessions_mutex);
  // An unknown id is answered like a successful kill, so closing a session that has already ended
  // is no error.
  if (auto removed = remove_ai_terminal_session(call.args.get<std::string>("sessionId"))) end_child(*removed);
  return shell::answer_null();
}

}  // namespace

std::expected<void, std::string> register_terminal_commands(shell::Router& router, TerminalEmit emit) {
  // Shared, so the spawn handler and its copies use one emitter; each reader thread receives a
  // copy of its own.
  auto shared_emit = std::make_shared<TerminalEmit>(std::move(emit));
  const std::pair<const char*, shell::Handler> handlers[] = {
      {"ai_terminal_spawn",
       [shared_emit](shell::Call& call) -> shell::Answer {
         SpawnRequest request;
         request.session_id = call.args.get<std::string>("sessionId");
         request.client_id = call.args.get<std::string>("clientId");
         request.cwd = call.args.get_optional<std::string>("cwd");
         request.project_path = call.args.get_optional<std::string>("projectPath");
         request.cols = call.args.get<std::uint16_t>("cols");
         request.rows = call.args.get<std::uint16_t>("rows");
         request.standalone = call.args.get_optional<bool>("standalone").value_or(false);
         auto started = spawn_ai_terminal(*shared_emit, request);
         if (!started) return shell::answer_error(std::move(started.error()));
         return shell::answer_null();
       }},
      {"ai_terminal_exists", exists},
      {"ai_terminal_scrollback", scrollback},
      {"ai_terminal_write", write},
      {"ai_terminal_resize", resize},
      {"ai_terminal_kill", kill},
  };
  for (auto& [name, handler] : handlers) {
    if (auto done = router.register_handler(name, std::move(handler)); !done) return done;
  }
  return {};
}

}  // namespace fw::ai_clients
