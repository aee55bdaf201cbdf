// The statistics sheet's creation controls: limits of the statistics and
// the height, the hold that repeats, and what the sheet names under the
// cursor in each mode.
#include "interface/HeroSheets.h"

#include "tests/interface/ItemPanelsFixture.h"

namespace itest {
namespace {

class HeroSheetsTest : public ItemPanelsTest {
 protected:
  void SetUp() override {
    ItemPanelsTest::SetUp();
    hero.params = SUnitParams{};
    SetStats(25, 25, 20);
    hero.visual[2] = 0.5f;
    screen->hero = &hero;
    sheet = new CI3DObjectNameStats(screen);
    screen->AddChild(sheet);
    sheet->Build();
    sheet->SetMode(CI3DObjectNameStats::kModeCreation);
    sheet->SetPersonage(0, "Hero");
  }
  void SetStats(float s, float d, float i) {
    hero.params.strengthBase = hero.params.strength = s;
    hero.params.dexterityBase = hero.params.dexterity = d;
    hero.params.intelligenceBase = hero.params.intelligence = i;
  }
  CPersonage hero;
  CI3DObjectNameStats* sheet = nullptr;
};

TEST_F(HeroSheetsTest, CreationButtonsKeepTheLimits) {
  EXPECT_EQ(sheet->m_Height, 50);
  EXPECT_EQ(sheet->m_Hotspots.size(), 15u);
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
  EXPECT_FLOAT_EQ(hero.visual[2], 0.41f);
}

TEST_F(HeroSheetsTest, AHeldButtonRepeatsEveryFrameAfterAQuarterSecondUntilALimit) {
  SetStats(20, 20, 20);
  owner().OnLButtonDown(0, 165, 170);  // + strength
  EXPECT_EQ(hero.params.strengthBase, 21.0f);
  EXPECT_EQ(owner().m_pCaptured, sheet);
  for (int i = 0; i < 44; ++i) sheet->Step(1.0f / 60.0f);  // 0.733 s: still waiting
  EXPECT_EQ(hero.params.strengthBase, 21.0f);
  sheet->Step(1.0f / 60.0f);
  sheet->Step(1.0f / 60.0f);
  EXPECT_GE(hero.params.strengthBase, 22.0f);
  EXPECT_LE(hero.params.strengthBase, 23.0f) << "one step a frame";
  for (int i = 0; i < 60; ++i) sheet->Step(1.0f / 60.0f);
  EXPECT_EQ(hero.params.strengthBase, 35.0f);
  EXPECT_EQ(sheet->m_HeldButton, -1) << "the limit ends the hold";
  EXPECT_EQ(owner().m_pCaptured, nullptr);

  owner().OnLButtonDown(0, 150, 170);  // - strength
  owner().OnLButtonUp(0, 150, 170);
  for (int i = 0; i < 60; ++i) sheet->Step(1.0f / 60.0f);
  EXPECT_EQ(hero.params.strengthBase, 34.0f) << "released: no repeat";
}

TEST_F(HeroSheetsTest, StatAtNamesTheValueByMode) {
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
    sheet->SetMode(c.mode);
    const SStatHover hover = sheet->StatAt(c.x, c.y);
    EXPECT_EQ(hover.type, c.type) << c.mode << " " << c.y;
    EXPECT_EQ(hover.key, c.key) << c.mode << " " << c.y;
  }
  sheet->SetMode(0);
  EXPECT_EQ(sheet->StatAt(30, 200).location, 2);
  EXPECT_EQ(sheet->StatAt(30, 215).location, 1);
}

}  // namespace
}  // namespace itest
