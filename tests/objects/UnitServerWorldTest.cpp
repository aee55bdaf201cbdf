// Unit servers in a server world on a flat writer-made zone: commands make
// units walk around a blocker and fight to a kill; a zone saved mid-walk
// steps on as the original.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Isaac.h"
#include "foundation/MemorySave.h"
#include "net/Player.h"
#include "platform/Crt.h"
#include "world/SaveBlock.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "tests/objects/UnitFixture.h"
#include "tests/world/ServerWorldFixture.h"

namespace {

// A bare-handed fighter: attack, defence, weight, range, recovery and a
// blow of 15-20.
SUnitParams Fighter() {
  SUnitParams p = FixtureRecord();
  const float natural[5] = {60, 10, 1, 0.5f, 5};
  std::copy(std::begin(natural), std::end(natural), p.naturalAttack);
  p.naturalDamageMin = 15;
  p.naturalDamageRange = 5;
  p.naturalDamageShare[0] = 1;
  return p;
}

class UnitServerWorldTest : public testing::Test {
 protected:
  void SetUp() override {
    SUnitServerPackets::Clear();
    ASSERT_TRUE(work.ok);
    ASSERT_TRUE(work.MakeStoneZone());
    ASSERT_EQ(world.Create(), 1);
    ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", nullptr), 1);
    world.SetGameKind(CWorldServer::kGameSingle);
  }
  void TearDown() override {
    for (CUnit* unit : units) {
      unit->SetPlayer(nullptr);
      unit->Release();
    }
    world.Destroy();
    SUnitServerPackets::Clear();
  }

  CUnit* Place(const Vec3& at, int32_t side, SUnitParams record = FixtureRecord()) {
    auto* unit = dynamic_cast<CUnit*>(world.GetMapObjectManager()->CreateMapObject(kCodeHero));
    if (!unit) return nullptr;
    unit->AddRef();
    record.senseA[0] = {20.0f, 20.0f};  // sight
    unit->SetUnitParams(&record);
    unit->m_Position = at;
    // A man-sized body: the figure would give it.
    unit->m_Bounds.half = {0.3f, 0.3f, 0.9f};
    unit->m_Bounds.centre = {0, 0, 0.9f};
    unit->SetSide(side);
    world.EnterWorld(unit, true);
    unit->UpdateMoveLayerAndRadius();
    units.push_back(unit);
    return unit;
  }

  void Step(int n = 1) { StepWorld(world, units, n); }
  static void StepWorld(CWorldServer& in, const std::vector<CUnit*>& list, int n) {
    for (int i = 0; i < n; ++i) {
      ++in.m_FrameNumber;
      for (CUnit* unit : list) unit->GetServer()->Segment();
    }
  }

  std::vector<int32_t> EventsOf(const CUnit* unit) const {
    std::vector<int32_t> codes;
    for (const auto& e : SUnitServerPackets::events)
      if (e.unitKey == unit->GetKey()) codes.push_back(e.code);
    return codes;
  }

  CUnitDatabaseScope database;
  CServerWorkFolder work;
  CWorldServer world;
  CPlayer player;
  std::vector<CUnit*> units;
};

TEST_F(UnitServerWorldTest, AMoveOrderWalksAroundABlockerAndReportsArrival) {
  CUnit* walker = Place({10, 10, 0}, 0);
  CUnit* blocker = Place({14, 10, 0}, 0);
  ASSERT_TRUE(walker && blocker);
  walker->SetPlayer(&player);
  CUnitServer& s = *walker->GetServer();
  s.CommandMoveTo({18, 10, 0}, 0, false, 1000000.0f);
  EXPECT_EQ(s.next.value, 1) << "a player's move reports its route";
  Step();
  EXPECT_EQ(s.order.state, kCmdMove);
  EXPECT_EQ(s.action, kActionRoute);
  ASSERT_FALSE(SUnitServerPackets::previews.empty());
  EXPECT_EQ(SUnitServerPackets::previews.back().kind, kPreviewMove);
  EXPECT_EQ(SUnitServerPackets::previews.back().failure, 0);
  EXPECT_EQ(EventsOf(walker), std::vector<int32_t>{1});
  float closest = 1e9f;
  for (int i = 0; i < 1500 && s.action == kActionRoute; ++i) {
    Step();
    closest = std::min(closest, Dist2D2(walker->m_Position, blocker->m_Position));
  }
  EXPECT_NE(s.action, kActionRoute);
  EXPECT_LT(Dist2D2(walker->m_Position, {18, 10, 0}), 0.5f);
  EXPECT_GT(closest, 0.25f) << "it went around the blocker";
  Step();
  EXPECT_EQ(s.order.state, kCmdStand) << "the ended move leaves a stand order";
  walker->SetPlayer(nullptr);
}

TEST_F(UnitServerWorldTest, AMeleeAttackKillsItsTargetAndTellsThePlayer) {
  CUnit* attacker = Place({10, 10, 0}, 0, Fighter());
  // In front of the attacker, which looks towards -y.
  CUnit* victim = Place({10, 7, 0}, 1);
  ASSERT_TRUE(attacker && victim);
  attacker->SetPlayer(&player);
  CUnitServer& s = *attacker->GetServer();
  SMapObjectParams* life = victim->GetServer()->Derived();
  ASSERT_TRUE(life);
  Step(12);
  ASSERT_TRUE(s.ai.m_Senses.Sees(victim)) << "a player orders attacks only on what its unit sees";
  s.CommandAttack(victim, 6, 0, 2);
  int steps = 0;
  for (; steps < 2000 && !victim->IsDead(); ++steps) Step();
  EXPECT_TRUE(victim->IsDead()) << "hit points left " << life->hitPoints << ", action " << s.action << ", order "
                                << s.order.state;
  const std::vector<int32_t> events = EventsOf(attacker);
  EXPECT_NE(std::find(events.begin(), events.end(), 48), events.end()) << "the kill is reported";
  attacker->SetPlayer(nullptr);
}

TEST_F(UnitServerWorldTest, AZoneSavedMidWalkStepsOnAsTheOriginal) {
  CUnit* walker = Place({10, 10, 0}, 0);
  CUnit* blocker = Place({14, 10, 0}, 0);
  CUnit* runner = Place({10, 6, 0}, 0);
  ASSERT_TRUE(walker && blocker && runner);
  walker->GetServer()->CommandMoveTo({18, 10, 0}, 0, false, 1000000.0f);
  runner->GetServer()->CommandMoveTo({18, 4, 0}, 1, false, 1000000.0f);
  Step(25);
  ASSERT_EQ(walker->GetServer()->action, kActionRoute) << "saved mid-walk";
  CMemorySave record;
  ASSERT_EQ(world.SaveZone(record), 1);
  record.Seek(0);
  record.version = kZoneStateVersion;
  const SIsaacState generator = g_IsaacState;

  // The original steps on from the save with known generators ...
  plat::CrtSrand(7);
  std::vector<Vec3> original;
  for (int i = 0; i < 300; ++i) {
    Step();
    for (CUnit* unit : units) original.push_back(unit->m_Position);
  }

  // ... and the restored zone from the same generators takes the same steps.
  CWorldServer restored;
  ASSERT_EQ(restored.Create(), 1);
  ASSERT_EQ(restored.LoadSave(record, nullptr), 1);
  std::vector<CUnit*> copies;
  for (CUnit* unit : units) {
    auto* copy = dynamic_cast<CUnit*>(restored.FindObject(unit->GetKey()));
    ASSERT_TRUE(copy && copy->GetServer()) << unit->GetKey();
    copies.push_back(copy);
  }
  g_IsaacState = generator;
  plat::CrtSrand(7);
  for (int i = 0; i < 300; ++i) {
    StepWorld(restored, copies, 1);
    for (size_t u = 0; u < copies.size(); ++u) {
      const Vec3& want = original[size_t(i) * copies.size() + u];
      ASSERT_EQ(copies[u]->m_Position.x, want.x) << "unit " << u << " step " << i;
      ASSERT_EQ(copies[u]->m_Position.y, want.y) << "unit " << u << " step " << i;
    }
  }
  EXPECT_LT(Dist2D2(walker->m_Position, {18, 10, 0}), 0.5f) << "the walk went on to its end";
  restored.Destroy();
}

}  // namespace
