/*
 * Checks that a key has the right length, decodes to 16 bytes and differs between two calls.
 */
#include "lib/invoke_key.h"

#include <gtest/gtest.h>

#include "common/z85.h"

namespace fw {
namespace {

TEST(InvokeKey, IsTwentyZ85CharactersOfFreshRandomness) {
  auto first = generate_invoke_key();
  auto second = generate_invoke_key();
  ASSERT_TRUE(first && second);
  // Z85 turns 4 bytes into 5 characters: 16 / 4 × 5 = 20.
  EXPECT_EQ(first->size(), 20u);
  EXPECT_EQ(z85::decode(*first)->size(), 16u);
  EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace fw
