// Calls commands through a real router on a fake runtime, for the export area's unit tests.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "common/json.h"
#include "shell/router.h"
#include "shell/test_runtime.h"

namespace fw::exports::testing {

struct RouterRig {
  shell::testing::FakeRuntime runtime;
  shell::Router router{runtime};

  // The answer of `command` with the JSON arguments `args`, as "value: <json>" or "error: <text>".
  std::string call(const std::string& command, const std::string& args = "{}") {
    auto body = json::parse(args);
    EXPECT_TRUE(body) << args;
    return dispatch(command, body ? shell::Body(std::move(*body)) : shell::Body(json::Value()));
  }

  // The same with a raw byte body.
  std::string call_raw(const std::string& command, shell::Bytes bytes) {
    return dispatch(command, shell::Body(std::move(bytes)));
  }

  std::string dispatch(const std::string& command, shell::Body body) {
    shell::testing::AnswerLog log;
    shell::Invocation invocation{
        .command = command, .window_label = "main", .body = std::move(body), .responder = log.responder()};
    EXPECT_TRUE(router.dispatch_app_command(invocation)) << command;
    runtime.run_tasks();
    EXPECT_EQ(log.answers.size(), 1u) << command;
    return log.answers.empty() ? "no answer" : shell::testing::describe(log.answers.front());
  }
};

}  // namespace fw::exports::testing
