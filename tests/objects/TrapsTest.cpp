#include "objects/Traps.h"

#include <gtest/gtest.h>

#include "foundation/MemorySave.h"
#include "objects/MapObjectManager.h"
#include "objects/StaticObjects.h"
#include "objects/Unit.h"
#include "rules/Spell.h"
#include "rules/SpellManager.h"
#include "tests/world/ServerWorldFixture.h"

namespace {

// A server world standing in the fixture's flat zone (32 x 32 units), with
// units placed in its AI grid and the casts of the world's spell operation recorded.
class TrapsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work.ok);
    ASSERT_TRUE(work.MakeStoneZone());
    ASSERT_EQ(world.Create(), 1);
    ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", nullptr), 1);
    CEffectSpell::s_Starts.clear();
    CEffectSpell::s_KeepStarts = true;
  }
  void TearDown() override {
    CEffectSpell::s_KeepStarts = false;
    CEffectSpell::s_Starts.clear();
    world.Destroy();
  }

  CUnit* AddUnit(int32_t key, float x, float y, int32_t side = 0) {
    auto* unit = new CUnit;
    world.GetMapObjectManager()->RegisterWithKey(key, unit);
    unit->Create();
    unit->PlacePosition({x, y, 0});
    unit->side = side;
    world.EnterWorld(unit, true);
    return unit;
  }
  void Move(CMapObject* object, float x, float y) {
    EXPECT_TRUE(world.m_AIMap.Objects().MoveObject(object, {x, y, 0}));
  }

  // A magic trap at (20, 20) watching a circle of radius 3 there.
  CMagicTrapObject* MagicTrap(int32_t reload) {
    auto* trap = dynamic_cast<CMagicTrapObject*>(world.GetMapObjectManager()->CreateMapObject(kCodeMagicTrap, 900));
    EXPECT_NE(trap, nullptr);
    world.EnterWorld(trap, false);
    trap->PlacePosition({20, 20, 0.5f});
    trap->areas = {{20, 20, 3}};
    trap->reload = reload;
    trap->spell = world.GetSpellManager()->CreateEmptySpell().Get();
    return trap;
  }
  // The keys cast at in this step of the trap, -1 for a fixed point.
  std::vector<int32_t> Step(CMapObject* trap) {
    CEffectSpell::s_Starts.clear();
    trap->Segment();
    std::vector<int32_t> keys;
    for (const auto& cast : CEffectSpell::s_Starts) keys.push_back(cast.target ? cast.target->GetKey() : -1);
    return keys;
  }

  CServerWorkFolder work;
  CWorldServer world;
};

TEST_F(TrapsTest, APeriodicTrapCastsAtItsFirstStepAndThenEveryReload) {
  CMagicTrapObject* trap = MagicTrap(10);
  EXPECT_EQ(trap->GetClassId(), 97);
  EXPECT_NE(trap->m_Flags & kObjNoDraw, 0u) << "not drawn";
  AddUnit(1000, 21, 20);
  AddUnit(1001, 28, 28);  // outside
  std::vector<int> firing;
  for (int step = 1; step <= 25; ++step)
    if (!Step(trap).empty()) firing.push_back(step);
  EXPECT_EQ(firing, (std::vector<int>{1, 11, 21}));
  // The cast starts at the trap's point over the ground and aims at the unit.
  CEffectSpell::s_Starts.clear();
  trap->countdown = 0;
  trap->Segment();
  ASSERT_EQ(CEffectSpell::s_Starts.size(), 1u);
  EXPECT_EQ(CEffectSpell::s_Starts[0].source.z, 0.5f);
  EXPECT_EQ(CEffectSpell::s_Starts[0].caster, nullptr);
  EXPECT_EQ(CEffectSpell::s_Starts[0].point.x, 21.0f);
}

TEST_F(TrapsTest, AnEntryTrapHitsAUnitOnceAndAgainAfterItComesBack) {
  CMagicTrapObject* trap = MagicTrap(0);
  CUnit* unit = AddUnit(1000, 21, 20);
  EXPECT_EQ(Step(trap), std::vector<int32_t>{1000});
  EXPECT_TRUE(Step(trap).empty());
  EXPECT_TRUE(Step(trap).empty());
  Move(unit, 30, 20);
  EXPECT_TRUE(Step(trap).empty());
  EXPECT_TRUE(trap->victims.empty());
  Move(unit, 19, 20);
  EXPECT_EQ(Step(trap), std::vector<int32_t>{1000});
  // A newcomer beside a victim: only the newcomer.
  AddUnit(1001, 20, 21);
  EXPECT_EQ(Step(trap), std::vector<int32_t>{1001});
  // A victim that dies leaves the list.
  unit->dead = 1;
  Step(trap);
  EXPECT_EQ(trap->victims.size(), 1u);
}

TEST_F(TrapsTest, SidesFixedPointsAndASingleVictimDecideWhatIsHit) {
  CMagicTrapObject* trap = MagicTrap(10);
  AddUnit(1000, 21, 20, 1);
  AddUnit(1001, 19, 20, 33);  // side 33 counts as side 1
  AddUnit(1002, 20, 19, 2);

  trap->sideMask = 0;
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(Step(trap).empty()) << i;

  trap->sideMask = 1u << 1;
  trap->countdown = 0;
  std::vector<int32_t> hit = Step(trap);
  std::sort(hit.begin(), hit.end());
  EXPECT_EQ(hit, (std::vector<int32_t>{1000, 1001}));

  // A single victim: the last one found.
  trap->singleVictim = 1;
  trap->countdown = 0;
  hit = Step(trap);
  ASSERT_EQ(hit.size(), 1u);
  std::vector<CMapObject*> found;
  trap->CollectVictims(found);
  EXPECT_EQ(hit[0], found.back()->GetKey());

  // Fixed points take the casts, unless the spell says victims.
  trap->singleVictim = 0;
  trap->targets = {{1, 2}, {3, 4}};
  trap->countdown = 0;
  EXPECT_EQ(Step(trap), (std::vector<int32_t>{-1, -1}));
  EXPECT_EQ(CEffectSpell::s_Starts[1].point.x, 3.0f);
  EXPECT_EQ(CEffectSpell::s_Starts[1].point.y, 4.0f);
  trap->spell->m_SpellFlags |= CMagicTrapObject::kCastAtVictims;
  trap->countdown = 0;
  EXPECT_EQ(Step(trap).size(), 2u);
  EXPECT_NE(Step(trap).size(), 2u) << "and the countdown starts again";
}

TEST_F(TrapsTest, AMagicTrapKeepsItsStateAndDropsVictimsThatAreGone) {
  CMagicTrapObject* trap = MagicTrap(0);
  trap->targets = {{5, 6}};
  trap->singleVictim = 1;
  trap->sideMask = 0x5;
  AddUnit(1000, 21, 20);
  AddUnit(1001, 19, 20);
  trap->spell->m_SpellFlags |= CMagicTrapObject::kCastAtVictims;
  Step(trap);
  ASSERT_EQ(trap->victims.size(), 2u);
  CMemorySave stream;
  trap->Save(stream);
  world.RemoveObject(1001);
  EXPECT_EQ(trap->victims.size(), 1u) << "the world made it forget the unit";

  auto* back = dynamic_cast<CMagicTrapObject*>(world.GetMapObjectManager()->CreateMapObject(kCodeMagicTrap, 901));
  ASSERT_NE(back, nullptr);
  stream.Seek(0);
  ASSERT_EQ(back->Load(stream), 1);
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());
  EXPECT_EQ(back->spell.Get(), trap->spell.Get());
  ASSERT_EQ(back->victims.size(), 1u);
  EXPECT_EQ(back->victims.front()->GetKey(), 1000);
  ASSERT_EQ(back->areas.size(), 1u);
  EXPECT_EQ(back->areas[0].radius, 3.0f);
  ASSERT_EQ(back->targets.size(), 1u);
  EXPECT_EQ(back->targets[0].y, 6.0f);
  EXPECT_EQ(back->reload, 0);
  EXPECT_EQ(back->singleVictim, 1);
  EXPECT_EQ(back->sideMask, 0x5u);

  // Counts the bytes cannot hold are refused.
  CMemorySave cut;
  cut.Write(stream.GetBuffer(), stream.GetSize() - 30);
  cut.Seek(0);
  EXPECT_EQ(back->Load(cut), 0);
}

TEST_F(TrapsTest, AMechanicalTrapGoesOffUnderAUnitOnly) {
  EXPECT_EQ(CTrapObject::TriggerLine(1.5f, -2.25f, 123456.7f),
            "Worldscript( CreateParticleSource( 100, 1.5, -2.25, 123457, 1, \"Mushroom\"))");
  auto* trap = dynamic_cast<CTrapObject*>(world.GetMapObjectManager()->CreateMapObject(kCodeTrap, 950));
  ASSERT_NE(trap, nullptr);
  EXPECT_EQ(trap->GetClassId(), 85);
  EXPECT_EQ(trap->m_Flags & kObjNoDraw, 0u);
  trap->PlacePosition({30, 30, 0});
  world.EnterWorld(trap, true);
  auto* tree = dynamic_cast<CTree*>(world.GetMapObjectManager()->CreateMapObject(kCodeTree, 951));
  tree->PlacePosition({30.5f, 30, 0});
  world.EnterWorld(tree, true);

  // Armed by its record: a tree or the trap itself never sets it off.
  trap->m_Flags |= kObjArmed;
  const int compiled = world.m_WeatherScript.GetCompileCounter();
  trap->Segment();
  EXPECT_NE(trap->m_Flags & kObjArmed, 0u);
  CUnit* unit = AddUnit(1000, 30.6f, 30);
  trap->Segment();
  EXPECT_EQ(trap->m_Flags & kObjArmed, 0u) << "gone off";
  EXPECT_EQ(world.m_WeatherScript.GetCompileCounter(), compiled + 1);
  EXPECT_EQ(world.m_WeatherScript.GetError().code, 0) << world.m_WeatherScript.FormatError();
  trap->Segment();
  EXPECT_EQ(world.m_WeatherScript.GetCompileCounter(), compiled + 1) << "once";

  // Armed by a unit that stands on it: it waits until the place is empty once.
  trap->Arm();
  trap->Segment();
  EXPECT_NE(trap->m_Flags & kObjArmed, 0u);
  Move(unit, 25, 30);
  trap->Segment();
  EXPECT_EQ(trap->m_Flags & kObjArmedByUnit, 0u);
  EXPECT_NE(trap->m_Flags & kObjArmed, 0u);
  Move(unit, 30, 30.9f);
  trap->Segment();
  EXPECT_EQ(trap->m_Flags & kObjArmed, 0u);

  // A trap that a unit sets is made and armed by the world.
  world.AddTrap(nullptr, {10, 12, 3});
  CTrapObject* set = nullptr;
  for (const auto& [id, object] : world.m_AllObjects.GetMap())
    if (object != trap && dynamic_cast<CTrapObject*>(object)) set = static_cast<CTrapObject*>(object);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->m_Flags & (kObjArmed | kObjArmedByUnit), kObjArmed | kObjArmedByUnit);
  EXPECT_EQ(set->m_Position.z, 0.0f);
  EXPECT_EQ(set->m_FigureName, "st.tr.130");

  // Disarming.
  EXPECT_TRUE(trap->IsLocked());
  EXPECT_FALSE(trap->TryUnlock(nullptr, 0));
  trap->m_Flags |= kObjArmed;
  EXPECT_TRUE(trap->TryUnlock(nullptr, 0));
  EXPECT_EQ(trap->m_Flags & kObjArmed, 0u);
}

}  // namespace
