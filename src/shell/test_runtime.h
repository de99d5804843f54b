// Test doubles for the router: a runtime whose task queues the test runs by hand, and a recorder of
// answers. Single-threaded; for unit tests only.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "common/json.h"
#include "shell/invocation.h"
#include "shell/runtime.h"

namespace fw::shell::testing {

class FakeRuntime final : public Runtime {
 public:
  void run_on_main_thread(Task task) override { task(); }
  void spawn(Task task) override { tasks_.push_back(std::move(task)); }
  void spawn_blocking(Task task) override { tasks_.push_back(std::move(task)); }
  void exit(int status) override { events.push_back("exit " + std::to_string(status)); }

  // Runs queued tasks, including those they queue, until none is left; answers how many ran.
  int run_tasks() {
    int ran = 0;
    while (!tasks_.empty()) {
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
      ++ran;
    }
    return ran;
  }
  std::size_t queued() const { return tasks_.size(); }

  std::vector<std::string> events;  // "exit <status>", in order with the answers' "answer" entries

 private:
  std::deque<Task> tasks_;
};

// Records every answer that reaches the responders it makes.
struct AnswerLog {
  std::vector<Answer> answers;
  std::vector<std::string>* events = nullptr;  // gets "answer" per answer when set

  Responder responder() {
    return Responder([this](Answer answer) {
      answers.push_back(std::move(answer));
      if (events) events->push_back("answer");
    });
  }
};

// "error: <text>", "value: <compact JSON>" or "bytes: <n>", for comparing answers in case tables.
inline std::string describe(const Answer& answer) {
  if (!answer) return "error: " + answer.error();
  if (const auto* value = std::get_if<json::Value>(&*answer)) return "value: " + json::write(*value);
  if (const auto* ordered = std::get_if<json::OrderedValue>(&*answer)) return "value: " + json::write(*ordered);
  return "bytes: " + std::to_string(std::get<Bytes>(*answer).size());
}

}  // namespace fw::shell::testing
