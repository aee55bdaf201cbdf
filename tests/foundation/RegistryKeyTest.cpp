/*
 * Checks that values written through one CRegistryKey can be read through another, and that a key
 * that is not open answers with defaults. The fixture points XDG_CONFIG_HOME at a temporary folder
 * before it creates the key, and TearDown puts the variable back. Both tests therefore start with
 * an open key.
 */
#include "foundation/RegistryKey.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/TempFolder.h"

namespace {

class RegistryKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text is copied at once, because the pointer from getenv may go stale when setenv
    // replaces the variable.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved = old;
    ::setenv("XDG_CONFIG_HOME", folder.GetPath().c_str(), 1);
    ASSERT_EQ(key.Create(kRegistryCurrentUser, "Software\\Keldrin Interactive\\Tessaryn Add-on"), 1);
  }
  void TearDown() override {
    // An empty text stands for a variable that was not set, so one that was set but empty is
    // removed too.
    if (saved.empty())
      ::unsetenv("XDG_CONFIG_HOME");
    else
      ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  }
  // Declared before key and so destroyed after it.
  plat::TempFolder folder;
  std::string saved;
  CRegistryKey key;
};

TEST_F(RegistryKeyTest, TypedValuesRoundTripAndOtherTypesGiveTheDefault) {
  ASSERT_EQ(key.SetInt("General Settings", "FullScreen", -7), 1);
  ASSERT_EQ(key.SetFloat("General Settings", "Gamma", 1.25f), 1);
  const std::string path(300, 'p');
  ASSERT_EQ(key.SetString("Path Settings", "Work path", path), 1);

  CRegistryKey reopened;
  // Differs from the path in SetUp by letter case alone and must reach the same values.
  ASSERT_EQ(reopened.Create(kRegistryCurrentUser, "software\\keldrin interactive\\tessaryn add-on"), 1);
  EXPECT_EQ(reopened.GetInt("General Settings", "FullScreen", 0), -7);
  EXPECT_EQ(reopened.GetFloat("general settings", "gamma", 0.0f), 1.25f);
  EXPECT_EQ(reopened.GetString("Path Settings", "Work path", ""), path);  // longer than 256 bytes, whole
  EXPECT_EQ(reopened.GetInt("Path Settings", "Work path", 5), 5);         // a string is no number
  EXPECT_EQ(reopened.GetFloat("General Settings", "FullScreen", 2.0f), 2.0f);
  EXPECT_EQ(reopened.GetString("General Settings", "FullScreen", "d"), "d");
  EXPECT_EQ(reopened.GetInt("No Such Section", "FullScreen", 9), 9);
}

TEST_F(RegistryKeyTest, ClosedKeysAndOtherRootsDoNothing) {
  CRegistryKey other;
  EXPECT_EQ(other.Create(0x80000002u, "Software"), 0);
  EXPECT_FALSE(other.IsOpen());
  EXPECT_EQ(other.SetInt("x", "y", 1), 0);
  EXPECT_EQ(other.GetInt("x", "y", 3), 3);
  key.Close();
  EXPECT_EQ(key.SetString("x", "y", "z"), 0);
}

}  // namespace
