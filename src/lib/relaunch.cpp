#include "lib/relaunch.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace fw {
namespace {

std::atomic<bool> relaunch_flag{false};

}  // namespace

void request_relaunch(webview::App& app) {
  relaunch_flag.store(true);
  app.exit(0);
}

bool relaunch_requested() { return relaunch_flag.load(); }

std::string relaunch_process(const std::vector<std::string>& arguments) {
  std::vector<std::string> copies = arguments;
  if (copies.empty()) copies.emplace_back("/proc/self/exe");
  std::vector<char*> argv;
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ::execv("/proc/self/exe", argv.data());
  return std::strerror(errno);
}

}  // namespace fw
