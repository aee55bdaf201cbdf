/*
 * Writes the sample database archive into a temporary folder and reads it back through the game's
 * own loaders. Perks, units, levers and acks load into objects local to the test, while the spell
 * and item loaders fill the globals g_SpellDatabase and g_ItemDatabase, which are reset once
 * checked. The lookups then confirm records that other data refers to by name or by index. Last,
 * the archive is opened directly to look at the raw bytes of one entry.
 */
#include "tools/SampleRuleDatabases.h"

#include <gtest/gtest.h>

#include "foundation/MappedResource.h"
#include "objects/AckDatabase.h"
#include "objects/LeverDatabase.h"
#include "objects/PerkDatabase.h"
#include "objects/UnitDatabase.h"
#include "platform/TempFolder.h"
#include "rules/ItemDatabase.h"
#include "rules/SpellDatabase.h"
#include "rules/SpellManager.h"

namespace {

TEST(SampleRuleDatabasesTest, EveryLoaderReadsTheSampleArchive) {
  plat::TempFolder folder;
  ASSERT_TRUE(WriteSampleDatabaseArchive(folder / "database.res"));
  CPerkDatabase perks;
  CUnitDatabase units;
  CLeverDatabase levers;
  CAckDatabase acks;
  EXPECT_EQ(perks.Load(folder.GetPath(), "database.res"), 1);
  EXPECT_EQ(units.Load(folder.GetPath(), "database.res"), 1);
  // These two loaders are given only the folder, so they find the archive by a name of their own;
  // the file written above has to keep that name.
  EXPECT_EQ(levers.Load(folder.GetPath()), 1);
  EXPECT_EQ(acks.Load(folder.GetPath()), 1);
  EXPECT_EQ(perks.groups.size(), 8u);
  ASSERT_NE(units.FindPartType("leg"), nullptr);
  EXPECT_EQ(units.FindPartType("leg")->partKind, 3);
  ASSERT_NE(units.FindKind("human"), nullptr);
  EXPECT_EQ(units.FindKind("human")->figureName, "unhuma");
  EXPECT_EQ(units.FindKind("beast")->figureName, "unbeast");
  EXPECT_EQ(units.GetUnitKindByName("Human Hero"), 50);
  EXPECT_EQ(units.GetUnitKindByName("Beast"), 51);
  // Body parts refer to part types by index, so the order in which part types are written matters.
  EXPECT_EQ(units.FindKind("beast")->bodyParts[1].partTypeIndex, 1);
  ASSERT_EQ(units.playerHeroes.size(), 1u);
  EXPECT_EQ(units.playerHeroes[0].prototypeName, "Human Hero");
  CSpellManager::LoadSpells(folder.GetPath().c_str(), "database.res");
  LoadItemDatabase(folder.GetPath().c_str(), "database.res");
  ASSERT_NE(g_SpellDatabase.FindPrototype("heal"), nullptr);
  // A spell's index is its kind: "heal" heals; nothing before it is sold.
  EXPECT_EQ(g_SpellDatabase.GetPrototypeIndex("heal"), 24);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(g_SpellDatabase.m_Prototypes[size_t(i)].shopMask, 0) << i;
  // The player hero's kit names these records.
  EXPECT_NE(g_ItemDatabase.FindWeaponShape("sword"), nullptr);
  EXPECT_NE(g_ItemDatabase.FindMaterial("iron"), nullptr);
  for (const char* loot :
       {"material", "instruction weapon", "instruction armor", "instruction quick item", "prototype", "rune"})
    EXPECT_NE(g_ItemDatabase.FindLootShape(loot), nullptr) << loot;
  EXPECT_NE(g_ItemDatabase.FindQuickItemShape("spell container"), nullptr);
  // The databases are global and outlive this test; clearing them keeps the sample records from
  // reaching other tests in the same process.
  g_SpellDatabase.Reset();
  g_ItemDatabase.Reset();
  ASSERT_NE(levers.Find("door01"), nullptr) << "the first zone's door";
  EXPECT_EQ(levers.Find("door01")->switchSound, "buttons\\menu\\stone.wav");
  EXPECT_NE(levers.Find("lever01"), nullptr);
  // An ack database without phrases still loads with result 1 above: empty is not an error.
  EXPECT_TRUE(acks.unitPhrases.empty());

  // Every top-level block is there, even the empty ones.
  CMappedResource archive;
  archive.OpenResource((folder / "database.res").c_str(), 0);
  int size = 0;
  const uint8_t* ldb = static_cast<const uint8_t*>(archive.GetEntry("Levers.ldb", &size));
  ASSERT_NE(ldb, nullptr);
  // The checks below read up to ldb[3], so four bytes must be there.
  ASSERT_GE(size, 4);
  EXPECT_EQ(ldb[0], 1);  // the root field
  EXPECT_EQ(ldb[2], 1);  // holding block 1
  EXPECT_EQ(ldb[3], 0);  // empty
  archive.CloseFile(const_cast<uint8_t*>(ldb));
}

}  // namespace
