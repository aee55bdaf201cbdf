// The unit AI driving real unit servers in a server world on a flat
// writer-made zone: guards notice intruders, walk up and strike them down.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <set>
#include <vector>

#include "ai/AIMap.h"
#include "ai/UnitAI.h"
#include "foundation/BaseManager.h"
#include "foundation/Isaac.h"
#include "foundation/MemorySave.h"
#include "net/Player.h"
#include "objects/MapObjectHalves.h"
#include "objects/Unit.h"
#include "objects/UnitLogic.h"
#include "objects/UnitServer.h"
#include "platform/Crt.h"
#include "rules/Spell.h"
#include "tests/ai/UnitAITestUtil.h"
#include "tests/objects/UnitWorldFixture.h"
#include "world/SaveBlock.h"
#include "world/LoadingDisplay.h"

namespace {

class UnitAIWorldTest : public CUnitWorldTest {
 protected:
  // A unit of the side, hostile to the other side, seeing 12 in a wide cone,
  // whose strikes land and hurt.
  CUnit* MakeFighter(CWorldServer& into, const Vec3& at, int32_t side, CPlayer* player = nullptr) {
    SUnitParams record = FixtureRecord();
    record.modeFactor[0] = record.modeFactor[1];  // runs as fast as it walks
    record.speedBase = 0.1f;
    record.naturalAttack[0] = 60.0f;
    record.naturalAttack[1] = 5.0f;
    record.naturalAttack[3] = 1.0f;
    record.naturalDamageMin = 8.0f;
    record.naturalDamageRange = 8.0f;
    for (float& share : record.naturalDamageShare) share = 0.0f;
    record.naturalDamageShare[0] = 1.0f;
    CUnit* unit = Make(into, at, side, record, player);
    if (!unit) return nullptr;
    unit->hostileSides = 1u << (1 - side);
    SetSenseValues(*unit->GetServer(), {12.0f, 1.0f, 2.0f, 1.0f, 0.0f, 1.5f, 10.0f, 1.0f});
    return unit;
  }
  // A figure's box, which a loaded unit gets again from its figure: the eyes
  // 1.7 above the ground, where the ground hides nothing, and the radius it
  // enters the world with.
  void Shape(CUnit& unit) override {
    unit.m_Bounds.half = {0.3f, 0.3f, 1.0f};
    unit.m_Bounds.centre.z = 1.0f;
    unit.UpdateMoveLayerAndRadius();
  }
  CUnit* PlaceFighter(const Vec3& at, int32_t side, CPlayer* player = nullptr) {
    CUnit* unit = MakeFighter(world, at, side, player);
    if (!unit) return nullptr;
    unit->AddRef();
    units.push_back(unit);
    return unit;
  }

  static float HitPoints(CUnit* unit) { return unit->GetServer()->Derived()->hitPoints; }
};

TEST_F(UnitAIWorldTest, AGuardNoticesAnIntruderWalksUpAndStrikesIt) {
  CUnit* guard = PlaceFighter({10, 10, 0}, 0);
  CUnit* intruder = PlaceFighter({16, 10, 0}, 1);
  ASSERT_TRUE(guard && intruder);
  CUnitAI& ai = guard->GetServer()->ai;
  ai.MakeGuard(guard->m_Position, 3.0f);
  ai.m_SpellCaster.Rebuild(guard);
  intruder->GetServer()->ai.MakeSentry(intruder->m_Position);  // stands its ground
  intruder->GetServer()->ai.m_SpellCaster.Rebuild(intruder);
  const float before = HitPoints(intruder);
  bool attacked = false;
  for (int i = 0; i < 300 && HitPoints(intruder) >= before; ++i) {
    Step();
    attacked = attacked || ai.m_State == kAIAttacking;
  }
  EXPECT_TRUE(ai.m_Senses.Sees(intruder));
  EXPECT_EQ(ai.GetCurrentMotivationType(), kMotAggression);
  EXPECT_TRUE(attacked);
  EXPECT_LT(HitPoints(intruder), before) << "the strike landed";
  EXPECT_LT(Dist2D2(guard->m_Position, intruder->m_Position), 9.0f) << "it walked up to strike";
}

TEST_F(UnitAIWorldTest, TheWeaponAttackComesFromTheNaturalBlowUnlessTheUnitOnlyCasts) {
  CUnit* unit = PlaceFighter({10, 10, 0}, 0);
  ASSERT_NE(unit, nullptr);
  CUnitServer& server = *unit->GetServer();
  SUnitAttackStats stats;
  server.GetAttackStats(&stats, 0);
  CAISpellCaster caster;
  caster.Rebuild(unit);
  ASSERT_EQ(caster.attacks.size(), 1u);
  EXPECT_EQ(caster.attacks[0].slot, -1);
  EXPECT_EQ(caster.attacks[0].range, server.WeaponRange());
  EXPECT_EQ(caster.attacks[0].damage[1], int16_t(std::round(stats.maxDamage))) << "all of the first damage type";
  EXPECT_EQ(caster.attacks[0].damage[2], 0);
  EXPECT_EQ(caster.strength, float(caster.attacks[0].damage[1]));
  server.params.naturalAttackKind = 16;
  caster.Rebuild(unit);
  EXPECT_EQ(caster.attacks.size(), IsNamedKey(unit->GetKey()) ? 1u : 0u) << "a name key keeps the weapon";
}

// A hero has no unit logic to give its AI the attacks it fights with: they
// come with its kit, which the world sends when the unit enters. Struck by a
// beast, the swarming hero answers on its own.
TEST_F(UnitAIWorldTest, APlayersUnitStruckByAnEnemyStrikesBackOnItsOwn) {
  CPlayer* player = world.NewPlayer();
  ASSERT_NE(player, nullptr);
  CUnit* hero = PlaceFighter({10, 10, 0}, 0, player);
  CUnit* beast = PlaceFighter({15, 10, 0}, 1);
  ASSERT_TRUE(hero && beast);
  CUnitAI& ai = hero->GetServer()->ai;
  ai.PushUMPlayer();
  ASSERT_EQ(hero->swarm, 1);
  EXPECT_TRUE(ai.m_SpellCaster.attacks.empty());
  hero->MarkChanged(5);
  hero->FlushUpdate();
  EXPECT_FALSE(ai.m_SpellCaster.attacks.empty()) << "the kit sent gives the AI its blow";
  beast->GetServer()->ai.MakeGuard(beast->m_Position, 3.0f);
  beast->GetServer()->ai.m_SpellCaster.Rebuild(beast);

  const float heroBefore = HitPoints(hero), beastBefore = HitPoints(beast);
  int step = 0;
  for (; step < 300 && HitPoints(hero) >= heroBefore; ++step) Step();
  ASSERT_LT(HitPoints(hero), heroBefore) << "the beast struck";
  bool answered = false;
  for (int i = 0; i < 40 && !answered; ++i) {
    Step();
    answered = ai.m_State == kAIAttacking && ai.m_ActionTarget.Get() == beast;
  }
  EXPECT_TRUE(answered) << "the hero turned on the beast";
  for (int i = 0; i < 100 && HitPoints(beast) >= beastBefore; ++i) Step();
  EXPECT_LT(HitPoints(beast), beastBefore) << "and struck it";
}

// A player's unit ordered by its AI to attack says its attack phrase (event
// 28) when it must first walk up; one that can strike where it stands says
// nothing (255, which reaches no client).
TEST_F(UnitAIWorldTest, AnAttackOrderIsAnsweredOnlyWhenTheUnitMustWalkUp) {
  CPlayer* player = world.NewPlayer();
  ASSERT_NE(player, nullptr);
  CUnit* hero = PlaceFighter({10, 10, 0}, 0, player);
  CUnit* far = PlaceFighter({15, 10, 0}, 1);
  CUnit* near = PlaceFighter({10.9f, 10, 0}, 1);
  ASSERT_TRUE(hero && far && near);
  CUnitServer& server = *hero->GetServer();
  CUnitAI& ai = server.ai;
  auto answered = [&](CUnit* target) {
    server.sentEvents.clear();
    ai.CommandAttack(target);
    return std::count(server.sentEvents.begin(), server.sentEvents.end(), 28) > 0;
  };
  EXPECT_TRUE(answered(far));
  SUnitCommand strike;
  strike.Set(kCmdAttack, kWholeBody, near, {0, 0, 0}, 0, 0);
  ASSERT_TRUE(server.CanExecuteCommand(strike)) << "the near one is within reach";
  EXPECT_FALSE(answered(near));
}

// The free-point search refuses a point on a slope, the largest step of the
// ground to the four cells around; liquid standing beside it is no step.
TEST_F(UnitAIWorldTest, AFreePointIsRefusedOnlyOnASlopeOfTheGround) {
  CUnit* unit = PlaceFighter({10, 10, 0}, 0);
  ASSERT_NE(unit, nullptr);
  CUnitAI& ai = unit->GetServer()->ai;
  CAIMap& map = world.m_AIMap;
  const Vec3 point = {14.25f, 10.25f, 0};  // the centre of cell (28, 20)
  map.Cell(29, 20).flags |= 63;            // deep liquid beside it
  Vec3 found;
  EXPECT_TRUE(ai.FindFreePoint(point, 0.0f, found));
  EXPECT_EQ(found.x, point.x);
  map.Cell(28, 21).height += uint16_t(std::ceil(0.5f * map.HeightScale()));  // half a unit up
  EXPECT_FALSE(ai.FindFreePoint(point, 0.0f, found));
  EXPECT_EQ(ai.m_PathRetry, 0) << "refused before any path search";
}

// A unit without a player strikes only within its reach: the sight range in
// the light, or its life sense where that reaches further. How far it is seen
// (the visibility) is no reach of its own.
TEST_F(UnitAIWorldTest, AnAIUnitStrikesWithinItsSightOrLifeRange) {
  CUnit* striker = PlaceFighter({10, 10, 0}, 0);
  CUnit* target = PlaceFighter({19, 10, 0}, 1);
  ASSERT_TRUE(striker && target);
  CUnitServer& server = *striker->GetServer();
  SUnitCommand attack;
  attack.Set(kCmdAttack, 0, target, target->m_Position, 0, 0);
  const struct {
    float sight, life, visibility;
    bool allowed;
  } cases[] = {
      {12, 0, 1, true}, {5, 0, 1, false}, {5, 10, 1, true}, {5, 0, 20, false},  // the visibility reaches nothing
  };
  for (const auto& c : cases) {
    server.params.senseA[kSenseSightRange].current = c.sight;
    server.params.senseA[kSenseLifeRange].current = c.life;
    server.params.senseB[kSenseVisibility].current = c.visibility;
    EXPECT_EQ(server.CanStrikeAt(attack, target->m_Position, 0), c.allowed)
        << c.sight << " " << c.life << " " << c.visibility;
  }
}

// A fear's power for an archer of a long reach with an enemy three away in sight.
struct SStepBackCase {
  const char* name;
  void (*change)(CUnit& archer, CUnit& enemy);
  int32_t power;
  bool fleePoint;
};

TEST_F(UnitAIWorldTest, ARangedUnitStepsBackFromAnEnemyTooClose) {
  const SStepBackCase cases[] = {
      {"ranged, free to run", [](CUnit&, CUnit&) {}, 15000, true},
      {"already moving", [](CUnit& a, CUnit&) { a.GetServer()->order.state = kCmdMove; }, 15000, false},
      {"a melee reach", [](CUnit& a, CUnit&) { a.GetServer()->params.naturalAttack[3] = 1.0f; }, 3000, false},
      {"bites only", [](CUnit& a, CUnit&) { a.GetServer()->params.naturalAttackKind = 16; }, 3000, false},
      {"lame", [](CUnit& a, CUnit&) { a.GetServer()->params.legFactor = 0.5f; }, 3000, false},
      {"off the ground", [](CUnit& a, CUnit&) { a.moveLayer = 6; }, 3000, false},
      {"the enemy far enough",
       [](CUnit&, CUnit& e) {
         e.PlacePosition({29.0f, e.m_Position.y, e.m_Position.z});
       },
       3000, false},
  };
  for (const SStepBackCase& c : cases) {
    CUnit* archer = PlaceFighter({20, 20, 0}, 0);
    CUnit* enemy = PlaceFighter({23, 20, 0}, 1);
    ASSERT_TRUE(archer && enemy);
    archer->GetServer()->params.naturalAttack[3] = 20.0f;
    c.change(*archer, *enemy);
    uint32_t seed[256] = {7};
    IsaacSeed(g_IsaacState, seed);
    CUnitAI& ai = archer->GetServer()->ai;
    ai.m_Senses.m_Seen.emplace_back() = enemy;
    ai.m_EnemyInSight = 1;
    CUMFear fear;
    EXPECT_EQ(fear.GetPower(ai), c.power) << c.name;
    EXPECT_EQ(fear.flee[2] != 0, c.fleePoint) << c.name;
    if (c.fleePoint) {
      EXPECT_LT(fear.flee[0], 20.0f) << "away from the enemy";
      fear.Act(ai);
      EXPECT_TRUE(ai.OrderIs(kCmdMove)) << "it walks to the point";
      EXPECT_EQ(fear.flee[2], 0.0f);
    }
    for (CUnit* unit : {archer, enemy}) world.RemoveObject(unit->GetKey());
  }
}

// Standing in harm's way frightens a unit that cannot walk out of it: one off
// the ground layer, or a slow one.
TEST_F(UnitAIWorldTest, AHazardFrightensAUnitThatCannotWalkAway) {
  CUnit* unit = PlaceFighter({20, 20, 0}, 0);
  ASSERT_NE(unit, nullptr);
  world.m_AIMap.TileWord(40, 40) = 3u << 9;  // a hazard tile under the unit
  SUnitPrototype& prototype = g_unitDatabase.prototypes[size_t(unit->GetUserWord())];
  const struct {
    int32_t layer;
    float mobility;
    int32_t power;
  } cases[] = {{0, 1.0f, -1000}, {3, 1.0f, 350}, {0, 0.4f, 350}};
  for (const auto& c : cases) {
    unit->moveLayer = c.layer;
    prototype.mobility = c.mobility;
    CUMFear fear;
    EXPECT_EQ(fear.GetPower(unit->GetServer()->ai), c.power) << c.layer << " " << c.mobility;
  }
}

// Setting the hour tells every unit the light changed: its sense factors
// are taken anew from the light and from what the unit does.
TEST_F(UnitAIWorldTest, ALightChangeTakesTheSenseFactorsAnew) {
  CUnit* unit = PlaceFighter({10, 10, 0}, 0);
  ASSERT_NE(unit, nullptr);
  CUnitServer& server = *unit->GetServer();
  server.params.senseA[kSenseNightSight].current = 40.0f;
  server.noiseFactor = 2.0f;  // as a runner that began a strike keeps them
  server.runFactor = 0.5f;
  server.visibilityFactor = 1.5f;
  server.senseMask = 0;
  world.SetTimeOfDay(2.0f);  // full night
  EXPECT_FLOAT_EQ(server.sightFactor, 0.4f);
  EXPECT_EQ(server.noiseFactor, 0.0f) << "a unit off its way is silent";
  EXPECT_EQ(server.runFactor, 1.0f);
  EXPECT_EQ(server.visibilityFactor, 1.0f);
  EXPECT_EQ(server.senseMask, 15);
}

// A walker's lock on the AI map moves with it; one that starts a strike stands,
// and its lock must stand too, as it would after a load.
TEST_F(UnitAIWorldTest, AStrikingWalkersLockStands) {
  CUnit* unit = PlaceFighter({10, 10, 0}, 0);
  ASSERT_NE(unit, nullptr);
  CAIMap& map = world.m_AIMap;
  ASSERT_TRUE(map.Objects().RemoveObject(unit));
  unit->walking = 1;
  ASSERT_TRUE(map.Objects().AddObject(unit));
  ASSERT_GT(map.DynamicLock(20, 20), 0);
  unit->GetServer()->StartStrike(false, false);
  EXPECT_EQ(unit->walking, 0);
  EXPECT_EQ(map.DynamicLock(20, 20), 0);
  EXPECT_GT(map.Cell(20, 20).staticLock, 0);
}

// A hostile spell turns its target on the caster: its AI takes the caster as
// its target, and it and its player's other units count the caster's side
// hostile.
TEST_F(UnitAIWorldTest, AHostileSpellTurnsItsTargetOnTheCaster) {
  world.SetZoneMode(CWorldServer::kZoneGame);
  CPlayer player;
  CUnit* caster = PlaceFighter({10, 10, 0}, 0);
  CUnit* target = PlaceFighter({14, 10, 0}, 1);
  CUnit* partner = PlaceFighter({40, 40, 0}, 1);
  ASSERT_TRUE(caster && target && partner);
  for (CUnit* unit : {target, partner}) {
    unit->hostileSides = 0;
    unit->SetPlayer(&player);
  }
  CSpell curse;
  curse.SetTypeWord(19u << 16);  // a hostile kind
  curse.m_TargetCount = 1;
  curse.m_Range = 10;
  world.CastSpell(&curse, caster, caster->m_Position, target, target->m_Position, 0);
  EXPECT_EQ(target->GetServer()->ai.m_EventTarget.Get(), caster);
  EXPECT_TRUE(target->GetServer()->ai.m_Senses.Sees(caster)) << "it looks at its attacker";
  EXPECT_EQ(target->hostileSides, 1u);
  EXPECT_EQ(partner->hostileSides, 1u) << "its player's units too";
  EXPECT_EQ(caster->GetServer()->ai.m_EventTarget.Get(), nullptr);
}

// A start point set in the world switches every unit without a player to the
// logic record of its index and raises its alarm.
TEST_F(UnitAIWorldTest, AStartPointSwitchesTheLogicOfUnitsWithoutAPlayer) {
  CPlayer player;
  CUnit* npc = PlaceFighter({10, 10, 0}, 0);
  CUnit* hero = PlaceFighter({14, 10, 0}, 0);
  ASSERT_TRUE(npc && hero);
  hero->SetPlayer(&player);
  SGeneralUnitLogic records[3];
  for (SGeneralUnitLogic& r : records) {
    r.logicType = 1;
    r.helpRadius = g_AISettings.callForHelpRadiusDefault;
    r.patrolPoints.resize(1);
    r.patrolPoints[0].position = {10, 10, 0};
  }
  records[2].logicType = 3;
  records[2].byteC = 1;  // defined
  for (CUnit* unit : {npc, hero}) unit->GetServer()->ai.SetLogicRecords(records, 3);
  world.SetStartPoint(2, {20, 20, 0}, 1);
  const CUnitServer& s = *npc->GetServer();
  EXPECT_EQ(s.ai.m_LogicIndex, 2);
  EXPECT_NE(s.ai.FindMotivation(kMotSentry), nullptr);
  EXPECT_GE(s.alarm.requested, 7);
  EXPECT_EQ(hero->GetServer()->ai.m_LogicIndex, 0) << "a player's unit keeps its orders";
}

// ---------------------------------------------------------------------------
// A seeded fight of 20 against 20

// The fight's units by key, stepped in key order.
struct SFight {
  CWorldServer* world = nullptr;
  std::vector<int32_t> keys;

  CUnit* Unit(int32_t key) const {
    CMapObject* object = world->FindObject(key);
    return object && object->GetClassId() == CUnit::kClassId ? static_cast<CUnit*>(object) : nullptr;
  }
  void Step() const {
    ++world->m_FrameNumber;
    for (int32_t key : keys)
      if (CUnit* unit = Unit(key)) unit->GetServer()->Segment();
  }
  // Positions, hit points, AI states, current motivations and orders.
  uint64_t Digest() const {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    auto bits = [](float f) { return uint64_t(std::bit_cast<uint32_t>(f)); };
    for (int32_t key : keys) {
      CUnit* unit = Unit(key);
      if (!unit) {
        mix(0xdead);
        continue;
      }
      const CUnitServer& s = *unit->GetServer();
      mix(bits(unit->m_Position.x));
      mix(bits(unit->m_Position.y));
      mix(bits(s.Derived()->hitPoints));
      mix(uint64_t(s.ai.m_State));
      mix(uint64_t(s.ai.GetCurrentMotivationType()));
      mix(uint64_t(s.order.state));
      mix(uint64_t(s.next.state));
      mix(uint64_t(unit->IsDead()));
    }
    return h;
  }
};

void SeedGenerators(uint32_t value) {
  uint32_t seed[256];
  for (uint32_t i = 0; i < 256; ++i) seed[i] = value * 2654435761u + i;
  IsaacSeed(g_IsaacState, seed);
  plat::CrtSrand(value);
}

class UnitAIFightTest : public UnitAIWorldTest {
 protected:
  static constexpr int kSaveStep = 40, kSteps = 150;
  // Unit 5 of each side casts fireballs; units 10-13 of the first side are a
  // player's party that swarms.
  static constexpr int kCasters[2] = {5, 25};
  static bool InParty(int i) { return i >= 10 && i < 14; }

  void SetUp() override {
    UnitAIWorldTest::SetUp();
    CEffectSpell::s_Starts.clear();
    CEffectSpell::s_KeepStarts = true;
  }
  void TearDown() override {
    UnitAIWorldTest::TearDown();
    CEffectSpell::s_KeepStarts = false;
    CEffectSpell::s_Starts.clear();
  }

  SFireballRules rules;

  // Twenty a side, ten apart, in the world: guards and sentries, a caster
  // each, and on the first side a player's party.
  SFight Muster(CWorldServer& w) {
    SFight fight{&w, {}};
    w.SetZoneMode(CWorldServer::kZoneGame);  // where casters' spells take effect
    CPlayer* player = w.NewPlayer();
    if (!player) return fight;
    for (int i = 0; i < 40; ++i) {
      const int32_t side = i / 20;
      const Vec3 at = {14.0f + float(i % 10) * 1.5f, (side ? 22.0f : 12.0f) + float(i / 10 % 2) * 1.5f, 0};
      CUnit* unit = MakeFighter(w, at, side, InParty(i) ? player : nullptr);
      if (!unit) return fight;
      CUnitServer& s = *unit->GetServer();
      CUnitAI& ai = s.ai;
      if (i == kCasters[0] || i == kCasters[1]) {
        CItem* scroll = w.CreateSpellScroll("fireball");
        if (!scroll || unit->AddSpell(scroll) < 0) return fight;
        s.Derived()->mana = 200;
      }
      if (InParty(i)) {
        ai.PushUMPlayer();
        unit->swarm = 1;
      } else if (i % 3 == 0) {
        ai.MakeSentry(at);
      } else {
        ai.MakeGuard(at, 4.0f);
      }
      ai.m_SpellCaster.Rebuild(unit);
      fight.keys.push_back(unit->GetKey());
    }
    return fight;
  }

  // The digests of every step; the zone is saved into `saved` before step
  // kSaveStep, and the generators seeded anew there.
  std::vector<uint64_t> Run(SFight& fight, CMemorySave& saved) {
    SeedGenerators(5);
    fight = Muster(*fight.world);
    EXPECT_EQ(fight.keys.size(), 40u);
    std::vector<uint64_t> digests;
    for (int step = 0; step < kSteps; ++step) {
      if (step == kSaveStep) {
        EXPECT_EQ(fight.world->SaveZone(saved), 1);
        SeedGenerators(9);
      }
      fight.Step();
      digests.push_back(fight.Digest());
    }
    return digests;
  }

  bool OpenZone(CWorldServer& w) {
    if (w.Create() != 1 || w.NewZone("zone.mpr", "zone.mob", nullptr) != 1) return false;
    w.SetGameKind(CWorldServer::kGameSingle);
    return true;
  }
};

TEST_F(UnitAIFightTest, ASeededFightRepeatsStepForStepAndAfterALoad) {
  SFight fight{&world, {}};
  CMemorySave saved;
  const std::vector<uint64_t> first = Run(fight, saved);
  int dead = 0, hurt = 0, moved = 0;
  for (size_t i = 0; i < fight.keys.size(); ++i) {
    CUnit* unit = fight.Unit(fight.keys[i]);
    ASSERT_NE(unit, nullptr);
    dead += unit->IsDead() ? 1 : 0;
    hurt += unit->GetServer()->Derived()->hitPoints < 40.0f ? 1 : 0;
    moved += std::fabs(unit->m_Position.y - (i < 20 ? 12.0f : 22.0f)) > 2.0f ? 1 : 0;
  }
  EXPECT_GT(moved, 10) << "the sides met";
  EXPECT_GT(hurt, 5) << "blows landed";
  EXPECT_GT(dead, 0) << "someone fell";
  std::set<CMapObject*> casters;
  for (const CEffectSpell::SStart& start : CEffectSpell::s_Starts) casters.insert(start.caster);
  for (int i : kCasters) EXPECT_TRUE(casters.count(fight.Unit(fight.keys[size_t(i)]))) << "caster " << i << " cast";
  int partyStruck = 0;
  for (int i = 10; i < 14; ++i) {
    CUnit* unit = fight.Unit(fight.keys[size_t(i)]);
    // A fallen member's AI is reset with its death.
    if (!unit->IsDead()) EXPECT_NE(unit->GetServer()->ai.GetPlayerMotivation(), nullptr);
    partyStruck += unit->GetServer()->ai.m_State == kAIAttacking || unit->IsDead() ? 1 : 0;
  }
  EXPECT_GT(partyStruck, 0) << "the party swarmed into the fight";

  CWorldServer second;
  ASSERT_TRUE(OpenZone(second));
  SFight fight2{&second, {}};
  CMemorySave saved2;
  EXPECT_EQ(Run(fight2, saved2), first);
  second.Destroy();

  CWorldServer restored;
  ASSERT_EQ(restored.Create(), 1);
  ASSERT_NE(restored.NewPlayer(), nullptr) << "the party's player is back before its units";
  saved.Seek(0);
  saved.version = kZoneStateVersion;
  ASSERT_EQ(restored.LoadSave(saved, nullptr), 1);
  SeedGenerators(9);
  SFight again{&restored, fight.keys};
  for (int32_t key : again.keys)
    if (CUnit* unit = again.Unit(key)) Shape(*unit);
  std::vector<uint64_t> continued;
  for (int step = kSaveStep; step < kSteps; ++step) {
    again.Step();
    continued.push_back(again.Digest());
  }
  EXPECT_EQ(continued, std::vector<uint64_t>(first.begin() + kSaveStep, first.end()))
      << "the loaded fight goes on as the saved one";
  restored.Destroy();
}

// ---------------------------------------------------------------------------
// Hearing against the plain walk it replaced

// Every unit within 50 of the sound looked at in turn, the maker's friends
// refused after the look.
void ReferenceHearing(CAIMap& map, CUnit* maker, float loudness, int32_t delay) {
  const Vec3 at = maker->m_Position;
  std::vector<CUnit*> near;
  map.Objects().CollectObjectsInRadius(at, near, 50.0f);
  for (CUnit* listener : near) {
    CUnitAI* ai = AIOfUnit(listener);
    if (!ai || !listener->IsEnemyOf(*maker) || ai->m_Senses.m_MarkPower >= 900) continue;
    if (!(AIDistance(at, listener->m_Position) < AISenseValues(listener).hearing * loudness)) continue;
    ai->m_Senses.m_Sounds.Add(maker->m_Position, delay, std::string());
  }
}

// Each of the two sides' units makes sounds of three strengths: every unit
// keeps the same sounds either way. Hearing ranges are drawn so that some
// enemies hear and some do not; some listeners are already alarmed.
TEST_F(UnitAIFightTest, ASoundReachesTheListenersThePlainWalkFinds) {
  SeedGenerators(3);
  SFight fight = Muster(world);
  ASSERT_EQ(fight.keys.size(), 40u);
  std::mt19937 random(29);
  std::uniform_real_distribution<float> hearing(0.0f, 12.0f);
  std::vector<CUnit*> units;
  for (size_t k = 0; k < fight.keys.size(); ++k) {
    CUnit* unit = fight.Unit(fight.keys[k]);
    ASSERT_NE(unit, nullptr);
    CUnitServer& s = *unit->GetServer();
    SetSenseValues(s, {12.0f, 1.0f, 3.0f, 1.0f, 0.5f, 2.0f, hearing(random), 1.0f});
    if (k % 7 == 0) s.ai.m_Senses.m_MarkPower = 900;
    units.push_back(unit);
  }
  auto sounds = [&]() {
    std::vector<std::vector<std::tuple<float, float, float, int32_t>>> all;
    for (CUnit* unit : units) {
      auto& list = all.emplace_back();
      for (const SSound& sound : unit->GetServer()->ai.m_Senses.m_Sounds.m_Sounds)
        list.emplace_back(sound.position.x, sound.position.y, sound.position.z, sound.delay);
    }
    return all;
  };
  auto clear = [&]() {
    for (CUnit* unit : units) unit->GetServer()->ai.m_Senses.m_Sounds.Clear();
  };
  size_t heard = 0;
  for (CUnit* maker : units)
    for (float loudness : {0.5f, 1.0f, 2.5f}) {
      clear();
      ReferenceHearing(world.m_AIMap, maker, loudness, 26);
      const auto expected = sounds();
      clear();
      world.m_AIMap.Hearing().PropagateSound(maker, loudness, 26, nullptr);
      ASSERT_EQ(sounds(), expected) << "maker " << maker->GetKey() << ", loudness " << loudness;
      for (const auto& list : expected) heard += list.size();
    }
  EXPECT_GT(heard, 0u);
  EXPECT_LT(heard, 3 * 40 * 20u) << "not every enemy hears every sound";
}

// ---------------------------------------------------------------------------
// The sight scan against the plain form it replaced

// The scan as first written: every nearby object kept, every looked-at unit's
// eye point computed before the distance test, the sense values rebuilt for
// each pair. Kept as the reference the quicker scan must match.
void ReferenceSight(CUnitAI& ai) {
  CUnit* unit = ai.GetUnit();
  if (!unit) return;
  CAISenses& senses = ai.m_Senses;
  auto* world = dynamic_cast<CWorldServer*>(unit->GetWorld());
  Vec3 eye = unit->m_Position, look = {0, 0, 0};
  bool computed = false;
  const SAISenseValues own = AISenseValues(unit);
  const int32_t countdown = senses.m_ScanCountdown;
  senses.m_ScanCountdown = AIWrapAdd(countdown, -1);
  if (countdown <= 1) {
    unit->m_Flags |= 0x80000;
    senses.m_ScanCountdown = (plat::CrtRand() & 3) | 8;
    senses.m_Nearby.clear();
    if (world) {
      std::vector<CMapObject*> near;
      world->m_AIMap.Objects().CollectBucketObjects(unit->m_Position, std::max(own.sight, own.life), near);
      for (CMapObject* other : near)
        if (other != unit) senses.m_Nearby.emplace_back() = other;
    }
  }
  const float m = unit->HasPlayer() ? 1.0f : 1.05f;
  for (size_t i = 0; i < senses.m_Seen.size();) {
    CMapObject* entry = senses.m_Seen[i].Get();
    const int32_t classId = entry->GetClassId();
    bool keep = false;
    CUnit* other = classId == CUnit::kClassId ? static_cast<CUnit*>(entry) : nullptr;
    if (classId != CUnit::kClassId && classId != 15 && classId != 81) {
      keep = false;
    } else if (entry->IsDead()) {
      if (other && AISideAllied(unit, unit->side, other->side)) senses.SetMark(other->m_Position, 800, -3);
      if (other) senses.SeeCorpse(unit, other);
    } else if (other) {
      const float d = AIDistance(unit->m_Position, other->m_Position);
      CUnitAI* otherAI = AIOfUnit(other);
      keep = (!unit->HasPlayer() && unit->IsEnemyOf(*other)) ||
             (otherAI && otherAI->m_UnitServer && otherAI->m_UnitServer->requestedAlert &&
              otherAI->m_ActionTarget.Get() == unit) ||
             d < m * AISightReach(unit, other) || d < m * AILifeReach(unit, other) ||
             (otherAI && otherAI->GetAggressionTarget() == unit);
    }
    if (keep) {
      ++i;
      continue;
    }
    if (other && unit->IsEnemyOf(*other)) senses.SetMark(other->m_Position, 1000, -2);
    senses.m_Seen.erase(senses.m_Seen.begin() + std::ptrdiff_t(i));
  }
  const bool wide = unit->HasPlayer() || (unit->m_Flags & 0x2000000) != 0;
  unit->m_Flags &= ~0x2000000u;
  for (size_t i = 0; i < senses.m_Nearby.size(); ++i) {
    CUnit* r = AIAsUnit(senses.m_Nearby[i].Get());
    if (!r) continue;
    const bool dead = r->IsDead();
    if (dead) {
      if (!(wide || (!unit->IsEnemyOf(*r) && !r->HasPlayer())) || senses.HasCorpse(r)) continue;
    } else {
      if (!(wide || unit->IsEnemyOf(*r) || r->HasPlayer()) || senses.Sees(r)) continue;
    }
    if (!computed) {
      eye = unit->GetEyePoint();
      const CQuaternion& q = unit->m_Orientation;
      look = {-(2.0f * (q.x * q.y - q.w * q.z)), -(q.w * q.w - q.x * q.x + q.y * q.y - q.z * q.z),
              -(2.0f * (q.y * q.z + q.w * q.x))};
      computed = true;
    }
    const Vec3 target = r->GetEyePoint();
    const Vec3 v = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const float d = std::sqrt(v.x * v.x + v.y * v.y);
    const float reach = AISightReach(unit, r);
    const float dot = v.x * look.x + v.y * look.y + v.z * look.z;
    const bool perceived =
        (d <= reach && dot >= d * own.cone && d < reach * (world ? world->m_AIMap.GetLineFactor(eye, target) : 1.0f)) ||
        (dot >= 0 && d < own.peripheral) || (!dead && d < AILifeReach(unit, r));
    if (!perceived) continue;
    if (dead)
      senses.SeeCorpse(unit, r);
    else
      senses.m_Seen.emplace_back() = r;
  }
}

// What a senses step leaves: the lists (the nearby list's units), the mark,
// the countdown, the unit's flags and the next draw.
struct SSensesOutcome {
  std::vector<CMapObject*> nearbyUnits, seen, corpses, fresh;
  float markX = 0, markY = 0;
  int32_t markPower = 0, markDecay = 0, countdown = 0;
  uint32_t flags = 0;
  int nextDraw = 0;
  bool operator==(const SSensesOutcome&) const = default;

  static SSensesOutcome Of(const CUnit& unit, const CAISenses& senses) {
    SSensesOutcome o;
    auto list = [](const std::vector<CMapObjectPtr>& from, std::vector<CMapObject*>& to, bool unitsOnly) {
      for (const CMapObjectPtr& entry : from)
        if (!unitsOnly || AIAsUnit(entry.Get())) to.push_back(entry.Get());
    };
    list(senses.m_Nearby, o.nearbyUnits, true);
    list(senses.m_Seen, o.seen, false);
    list(senses.m_Corpses, o.corpses, false);
    list(senses.m_FreshCorpses, o.fresh, false);
    o.markX = senses.m_MarkX;
    o.markY = senses.m_MarkY;
    o.markPower = senses.m_MarkPower;
    o.markDecay = senses.m_MarkDecay;
    o.countdown = senses.m_ScanCountdown;
    o.flags = unit.m_Flags;
    o.nextDraw = plat::CrtRand();
    return o;
  }
};

// Every unit of a seeded fight, before each of its steps, runs its senses
// step both ways from the same state and draw: the outcomes are the same.
// The crowd mixes sense values (sight beyond or within the life sense and the
// peripheral radius, narrow and wide cones, weak and strong visibility),
// a player's party (a wide scan), corpses and trees in the nearby lists.
TEST_F(UnitAIFightTest, TheSightScanSeesWhatThePlainScanSees) {
  SeedGenerators(3);
  SFight fight = Muster(world);
  ASSERT_EQ(fight.keys.size(), 40u);
  std::mt19937 random(17);
  std::uniform_real_distribution<float> unitRange(0.0f, 1.0f);
  auto draw = [&](float low, float high) { return low + (high - low) * unitRange(random); };
  for (int32_t key : fight.keys) {
    CUnitServer& s = *fight.Unit(key)->GetServer();
    SetSenseValues(s, {draw(2.0f, 16.0f), draw(0.3f, 1.5f), draw(0.0f, 14.0f), draw(0.0f, 1.5f), draw(-1.0f, 0.9f),
                       draw(0.0f, 9.0f), 10.0f, 1.0f});
  }
  for (int i = 0; i < 12; ++i) {
    CMapObject* tree = world.GetMapObjectManager()->CreateMapObject(kCodeTree);
    ASSERT_NE(tree, nullptr);
    tree->PlacePosition({12.0f + float(i) * 1.7f, 17.0f + float(i % 3), 0});
    world.EnterWorld(tree, true);
  }
  size_t looked = 0, seen = 0, corpses = 0, trees = 0;
  for (int step = 0; step < kSteps; ++step) {
    for (size_t k = 0; k < fight.keys.size(); ++k) {
      CUnit* unit = fight.Unit(fight.keys[k]);
      if (!unit) continue;
      CUnitAI& ai = unit->GetServer()->ai;
      const CAISenses before = ai.m_Senses;
      const uint32_t flags = unit->m_Flags;
      const uint32_t seed = uint32_t(step * 64 + int(k));
      plat::CrtSrand(seed);
      ai.m_Senses.StepMemory(unit);
      ReferenceSight(ai);
      ai.m_Senses.FadeMark();
      const SSensesOutcome expected = SSensesOutcome::Of(*unit, ai.m_Senses);
      for (const CMapObjectPtr& entry : ai.m_Senses.m_Nearby) trees += AIAsUnit(entry.Get()) ? 0 : 1;
      ai.m_Senses = before;
      unit->m_Flags = flags;
      plat::CrtSrand(seed);
      ai.StepSenses();
      ASSERT_EQ(SSensesOutcome::Of(*unit, ai.m_Senses), expected) << "unit " << k << " at step " << step;
      looked += expected.nearbyUnits.size();
      seen += expected.seen.size();
      corpses += expected.corpses.size();
      ai.m_Senses = before;
      unit->m_Flags = flags;
    }
    plat::CrtSrand(uint32_t(step));
    fight.Step();
  }
  EXPECT_GT(looked, seen) << "some nearby units go unseen";
  EXPECT_GT(seen, 0u);
  EXPECT_GT(corpses, 0u) << "corpses were noticed";
  EXPECT_GT(trees, 0u) << "the plain scan met trees";
}

}  // namespace
