#include "environment/Particle.h"

#include <gtest/gtest.h>

#include "environment/ParticleManager.h"
#include "foundation/FatalError.h"
#include "objects/StaticObjects.h"
#include "tests/environment/RecordingEnvironmentRenderer.h"

namespace {

class ParticleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint32_t seed[256] = {};
    for (int i = 0; i < 256; ++i) seed[i] = uint32_t(i * 2654435761u);
    IsaacSeed(random, seed);
    manager.m_Random = &random;
    manager.m_ViewAxis = &axis;
  }

  SIsaacState random{};
  Vec3 axis = {0, 0, -1};
  CParticleManager manager;
};

TEST_F(ParticleTest, OnlyTheTableIdsMakeEmitters) {
  for (int32_t id : {0x2000, 0x2052}) {
    EXPECT_TRUE(CParticleManager::IsKnownType(id));
    CParticle* emitter = manager.Add(id);
    EXPECT_EQ(emitter->GetKind(), id);
    EXPECT_EQ(emitter->GetClassId(), 12);
    EXPECT_TRUE(emitter->IsEmitting());
  }
  for (int32_t id : {0x1FFF, 0x2053}) {
    EXPECT_FALSE(CParticleManager::IsKnownType(id));
    CFatalErrorCapture capture;
    try {
      manager.Add(id);
      ADD_FAILURE() << id;
    } catch (const SFatalErrorRaised& raised) {
      EXPECT_EQ(raised.text, "CParticle::Create().\nUnknown ETypeID.\n");
    }
  }
}

TEST_F(ParticleTest, ScaleRoundTripsAndDetachingKeepsTheWorldPlace) {
  CParticle* emitter = manager.Add(0x2000);
  const float size = emitter->baseSize, spacing = emitter->trailSpacing;
  emitter->Scale(2);
  emitter->Scale(0.5f);
  EXPECT_FLOAT_EQ(emitter->baseSize, size);
  EXPECT_FLOAT_EQ(emitter->trailSpacing, spacing);
  EXPECT_FLOAT_EQ(emitter->scale, 1.0f);

  CStone stone;
  stone.PlacePosition({10, 20, 0});
  emitter->PlacePosition({0, 0, 2});
  emitter->AttachTo(&stone);
  EXPECT_EQ(emitter->attached, &stone);
  EXPECT_EQ(emitter->GetRefCount(), 2) << "the manager's and the object's";
  stone.PlacePosition({11, 20, 0});
  emitter->AttachTo(nullptr);
  EXPECT_EQ(emitter->GetRefCount(), 1);
  EXPECT_EQ(emitter->m_Position.x, 11);
  EXPECT_EQ(emitter->m_Position.z, 2);
}

}  // namespace
