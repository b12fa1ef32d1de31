/*
 * Checks that 30 December 1899 encodes as day zero.
 */
#include <gtest/gtest.h>

#include "imageio/ietypes.h"

TEST(Types, DateEpoch) { EXPECT_EQ(corvane::EncodeDate(1899, 12, 30), 0.0); }
