// For the tests of this area: a fresh XDG_STATE_HOME per test, removed after it, and the native log's
// lines written there.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fw::diagnostics {

class StateHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fw-diagnostics-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The log's lines without their time stamps.
  std::vector<std::string> log_lines() const {
    std::ifstream in(root_ / "state/Framewell/framewell-native.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("] ") + 2));
    return lines;
  }

  std::filesystem::path root_;
};

}  // namespace fw::diagnostics
