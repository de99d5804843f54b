/*
 * Checks the invoke channel's values by calling them directly, with no web view or main loop. The
 * Responder tests collect replies through a callback and count them, since a page's promise can
 * settle only once. The others feed generated keys, posted message texts and command names to
 * their functions, covering accepted input as well as refusals.
 */
#include "webview/invoke.h"

#include "common/z85.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace webview {
namespace {

TEST(Responder, AnswersExactlyOnceAndRejectsWhenDropped) {
  std::vector<Reply> replies;
  {
    // The callback holds `replies` by reference, so the vector is declared outside the block and
    // outlives both copies.
    Responder r("cmd", [&](Reply reply) { replies.push_back(std::move(reply)); });
    Responder copy = r;
    EXPECT_TRUE(copy.resolve(fw::json::Value(3)));
    EXPECT_FALSE(r.reject("late"));
    EXPECT_TRUE(r.answered());
  }
  // Both copies are gone by now; a count of 1 also shows that dropping an answered Responder adds
  // no error reply.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].kind, Reply::Kind::Json);

  replies.clear();
  { Responder r("get_thing", [&](Reply reply) { replies.push_back(std::move(reply)); }); }
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].kind, Reply::Kind::Error);
  EXPECT_EQ(replies[0].error, "get_thing: dropped without an answer");
}

TEST(Responder, RacingAnswersDeliverOne) {
  std::atomic<int> delivered{0};
  Responder r("cmd", [&](Reply) { ++delivered; });
  std::vector<std::thread> threads;
  // Each thread captures its own copy of `r`, so the race is on the shared state.
  for (int i = 0; i < 8; ++i) threads.emplace_back([r] { r.reject("x"); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(delivered.load(), 1);
}

TEST(InvokeKey, TwentyCharactersOfZ85AndFreshEachTime) {
  const auto a = generate_invoke_key();
  const auto b = generate_invoke_key();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 20u);
  // Z85 writes 4 bytes as 5 characters, so 20 characters decode to 20 / 5 * 4 = 16 bytes.
  EXPECT_EQ(fw::z85::decode(*a)->size(), 16u);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(keys_equal(*a, *a));
  EXPECT_FALSE(keys_equal(*a, *b));
  EXPECT_FALSE(keys_equal(*a, ""));
}

TEST(InvokeMessage, ArgumentsStayJsonTextSoIntegersAndFloatsDiffer) {
  const auto m = parse_invoke_message(R"({"cmd":"echo","key":"k","args":"{\"a\":3,\"b\":3.0,\"c\":-1}"})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->command, "echo");
  EXPECT_EQ(m->key, "k");
  EXPECT_TRUE(m->args["a"].is_number_unsigned());
  EXPECT_TRUE(m->args["b"].is_number_float());
  EXPECT_TRUE(m->args["c"].is_number_integer());

  EXPECT_TRUE(parse_invoke_message(R"({"cmd":"x","key":"k"})")->args.is_object());
  EXPECT_FALSE(parse_invoke_message(R"({"key":"k"})"));
  EXPECT_FALSE(parse_invoke_message(R"({"cmd":"x","args":{"a":1}})"));  // arguments must be text
  // The outer object is valid here; the text inside `args` is what fails to parse.
  EXPECT_FALSE(parse_invoke_message(R"({"cmd":"x","args":"{"})"));
  EXPECT_FALSE(parse_invoke_message("[]"));
}

TEST(PluginCommand, SplitsNamespaceAndCommand) {
  const auto p = parse_plugin_command("plugin:window|set_size");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->ns, "window");
  EXPECT_EQ(p->command, "set_size");
  EXPECT_FALSE(parse_plugin_command("start_recording"));
}

}  // namespace
}  // namespace webview
