/*
 * Checks the emission rules of single particle types: how many particles a step makes, where they
 * go and when the emitter stops. Each test adds an emitter by its type id to a manager with a
 * fixed seed, sets the fields that type reads, and calls Segment directly, once per step. Counts
 * are often taken as differences between steps, because an emitter keeps its living particles
 * listed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "environment/Particle.h"
#include "environment/ParticleManager.h"
#include "objects/StaticObjects.h"
#include "objects/Unit.h"

namespace {

// The random state outlives the manager that points to it, because members are destroyed in
// reverse order.
class ParticleFamiliesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint32_t seed[256] = {};
    for (int i = 0; i < 256; ++i) seed[i] = uint32_t(i) * 40503u + 7;
    IsaacSeed(random, seed);
    manager.m_Random = &random;
  }
  SIsaacState random{};
  CParticleManager manager;
};

TEST_F(ParticleFamiliesTest, TrailsSpreadBackAlongTheFlightAndStillOnesDoNotDrift) {
  CParticle* still = manager.Add(0x2000);
  for (int i = 0; i < 10; ++i) still->Segment();
  for (const SSingleParticle* p : still->particles) EXPECT_EQ(VectorLength(p->velocity), 0.0f);

  CParticle* fast = manager.Add(0x2000);
  fast->Segment();
  const int before = fast->Count();
  // Moving the emitter between two steps is what gives it a flight to fill. Attempts may fail
  // their draw, so up to ten new particles are accepted and at least one is required.
  fast->PlacePosition({0.9f, 0, 0});
  fast->Segment();
  const int added = fast->Count() - before;
  EXPECT_GE(added, 1);
  EXPECT_LE(added, 10) << "round(0.9 / 0.09) attempts";
}

TEST_F(ParticleFamiliesTest, ZoneExitsEmitByTheirAreaUpToForty) {
  const struct {
    float x, y;
    // The rate is the product of the extents, held at 40: 5 x 5 gives 25, while 10 x 10 would give
    // 100 and is cut.
    int perStep;
  } cases[] = {{5, 5, 25}, {10, 10, 40}, {1, 1, 1}};
  for (const auto& c : cases) {
    CParticle* exit = manager.Add(0x2038);
    exit->extentX = c.x;
    exit->extentY = c.y;
    // A cosine of 1 leaves the area unturned, so its bounds can be checked on x and y separately.
    exit->extentCos = 1;
    exit->Segment();  // the first step still makes the type's ten attempts
    const int first = exit->Count();
    exit->Segment();
    EXPECT_EQ(exit->Count() - first, c.perStep) << c.x;
    for (const SSingleParticle* p : exit->particles) {
      EXPECT_LE(std::fabs(p->position.x), c.x + 1e-4f);
      EXPECT_LE(std::fabs(p->position.y), c.y + 1e-4f);
    }
  }
}

TEST_F(ParticleFamiliesTest, DestinationMarksDrawTheirRingAndCrossInOneStep) {
  for (const auto& [id, points] : {std::pair{0x203A, 128}, std::pair{0x203B, 256}}) {
    CParticle* mark = manager.Add(id);
    // The whole figure is made in the first step. The second step only ends the emission.
    mark->Segment();
    EXPECT_EQ(mark->Count(), points);
    mark->Segment();
    EXPECT_FALSE(mark->IsEmitting()) << "one step of points";
  }
}

TEST_F(ParticleFamiliesTest, HealingStrandsFollowTheSizeAndNeedAnObject) {
  CStone stone;
  // The expected strand counts fit 2 + 3 x scale: 5 at scale 1, 8 at scale 2, and still 2 at scale
  // 0.
  for (const auto& [scale, strands] : {std::pair{1.0f, 5}, std::pair{2.0f, 8}, std::pair{0.0f, 2}}) {
    CParticle* healing = manager.Add(0x2006);
    healing->Scale(scale);
    healing->Segment();
    EXPECT_EQ(healing->Count(), 0) << "nothing without an object";
    healing->AttachTo(&stone);
    healing->Segment();
    EXPECT_EQ(int(healing->sources.size()), strands) << scale;
    // The stone is destroyed at the end of the test, before the fixture's manager, so the emitter
    // must not stay attached to it.
    healing->AttachTo(nullptr);
  }
}

TEST_F(ParticleFamiliesTest, ABodyBurstEndsWhateverItsSize) {
  CStone stone;
  // Scale 0 is included because the burst has to finish even when its size vanishes.
  for (const float scale : {1.0f, 0.0f}) {
    CParticle* burst = manager.Add(0x2043);
    burst->Scale(scale);
    burst->AttachTo(&stone);
    for (int step = 0; step < 20; ++step) burst->Segment();
    EXPECT_FALSE(burst->IsEmitting());
    EXPECT_EQ(burst->Count(), 0) << "scale " << scale << ": the core lasts one update";
    burst->AttachTo(nullptr);
  }
}

TEST_F(ParticleFamiliesTest, ALinkOfNoLengthEndsEveryParticleAtOnce) {
  CParticle* link = manager.Add(0x2014);
  // The target equals the emitter's own position, which makes the length of the link zero.
  link->target = {0, 0, 0};
  link->Segment();
  const int made = link->Count();
  ASSERT_GT(made, 0);
  // With emission stopped, the next step only updates old particles. New ones would be alive and
  // spoil the check that all are dead.
  link->m_Flags &= ~kParticleEmitting;
  link->Segment();
  for (const SSingleParticle* p : link->particles) EXPECT_TRUE(p->dead);
  // Dead particles stay listed for the rest of their step and are removed by the following one.
  link->Segment();
  EXPECT_EQ(link->Count(), 0);
}

TEST_F(ParticleFamiliesTest, RouteDotsOfAStandingUnitAreOneDot) {
  auto unit = std::make_unique<CUnit>();
  unit->m_Flags |= kUnitPlainTarget;
  unit->PlacePosition({4, 4, 0});
  CParticle* dots = manager.Add(0x2039);
  dots->AttachTo(unit.get());
  // For this type extentX carries the mode and not a width; 1 selects the green dots.
  dots->extentX = 1;
  dots->extentY = 6;
  dots->Segment();
  // Detached before the checks, so the unit can be destroyed ahead of the manager even when an
  // assertion returns early.
  dots->AttachTo(nullptr);
  ASSERT_EQ(dots->Count(), 1);
  EXPECT_EQ(dots->particles[0]->position.x, 4);
  EXPECT_EQ(dots->particles[0]->colour & 0xFFFFFF, 0x40FF40u) << "mode 1 is green";
}

TEST_F(ParticleFamiliesTest, TheExplosionEmitsForItsFirstStepsOnly) {
  CParticle* explosion = manager.Add(0x2002);
  int emitting = 0;
  for (int step = 0; step < 20; ++step) {
    // The state is read before each step, so this counts the steps that began while emitting.
    if (explosion->IsEmitting()) ++emitting;
    explosion->Segment();
  }
  EXPECT_GE(emitting, 6);
  EXPECT_LE(emitting, 7);
  EXPECT_FALSE(explosion->IsEmitting());
}

TEST_F(ParticleFamiliesTest, TheAcidFountainHalvesItsCountAndStops) {
  CParticle* fountain = manager.Add(0x200C);
  int last = 0;
  std::vector<int> made;
  for (int step = 0; step < 6; ++step) {
    fountain->Segment();
    made.push_back(fountain->Count() - last);
    last = fountain->Count();
  }
  // The count halves from 128 down to 8 and then stays at 8 until emission stops. The differences
  // equal the new particles only as long as none is removed in these six steps.
  EXPECT_EQ(made, (std::vector<int>{128, 64, 32, 16, 8, 8}));
  for (int step = 0; step < 10; ++step) fountain->Segment();
  EXPECT_FALSE(fountain->IsEmitting());
}

// The portal's sparks climb the column until they pass 8 units, where they
// are hidden and then removed.
TEST_F(ParticleFamiliesTest, TeleportPillarSparksClimbToEightUnitsThenGo) {
  CParticle* pillar = manager.Add(0x203E);
  pillar->PlacePosition({3, 4, 1});
  float highest = 0;
  bool hidden = false;
  for (int step = 0; step < 80; ++step) {
    pillar->Segment();
    for (const SSingleParticle* p : pillar->particles) {
      // Particles tagged 1 are not held to the climb's rules, and dead ones are about to be
      // removed.
      if (p->tag == 1 || p->dead) continue;
      // Height is measured from the emitter, which stands at z 1, so the top of the column is at z
      // 9.
      const float d = p->position.z - 1;
      if (d > 8) {
        hidden = true;
        EXPECT_EQ(p->size, 0) << "hidden past the top";
        EXPECT_EQ(ParticleAlpha(p->colour), 0u);
        EXPECT_EQ(p->life, 0);
      } else {
        highest = std::max(highest, d);
      }
    }
  }
  EXPECT_GT(highest, 7.0f) << "a column, not a low ring";
  EXPECT_TRUE(hidden);
  EXPECT_LE(pillar->Count(), 800);
}

}  // namespace
