// The statistics sheet's creation controls: limits of the statistics and
// the height, the hold that repeats, and what the sheet names under the
// cursor in each mode.
#include "interface/HeroSheets.h"

#include <algorithm>

#include "ai/AISettings.h"
#include "interface/I3DToolTip.h"
#include "objects/PerkDatabase.h"
#include "tests/interface/ItemPanelsFixture.h"

namespace itest {
namespace {

// Tests two sheets on a hero that the fixtures own and lend to the screen by pointer: the
// statistics sheet and, further down, the perks sheet. Buttons are pressed either directly,
// through ChangeValue and Buy, or with the mouse through the owner, after which Step supplies the
// time that makes a held button repeat. Results are read from the hero's parameters and from
// m_Lines, the texts that Redraw leaves behind. A case that writes to the hero directly calls
// Redraw before it reads the sheet's lists or texts.
class HeroSheetsTest : public ItemPanelsTest {
 protected:
  void SetUp() override {
    ItemPanelsTest::SetUp();
    hero.params = SUnitParams{};
    // A sum of 70 leaves five of the 75 points free.
    SetStats(25, 25, 20);
    hero.visual[2] = 0.5f;
    // The screen must have its hero before SetPersonage, which fills the sheet from it.
    screen->hero = &hero;
    sheet = new CI3DObjectNameStats(screen);
    screen->AddChild(sheet);
    sheet->Build();
    sheet->SetMode(CI3DObjectNameStats::kModeCreation);
    sheet->SetPersonage(0, "Hero");
  }
  // Writes base and current alike, as the creation buttons do.
  void SetStats(float s, float d, float i) {
    hero.params.strengthBase = hero.params.strength = s;
    hero.params.dexterityBase = hero.params.dexterity = d;
    hero.params.intelligenceBase = hero.params.intelligence = i;
  }
  CPersonage hero;
  CI3DObjectNameStats* sheet = nullptr;
};

TEST_F(HeroSheetsTest, CreationButtonsKeepTheLimits) {
  // The height runs from 0 to 100 and is the hero's visual[2] times a hundred, here 0.5.
  EXPECT_EQ(sheet->m_Height, 50);
  EXPECT_EQ(sheet->m_Hotspots.size(), 15u);
  // Hotspots 6 and 7 lower strength and dexterity, 9 lowers the height; 10, 11 and 12 raise the
  // three statistics, 13 the height. Statistics stay within 15 to 35 and their sum within 75, and
  // either limit alone refuses: 35, 20, 10 has points to spare, while 30, 25, 20 is below 35 but
  // has none.
  struct SCase {
    float s, d, i;
    int32_t height;
    int32_t hotspot;
    bool changes;
  } const cases[] = {
      {15, 25, 20, 50, 6, false},    // strength 15 cannot go lower
      {16, 25, 20, 50, 6, true},     //
      {35, 20, 10, 50, 10, false},   // strength 35 cannot go higher
      {30, 25, 20, 50, 10, false},   // the sum is 75 already
      {30, 25, 19, 50, 12, true},    // intelligence: 74 to 75
      {25, 25, 20, 0, 9, false},     // height 0 cannot go lower
      {25, 25, 20, 100, 13, false},  // height 100 cannot go higher
      {25, 25, 20, 99, 13, true},   {25, 15, 20, 50, 7, false},
  };
  for (const SCase& c : cases) {
    // Every row starts from its own values, because a change that succeeds alters the hero.
    SetStats(c.s, c.d, c.i);
    sheet->m_Height = c.height;
    EXPECT_EQ(sheet->ChangeValue(c.hotspot), c.changes)
        << c.s << " " << c.d << " " << c.i << " " << c.height << " " << c.hotspot;
  }
  SetStats(20, 20, 20);
  ASSERT_TRUE(sheet->ChangeValue(11));
  EXPECT_EQ(hero.params.dexterityBase, 21.0f);
  EXPECT_EQ(hero.params.dexterity, 21.0f) << "base and current together";
  sheet->m_Height = 40;
  ASSERT_TRUE(sheet->ChangeValue(13));
  // One step of height is 0.01, from 40 to 41 hundredths.
  EXPECT_FLOAT_EQ(hero.visual[2], 0.41f);
}

TEST_F(HeroSheetsTest, AHeldButtonRepeatsEveryFrameAfterAQuarterSecondUntilALimit) {
  SetStats(20, 20, 20);
  // The press itself raises strength once and captures the mouse; repeats come only from Step.
  owner().OnLButtonDown(0, 165, 170);  // + strength
  EXPECT_EQ(hero.params.strengthBase, 21.0f);
  EXPECT_EQ(owner().m_pCaptured, sheet);
  for (int i = 0; i < 44; ++i) sheet->Step(1.0f / 60.0f);  // 0.733 s: still waiting
  EXPECT_EQ(hero.params.strengthBase, 21.0f);
  // The wait ends between 44 frames, 0.733 s, and 46 frames, 0.767 s. Adding up sixtieths is not
  // exact, so one or two repeats are both accepted.
  sheet->Step(1.0f / 60.0f);
  sheet->Step(1.0f / 60.0f);
  EXPECT_GE(hero.params.strengthBase, 22.0f);
  EXPECT_LE(hero.params.strengthBase, 23.0f) << "one step a frame";
  // Sixty frames are far more than the remaining raises need. With 20 and 20 beside it, strength
  // 35 meets its own limit and the sum of 75 together.
  for (int i = 0; i < 60; ++i) sheet->Step(1.0f / 60.0f);
  EXPECT_EQ(hero.params.strengthBase, 35.0f);
  EXPECT_EQ(sheet->m_HeldButton, -1) << "the limit ends the hold";
  EXPECT_EQ(owner().m_pCaptured, nullptr);

  // Lowers 35 to 34 at the press. The release comes before any Step, so the wait never runs out.
  owner().OnLButtonDown(0, 150, 170);  // - strength
  owner().OnLButtonUp(0, 150, 170);
  for (int i = 0; i < 60; ++i) sheet->Step(1.0f / 60.0f);
  EXPECT_EQ(hero.params.strengthBase, 34.0f) << "released: no repeat";
}

TEST_F(HeroSheetsTest, StatAtNamesTheValueByMode) {
  // The same line moves with the mode: Encumbrance is found at 290 in mode 1 but at 335 in mode 0.
  // A point that names nothing gives type -1 and an empty key.
  struct SCase {
    int32_t mode;
    int x, y;
    int32_t type;
    const char* key;
  } const cases[] = {
      {10, 30, 170, 0, "Strength"},
      {10, 30, 215, 7, "lmp_points_left"},
      {10, 30, 245, 7, "lmp_pers_tall"},
      {1, 30, 290, 0, "Encumbrance"},
      {11, 30, 230, 0, "Health"},
      {0, 30, 200, 4, "hl_arms"},
      {0, 30, 275, -1, ""},
      {0, 30, 305, 7, "camp_damage"},
      {0, 30, 365, 6, "magic_skills"},
      {0, 30, 335, 0, "Encumbrance"},
      {1, 30, 120, -1, ""},
  };
  for (const SCase& c : cases) {
    // One sheet goes through all the rows, so SetMode must leave nothing of the earlier layout for
    // StatAt to find.
    sheet->SetMode(c.mode);
    const SStatHover hover = sheet->StatAt(c.x, c.y);
    EXPECT_EQ(hover.type, c.type) << c.mode << " " << c.y;
    EXPECT_EQ(hover.key, c.key) << c.mode << " " << c.y;
  }
  sheet->SetMode(0);
  // These two rows are told apart by location, which goes from 2 to 1 one row further down.
  EXPECT_EQ(sheet->StatAt(30, 200).location, 2);
  EXPECT_EQ(sheet->StatAt(30, 215).location, 1);
}

// The texts a sheet drew, "<left>,<top> <text>" with "grey" or "red" after
// texts in those colours.
std::vector<std::string> Drawn(const std::vector<SSheetText>& lines) {
  // Only the rectangle's left and top are kept. Colours other than grey and red leave no mark, so
  // a text without a suffix is not proven to have a particular colour.
  std::vector<std::string> out;
  for (const SSheetText& l : lines) {
    std::string line = std::to_string(l.rect.left) + "," + std::to_string(l.rect.top) + " " + l.text;
    if (l.colour == kSheetGrey) line += " grey";
    if (l.colour == kSheetRed) line += " red";
    out.push_back(line);
  }
  return out;
}

TEST_F(HeroSheetsTest, ArrowsAndTheirTipsOnlyForTwoHeroesOrMore) {
  // With a single hero in the party the arrows have tool tips, but empty ones; the texts appear
  // once SetPersonage runs with two.
  a.AddPersonage("Hero", "Human Hero", "One");
  sheet->SetParty(&a);
  sheet->SetPersonage(0, nullptr);
  EXPECT_EQ(sheet->m_Name, "Hero") << "no name given: the old one stays";
  ASSERT_TRUE(sheet->m_Hotspots[0]->m_pTooltip);
  EXPECT_EQ(sheet->m_Hotspots[0]->m_pTooltip->m_Text, "");
  a.AddPersonage("Hero2", "Human Hero", "Two");
  sheet->SetPersonage(1, "Two");
  EXPECT_EQ(sheet->m_Hotspots[0]->m_pTooltip->m_Text, "tip 20300");
  EXPECT_EQ(sheet->m_Hotspots[1]->m_pTooltip->m_Text, "tip 20301");
}

TEST_F(HeroSheetsTest, CreationTextsLightTheButtonsThatCanAct) {
  // 15 + 35 + 24 = 74. Strength is at its lowest, dexterity and height at their highest, so
  // exactly "- strength", "+ dexterity" and "+ height" are grey. The last free point keeps the
  // other plus signs lit.
  SetStats(15, 35, 24);  // one point left
  sheet->m_Height = 100;
  sheet->Redraw();
  const std::vector<std::string> expected = {
      "0,27 Hero",      "20,65 Strength",
      "20,65 15",       "20,80 Dexterity",
      "20,80 35",       "20,95 Intelligence",
      "20,95 24",       "20,110 lmp_points_left",
      "20,110 1",       "20,140 lmp_pers_tall",
      "20,140 100",     "140,65 - grey",
      "160,65 +",       "140,80 -",
      "160,80 + grey",  "140,95 -",
      "160,95 +",       "140,140 -",
      "160,140 + grey",
  };
  // Compares the whole list, so the order of drawing counts too. A label and its value share the
  // same left and top.
  EXPECT_EQ(Drawn(sheet->m_Lines), expected);
}

TEST_F(HeroSheetsTest, SelectionModeShowsValuesAndAnOverload) {
  sheet->SetMode(CI3DObjectNameStats::kModeSelection);
  hero.params.experience = 100;
  // 100 + 20.5 is shown as 120, and the rate of 12.5 as 12: the sheet drops the fraction.
  hero.params.experiencePool = 20.5f;
  hero.params.rate = 12.5f;
  hero.params.carryLimit = 30;
  // One above the carry limit of 30, which adds the red eighteenth line. At exactly 30 that line
  // is gone.
  screen->equipmentWeight = 31;
  sheet->Redraw();
  const std::vector<std::string> lines = Drawn(sheet->m_Lines);
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[7], "20,125 Health");
  EXPECT_EQ(lines[11], "20,155 " + std::string("Actions"));
  EXPECT_EQ(lines[12], "20,155 12");
  EXPECT_EQ(lines[14], "20,170 120") << "both experience values";
  EXPECT_EQ(lines[16], "20,185 31/30") << "the screen's equipment weight in this mode";
  EXPECT_EQ(lines[17], "20,200 infounit_17 red");
  screen->equipmentWeight = 30;
  sheet->Redraw();
  EXPECT_EQ(sheet->m_Lines.size(), 17u) << "no warning at the limit";
}

// Groups 0-16 of three levels each (groups 4-15 are never offered); the
// hero has experience for a few raises.
class PerksSheetTest : public ItemPanelsTest {
 protected:
  void SetUp() override {
    ItemPanelsTest::SetUp();
    // Both globals are saved before anything is overwritten, and TearDown puts them back, so other
    // cases do not see these perks.
    savedPerks = g_perkDatabase.perks;
    savedSettings = g_AISettings;
    g_AISettings.skillVal1 = 1000;
    g_AISettings.skillVal2 = 10;
    g_AISettings.perkPowerBase = 1;
    g_perkDatabase.perks.assign(17 * 3, SPerk{});
    const char* names[5] = {"Might", "Haste", "Grace", "Lore", "Vigour"};
    for (int g = 0; g < 17; ++g)
      for (int k = 0; k < 3; ++k) {
        // Three records in a row make a group: group 16, level 2 is index 16 x 3 + 1 = 49.
        SPerk& perk = g_perkDatabase.perks[size_t(g * 3 + k)];
        perk.name = std::string(g < 4     ? names[g]
                                : g == 16 ? names[4]
                                          : "Unused") +
                    std::to_string(g) + "_" + std::to_string(k + 1);
        perk.available = g < 4 || g == 16 ? 1 : 0;
        // The record counts groups from one, while perkLevel is indexed from zero: perkLevel[0]
        // belongs to exclusiveGroup 1.
        perk.exclusiveGroup = g + 1;
        perk.cost = 2 * (k + 1);
        perk.bonus = uint32_t(10 * (k + 1));
      }
    hero.params = SUnitParams{};
    hero.params.strengthBase = hero.params.dexterityBase = hero.params.intelligenceBase = 25;
    hero.params.experience = 300;
    hero.params.experiencePool = 0.25f;
    for (SUnitBodyPart& part : hero.params.parts) {
      part.state = kPartIntact;
      part.weight = 1;
      part.share = 1.0f / 6.0f;
    }
    screen->hero = &hero;
    sheet = new CI3DObjectPerks(screen);
    screen->AddChild(sheet);
    sheet->Build();
    sheet->SetPersonage(0);
  }
  void TearDown() override {
    g_perkDatabase.perks = savedPerks;
    g_AISettings = savedSettings;
    ItemPanelsTest::TearDown();
  }
  // A share rather than a count of hit points, so the state of health can be compared before and
  // after a raise is taken back.
  float HealthRatio() const {
    const float m = hero.params.MaxHitPoints();
    return hero.params.CurrentHitPoints(m) / m;
  }
  std::vector<SPerk> savedPerks;
  SAISettings savedSettings;
  CPersonage hero;
  CI3DObjectPerks* sheet = nullptr;
};

TEST_F(PerksSheetTest, ListsSkillsOwnedAndLearnablePerksWithPrices) {
  hero.params.skill[0] = 100;
  hero.params.skill[3] = 4;
  hero.params.combatSkill[0] = 2;
  hero.params.perkLevel[0] = 2;
  hero.params.perkLevel[1] = 3;
  sheet->Redraw();
  ASSERT_EQ(sheet->m_Skills.size(), 6u);
  EXPECT_EQ(sheet->m_Skills[3].level, 4);
  // The price shown is that of the next level only, from 4 to 5.
  EXPECT_EQ(sheet->m_Skills[3].price, SkillCost(4, 5));
  EXPECT_EQ(sheet->m_Science[0].level, 2);
  EXPECT_EQ(sheet->m_Experience, 300);
  ASSERT_EQ(sheet->m_Owned.size(), 2u);
  // The text names the level held and nextKey the one for sale. The entry's own key ends in _0
  // whatever the level, and its price is that of the third record, index 2.
  EXPECT_EQ(sheet->m_Owned[0].text, "Might0_2 (perk_level2)");
  EXPECT_EQ(sheet->m_Owned[0].key, "Might0_0");
  EXPECT_EQ(sheet->m_Owned[0].nextKey, "Might0_3");
  EXPECT_EQ(sheet->m_Owned[0].price, hero.params.PerkCost(g_perkDatabase.perks[2]));
  EXPECT_EQ(sheet->m_Owned[1].nextKey, "") << "the third level has no next";
  // A level that cannot be priced is not sold, for nothing or for a gain.
  g_AISettings.perkPowerBase = 1e30f;
  sheet->Redraw();
  ASSERT_LT(sheet->m_Owned[0].price, 0);
  EXPECT_FALSE(sheet->Buy(34));
  EXPECT_EQ(hero.params.perkLevel[0], 2);
  EXPECT_EQ(sheet->m_Experience, 300);
  // These are the settings from before SetUp, not the fixture's own. The checks below look at
  // names, rows and the number of prices, not at amounts.
  g_AISettings = savedSettings;
  sheet->Redraw();
  std::vector<std::string> learnable;
  for (const SPerkEntry& e : sheet->m_Learnable) learnable.push_back(e.key);
  // Groups 0 and 1 are owned and 4 to 15 unavailable, which leaves 2, 3 and 16.
  EXPECT_EQ(learnable, (std::vector<std::string>{"Grace2_1", "Lore3_1", "Vigour16_1"}))
      << "the record's own name; owned and unavailable groups are not offered";

  const std::vector<std::string> lines = Drawn(sheet->m_Lines);
  auto has = [&lines](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("15,35 Melee"));
  EXPECT_TRUE(has("-25,35 100"));
  EXPECT_TRUE(has("15,95 Elemental"));
  EXPECT_TRUE(has("15,65 Science"));
  EXPECT_FALSE(has("15,80 Backstab")) << "skill 2 has no row";
  EXPECT_TRUE(has("15,230 Might0_2 (perk_level2)"));
  EXPECT_TRUE(has("215,35 Grace2_1"));
  int prices = 0;
  // The right edge and format pick out the price column, and the limit of 200 keeps out the owned
  // perks, which start at 230. Of six skills one has no row and one is at level 100, so four
  // prices and the science's make five.
  for (const SSheetText& l : sheet->m_Lines)
    prices += l.rect.right == 180 && l.format == kTextRight && l.rect.top < 200;
  EXPECT_EQ(prices, 5) << "four skills and the science: none at level 100";
  EXPECT_FALSE(sheet->Buy(4)) << "level 100";
}

TEST_F(PerksSheetTest, TwoRaisesRevertToTheLastCommit) {
  hero.params.parts[2].hitPoints = hero.params.parts[2].maxHitPoints * 0.5f;
  const float ratio = HealthRatio();
  // Includes the pool's quarter point: 300.25. The check after the revert is exact, so a rounded
  // refund would fail it.
  const float before = hero.params.experience + hero.params.experiencePool;
  // Buy takes a row number: 4 is skill 0, 5 is skill 1, 10 the science, 11 onwards the learnable
  // perks and 34 onwards the owned ones.
  ASSERT_TRUE(sheet->Buy(4));
  ASSERT_TRUE(sheet->Buy(4));
  ASSERT_TRUE(sheet->Buy(10));
  EXPECT_EQ(hero.params.skill[0], 2);
  EXPECT_EQ(hero.params.combatSkill[0], 1);
  EXPECT_TRUE(sheet->HasPendingRaises());
  // Each raise is paid at the level it started from: 0 to 1 and 1 to 2 for the skill, 0 to 1 for
  // the science.
  const int32_t cost = SkillCost(0, 1) + SkillCost(1, 2) + SkillCost(0, 1);
  EXPECT_EQ(sheet->PendingCost(), cost);
  EXPECT_EQ(sheet->SnapshotExperience(), 300);
  EXPECT_EQ(sheet->m_Experience, 300 - cost);

  // False as the first argument takes back the raises since the last commit; true, further down,
  // commits them.
  sheet->Refresh(false, false);
  EXPECT_FALSE(sheet->HasPendingRaises());
  EXPECT_EQ(hero.params.skill[0], 0);
  EXPECT_EQ(hero.params.combatSkill[0], 0);
  EXPECT_EQ(hero.params.experience + hero.params.experiencePool, before) << "every fraction comes back";
  EXPECT_EQ(hero.params.experienceSpent, 0.0f);
  EXPECT_NEAR(HealthRatio(), ratio, 1e-5f);

  ASSERT_TRUE(sheet->Buy(5));
  sheet->Refresh(true, false);
  EXPECT_FALSE(sheet->HasPendingRaises());
  EXPECT_EQ(sheet->PendingCost(), 0);
  sheet->Refresh(false, false);
  EXPECT_EQ(hero.params.skill[1], 1) << "a commit is what a revert returns to";
}

TEST_F(PerksSheetTest, LearningAPerkAndItsNextLevel) {
  // Vigour is the last learnable entry, so its row is 11 plus this index. Once bought it moves to
  // the owned list and is raised through row 34.
  const int32_t vigour = int32_t(sheet->m_Learnable.size()) - 1;
  ASSERT_EQ(sheet->m_Learnable[size_t(vigour)].key, "Vigour16_1");
  ASSERT_TRUE(sheet->Buy(11 + vigour));
  EXPECT_EQ(hero.params.perkLevel[16], 1);
  ASSERT_EQ(sheet->m_Owned.size(), 1u);
  EXPECT_TRUE(sheet->Buy(34)) << "the owned entry buys its next level";
  EXPECT_EQ(hero.params.perkLevel[16], 2);
  EXPECT_FALSE(sheet->Buy(35)) << "no such entry";
  // The perk is at level 2 and has a third level to sell, so only the missing experience can
  // refuse the purchase.
  hero.params.experience = 0;
  hero.params.experiencePool = 0;
  sheet->Redraw();
  EXPECT_FALSE(sheet->Buy(34)) << "the price is not covered";
}

TEST_F(PerksSheetTest, AHeldSkillRaisesOnceThenEveryFrameUntilTheExperienceRunsOut) {
  // Exactly the price of five levels, so the hold must stop at 5 with nothing left to spend.
  hero.params.experience = float(SkillCost(0, 5));
  hero.params.experiencePool = 0;
  sheet->Redraw();
  owner().OnLButtonDown(0, 300, 140);  // skill 0
  EXPECT_EQ(hero.params.skill[0], 1);
  EXPECT_EQ(owner().m_pCaptured, sheet);
  for (int i = 0; i < 44; ++i) sheet->Step(1.0f / 60.0f);
  EXPECT_EQ(hero.params.skill[0], 1) << "three quarters of a second first";
  for (int i = 0; i < 2; ++i) sheet->Step(1.0f / 60.0f);
  EXPECT_GE(hero.params.skill[0], 2);
  EXPECT_LE(hero.params.skill[0], 3);
  // Ten frames would allow ten raises; it is the experience that ends the hold and releases the
  // mouse.
  for (int i = 0; i < 10; ++i) sheet->Step(1.0f / 60.0f);
  EXPECT_EQ(hero.params.skill[0], 5);
  EXPECT_EQ(sheet->m_HeldRow, -1) << "the experience ran out";
  EXPECT_EQ(owner().m_pCaptured, nullptr);
}

TEST_F(PerksSheetTest, OwnedListOfTwelveScrollsToTwoAndPerkAtNamesRows) {
  // These groups are not available for learning, yet the owned list shows them, since it goes by
  // the level held.
  for (int g = 4; g < 16; ++g) hero.params.perkLevel[g] = 1;
  sheet->Redraw();
  ASSERT_EQ(sheet->m_Owned.size(), 12u);
  // Five clicks move the list by only two: with twelve entries and ten rows, 2 is the last
  // position.
  for (int i = 0; i < 5; ++i) owner().OnLButtonDown(0, 370, 485);
  EXPECT_EQ(sheet->m_OwnedScroll, 2);
  owner().OnLButtonDown(0, 370, 325);
  EXPECT_EQ(sheet->m_OwnedScroll, 1);

  // The list is still scrolled by one, so its first row, at 335, is group 5 and not group 4. For
  // skills the index is the skill's number; for perks it matches the level held, 1 for the owned
  // one and 0 for those still to learn.
  struct SCase {
    int x, y;
    int32_t type, index;
    const char* key;
  } const cases[] = {
      {300, 140, 1, 0, "Melee"},      {300, 200, 1, 3, "Elemental"}, {300, 170, 2, 0, "Science"},
      {500, 140, 3, 0, "Might0_0"},   {300, 335, 3, 1, "Unused5_0"}, {300, 185, -1, 0, ""},
      {500, 200, 3, 0, "Vigour16_0"}, {500, 215, -1, 0, ""},
  };
  for (const SCase& c : cases) {
    const SStatHover h = sheet->PerkAt(c.x, c.y);
    EXPECT_EQ(h.type, c.type) << c.x << " " << c.y;
    if (c.type >= 0) EXPECT_EQ(h.index, c.index) << c.x << " " << c.y;
    EXPECT_EQ(h.key, c.key) << c.x << " " << c.y;
  }
}

}  // namespace
}  // namespace itest
