#include <gtest/gtest.h>

#include <memory>

#include "ai/AISettings.h"
#include "foundation/GameSettings.h"
#include "objects/AdbLayout.h"
#include "platform/TempFolder.h"
#include "tests/objects/MapObjectRoundTrip.h"
#include "tests/objects/UnitFixture.h"
#include "tools/FigureFiles.h"
#include "tools/ResWriter.h"

namespace {

// A record's flags from the wanted bits, group, kind and index.
uint32_t Flags(uint32_t wanted, uint32_t group, uint32_t kind, uint32_t index) {
  return AdbFlags(kind, index, 0, group, wanted);
}
constexpr uint32_t kIdle = 6, kRun = 5, kDeath = 7;

// A client world whose rule archive holds "unhuma.adb": idle animations
// with and without weapon bit 1, a hold-stance one with weapon bit 2, a run
// animation only in group 2, a death falling sideways (index 2) and an
// attack of weapon bit 1 only.
class UnitAnimationTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::vector<SAdbRecordDesc> records = {
        {"idle.sword", Flags(0x1, 0, kIdle, 0)}, {"idle", Flags(0, 0, kIdle, 0)},
        {"hold.axe", Flags(0x2, 1, kIdle, 0)},   {"run.group2", Flags(0, 2, kRun, 0)},
        {"death.side", Flags(0, 0, kDeath, 2)},  {"attack.sword", Flags(0x1, 0, 2, 0)}};
    CResWriter archive;
    const std::vector<uint8_t> bytes = BuildAdbTable(records);
    archive.Add("unhuma.adb", bytes.data(), bytes.size());
    ASSERT_TRUE(archive.WriteFile(folder / "database.res"));
    // A world takes its resources folder from the settings.
    const CString saved = g_GameSettings.m_ResourcesPath;
    g_GameSettings.m_ResourcesPath = folder.GetPath();
    world = std::make_unique<CObjectTestWorld>(false);
    g_GameSettings.m_ResourcesPath = saved;
  }
  void TearDown() override {
    world.reset();
    ClearClientStandIns();
  }
  CUnit& Make(int32_t code) {
    auto* unit = dynamic_cast<CUnit*>(world->Make(code));
    unit->SetFigureName("unhuma");
    return *unit;
  }
  CString NameOf(const uint8_t* record) { return record ? SAdbRecord{record}.Name() : CString("none"); }

  plat::TempFolder folder;
  std::unique_ptr<CObjectTestWorld> world;
};

TEST_F(UnitAnimationTest, FindAnimationFallsBackAsTheCodeAllows) {
  CUnit& unit = Make(kCodeHero);
  struct SCase {
    uint32_t code;
    int fallback;
    const char* expected;
  };
  const SCase cases[] = {
      {Flags(0x1, 0, kIdle, 0), 0, "idle.sword"},
      {Flags(0x4, 0, kIdle, 0), 0, "idle"},       // no such weapon: without weapon bits
      {Flags(0x2, 1, kIdle, 0), 0, "hold.axe"},   // the hold stance itself
      {Flags(0x4, 1, kIdle, 0), 0, "idle"},       // hold stance: with bits 0-17 cleared
      {Flags(0x4, 1, kRun, 0), 0, "run.group2"},  // hold stance: else with bit 16 alone
      {Flags(0x4, 0, 2, 0), 0, "none"},           // an attack of another weapon
      {Flags(0x4, 0, 2, 0), 1, "attack.sword"},   // the nearest one of the group
  };
  for (const SCase& c : cases)
    EXPECT_EQ(NameOf(unit.FindAnimation(c.code, c.fallback)), c.expected) << std::hex << c.code;
  EXPECT_EQ(NameOf(Make(kCodeFakeUnit).FindAnimation(Flags(0x1, 0, kIdle, 0), 1)), "none")
      << "only units of codes 50-52";
}

TEST_F(UnitAnimationTest, SpeedsByAnimationKindAndTheFallenBody) {
  CUnit& hero = Make(kCodeHero);
  CUnit& beast = Make(kCodeUnit1);
  for (int i = 0; i < 6; ++i) hero.animationSpeeds[i] = beast.animationSpeeds[i] = float(i + 2);
  struct SCase {
    uint32_t kind;
    float hero, beast;
  };
  const float cross = g_AISettings.humanCrossAnimationSpeed;
  for (const SCase& c : {SCase{2, 2, 2}, SCase{3, 3, 3}, SCase{8, 4, 4}, SCase{7, 5, 5}, SCase{9, cross, 6},
                         SCase{1, 7, 7}, SCase{6, 1, 1}}) {
    const std::vector<uint8_t> bytes = BuildAdbTable({{"x", Flags(0, 0, c.kind, 0)}});
    const uint8_t* record = bytes.data() + adb::kHeaderSize;
    EXPECT_EQ(hero.GetAnimationSpeed(record), c.hero) << c.kind;
    EXPECT_EQ(beast.GetAnimationSpeed(record), c.beast) << c.kind;
  }

  // A dead unit lies along its fall: index 2 of its death animation moves
  // it by its half width along its X axis (on a client, always).
  hero.PlacePosition({10, 10, 0});
  hero.m_Bounds.half = {0.5f, 0.8f, 1.0f};
  hero.animId = 4;  // "death.side"
  Vec3 at;
  hero.GetPosition(at);
  EXPECT_EQ(at.x, 10.0f) << "a living unit stands where it is";
  hero.dead = 1;
  hero.GetPosition(at);
  EXPECT_FLOAT_EQ(at.x, 10.5f);
  EXPECT_FLOAT_EQ(at.y, 10.0f);
}

TEST_F(UnitAnimationTest, AHeroInArmourFindsTheSameAnimations) {
  CUnit& unit = Make(kCodeHero);
  auto* half = dynamic_cast<CUnitClientSpecific*>(unit.GetUnitHalf());
  ASSERT_NE(half, nullptr);
  for (int slot : {0, 4}) {
    SCOPED_TRACE(slot);
    half->armourCodes[slot] = 5;  // a helmet, then leggings besides
    EXPECT_EQ(NameOf(unit.FindAnimation(Flags(0, 0, kIdle, 0), 0)), "idle");
    EXPECT_EQ(NameOf(unit.FindAnimation(Flags(0x1, 0, kIdle, 0), 0)), "idle.sword");
  }
}

}  // namespace
