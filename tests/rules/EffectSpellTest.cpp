// Applied spells in a server world on the flat writer-made zone: their
// factors and attack records, the traces of the kinds that fly, last and
// move, their danger areas, and a zone saved while they run.
#include "rules/EffectSpell.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "ai/AIHearing.h"
#include "ai/AISenses.h"
#include "foundation/GameSettings.h"
#include "foundation/MemorySave.h"
#include "objects/MapObjectManager.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "rules/Effect.h"
#include "rules/SpellDatabase.h"
#include "tests/objects/UnitWorldFixture.h"
#include "tests/rules/RulesTestWorld.h"
#include "tools/SpellDbWriter.h"
#include "world/SaveBlock.h"
#include "world/ServerPlayer.h"
#include "world/WorldServer.h"

namespace {

// The value every prototype except kind 22 has as its base; a spell cast with exactly this
// strength has a ratio of 1.
constexpr float kBaseValue = 10.0f;
constexpr float kLightRadius = 4.0f;

// A unit that keeps what it was hit with and by whom.
class CStruckUnit : public CUnit {
 public:
  // The attack record is copied, so later changes by the sender don't alter what was kept. The
  // attacker and the object stay plain pointers, which tests compare with the units they made.
  struct SHit {
    SUnitAttack record;
    CUnit* attacker;
    CMapObject* object;
    int32_t step;
  };
  // Replaces the normal handling of an attack and does not call it, so repeated hits are counted
  // without affecting the unit. The step pointer must be set before the first hit arrives, which
  // Struck does.
  int ReceiveAttack(void* a, void* b, void* c) override {
    hits.push_back({*static_cast<SUnitAttack*>(a), static_cast<CUnit*>(b), static_cast<CMapObject*>(c), *step});
    return 1;
  }
  std::vector<SHit> hits;
  const int32_t* step = nullptr;
};

class EffectSpellTest : public CUnitWorldTest {
 protected:
  void SetUp() override {
    CUnitWorldTest::SetUp();
    // A prototype per kind, each at its kind's index; kind 22 has no base
    // value and no base area.
    CSpellDbWriter spells;
    // Spells find their prototype by kind number, so the prototypes are added from 0 to 41 without
    // a gap.
    for (int kind = 0; kind <= 41; ++kind) {
      char name[16];
      std::snprintf(name, sizeof name, "kind%d", kind);
      SSpellPrototype& p = spells.AddPrototype(name, name);
      p.baseEffectValue = kind == 22 ? 0 : kBaseValue;
      // This is the area of a circle of radius 1, so a spell of that radius sits exactly at its
      // base area.
      p.baseArea = kind == 22 ? 0 : 3.1415927f;
      p.lightRadius = kLightRadius;
      p.lightRiseDivisor = 2;
      p.lightColour[0] = 1, p.lightColour[1] = 0.5f, p.lightColour[2] = 0.25f;
    }
    ReadSpells(spells.Build());
    world.SetZoneMode(CWorldServer::kZoneGame);
  }
  void TearDown() override {
    CUnitWorldTest::TearDown();
    // The database is global. It is emptied after the base class has taken the world down, so
    // spells still running there don't lose their prototypes first.
    g_SpellDatabase.Reset();
  }

  static CSpell Spell(int kind, float value, int32_t duration, float radius, float speed = 0) {
    CSpell spell;
    // The kind sits in the upper half of the type word, so kind 8 gives 0x80000. The effect record
    // carries the kind as well, and both must agree.
    spell.SetTypeWord(uint32_t(kind) << 16);
    spell.m_Effect.kind = uint8_t(kind);
    spell.m_Effect.strength = value;
    spell.m_Effect.remaining = duration;
    spell.m_Effect.radius = radius;
    spell.m_Speed = speed;
    return spell;
  }
  CStruckUnit* Struck(int32_t id, float x, float y) {
    auto* unit = new CStruckUnit;
    unit->step = &steps;
    // The unit is registered under a number chosen by the test before it enters the world, so its
    // key is known and failures are easy to place.
    world.GetMapObjectManager()->RegisterWithKey(id, unit);
    unit->PlacePosition({x, y, 0});
    world.EnterWorld(unit, true);
    return unit;
  }
  // The world's step; the spell effects run in it.
  void Run(int n = 1) {
    for (int i = 0; i < n; ++i) {
      // The counter goes up before the update, so hits during the first Run carry step 1.
      ++steps;
      world.UpdateObjects(0);
    }
  }
  // Null means either no running spell or more than one, so a test that expects one spell also
  // learns of an unwanted second.
  CEffectSpell* Only() { return world.m_SpellEffects.size() == 1 ? world.m_SpellEffects.front().Get() : nullptr; }
  void Cast(CSpell& spell, CMapObject* caster, const Vec3& from, CMapObject* target, const Vec3& point) {
    world.CastSpellOnce(&spell, caster, from, target, point, 0);
  }

  int32_t steps = 0;
};

TEST_F(EffectSpellTest, FactorsAndAttackRecordsFollowTheSpellsValues) {
  struct SFactor {
    int kind;
    float value, radius;
    float power, area;
  } factors[] = {
      {5, kBaseValue, 1.0f, 0.8f, 0.8f},                                // at the base
      {5, 8 * kBaseValue, 4.0f, std::pow(8.0f, 0.33f) - 0.2f, 0},       // eight times, area 16 clamped to 8
      {5, 100 * kBaseValue, 0.5f, std::pow(8.0f, 0.33f) - 0.2f, 0.8f},  // clamped above; below the base area
      {5, kBaseValue / 2, 1.0f, 0.8f, 0.8f},                            // below the base
      {22, 50, 3.0f, 1.0f, 1.0f},                                       // no base value, no base area
  };
  for (const SFactor& c : factors) {
    CEffectSpell effect;
    effect.m_Spell.CopySpell(Spell(c.kind, c.value, 0, c.radius));
    EXPECT_NEAR(effect.GetPowerFactor(), c.power, 1e-5f) << c.kind << " " << c.value;
    // An area of 0 in the table stands for the factor at the upper limit, not for an expected
    // zero.
    const float area = c.area != 0 ? c.area : std::pow(8.0f, 0.33f) - 0.2f;
    EXPECT_NEAR(effect.GetAreaFactor(), area, 1e-5f) << c.kind << " " << c.radius;
  }
  CEffectSpell effect;
  effect.m_Spell.CopySpell(Spell(3, 0, 0, 0));
  // The light's radius of 4 over its rise divisor of 2 gives a velocity of 2.
  EXPECT_EQ(effect.GetRiseVelocity().z, kLightRadius / 2);
  EXPECT_EQ(effect.GetLightColour().y, 0.5f);

  struct SAttack {
    int kind;
    int32_t duration;
    int type;  // -1: no damage
    int32_t noReaction;
    // For the lasting kinds 6, 7, 8 and 39, the strength of 20 is spread over the duration and
    // dealt in portions of four steps. Over 8 steps that is a factor of 4 / 8 and a damage of 10;
    // over 12 steps it is 1/3 and about 6.67.
    float factor, damage;
  } attacks[] = {
      {0, 0, 3, 0, 1.0f, 20}, {40, 1, 3, 0, 1.0f, 20}, {1, 0, 5, 0, 1.0f, 20},
      {2, 0, 4, 0, 1.0f, 20}, {8, 8, 4, 1, 0.5f, 10},  {6, 12, 3, 1, 1 / 3.0f, 20.0f / 12 * 4},
      {7, 4, 5, 1, 1.0f, 20}, {24, 0, -1, 0, 1.0f, 0}, {39, 8, 3, 1, 0.5f, 10},
  };
  for (const SAttack& c : attacks) {
    effect.m_Spell.CopySpell(Spell(c.kind, 20, c.duration, 1));
    SUnitAttack record;
    effect.BuildAttack(record);
    // Each record puts its whole share on one damage type, and kind 24 puts none on any.
    for (int type = 0; type < kDamageTypes; ++type)
      EXPECT_EQ(record.damageShare[type], type == c.type ? 1.0f : 0.0f) << c.kind << " type " << type;
    EXPECT_EQ(record.noReaction, c.noReaction) << c.kind;
    EXPECT_FLOAT_EQ(record.factor, c.factor) << c.kind;
    EXPECT_FLOAT_EQ(record.damage, c.damage) << c.kind;
    EXPECT_EQ(record.bodyPart, 6);
    EXPECT_EQ(record.hitResult, FLT_MAX) << "a hit";
    EXPECT_EQ(record.backstabPower, 1.0f);
  }
}

TEST_F(EffectSpellTest, PoisonHitsEveryFourthStepCreditingTheCasterOnlyOnceAndClearsItsArea) {
  CStruckUnit* caster = Struck(500, 10, 10);
  CStruckUnit* victim = Struck(501, 15, 10);
  // 3 units from the centre with a radius of 2, so out of reach; the caster is 5 units away.
  CStruckUnit* far = Struck(502, 18, 10);
  CSpell poison = Spell(8, 24, 12, 2.0f);
  const Vec3 at = {15, 10, 0};
  EXPECT_FALSE(world.m_AIMap.HasHazardAt(at));
  Cast(poison, caster, caster->m_Position, nullptr, at);
  CEffectSpell* effect = Only();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->m_Phase, CEffectSpell::kLasting);
  EXPECT_EQ(effect->m_Timer, 12);
  ASSERT_NE(effect->m_Main.Get(), nullptr);
  EXPECT_EQ(effect->m_Main->GetClassId(), CEffectParticle::kClassId);
  EXPECT_EQ(static_cast<CEffectParticle*>(effect->m_Main.Get())->m_Type, 8199);
  ASSERT_NE(effect->m_Sound.Get(), nullptr);
  EXPECT_EQ(effect->m_Sound->GetClassId(), CEffectSoundSeq::kClassId);
  EXPECT_TRUE(world.m_AIMap.HasHazardAt(at)) << "its area is placed at the start";

  int ended = -1;
  // The step in which the spell leaves the list is noted. The bound of 120 lets a spell that
  // doesn't end fail the check below instead of looping for good.
  for (int i = 0; i < 120 && ended < 0; ++i) {
    Run();
    if (world.m_SpellEffects.empty()) ended = steps;
    if (steps == 13) EXPECT_TRUE(world.m_AIMap.HasHazardAt(at)) << "still there at the last hit";
    if (steps == 14) EXPECT_FALSE(world.m_AIMap.HasHazardAt(at)) << "gone with the end step";
  }
  // t = 12, 8, 4, 0 in steps 1, 5, 9, 13; the end at t = -1 (step 14); the
  // afterglow to t = -81 (step 94); the clear-up step answers 0 (step 95).
  ASSERT_EQ(victim->hits.size(), 4u);
  const int32_t at4[] = {1, 5, 9, 13};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(victim->hits[i].step, at4[i]);
    EXPECT_EQ(victim->hits[i].attacker, i == 0 ? caster : nullptr) << "only the first hit credits the caster";
    EXPECT_EQ(victim->hits[i].object, caster);
    // 24 over 12 steps is 2 a step, so each hit of four steps deals 8, and the four hits add up to
    // 32.
    EXPECT_FLOAT_EQ(victim->hits[i].record.damage, 24.0f / 12 * 4);
  }
  EXPECT_TRUE(far->hits.empty()) << "outside the radius";
  EXPECT_TRUE(caster->hits.empty());
  EXPECT_EQ(ended, 95);
  EXPECT_FALSE(world.m_AIMap.HasHazardAt(at));
}

TEST_F(EffectSpellTest, ATargetLeavingEndsTheSpellInThatStepAndTakesItsAreaAlong) {
  CStruckUnit* target = Struck(501, 15, 10);
  CSpell poison = Spell(8, 24, 40, 2.0f);
  Cast(poison, nullptr, {10, 10, 0}, target, {0, 0, 0});
  ASSERT_NE(Only(), nullptr);
  // The cast's point is ignored when there is a target, so the hazard is looked up where the spell
  // says it is.
  const Vec3 at = Only()->m_Position;
  EXPECT_TRUE(world.m_AIMap.HasHazardAt(at));
  CGameBase* main = Only()->m_Main;
  ASSERT_TRUE(world.m_Effects.Contains(main->GetKey()));
  // Two steps are far short of the 40 the poison lasts, so the ending below must come from the
  // target's removal and not from the timer.
  Run(2);
  world.RemoveObject(target->GetKey());
  // No step is run in between: the removal itself has to end the spell and clear its area.
  EXPECT_TRUE(world.m_SpellEffects.empty());
  EXPECT_FALSE(world.m_AIMap.HasHazardAt(at));
  EXPECT_FALSE(world.m_Effects.Contains(main->GetKey())) << "its main effect left the world";
}

TEST_F(EffectSpellTest, AFirewallHitsAlongItsLineAndItsAreaIsBalanced) {
  // Cast along x: the wall stands along y through (14, 10).
  CStruckUnit* beside = Struck(501, 14.5f, 11);
  CStruckUnit* outside = Struck(502, 14.51f, 10);
  CStruckUnit* caster = Struck(503, 10, 10);
  CSpell wall = Spell(6, 12, 8, 2.0f);
  Cast(wall, caster, caster->m_Position, nullptr, {14, 10, 0});
  CEffectSpell* effect = Only();
  ASSERT_NE(effect, nullptr);
  auto* particles = dynamic_cast<CEffectWall*>(effect->m_Main.Get());
  ASSERT_NE(particles, nullptr);
  EXPECT_EQ(particles->m_Type, 8208);
  EXPECT_NEAR(particles->m_Extent.x, 0, 1e-6f);
  EXPECT_FLOAT_EQ(particles->m_Extent.y, 2.0f);
  EXPECT_TRUE(world.m_AIMap.HasHazardAt({14, 11, 0}));
  // 120 steps cover the eight the wall burns and its afterglow, so the checks below see it fully
  // cleaned up.
  Run(120);
  EXPECT_TRUE(world.m_SpellEffects.empty());
  // t = 8, 4, 0: three hits 0.5 beside the line, none at 0.51.
  ASSERT_EQ(beside->hits.size(), 3u);
  EXPECT_EQ(beside->hits[0].attacker, caster);
  EXPECT_EQ(beside->hits[1].attacker, nullptr);
  EXPECT_TRUE(outside->hits.empty());
  EXPECT_FALSE(world.m_AIMap.HasHazardAt({14, 11, 0})) << "what was placed was removed";
  EXPECT_FALSE(world.m_AIMap.HasHazardAt({14, 10, 0}));

  // Cast from its own target point: the extent is (0, radius, 0).
  Cast(wall, nullptr, {20, 20, 0}, nullptr, {20, 20, 0});
  ASSERT_NE(Only(), nullptr);
  auto* own = dynamic_cast<CEffectWall*>(Only()->m_Main.Get());
  ASSERT_NE(own, nullptr);
  EXPECT_NEAR(own->m_Extent.x, 0, 1e-6f);
  EXPECT_FLOAT_EQ(own->m_Extent.y, 2.0f);
}

TEST_F(EffectSpellTest, AFireballFliesItsTimeAndBlastsAStepAfterItsParticleGoes) {
  struct SCase {
    // The flight takes distance / speed × 15 steps, rounded, since speeds are per second and a
    // second has 15 steps. The start sound depends on distance: 10 is beyond 1.25 × 5 = 6.25 and
    // gets the loop, while 4.5 is within 1.25 × 4 = 5 and gets the one-shot.
    float speed, distance;
    int32_t blastStep;
    bool oneShotSound;
  } cases[] = {
      {5.0f, 10.0f, 30, false},  // round(10 / 5 * 15) = 30
      {0.0f, 10.0f, 30, false},  // speed 0 flies at 5
      {4.0f, 4.5f, 17, true},    // round(16.875); nearer than 1.25 x speed
      {5.0f, 0.0f, 1, true},     // at its own point: at once, not moving
  };
  int32_t id = 600;
  for (const SCase& c : cases) {
    // Each case must start without spells, as Only answers null when two are running.
    world.m_SpellEffects.clear();
    const Vec3 from = {10, 30, 0}, to = {10 + c.distance, 30, 0};
    // Every case gets a fresh unit under a new key, so a hit left from an earlier case can't end
    // the wait below.
    CStruckUnit* victim = Struck(id++, to.x, to.y);
    const int32_t start = steps;
    CSpell fireball = Spell(3, 30, 0, 1.5f, c.speed);
    Cast(fireball, nullptr, from, nullptr, to);
    CEffectSpell* effect = Only();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->m_Phase, CEffectSpell::kFlight);
    auto* flying = dynamic_cast<CEffectParticle*>(effect->m_Main.Get());
    ASSERT_NE(flying, nullptr);
    EXPECT_EQ(flying->m_Type, 8192);
    // The velocity is per step: speed 5 moves 5 / 15 of a unit, and 30 such steps cover the 10
    // units. A cast onto its own point has no direction, so its velocity is zero.
    const float perStep = c.distance == 0 ? 0 : (c.speed > 0 ? c.speed : 5.0f) / 15;
    EXPECT_NEAR(VectorLength(flying->m_Velocity), perStep, 1e-5f) << c.speed;
    // A near blast plays the one-shot start sound moving with it; a far one
    // the lead-in and then the loop.
    EXPECT_EQ(effect->m_Sound.Get() == nullptr, c.oneShotSound) << c.distance;
    int32_t gone = -1;
    while (victim->hits.empty() && steps - start < 60) {
      Run();
      // The first step in which the main slot no longer holds the flying particle is remembered;
      // later changes of the slot don't count.
      if (gone < 0 && effect->m_Main.Get() != flying) gone = steps - start;
    }
    ASSERT_EQ(victim->hits.size(), 1u) << c.distance;
    EXPECT_EQ(victim->hits[0].step - start, c.blastStep) << c.distance;
    if (c.blastStep > 1) EXPECT_EQ(gone, c.blastStep - 1) << "the flying particle goes one step before the blast";
    EXPECT_EQ(effect->m_Phase, CEffectSpell::kLasting);
    EXPECT_EQ(effect->m_Timer, 35);
  }
}

TEST_F(EffectSpellTest, AMissileHitsOnArrivalThenLasts36StepsOrRunsOutAt152) {
  CStruckUnit* near = Struck(501, 14, 10);
  // Kind 0 flies after its target unit, so no point is needed. Strength 20 goes over in a single
  // hit on arrival.
  CSpell arrow = Spell(0, 20, 0, 0);
  Cast(arrow, nullptr, {10, 10, 0}, near, {0, 0, 0});
  CEffectSpell* effect = Only();
  ASSERT_NE(effect, nullptr);
  ASSERT_NE(dynamic_cast<CEffectArrow*>(effect->m_Main.Get()), nullptr);
  EXPECT_EQ(effect->m_Timer, 150);
  while (near->hits.empty() && steps < 100) Run();
  ASSERT_EQ(near->hits.size(), 1u);
  EXPECT_EQ(effect->m_Main.Get(), nullptr) << "the missile is gone";
  const int32_t arrived = steps;
  while (!world.m_SpellEffects.empty() && steps < 200) Run();
  EXPECT_EQ(steps - arrived, 37) << "36 lasting steps, then the clear-up step";

  // A target beyond the flight time: the spell ends at its 152nd flight step without a hit.
  CStruckUnit* far = Struck(502, 10, 120);
  Cast(arrow, nullptr, {10, 10, 0}, far, {0, 0, 0});
  ASSERT_NE(Only(), nullptr);
  const int32_t start = steps;
  while (!world.m_SpellEffects.empty() && steps - start < 300) Run();
  // One more than the flight steps, because the spell leaves the list in the clear-up step that
  // follows.
  EXPECT_EQ(steps - start, 153);
  EXPECT_TRUE(far->hits.empty());

  // A missile needs a unit.
  CSpell at = Spell(2, 20, 0, 0);
  Cast(at, nullptr, {10, 10, 0}, nullptr, {12, 10, 0});
  ASSERT_NE(Only(), nullptr);
  // The cast still adds the spell to the world's list, already finished and without a particle;
  // the next step removes it.
  EXPECT_EQ(Only()->m_Phase, CEffectSpell::kFinished);
  EXPECT_EQ(Only()->m_Main.Get(), nullptr);
  Run();
  EXPECT_TRUE(world.m_SpellEffects.empty()) << "one more step, in which it clears up";
}

TEST_F(EffectSpellTest, AnAtOnceKindHandsItsRecordAndTeleportMovesAtStep30) {
  CStruckUnit* target = Struck(501, 14, 10);
  CSpell blessing = Spell(9, kBaseValue, 100, 0);
  Cast(blessing, nullptr, {10, 10, 0}, target, {0, 0, 0});
  ASSERT_EQ(target->m_Effects.size(), 1u);
  // The strength equals the base value, so the power factor is 0.8, and 0.8 × 16 = 12.8 is cut to
  // 12.
  EXPECT_EQ(target->m_Effects[0].power, 12) << "trunc(0.8 x 16)";
  EXPECT_EQ(target->m_Effects[0].remaining, 100);
  for (int kind : {22, 35, 9}) {
    world.m_SpellEffects.clear();
    const size_t effects = size_t(world.m_Effects.GetCount());
    CSpell spell = Spell(kind, 1, 0, 0);
    Cast(spell, nullptr, {10, 10, 0}, target, {0, 0, 0});
    ASSERT_NE(Only(), nullptr) << kind;
    // These kinds act without anything to look at, so the world's effect count must be the same as
    // before the cast.
    EXPECT_EQ(size_t(world.m_Effects.GetCount()), effects) << kind << " creates nothing";
    Run();
    EXPECT_TRUE(world.m_SpellEffects.empty()) << kind << " ends after one step";
  }

  CUnit* caster = Place({10, 12, 0}, 0);
  ASSERT_NE(caster, nullptr);
  CSpell teleport = Spell(28, 1, 5, 0);
  const Vec3 to = {20, 12, 0};
  Cast(teleport, caster, caster->m_Position, nullptr, to);
  ASSERT_NE(Only(), nullptr);
  // The timer holds 30 steps before the move plus the duration of 5.
  EXPECT_EQ(Only()->m_Timer, 35);
  // One step short of the move, so the caster must still stand at its old place; the next single
  // step takes it over.
  Run(29);
  EXPECT_EQ(caster->m_Position.x, 10.0f);
  Run();
  EXPECT_EQ(caster->m_Position.x, 20.0f) << "moved 30 steps after the cast";
  EXPECT_TRUE(caster->HasSpellEffect(28));
  // t = 5 down to -1, then the clear-up step.
  Run(6);
  ASSERT_NE(Only(), nullptr);
  EXPECT_EQ(Only()->m_Phase, CEffectSpell::kLasting);
  Run();
  ASSERT_NE(Only(), nullptr);
  EXPECT_EQ(Only()->m_Phase, CEffectSpell::kFinished);
  Run();
  EXPECT_TRUE(world.m_SpellEffects.empty());

  // A point the caster may not stand on: no move.
  Cast(teleport, caster, caster->m_Position, nullptr, {-50, -50, 0});
  // One step past the moment of the move, so a move that was only delayed to this point would be
  // noticed.
  Run(31);
  EXPECT_EQ(caster->m_Position.x, 20.0f);
}

TEST_F(EffectSpellTest, AClairvoyenceLetsItsCastersPlayerSeeTheUnitsAroundItsPointWhileItLasts) {
  CPlayer* player = world.NewPlayer();
  ASSERT_NE(player, nullptr);
  IServerPlayer* server = ServerPlayerOf(player);
  ASSERT_NE(server, nullptr);
  // Only what the player's units see, not everything near its view.
  const int32_t visibleOnly = g_GameSettings.m_DrawVisibleOnly;
  g_GameSettings.m_DrawVisibleOnly = 1;
  CStruckUnit* caster = Struck(500, 5, 5);
  caster->SetPlayer(player);
  // Half a unit from the spell's point, inside the radius of 2; the other unit is 3 away. Both are
  // some 28 units from the caster, too far for it to see by itself.
  CStruckUnit* near = Struck(501, 25, 25);
  CStruckUnit* far = Struck(502, 28.5f, 25);
  CSpell sight = Spell(20, 10, 3, 2.0f);
  const Vec3 point = {25.5f, 25, 0};
  Cast(sight, caster, caster->m_Position, nullptr, point);
  ASSERT_NE(Only(), nullptr);
  // Asking has a side effect: collecting the interest takes the extra visible units and leaves
  // that set empty. Each call stands for one send, so the set has to be checked before the first
  // one.
  auto sees = [&](CMapObject* object) {
    CAArray<CMapObject*> interest;
    world.CollectObjectInterest(player, interest);
    for (int i = 0; i < interest.GetSize(); ++i)
      if (interest[i] == object) return true;
    return false;
  };
  EXPECT_FALSE(sees(near)) << "too far from the caster";
  Run();
  EXPECT_EQ(server->ExtraVisible(), std::vector<int32_t>{near->GetKey()}) << "only the units within the radius";
  EXPECT_TRUE(sees(near));
  EXPECT_FALSE(sees(far));
  EXPECT_TRUE(server->ExtraVisible().empty()) << "the send takes the step's set";
  // The spell lasts 3 steps, so ten more see it end and be cleared away.
  Run(10);
  EXPECT_TRUE(world.m_SpellEffects.empty());
  // Called to empty the set that the spell's last step filled; without it the check after the next
  // step would still find the unit.
  sees(near);  // what its last step showed
  Run();
  EXPECT_FALSE(sees(near)) << "gone with the spell";

  // A caster without a player shows nobody anything.
  caster->SetPlayer(nullptr);
  Cast(sight, caster, caster->m_Position, nullptr, point);
  Run();
  EXPECT_TRUE(server->ExtraVisible().empty());
  // The setting is global, so it goes back to what it was for the tests that follow.
  g_GameSettings.m_DrawVisibleOnly = visibleOnly;
  player->Detach();
  player->Release();
}

// The sight display shows where its second unit would see its first, as the
// senses work it out; a unit gone ends it.
TEST_F(EffectSpellTest, ASightDisplayShowsWhereItsSecondUnitWouldSeeItsFirst) {
  CUnit* target = Place({20, 20, 0}, 1);
  CUnit* viewer = Place({30, 24, 0}, 2);
  ASSERT_TRUE(target && viewer);
  auto* display = dynamic_cast<CEffectShowVisibility*>(MakeEffect(world, CEffectShowVisibility::kClassId));
  ASSERT_NE(display, nullptr);
  display->SetUnits(target->GetKey(), viewer->GetKey());
  ASSERT_EQ(display->Segment(), 1);
  CAIViewGrid expected;
  // The viewer comes first here and second in SetUnits. The display must build the same grid, with
  // the same origin, size and cells.
  CAISenses::BuildViewGrid(viewer, target, expected);
  ASSERT_GT(expected.m_Width, 1) << "the fixture's units see further than their own cell";
  EXPECT_EQ(display->m_Grid.originX, expected.m_X0);
  EXPECT_EQ(display->m_Grid.originY, expected.m_Y0);
  EXPECT_EQ(display->m_Grid.width, expected.m_Width);
  EXPECT_EQ(display->m_Grid.height, expected.m_Height);
  EXPECT_EQ(display->m_Grid.cells, expected.m_Cells);
  EXPECT_EQ(display->m_Position.x, viewer->m_Position.x);
  EXPECT_EQ(display->m_Position.y, viewer->m_Position.y);
  // The grid with the roles swapped starts elsewhere. Without this check, a display that mixed up
  // its two units could pass if both grids happened to agree.
  CAIViewGrid reversed;
  CAISenses::BuildViewGrid(target, viewer, reversed);
  EXPECT_NE(display->m_Grid.originX, reversed.m_X0) << "the second unit is the one that looks";

  // No unit has this key, so the step must answer 0, which ends the display.
  display->SetUnits(target->GetKey(), 4321);
  EXPECT_EQ(display->Segment(), 0);
  display->AddRef();
  display->Release();
}

TEST_F(EffectSpellTest, KindThirtyNineHitsEveryFourthStepAndNeverEnds) {
  CStruckUnit* victim = Struck(501, 15, 10);
  CSpell spell = Spell(39, 8, 4, 2.0f);
  Cast(spell, nullptr, {10, 10, 0}, nullptr, {15, 10, 0});
  Run(400);
  ASSERT_NE(Only(), nullptr);
  EXPECT_EQ(Only()->m_Phase, CEffectSpell::kLasting);
  // The timer starts at the duration of 4 and gains one each step, so 400 steps make 404. Step n
  // sees t = n + 3; the hits fall on steps 1, 5, up to 397, which makes 100.
  EXPECT_EQ(Only()->m_Timer, 404) << "it counts up";
  EXPECT_EQ(victim->hits.size(), 100u) << "t = 4, 8, ... 400";
}

// A zone saved mid-Firewall and mid-flight goes on step for step after a load.
TEST_F(EffectSpellTest, AZoneSavedWhileSpellsRunReloadsToTheSameNextSteps) {
  CSpell wall = Spell(6, 12, 30, 2.0f);
  CSpell fireball = Spell(3, 30, 0, 1.5f, 5.0f);
  Cast(wall, nullptr, {10, 10, 0}, nullptr, {14, 10, 0});
  Cast(fireball, nullptr, {10, 14, 0}, nullptr, {20, 14, 0});
  ASSERT_EQ(world.m_SpellEffects.size(), 2u);
  // After six steps both spells are halfway: the wall has burnt 6 of its 30 steps and the fireball
  // has flown 6 of 30.
  Run(6);

  CMemorySave saved;
  ASSERT_EQ(world.SaveZone(saved), 1);
  CWorldServer restored;
  ASSERT_EQ(restored.Create(), 1);
  // Saving leaves the stream at its end, so it must be wound back before the load reads it.
  saved.Seek(0);
  saved.version = kZoneStateVersion;
  ASSERT_EQ(restored.LoadSave(saved, nullptr), 1);
  ASSERT_EQ(restored.m_SpellEffects.size(), 2u);
  EXPECT_TRUE(restored.m_AIMap.HasHazardAt({14, 11, 0})) << "the wall's area is placed again";

  // Each spell gives its phase, timer, flags and the classes of its three effects, with -1 for an
  // empty slot so that a lost effect shows. The spells are taken in list order, so a load that
  // reordered them would differ too.
  auto trace = [](CWorldServer& w) {
    std::vector<int32_t> t;
    for (auto& effect : w.m_SpellEffects) {
      t.push_back(effect->m_Phase);
      t.push_back(effect->m_Timer);
      t.push_back(int32_t(effect->m_SpellFlags));
      t.push_back(effect->m_Main ? effect->m_Main->GetClassId() : -1);
      t.push_back(effect->m_Sound ? effect->m_Sound->GetClassId() : -1);
      t.push_back(effect->m_Light ? effect->m_Light->GetClassId() : -1);
    }
    t.push_back(w.m_AIMap.HasHazardAt({14, 11, 0}) ? 1 : 0);
    return t;
  };
  // Sixty steps run past the fireball's blast, which has 24 steps to go, and past the wall's last
  // hit. Both worlds take each step together, and the first difference stops the test.
  for (int i = 0; i < 60; ++i) {
    world.UpdateObjects(0);
    restored.UpdateObjects(0);
    ASSERT_EQ(trace(restored), trace(world)) << "step " << i;
  }
  restored.Destroy();
}

TEST_F(EffectSpellTest, ASavedRecordIsCheckedAndUnknownKeysGiveEmptySlots) {
  CSpell poison = Spell(8, 24, 12, 2.0f);
  Cast(poison, nullptr, {10, 10, 0}, nullptr, {15, 10, 0});
  CEffectSpell* effect = Only();
  ASSERT_NE(effect, nullptr);
  CMemorySave record;
  effect->Save(record);
  // The size must match the declared constants exactly, because the offsets used further down are
  // counted from them.
  EXPECT_EQ(record.GetSize(), CEffectSpell::kSaveSizeBesidesSpell + CSpell::kSaveSize);
  const std::vector<uint8_t> bytes(record.GetBuffer(), record.GetBuffer() + record.GetSize());

  // Loads a changed copy of the record into a new spell against the same world. The spell is
  // returned with the result, so it stays alive while the checks look at it.
  auto load = [&](const std::vector<uint8_t>& image) {
    CMemorySave stream = ImageOf(image);
    CPtr<CEffectSpell> loaded = new CEffectSpell;
    const int ok = loaded->Load(stream, world);
    return std::pair{ok, loaded};
  };
  {
    auto [ok, loaded] = load(bytes);
    ASSERT_EQ(ok, 1);
    // The record stores keys and not pointers. Loaded in the same world, the key leads back to the
    // very object the running spell uses.
    EXPECT_EQ(loaded->m_Main.Get(), effect->m_Main.Get());
    EXPECT_EQ(loaded->m_Timer, 12);
    EXPECT_EQ(loaded->m_AreaMarked, 1);
  }
  // The phase takes the four bytes at 32, the spell record starts at 36, and four more bytes
  // follow it. The main effect's key starts here and the timer 12 bytes later.
  const size_t keysAt = 36 + CSpell::kSaveSize + 4;
  struct SCase {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    int ok;
  } cases[] = {
      {"cut short", [](std::vector<uint8_t>& b) { b.pop_back(); }, 0},
      {"phase 4", [](std::vector<uint8_t>& b) { b[32] = 4; }, 0},
      {"phase -1", [](std::vector<uint8_t>& b) { b[32] = b[33] = b[34] = b[35] = 0xFF; }, 0},
      {"an unknown main key",
       [&](std::vector<uint8_t>& b) {
         b[keysAt] = 0x7F, b[keysAt + 1] = 0x7F, b[keysAt + 2] = 0x7F, b[keysAt + 3] = 0x7F;
       },
       1},
  };
  for (const SCase& c : cases) {
    // Every case changes its own copy, so the damage of one doesn't carry over into the next.
    std::vector<uint8_t> changed = bytes;
    c.change(changed);
    auto [ok, loaded] = load(changed);
    EXPECT_EQ(ok, c.ok) << c.what;
    // A refused load promises nothing about the object's contents, so the slots are checked after
    // a successful one alone.
    if (ok) {
      EXPECT_EQ(loaded->m_Main.Get(), nullptr) << "an empty slot";
      EXPECT_NE(loaded->m_Sound.Get(), nullptr);
      EXPECT_EQ(loaded->m_AreaMarked, 0) << "no main effect, no area";
    }
  }
  // A spell saved in its afterglow counts on from where it was.
  std::vector<uint8_t> glowing = bytes;
  // The afterglow runs from -1 to -81, so -40 lies inside it. The load must take the negative
  // timer as it is and not treat it as damage or start it over.
  const int32_t afterglow = -40;
  std::memcpy(&glowing[keysAt + 12], &afterglow, 4);
  auto [ok, loaded] = load(glowing);
  ASSERT_EQ(ok, 1);
  EXPECT_EQ(loaded->m_Timer, afterglow);
}

}  // namespace
