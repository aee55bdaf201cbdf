// Unit servers in a server world on a flat writer-made zone: commands make
// units walk around a blocker.
#include <gtest/gtest.h>

#include <cmath>

#include "net/Player.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "tests/objects/UnitFixture.h"
#include "tests/world/ServerWorldFixture.h"

namespace {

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

  CUnit* Place(const Vec3& at, int32_t side) {
    auto* unit = dynamic_cast<CUnit*>(world.GetMapObjectManager()->CreateMapObject(kCodeHero));
    if (!unit) return nullptr;
    unit->AddRef();
    const SUnitParams record = FixtureRecord();
    unit->SetUnitParams(&record);
    unit->m_Position = at;
    unit->SetSide(side);
    world.EnterWorld(unit, true);
    unit->UpdateMoveLayerAndRadius();
    units.push_back(unit);
    return unit;
  }

  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      ++world.m_FrameNumber;
      for (CUnit* unit : units) unit->GetServer()->Segment();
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

}  // namespace
