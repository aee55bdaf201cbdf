#include "objects/PerkDatabase.h"

#include <gtest/gtest.h>

#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "objects/RuleArchive.h"
#include "objects/UnitParams.h"
#include "tests/objects/RuleArchiveTestUtil.h"
#include "tests/objects/UnitRulesTestUtil.h"
#include "tools/RuleDatabaseWriter.h"

namespace {

TEST(PerkDatabaseTest, WriterAndLoaderAgreeFieldByField) {
  CPerkDatabase source;
  SPerkGroup group;
  group.key = "k";
  group.name = "Swords";
  group.value = -3;
  group.names = {"dexterity", "", "sword"};
  source.groups = {group, SPerkGroup{}};
  SPerk perk;
  perk.key = "key";
  perk.name = "Parry";
  perk.value = 5;
  perk.requiredPerk = "none";
  perk.exclusiveGroup = 7;
  perk.requiredSkillName = "swords";
  perk.requiredSkill = 0;
  perk.param13 = 13;
  perk.requiredSkillLevel = 4000000000u;
  perk.minStrength = 1.5f;
  perk.minDexterity = 2.5f;
  perk.minIntelligence = 3.5f;
  perk.cost = 10;
  perk.bonus = 20;
  perk.param20 = -20;
  perk.param21 = 21;
  perk.available = 200;
  SPerk later = perk;
  later.name = "parry";  // the first of two equal names is found
  source.perks = {perk, later};
  CRuleArchiveFolder folder;
  folder.Write({{"perks.pdb", WritePerkDatabase(source)}}, "databaseLMP.res");

  CPerkDatabase loaded;
  loaded.groups.resize(9);
  EXPECT_EQ(loaded.Load(folder.Path(), "databaseLMP.res"), 1);
  ASSERT_EQ(loaded.groups.size(), 2u);
  EXPECT_EQ(loaded.groups[0].key, "k");
  EXPECT_EQ(loaded.groups[0].name, "Swords");
  EXPECT_EQ(loaded.groups[0].value, -3);
  EXPECT_EQ(loaded.groups[0].names, group.names);
  EXPECT_TRUE(loaded.groups[1].names.empty());
  ASSERT_EQ(loaded.perks.size(), 2u);
  const SPerk& p = loaded.perks[0];
  EXPECT_EQ(p.key, "key");
  EXPECT_EQ(p.name, "Parry");
  EXPECT_EQ(p.value, 5);
  EXPECT_EQ(p.requiredPerk, "none");
  EXPECT_EQ(p.exclusiveGroup, 7);
  EXPECT_EQ(p.requiredSkillName, "swords");
  EXPECT_EQ(p.requiredSkill, 0);
  EXPECT_EQ(p.param13, 13);
  EXPECT_EQ(p.requiredSkillLevel, 4000000000u);
  EXPECT_EQ(p.minStrength, 1.5f);
  EXPECT_EQ(p.minDexterity, 2.5f);
  EXPECT_EQ(p.minIntelligence, 3.5f);
  EXPECT_EQ(p.cost, 10);
  EXPECT_EQ(p.bonus, 20u);
  EXPECT_EQ(p.param20, -20);
  EXPECT_EQ(p.param21, 21);
  EXPECT_EQ(p.available, 200);
  EXPECT_EQ(loaded.FindByName("PARRY"), &loaded.perks[0]);
  EXPECT_EQ(loaded.IndexByName("pArRy"), 0);
  EXPECT_EQ(loaded.IndexByName("Riposte"), -1);
  EXPECT_EQ(loaded.IndexOf(&loaded.perks[1]), 1);
  EXPECT_EQ(loaded.IndexOf(&perk), -1);
  EXPECT_EQ(loaded.IndexOf(nullptr), -1);
  EXPECT_EQ(loaded.At(2), nullptr);

  // A file without the groups' block: no groups are left from before.
  CPerkDatabase perksOnly;
  perksOnly.perks = {perk};
  CMemorySave bytes;
  CTagStream writer;
  writer.Open(bytes, false);
  SerializeRecordTable(writer, CPerkDatabase::kPerkSection, perksOnly.perks);
  writer.Close(bytes);
  folder.Write({{"perks.pdb", std::vector<uint8_t>(bytes.GetBuffer(), bytes.GetBuffer() + bytes.GetSize())}});
  loaded.Load(folder.Path(), "database.res");
  EXPECT_TRUE(loaded.groups.empty());
  EXPECT_EQ(loaded.perks.size(), 1u);
}

TEST(PerkDatabaseTest, MissingArchiveOrEntryIsFatalAndUnknownRequirementsAreLogged) {
  CRuleArchiveFolder folder;
  CPerkDatabase db;
  EXPECT_EQ(FatalTextOf([&] { db.Load(folder.Path(), "database.res"); }),
            "Can't open database file \"" + std::string(folder.Path()) + "database.res\"\n");
  folder.Write({{"units.udb", {}}});
  EXPECT_EQ(FatalTextOf([&] { db.Load(folder.Path(), "database.res"); }), "Can't open perks database\n");

  CPerkDatabase source;
  source.perks.resize(3);
  source.perks[0].name = "a";
  source.perks[0].requiredPerk = "ghost";
  source.perks[1].name = "b";
  source.perks[1].requiredPerk = "A";
  source.perks[2].name = "c";
  source.perks[2].requiredPerk = "none";
  folder.Write({{"perks.pdb", WritePerkDatabase(source)}});
  CLogCapture log;
  db.Load(folder.Path(), "database.res");
  EXPECT_NE(log.Text().find("\"a\" requires the unknown perk \"ghost\""), std::string::npos) << log.Text();
  EXPECT_EQ(log.Text().find("\"b\""), std::string::npos);
  EXPECT_EQ(log.Text().find("\"c\""), std::string::npos);
}

class PerkRulesTest : public ::testing::Test {
 protected:
  PerkRulesTest() { p = HumanRecord(); }
  CPerkFixture perks;
  CDifficultyScope scope{0};
  SUnitParams p;
  const CPerkDatabase& db = g_perkDatabase;
};

TEST_F(PerkRulesTest, EachCheckInOrder) {
  SPerk& perk = perks.Perk(5, 1);
  EXPECT_TRUE(p.CanTakePerk(db, perk));
  // 1: available.
  perk.available = 0;
  EXPECT_FALSE(p.CanTakePerk(db, perk));
  perk.available = 1;
  // 2: attributes (current values).
  perk.minDexterity = 25.5f;
  EXPECT_FALSE(p.CanTakePerk(db, perk));
  p.dexterity = 26;
  EXPECT_TRUE(p.CanTakePerk(db, perk));
  // 3: a required skill; "None" is a name, "none" is none.
  perk.requiredSkillName = "None";
  EXPECT_FALSE(p.CanTakePerk(db, perk));  // requiredSkill is "none"
  perk.requiredSkill = 2;
  perk.requiredSkillLevel = 5;
  p.skill[2] = 4;
  EXPECT_FALSE(p.CanTakePerk(db, perk));
  p.skill[2] = 5;
  EXPECT_TRUE(p.CanTakePerk(db, perk));
  perk.requiredSkill = 9;  // beyond the skill bytes
  EXPECT_FALSE(p.CanTakePerk(db, perk));
  perk.requiredSkillName = "none";
  EXPECT_TRUE(p.CanTakePerk(db, perk));
  // 4: a required perk at exactly its level.
  perk.requiredPerk = "P7.2";
  EXPECT_FALSE(p.CanTakePerk(db, perk));
  p.perkLevel[7] = 2;
  EXPECT_TRUE(p.CanTakePerk(db, perk));
  p.perkLevel[7] = 3;  // higher does not satisfy
  EXPECT_FALSE(p.CanTakePerk(db, perk));
  perk.requiredPerk = "unknown";  // -1: slot 0 at level 0
  EXPECT_TRUE(p.CanTakePerk(db, perk));
  p.perkLevel[0] = 1;
  EXPECT_FALSE(p.CanTakePerk(db, perk));
  p.perkLevel[0] = 0;
  perk.requiredPerk = "";
  // 5: an exclusive group held in another slot (slots 0 to 25 only).
  perks.Perk(9, 1).exclusiveGroup = perk.exclusiveGroup;
  p.perkLevel[9] = 1;
  EXPECT_FALSE(p.CanTakePerk(db, perk));
  perks.Perk(9, 1).exclusiveGroup = 0;
  perks.Perk(30, 1).exclusiveGroup = perk.exclusiveGroup;
  p.perkLevel[30] = 1;
  EXPECT_TRUE(p.CanTakePerk(db, perk));
  // 6: not yet held at this level.
  p.perkLevel[5] = 1;
  EXPECT_FALSE(p.CanTakePerk(db, perk));
  EXPECT_TRUE(p.CanTakePerk(db, perks.Perk(5, 2)));
  EXPECT_TRUE(p.CanTakePerk(db, perks.Perk(5, 3)));
}

TEST_F(PerkRulesTest, TakingKeepsTheShareOfHealth) {
  p.parts[1].hitPoints = 15;  // half of the body
  const float before = p.CurrentHitPoints(p.MaxHitPoints()) / p.MaxHitPoints();
  p.TakePerk(db, perks.Perk(16, 2));  // maximum hit points +20 %, a level skipped
  EXPECT_EQ(p.perkLevel[16], 2);
  EXPECT_NEAR(p.MaxHitPoints(), 36.0f, 1e-4);
  EXPECT_NEAR(p.CurrentHitPoints(36) / 36, before, 1e-4);
  p.TakePerk(db, perks.Perk(16, 1));  // lower than held: nothing
  EXPECT_EQ(p.perkLevel[16], 2);
  SPerk stranger;
  p.TakePerk(db, stranger);
  EXPECT_EQ(p.experience, 50.0f);  // no experience is spent here
}

TEST_F(PerkRulesTest, Prices) {
  perks.Perk(3, 1).cost = 10;  // base SkillCost(0, 10) = 79
  EXPECT_EQ(p.PerkCost(perks.Perk(3, 1)), 80);
  p.perkLevel[0] = 1;
  p.perkLevel[1] = 2;  // three levels held: 8 x 79 = 632
  EXPECT_EQ(p.PerkCost(perks.Perk(3, 1)), 600);
  // Later levels cost from the previous level's base.
  p = HumanRecord();
  perks.Perk(3, 2).cost = 11;
  EXPECT_EQ(p.PerkCost(perks.Perk(3, 2)), SkillCost(10, 11));
  // Small bases: below 10 whole, then two and one significant digits.
  struct SCase {
    int32_t cost;
    int32_t price;
  } cases[] = {{1, 4}, {2, 10}, {9, 70}, {10, 80}};
  for (const SCase& c : cases) {
    perks.Perk(3, 1).cost = c.cost;
    EXPECT_EQ(p.PerkCost(perks.Perk(3, 1)), c.price) << SkillCost(0, c.cost);
  }
  // A scaled base that is not above 0 costs nothing.
  perks.Perk(3, 1).cost = 0;
  EXPECT_EQ(p.PerkCost(perks.Perk(3, 1)), 0);
  perks.Perk(3, 1).cost = -10;
  EXPECT_EQ(p.PerkCost(perks.Perk(3, 1)), 0);
  // A record outside the table, or a price past every number, has none.
  SPerk stranger;
  EXPECT_LT(p.PerkCost(stranger), 0);
  const float power = g_AISettings.perkPowerBase;
  g_AISettings.perkPowerBase = 1e30f;
  p.perkLevel[0] = 3;
  perks.Perk(3, 1).cost = 10;
  EXPECT_LT(p.PerkCost(perks.Perk(3, 1)), 0);
  g_AISettings.perkPowerBase = power;
}

TEST_F(PerkRulesTest, PriceRoundingFigures) {
  // The raw price is base x power base ^ levels held; with one level held
  // the power base sets it to the figure.
  perks.Perk(3, 1).cost = 10;  // base 79
  struct SCase {
    float power;
    int held;
    int32_t price;
  } cases[] = {
      {38.0f / 79, 1, 38},    // e / r = 3.8 below 4 with r = 10: rounded up
      {380.0f / 79, 1, 380},  // r = 100 becomes 10
      {450.0f / 79, 1, 500},  // one significant digit
      {2.0f, 3, 600},
  };
  for (const SCase& c : cases) {
    g_AISettings.perkPowerBase = c.power;
    p.perkLevel[0] = uint8_t(c.held);
    EXPECT_EQ(p.PerkCost(perks.Perk(3, 1)), c.price) << c.power;
  }
}

}  // namespace
