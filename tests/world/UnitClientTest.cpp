#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "environment/Particle.h"
#include "environment/ParticleManager.h"
#include "environment/TerrainPrints.h"
#include "foundation/Quaternion.h"
#include "net/Player.h"
#include "objects/AdbLayout.h"
#include "objects/MapObjectManager.h"
#include "objects/Object3D.h"
#include "objects/Unit.h"
#include "objects/UnitClient.h"
#include "objects/UnitRoute.h"
#include "render/AnimationSystem.h"
#include "render/Figure.h"
#include "render/FigureManager.h"
#include "render/Material.h"
#include "rules/ItemDatabase.h"
#include "tests/objects/UnitFixture.h"
#include "tests/render/GeometryFixture.h"
#include "tests/world/ClientWorldFixture.h"
#include "tests/world/ItemShapesFixture.h"
#include "tools/FigureFiles.h"
#include "tools/ResWriter.h"
#include "tools/TerrainWriter.h"
#include "tools/SampleRuleDatabases.h"

namespace {

constexpr int32_t kHelmet = 0 << 16, kJerkin = 1 << 16, kBoots = 3 << 16;

CUnitDatabase UnitsWithHair(int32_t hair) {
  CUnitDatabase units = SampleUnits();
  units.prototypes[0].hairNumber = hair;
  return units;
}

const CStringArray kBody = {"hd", "bd",  "rh1", "rh2", "rh3", "lh1", "lh2", "lh3",
                            "hp", "rl1", "rl2", "rl3", "ll1", "ll2", "ll3"};

class UnitClientTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fixture.ok); }
  void TearDown() override {
    for (CUnit* unit : units) unit->Release();
  }

  // A human hero of the client world whose figure "unhuma" has a model of
  // the given parts and wears the given ones.
  CUnit* Hero(const CStringArray& modelParts, const CStringArray& worn, int32_t key = 1000 + 1) {
    const std::vector<uint8_t> quad = BuildFigFile(geomtest::QuadDesc(0, 0, 1, 1), '8');
    std::vector<std::pair<std::string, std::vector<uint8_t>>> parts;
    for (const CString& name : modelParts) parts.emplace_back(name, quad);
    CResWriter figures;
    const std::vector<uint8_t> model = BuildModelArchive("unhuma", parts, {{"bd", ""}});
    figures.Add("unhuma.mod", model.data(), model.size());
    if (!figures.WriteFile("res\\units.res")) return nullptr;
    CFigureManager* manager = g_WorldClient.GetFigureManager();
    if (!manager || !manager->OpenArchive("res\\units.res")) return nullptr;
    auto* unit = dynamic_cast<CUnit*>(g_WorldClient.GetMapObjectManager()->CreateMapObject(kCodeHero, key));
    if (!unit) return nullptr;
    unit->AddRef();
    units.push_back(unit);
    unit->SetUserWord(0);  // the sample's human hero
    unit->m_FigureName = "unhuma";
    for (const CString& name : worn) unit->LoadPart(name.c_str(), manager->GetModel("unhuma"), 0);
    return unit;
  }
  // A bare hero with an animation system of its own; null when either fails.
  CAnimationSystem2* AnimatedHero(CUnit*& unit) {
    unit = Hero(kBody, {});
    auto* system = unit ? dynamic_cast<CAnimationSystem2*>(
                              g_WorldClient.GetFigureManager()->CreateObject(CFigureManager::kAnimationSystemKind, -1))
                        : nullptr;
    if (system) unit->SetAnimationSystem(system);
    return system;
  }
  static CUnitClientSpecific& Half(CUnit& unit) { return *dynamic_cast<CUnitClientSpecific*>(unit.GetUnitHalf()); }
  static CStringArray Worn(CUnit& unit) {
    CStringArray names;
    for (CFigure* part : unit.m_Parts) names.push_back(part->m_Name);
    std::sort(names.begin(), names.end());
    return names;
  }

  CClientWorldFixture fixture{false};  // the tests write their own figures
  SItemShapes shapes;
  std::vector<CUnit*> units;
};

CStringArray Sorted(CStringArray names) {
  std::sort(names.begin(), names.end());
  return names;
}

CStringArray Replaced(CStringArray names, const CString& from, const CStringArray& to) {
  names.erase(std::remove(names.begin(), names.end(), from), names.end());
  names.insert(names.end(), to.begin(), to.end());
  return Sorted(names);
}

}  // namespace

TEST_F(UnitClientTest, ArmourSwapsTheFiguresPartsForTheModelsArmouredOnes) {
  CUnitDatabaseScope database(UnitsWithHair(3));
  CStringArray model = kBody;
  for (const char* extra : {"hr.03", "hd.armor10", "bd.armor11", "rh1.armor11"}) model.push_back(extra);
  CStringArray plain = kBody;
  plain.push_back("hr.03");
  CUnit* unit = Hero(model, plain);
  ASSERT_NE(unit, nullptr);
  CUnitClientSpecific& half = Half(*unit);

  // A helmet whose model has no armoured hair: the hair goes, the head stays.
  ASSERT_EQ(half.ArmourPut(kHelmet), 1);
  const CStringArray helmeted = Replaced(plain, "hr.03", {"hd.armor10"});
  EXPECT_EQ(Worn(*unit), helmeted);
  EXPECT_EQ(half.armourCodes[0], kHelmet);
  // The same code again changes nothing.
  ASSERT_EQ(half.ArmourPut(kHelmet), 1);
  EXPECT_EQ(Worn(*unit), helmeted);
  // Body armour: the parts the model has armoured swap, the others stay.
  ASSERT_EQ(half.ArmourPut(kJerkin), 1);
  EXPECT_EQ(Worn(*unit), Replaced(Replaced(helmeted, "bd", {"bd.armor11"}), "rh1", {"rh1.armor11"}));
  // Slots 3-6 keep the figure; taking the jerkin off brings the plain parts back.
  ASSERT_EQ(half.ArmourPut(kBoots), 1);
  ASSERT_EQ(half.ArmourRecompute(1), 1);
  EXPECT_EQ(Worn(*unit), helmeted);
  EXPECT_EQ(half.WearsLowerArmour(), 1);
  // Codes outside the item tables are refused.
  for (int32_t bad : {-1, int32_t(9 << 16), int32_t(1 << 16 | 7)}) EXPECT_EQ(half.ArmourPut(bad), 0) << bad;
}

TEST_F(UnitClientTest, AUnitWithoutHairNeverGetsAHairPart) {
  CUnitDatabaseScope database(UnitsWithHair(-1));
  CStringArray model = kBody;
  model.push_back("hd.armor10");
  CUnit* unit = Hero(model, {"bd"});
  ASSERT_NE(unit, nullptr);
  ASSERT_EQ(Half(*unit).ArmourPut(kHelmet), 1);
  EXPECT_EQ(Worn(*unit), (CStringArray{"bd", "hd.armor10"}));
  ASSERT_EQ(Half(*unit).ArmourRecompute(0), 1);
  EXPECT_EQ(Worn(*unit), (CStringArray{"bd", "hd"}));
}

TEST_F(UnitClientTest, WoundLevelsFollowEachPartsShareOfItsHitPoints) {
  CUnitDatabaseScope database;
  CUnit* unit = Hero(kBody, {});
  ASSERT_NE(unit, nullptr);
  struct SCase {
    int16_t hitPoints, maxHitPoints;
    int32_t state, level;
  } cases[] = {
      {20, 20, kPartIntact, 0}, {16, 20, kPartIntact, 0},  // unhurt; 0.8 is a scratch
      {14, 20, kPartIntact, 1}, {6, 20, kPartIntact, 2},   // below 0.75; at most 0.33
      {1, 20, kPartIntact, 3},  {0, 20, kPartDown, 3},     // at most one hit point
      {5, 20, kPartAbsent, 0},  {5, 0, kPartIntact, 0},    // untracked; no maximum
  };
  for (const SCase& c : cases) {
    for (SUnitPartInfo& part : unit->info.parts) {
      part.hitPoints = c.hitPoints;
      part.maxHitPoints = c.maxHitPoints;
      part.state = c.state;
    }
    int32_t levels[6];
    Half(*unit).WoundLevels(levels);
    for (int32_t level : levels) EXPECT_EQ(level, c.level) << c.hitPoints << " of " << c.maxHitPoints;
  }
}

TEST(UnitClientEventsTest, SoundsCountFromTheLastTimeStepsUpToNow) {
  SADEntry entry{};
  const float steps[3] = {4.0f, 8.0f, 0.0f};
  for (int i = 0; i < 3; ++i) std::memcpy(entry.bytes + adb::kStepTimesAt + 4 * i, &steps[i], 4);
  struct SCase {
    float t, last, now;
    bool sound;
  } sounds[] = {{5, 5, 6, true}, {5, 4, 5, false}, {5, 4, 6, true}, {5, 6, 7, false}};
  for (const SCase& c : sounds)
    EXPECT_EQ(CUnitClientSpecific::SoundTimeInWindow(c.t, c.last, c.now), c.sound) << c.last << "-" << c.now;
  struct SStep {
    float last, now;
    int step;
  } windows[] = {{4, 5, -1}, {3, 4, 0}, {3, 9, 0}, {4, 8, 1}, {8, 20, -1}};
  for (const SStep& c : windows)
    EXPECT_EQ(CUnitClientSpecific::FirstStepInWindow(entry, c.last, c.now), c.step) << c.last << "-" << c.now;
}

TEST_F(UnitClientTest, AClockJumpAdvancesTheAnimationByFiveToSixHundredTicks) {
  CUnitDatabaseScope database;
  CUnit* unit = nullptr;
  CAnimationSystem2* system = AnimatedHero(unit);
  ASSERT_NE(system, nullptr);
  unit->m_Flags |= kUnitRouteCapped;  // placed elsewhere: the animation alone
  CUnitClientSpecific& half = Half(*unit);
  half.AdvanceAnimation(100.0f);
  EXPECT_FLOAT_EQ(system->GetTime(), 100.0f) << "a step within bounds advances as it is";
  half.AdvanceAnimation(1100.0f);
  EXPECT_GE(system->GetTime(), 600.0f);
  EXPECT_LE(system->GetTime(), 700.0f);
  EXPECT_EQ(half.clock, 1100.0f);
  unit->animTimeMode = 1;  // held
  half.AdvanceAnimation(1200.0f);
  EXPECT_LE(system->GetTime(), 700.0f);
}

TEST_F(UnitClientTest, AUnitArrivingInARunningZoneFadesIn) {
  CUnitDatabaseScope database;
  // In play the client half is in the zone and the player in the mission;
  // while a zone loads it has no screen.
  CPlayerClient* client = g_WorldClient.GetPlayerClient();
  ASSERT_NE(client, nullptr);
  CPlayer& player = *g_WorldClient.GetLocalPlayer();
  const int32_t state = client->GetState(), screen = player.m_ScreenId;
  g_WorldClient.m_StepCounter = 1;
  struct SCase {
    int32_t key, protocol, screen;
    bool fades;
  } cases[] = {{501, CPlayerClient::kInZone, CWorldClient::kStateMission, true},
               {1000000501, CPlayerClient::kInZone, CWorldClient::kStateMission, false},  // a named hero at once
               {502, CPlayerClient::kLoginSent, 0, false}};
  for (const SCase& c : cases) {
    client->SetState(c.protocol);
    player.m_ScreenId = c.screen;
    CSmartPtr<CUnit> unit(dynamic_cast<CUnit*>(g_WorldClient.GetMapObjectManager()->CreateMapObject(kCodeHero, c.key)));
    ASSERT_NE(unit, nullptr);
    unit->AddRef();  // handed to the world
    g_WorldClient.AddObject(unit.Get());
    auto* look = dynamic_cast<CObject3DClientSpecific*>(unit->GetHalf3D());
    ASSERT_NE(look, nullptr);
    CUnitClientSpecific& half = Half(*unit.Get());
    EXPECT_EQ(half.fade, c.fades ? 0.0f : 1.0f) << c.key;
    EXPECT_EQ(look->m_Alpha, c.fades ? 0.0f : 1.0f) << c.key;
    float before = -1;
    for (int i = 0; i < 16; ++i) {
      unit->Segment();
      EXPECT_GE(look->m_Alpha, before);
      before = look->m_Alpha;
    }
    EXPECT_FLOAT_EQ(half.fade, 1.0f) << c.key;
    EXPECT_GT(look->m_Alpha, 0.9f) << c.key;
    g_WorldClient.RemoveObject(c.key);
  }
  client->SetState(state);
  player.m_ScreenId = screen;
}

// The local player's state is the screen the server last showed it, not
// the protocol state of its client half: in the town an attack makes no
// sound (nor stops the idle loop); in the mission it does.
TEST_F(UnitClientTest, AnAttackSoundsOutsideTheTownOnly) {
  CUnitDatabaseScope database;
  CUnit* unit = nullptr;
  CAnimationSystem2* system = AnimatedHero(unit);
  ASSERT_NE(system, nullptr);
  SADEntry attack{};
  const uint32_t flags = 2u << adb::kKindShift;
  std::memcpy(attack.bytes + adb::kFlagsAt, &flags, 4);
  CPlayer& player = *g_WorldClient.GetLocalPlayer();
  CPlayerClient& client = *g_WorldClient.GetPlayerClient();
  const int32_t screen = player.m_ScreenId, state = client.GetState();
  struct SCase {
    int32_t protocol, screen;
    bool sounds;
  } cases[] = {{CPlayerClient::kInZone, CWorldClient::kStateMission, true},
               {CPlayerClient::kInScreen, CWorldClient::kStateMission, true},
               {CPlayerClient::kInZone, CWorldClient::kStateTown, false}};
  float time = 0;
  for (const SCase& c : cases) {
    client.SetState(c.protocol);
    player.m_ScreenId = c.screen;
    CUnitClientSpecific& half = Half(*unit);
    half.idleSound = 7;
    system->m_Current = &attack;
    system->m_Time = time += 10;
    half.PlayAnimationEvents();
    EXPECT_EQ(half.idleSound, c.sounds ? -1 : 7) << "protocol " << c.protocol << ", screen " << c.screen;
  }
  system->m_Current = nullptr;
  client.SetState(state);
  player.m_ScreenId = screen;
}

TEST_F(UnitClientTest, FadeAndInvisibilityReachTheMaterials) {
  CUnit* unit = Hero(kBody, {"bd", "hd"});
  ASSERT_NE(unit, nullptr);
  auto* look = dynamic_cast<CObject3DClientSpecific*>(unit->GetHalf3D());
  ASSERT_NE(look, nullptr);
  ASSERT_FALSE(look->m_MaterialsInUse.empty());
  auto alphas = [&] {
    std::vector<float> a;
    for (CMaterial* material : look->m_MaterialsInUse) a.push_back(material->m_Desc.diffuse.a);
    return a;
  };
  auto all = [&](float value) { return std::vector<float>(look->m_MaterialsInUse.size(), value); };
  CUnitClientSpecific& half = Half(*unit);
  half.ResetFade();
  EXPECT_EQ(alphas(), all(0.0f));
  for (int i = 0; i < 15; ++i) {
    const float before = alphas()[0];
    half.Segment();
    EXPECT_GT(alphas()[0], before) << i;
  }
  EXPECT_EQ(alphas(), all(1.0f)) << "the fade ends fully opaque";

  unit->m_Flags |= kObjInvisible;
  std::vector<float> seen;
  for (int i = 0; i < 30; ++i) {
    half.Segment();
    seen.push_back(alphas()[0]);
    EXPECT_EQ(alphas(), all(seen.back()));
  }
  EXPECT_GE(*std::min_element(seen.begin(), seen.end()), 0.2f);
  EXPECT_LE(*std::max_element(seen.begin(), seen.end()), 0.7f);
  EXPECT_GT(*std::max_element(seen.begin(), seen.end()) - *std::min_element(seen.begin(), seen.end()), 0.4f)
      << "an invisible unit shimmers";
  unit->m_Flags &= ~kObjInvisible;
  look->EndShimmer();
  EXPECT_EQ(alphas(), all(1.0f));
}

TEST(UnitClientMouthTest, AMouthFrameIsCopiedWithinBothTexturesAtEachLevel) {
  struct SCase {
    int32_t rect[4];
    int frame, level;
    int32_t mouthWidth, mouthHeight, skinSide;
    bool copies;
    plat::Rect from, to;
  } cases[] = {
      {{100, 50, 120, 60}, 1, 0, 64, 16, 256, true, {20, 0, 40, 10}, {100, 50, 120, 60}},
      {{100, 50, 120, 60}, 0, 1, 64, 16, 256, true, {0, 0, 10, 5}, {50, 25, 60, 30}},       // halved
      {{100, 50, 120, 60}, 1, 0, 30, 16, 256, true, {20, 0, 30, 10}, {100, 50, 110, 60}},   // the mouth ends
      {{250, 250, 270, 270}, 0, 0, 64, 16, 256, true, {0, 0, 6, 6}, {250, 250, 256, 256}},  // the skin ends
      {{100, 50, 120, 60}, 0, 0, 64, 16, 128, true, {0, 0, 10, 5}, {50, 25, 60, 30}},       // 256ths of its width
      {{300, 0, 310, 10}, 0, 0, 64, 16, 256, false, {}, {}},
      {{100, 50, 120, 60}, 1, 0, 16, 16, 256, false, {}, {}},  // the second frame lies past the mouth
  };
  for (const SCase& c : cases) {
    CUnitClientSpecific::SMouthCopy copy{};
    const bool copies = CUnitClientSpecific::MouthCopyRects(c.rect, c.frame, c.level, c.mouthWidth, c.mouthHeight,
                                                            c.skinSide, c.skinSide, copy);
    ASSERT_EQ(copies, c.copies) << c.rect[0] << " frame " << c.frame;
    if (!copies) continue;
    for (auto [got, want] : {std::pair{copy.from, c.from}, std::pair{copy.to, c.to}}) {
      EXPECT_EQ(got.left, want.left) << c.rect[0];
      EXPECT_EQ(got.top, want.top) << c.rect[0];
      EXPECT_EQ(got.right, want.right) << c.rect[0];
      EXPECT_EQ(got.bottom, want.bottom) << c.rect[0];
    }
  }
}

TEST_F(UnitClientTest, TheHeadingEasesTheShortWayRoundAndIgnoresABrokenFacing) {
  CUnitDatabaseScope database;
  CUnit* unit = Hero(kBody, {});
  ASSERT_NE(unit, nullptr);
  CUnitClientSpecific& half = Half(*unit);
  // Standing at (5, 5) facing heading -3.0, just past south-west of west.
  half.route.Clear();
  half.route.point[0] = half.route.point[1] = 10;
  half.route.angle = -3.0f;
  half.route.startTime = 1;
  unit->RestartWalk();
  auto face = [&](float heading) {
    unit->PlaceOrientation(QuaternionFromAxisAngle({0, 0, 1}, std::atan2(std::cos(heading), -std::sin(heading))));
  };
  half.firstPlacement = 0;
  face(3.0f);  // the other side of the half turn
  half.clock = 1;
  half.PlaceByOrder(1.0f);
  const Vec3 eased = ObjectFacing(*unit);
  EXPECT_GT(std::fabs(std::atan2(eased.y, eased.x)), 3.0f) << "through the half turn, not back through 0";
  EXPECT_NEAR(unit->m_Position.x, 5.0f, 0.01f);
  // A broken facing is left alone rather than spread into the heading.
  unit->PlaceOrientation({std::nanf(""), 0, 0, 1});
  half.PlaceByOrder(1.0f);
  EXPECT_TRUE(std::isnan(unit->m_Orientation.w) || std::isnan(unit->m_Orientation.x));
}

TEST_F(UnitClientTest, TheLevelComesFromTheExperienceEvenAtItsEnds) {
  CUnitDatabaseScope database;
  CUnit* unit = Hero(kBody, {});
  ASSERT_NE(unit, nullptr);
  struct SCase {
    int32_t experience, level;
  } cases[] = {{200, 0}, {322, 1}, {0, -11}, {-1, 35}};  // -1: the largest unsigned count
  for (const SCase& c : cases) {
    unit->info.experience = c.experience;
    EXPECT_EQ(Half(*unit).GetLevel(), c.level) << c.experience;
  }
}

TEST_F(UnitClientTest, ArmourOverEveryWoundBringsThePlainTextureBack) {
  CUnitDatabaseScope database;
  CUnit* unit = Hero(kBody, {});
  ASSERT_NE(unit, nullptr);
  auto* look = dynamic_cast<CObject3DClientSpecific*>(unit->GetHalf3D());
  ASSERT_NE(look, nullptr);
  CUnitClientSpecific& half = Half(*unit);
  for (SUnitPartInfo& part : unit->info.parts) {
    part.hitPoints = part.maxHitPoints = 20;
    part.state = kPartIntact;
  }
  unit->info.parts[1].hitPoints = 6;  // the body, badly hurt
  CTexture* wounds = g_WorldClient.GetTextureManager()->CreateTexture(6);
  ASSERT_NE(wounds, nullptr);
  look->m_WoundsTexture = wounds;  // the wounds shown so far
  wounds->Release();
  ASSERT_EQ(half.ArmourPut(kJerkin), 1);  // closed body armour
  half.RebuildWounds();
  EXPECT_EQ(look->m_WoundsTexture.Get(), nullptr) << "every wound is under the armour";
  unit->info.parts[1].hitPoints = 20;
  look->m_WoundsTexture = g_WorldClient.GetTextureManager()->CreateTexture(6);
  look->m_WoundsTexture->Release();
  half.ArmourRecompute(1);
  half.RebuildWounds();
  EXPECT_EQ(look->m_WoundsTexture.Get(), nullptr) << "a hero at full health shows no wounds";
}

TEST_F(UnitClientTest, AHitSoundsTheWeaponOnTheArmourWornThere) {
  CUnitDatabaseScope database;
  CUnit* unit = Hero(kBody, {});
  ASSERT_NE(unit, nullptr);
  CUnitClientSpecific& half = Half(*unit);
  g_ItemDatabase.materials.records.resize(3);
  g_ItemDatabase.materials.records[0].type = "Metal";
  g_ItemDatabase.materials.records[1].type = "Bone";
  g_ItemDatabase.materials.records[2].type = "Cloth";
  struct SCase {
    int32_t armour;  // worn on the body, -1 none
    int16_t blow;    // the last blow's weapon class
    int32_t part;
    const char* sound;
  } cases[] = {
      {kJerkin | 0, 0, 1, "weapons\\slash\\Metal\\1.wav"},
      {kJerkin | 1, 4, 1, "weapons\\crash\\stone\\1.wav"},
      {kJerkin | 2, 2, 2, "weapons\\pierce\\leather\\1.wav"},  // a hand: the body armour's slot first
      {kJerkin | 0, 7, 1, ""},                                 // no sound for class 7
      {kJerkin | 0, 16, 1, ""},                                // the sample's human strikes with class 8
      {kJerkin | 0, 0, 0, "weapons\\slash\\leather\\1.wav"},   // the head: no helmet, the kind's material
  };
  for (const SCase& c : cases) {
    half.SetArmourCodes(&c.armour, 1);
    unit->info.lastBlowKind = c.blow;
    EXPECT_EQ(half.HitSoundName(c.part), c.sound) << c.armour << " " << c.blow;
  }
}

TEST_F(UnitClientTest, TheAnimationChannelStartsTheFirstAnimationQueuesTheLoopAndCatchesUp) {
  CUnitDatabaseScope database;
  CUnit* unit = Hero(kBody, {});
  ASSERT_NE(unit, nullptr);
  SAdbRecordDesc strike, idle;
  strike.name = "strike";
  strike.flags = AdbFlags(2, 0);
  strike.duration = 20;
  idle.name = "idle";
  idle.flags = AdbFlags(6, 0, 2);
  idle.duration = 30;
  const std::vector<uint8_t> table = BuildAdbTable({strike, idle}, 1, 1, 1);
  CResWriter archive;
  archive.Add("unhuma.adb", table.data(), table.size());
  ASSERT_TRUE(archive.WriteFile("res\\anims.res"));
  ASSERT_TRUE(g_WorldClient.GetMapObjectManager()->OpenArchive("res\\anims.res"));
  auto* system = dynamic_cast<CAnimationSystem2*>(
      g_WorldClient.GetFigureManager()->CreateObject(CFigureManager::kAnimationSystemKind, -1));
  ASSERT_NE(system, nullptr);
  unit->SetAnimationSystem(system);
  CUnitClientSpecific& half = Half(*unit);
  const auto* first = reinterpret_cast<const SADEntry*>(unit->GetAnimation(0));
  const auto* loop = reinterpret_cast<const SADEntry*>(unit->GetAnimation(1));
  ASSERT_TRUE(first && loop);

  // Started at tick 5, arriving at tick 10: six ticks into the strike.
  unit->SetAnimation(0, 1, 5, 0);
  half.RestartAnimationChannel(10.0f);
  EXPECT_EQ(system->GetCurrentEntry(), first);
  ASSERT_EQ(system->GetQueueLength(), 1u);
  EXPECT_EQ(system->GetQueuedEntry(0), loop);
  EXPECT_FLOAT_EQ(half.clock, 11.0f);
  EXPECT_FLOAT_EQ(system->GetTime(), 6.0f);
  EXPECT_FLOAT_EQ(half.lastEventTime, 6.0f) << "the events before the arrival are not played again";
  // Starting later than now: the clock waits at the start tick.
  unit->SetAnimation(255, 1, 50, 0);
  half.RestartAnimationChannel(10.0f);
  EXPECT_EQ(system->GetCurrentEntry(), loop) << "no first animation: the loop starts";
  EXPECT_EQ(system->GetQueueLength(), 0u);
  EXPECT_FLOAT_EQ(half.clock, 50.0f);
}

// A hero's sight shows the footprints hidden around it, each as far as the
// sight times the print's own factor; a unit without a named key shows none.
TEST_F(UnitClientTest, AHeroShowsHiddenFootprintsWithinItsSightTimesTheirFactor) {
  CUnitDatabaseScope database;
  CUnit* hero = Hero(kBody, {}, 1000000001);
  CUnit* other = Hero(kBody, {}, 1002);
  ASSERT_NE(hero, nullptr);
  ASSERT_NE(other, nullptr);
  g_WorldClient.m_FrameNumber = 0;
  g_WorldClient.m_ClockRate = 0;
  auto print = [](float x, float factor) {
    auto made = std::make_unique<CFootPrints>(x, 10, 0.2f, 0.4f, 0, 0.5f, 100, 10, 0, factor, 0, -1);
    g_WorldClient.m_FootPrints.push_back(std::move(made));
    return g_WorldClient.m_FootPrints.back().get();
  };
  struct SCase {
    float hour;
    float printX, factor;
    bool seen;
  } cases[] = {
      {12, 26, 1.0f, true},    // by day the sight is 20: 16 off
      {12, 26, 0.75f, false},  // a sneaker's print is seen from 15 only
      {12, 25, 0.75f, true},  {12, 31, 1.0f, false},
      {23, 22, 1.0f, true},  // at darkness 0.75 the sight is (50% x 0.75 + 0.25) x 20 = 12.5
      {23, 23, 1.0f, false},
  };
  for (CUnit* unit : {hero, other}) {
    unit->PlacePosition({10, 10, 0});
    unit->info.senseA[0] = 20;  // the sight by day
    unit->info.senseA[1] = 50;  // its share kept in the dark, percent
  }
  for (const SCase& c : cases) {
    g_WorldClient.m_HourOffset = c.hour;
    CTerrainPrints* shown = print(c.printX, c.factor);
    other->UpdateSightRange(Half(*other).clock);
    EXPECT_EQ(shown->m_Visible, 0) << "an unnamed unit, print at " << c.printX;
    hero->UpdateSightRange(Half(*hero).clock);
    EXPECT_EQ(shown->m_Visible, c.seen ? 1 : 0) << "hour " << c.hour << ", print at " << c.printX;
    g_WorldClient.m_FootPrints.clear();
  }
}

TEST_F(UnitClientTest, AWalkingUnitStandsOnTheGroundNotAtTwiceItsHeight) {
  CUnitDatabaseScope database;
  // A flat zone at height 5: the host sends a unit standing on it at 5, and
  // placing it on the ground keeps that as its offset.
  CTerrainWriter terrain;
  terrain.base = "flat";
  terrain.ground = [](int, int) { return 5.0f; };
  ASSERT_TRUE(terrain.WriteFile("maps\\zone.mpr"));
  CMemorySave packet = ZoneStatePacket("zone.mpr", "zone.mob");
  ASSERT_EQ(g_WorldClient.LoadZone(packet), 1);
  ASSERT_NEAR(g_WorldClient.GetGroundHeight(10, 10), 5.0f, 0.01f);
  CUnit* unit = Hero(kBody, {});
  ASSERT_NE(unit, nullptr);
  unit->PlacePosition({10, 10, 5});
  unit->PlaceOnGround(5);
  ASSERT_NEAR(unit->m_Position.z, 5.0f, 0.01f);
  // Its clock behind the animation's sets it back on the ground.
  CUnitClientSpecific& half = Half(*unit);
  half.clock = 100;
  half.AdvanceAnimation(50.0f);
  EXPECT_NEAR(unit->m_Position.z, 5.0f, 0.01f);
}

// The particle manager steps every emitter once a frame; the unit's own
// advance in the draw only carries its emitters along, on the object and on
// a body part alike.
// Where a unit's missiles and hand effects start on a client: for a beast
// the node its client half holds the weapon by, turned with the unit, else
// the middle of its box.
TEST_F(UnitClientTest, ABeastsHandIsItsWeaponNodeTurnedWithItOrTheMiddleOfItsBox) {
  CUnitDatabaseScope database;
  auto* beast = dynamic_cast<CUnit*>(g_WorldClient.GetMapObjectManager()->CreateMapObject(kCodeUnit1, 2001));
  ASSERT_NE(beast, nullptr);
  beast->AddRef();
  units.push_back(beast);
  beast->PlacePosition({10, 20, 1});
  beast->PlaceOrientation(QuaternionFromAxisAngle({0, 0, 1}, std::numbers::pi_v<float> / 2));  // x toward y
  beast->m_Bounds.centre = {0, 0, 0.5f};
  Vec3 hand = beast->GetHandPosition();
  EXPECT_EQ(hand.x, 10.0f);
  EXPECT_EQ(hand.y, 20.0f);
  EXPECT_EQ(hand.z, 1.5f) << "no figure to hold a weapon: the box's middle";

  CFigureManager* figures = g_WorldClient.GetFigureManager();
  auto* system = dynamic_cast<CAnimationSystem2*>(figures->CreateObject(kAnimationSystemKind, -1));
  auto* node = dynamic_cast<CAnimationNode*>(figures->CreateObject(kAnimationNodeKind, -1));
  ASSERT_TRUE(system && node);
  beast->SetAnimationSystem(system);
  node->m_Name = "baserh3";
  node->m_Position = {0.5f, 0, 1};
  ASSERT_EQ(system->AddNode(nullptr, node), 1);
  hand = beast->GetHandPosition();
  EXPECT_NEAR(hand.x, 10.0f, 1e-5f);
  EXPECT_NEAR(hand.y, 20.5f, 1e-5f);
  EXPECT_NEAR(hand.z, 2.0f, 1e-5f);
}

TEST_F(UnitClientTest, AWalkingUnitsEmittersStepOnceAFrameAndFollowTheirAttachPoints) {
  CUnitDatabaseScope database;
  CUnit* unit = Hero(kBody, {"bd", "hd"});
  ASSERT_NE(unit, nullptr);
  unit->AddRef();  // handed to the world
  g_WorldClient.AddObject(unit);
  const SUnitParams record = FixtureRecord();
  unit->SetUnitParams(&record);
  unit->PlacePosition({10.25f, 10.25f, 0});
  SUnitRoute& route = Half(*unit).route;
  route.StartStand(*unit);
  route.startTime = int32_t(g_WorldClient.m_FrameNumber) + 1;
  for (int x = 20; x <= 60; ++x) route.route.push_back({int16_t(x), 20, 512, 0});
  route.SetPathOrder(60.5f, 20.5f);
  unit->RestartWalkWithSpeeds(0.5f, 0.5f);  // half a cell a tick
  CParticleManager* particles = g_WorldClient.GetParticleManager();
  ASSERT_NE(particles, nullptr);
  struct SCase {
    uint32_t flags;
    int32_t part;
    Vec3 offset;
  } cases[] = {{0, 0, {0, 0, 1.5f}}, {kParticleBodyPart, 7, {0.25f, 0, 0}}};  // 7: the body
  std::vector<CSmartPtr<CParticle>> emitters;
  for (const SCase& c : cases) {
    CSmartPtr<CParticle> emitter(particles->Add(kParticleFirstType));
    ASSERT_NE(emitter, nullptr);
    emitter->m_Flags |= c.flags;
    emitter->attachPart = c.part;
    emitter->PlacePosition(c.offset);
    emitter->AttachTo(unit);
    emitters.push_back(emitter);
  }
  std::vector<int32_t> before;
  for (auto& emitter : emitters) before.push_back(emitter->segments);
  const float startX = unit->m_Position.x;
  for (int frame = 1; frame <= 12; ++frame) {
    g_WorldClient.Segment();
    // The draw's pass over the units: each walks and animates to the frame time.
    unit->UpdateSightRange(float(g_WorldClient.m_FrameNumber) + 0.5f);
    for (size_t i = 0; i < emitters.size(); ++i) {
      CParticle& emitter = *emitters[i];
      EXPECT_EQ(emitter.segments, before[i] + frame) << "case " << i << ", frame " << frame;
      const Vec3 placed = emitter.PlacedPosition(), expected = emitter.GetWorldPosition();
      EXPECT_FLOAT_EQ(placed.x, expected.x) << "case " << i << ", frame " << frame;
      EXPECT_FLOAT_EQ(placed.y, expected.y) << "case " << i;
      EXPECT_FLOAT_EQ(placed.z, expected.z) << "case " << i;
    }
    EXPECT_FLOAT_EQ(emitters[0]->PlacedPosition().x, unit->m_Position.x);
    EXPECT_FLOAT_EQ(emitters[0]->PlacedPosition().z, unit->m_Position.z + 1.5f);
  }
  EXPECT_GT(unit->m_Position.x, startX + 1.0f) << "it walked";
  for (auto& emitter : emitters) emitter->AttachTo(nullptr);
  g_WorldClient.RemoveObject(unit->GetKey());
}
