#include "platform/Paths.h"

#include <gtest/gtest.h>

TEST(Paths, BackslashesBecomeSlashes) {
  EXPECT_EQ(plat::ResolvePath("maps\\zone1.mob").find('\\'), std::string::npos);
}
