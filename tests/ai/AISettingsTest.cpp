/*
 * Checks how ReadAISettings fills the global g_AISettings record from a settings file. The tests
 * build keys with CRegWriter, write them to a temporary folder, read them through the fixture's
 * Read and compare the fields. The whole process shares the record, so the fixture puts the
 * defaults back after each test.
 */
#include "ai/AISettings.h"

#include <gtest/gtest.h>

#include "platform/TempFolder.h"
#include "tools/RegWriter.h"

namespace {

// Restores the global record and reads a file written by `w`.
class AISettingsTest : public ::testing::Test {
 protected:
  // Besides the values this resets skipLoading, which would otherwise keep later tests from
  // reading anything.
  void TearDown() override { g_AISettings = SAISettings(); }
  void Read(const CRegWriter& w) {
    // A failed write leaves this helper before the read, but not the calling test, which goes on
    // to its own checks.
    ASSERT_TRUE(w.WriteFile(folder / "ai.reg"));
    ReadAISettings((folder / "ai.reg").c_str());
  }
  plat::TempFolder folder;
};

TEST_F(AISettingsTest, NoFileKeepsEveryDefault) {
  g_AISettings.absorption[1] = 0.5f;  // a difficulty list always starts over at 1.0
  ReadAISettings((folder / "none.reg").c_str());
  EXPECT_EQ(g_AISettings.absorption[1], 1.0f);
  EXPECT_EQ(g_AISettings.guardStayTime, 10.0f);
  EXPECT_EQ(g_AISettings.playerCallForHelp, 16.0f);
  EXPECT_EQ(g_AISettings.questsToRespawn, 3);
  EXPECT_EQ(g_AISettings.lostMoney, 0.1f);
  EXPECT_EQ(g_AISettings.damageLevel2Value, 0.33f);
}

TEST_F(AISettingsTest, KeysAreReadFromTheirOwnSections) {
  CRegWriter w;
  w.SetFloat("Logic", "SwarmRadius", 12.5f);
  w.SetInt("Logic", "GuardRadius", 20);             // an int for a float key
  w.SetFloat("Scenario", "QuestsToRespawn", 7.9f);  // a float for the int key
  // The key counts from 1 and the array from 0, so "HP Val 3" lands in hpVal[2] while hpVal[3]
  // keeps its default.
  w.SetFloat("RPG", "HP Val 3", 60.0f);
  w.SetFloat("RPG", "Item Durability Critical", 0.4f);
  w.SetFloat("LMP", "Lost Money", 0.25f);
  w.SetFloat("LMP", "Lost XP", 0.5f);
  // The money and experience losses are read from "LMP" only.
  w.SetFloat("Logic", "Lost Money", 0.9f);
  w.SetFloat("RPG", "Lost XP", 0.9f);
  Read(w);
  EXPECT_EQ(g_AISettings.swarmRadius, 12.5f);
  EXPECT_EQ(g_AISettings.guardRadius, 20.0f);
  // The fraction is cut off, not rounded: 7.9 gives 7.
  EXPECT_EQ(g_AISettings.questsToRespawn, 7);
  EXPECT_EQ(g_AISettings.hpVal[2], 60.0f);
  EXPECT_EQ(g_AISettings.hpVal[3], 1.1f);
  EXPECT_EQ(g_AISettings.mpVal[2], 50.0f);
  EXPECT_EQ(g_AISettings.itemDurabilityCritical, 0.4f);
  EXPECT_EQ(g_AISettings.lostMoney, 0.25f);
  EXPECT_EQ(g_AISettings.lostXP, 0.5f);
  EXPECT_EQ(g_AISettings.followMaxDist, 4.0f);
}

TEST_F(AISettingsTest, DifficultyListsCopyAtMostThreeValues) {
  CRegWriter w;
  w.SetFloatArray("DifficultyLevels", "Absorption", {0.5f, 0.6f, 0.7f, 0.8f, 0.9f});
  w.SetFloatArray("DifficultyLevels", "Attack", {2.0f});
  Read(w);
  EXPECT_EQ(g_AISettings.absorption[0], 0.5f);
  EXPECT_EQ(g_AISettings.absorption[1], 0.6f);
  EXPECT_EQ(g_AISettings.absorption[2], 0.7f);
  EXPECT_EQ(g_AISettings.attack[0], 2.0f);
  // A list shorter than three leaves the remaining difficulties at 1.0.
  EXPECT_EQ(g_AISettings.attack[1], 1.0f);
  EXPECT_EQ(g_AISettings.attack[2], 1.0f);
  EXPECT_EQ(g_AISettings.defence[2], 1.0f);
}

TEST_F(AISettingsTest, SkipFlagKeepsTheRecord) {
  CRegWriter w;
  w.SetFloat("Logic", "SwarmRadius", 12.5f);
  g_AISettings.skipLoading = 1;
  Read(w);
  EXPECT_EQ(g_AISettings.swarmRadius, 10.0f);
}

}  // namespace
