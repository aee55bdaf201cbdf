#pragma once
// Unit servers in a server world on the flat writer-made stone zone, placed
// by the test and stepped in the order they were placed.
#include <gtest/gtest.h>

#include <vector>

#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "tests/objects/UnitFixture.h"
#include "tests/world/ServerWorldFixture.h"

class CUnitWorldTest : public testing::Test {
 protected:
  void SetUp() override {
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
  }

  // A unit of the test's shape entered into the world, which holds it; a
  // player's unit is the player's before it enters, as its reach depends on it.
  CUnit* Make(CWorldServer& into, const Vec3& at, int32_t side, const SUnitParams& record, CPlayer* player = nullptr) {
    auto* unit = dynamic_cast<CUnit*>(into.GetMapObjectManager()->CreateMapObject(unitCode));
    if (!unit) return nullptr;
    unit->SetUnitParams(&record);
    unit->PlacePosition(at);
    if (player) unit->SetPlayer(player);
    Shape(*unit);
    unit->SetSide(side);
    into.EnterWorld(unit, true);
    unit->UpdateMoveLayerAndRadius();
    return unit;
  }

  CUnit* Place(const Vec3& at, int32_t side, const SUnitParams& record = FixtureRecord()) {
    CUnit* unit = Make(world, at, side, record);
    if (!unit) return nullptr;
    unit->AddRef();
    units.push_back(unit);
    return unit;
  }

  // What a test gives each unit before it enters the world.
  virtual void Shape(CUnit&) {}

  void Step(int n = 1) { StepWorld(world, units, n); }
  // The units, then the effects (the world's order).
  static void StepWorld(CWorldServer& in, const std::vector<CUnit*>& list, int n) {
    for (int i = 0; i < n; ++i) {
      ++in.m_FrameNumber;
      for (CUnit* unit : list) unit->GetServer()->Segment();
      in.StepEffects();
    }
  }

  // The kind of the units made next.
  int32_t unitCode = kCodeHero;
  CUnitDatabaseScope database;
  CServerWorkFolder work;
  CWorldServer world;
  std::vector<CUnit*> units;
};
