/*
 * Checks the particle core: making emitters from the type table, emitting and updating particles,
 * pooling their records, drawing them interpolated and sorted, and letting emitters go. Most tests
 * replace an emitter's operations with scripted ones that log what they receive and change
 * particles by fixed amounts, so results can be worked out by hand. Segment makes one step, the
 * manager's Update steps its emitters and releases ended ones, and Draw sends particles to a
 * recording renderer. The script's state is static, so the fixture resets it before each test.
 */
#include "environment/Particle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "environment/ParticleManager.h"
#include "foundation/FatalError.h"
#include "objects/StaticObjects.h"
#include "objects/Unit.h"
#include "tests/environment/RecordingEnvironmentRenderer.h"

namespace {

// A stone that answers as a unit does to the draw's visibility test.
class CUnitLikeStone : public CStone {
 public:
  // Only the class id differs from a plain stone's, which lets the visibility rule be tested
  // without a real unit.
  int GetClassId() const override { return kParticleUnitClassId; }
};

// A renderer that cannot set one atlas.
class CMissingAtlasRenderer : public CRecordingEnvironmentRenderer {
 public:
  // The request is recorded first, so the log also shows names that are then refused.
  bool SetTexture(const char* name) override {
    CRecordingEnvironmentRenderer::SetTexture(name);
    return missing != name;
  }
  std::string missing;
};

// Scripted operations for the core: every emission is logged with its
// attempt index, and what the particle's record held when it arrived.
struct SScript {
  // The operations are static functions without an object of their own, so the log and the
  // switches have to be static too.
  static inline std::vector<int> attempts;
  static inline std::vector<SSingleParticle> arrived;
  static inline bool refuseEmit = false;
  // Update only compares this with 0 and does not count it down. A test sets it to 0 to have every
  // later update refused.
  static inline int updatesLeft = 1000;  // steps before updates refuse

  static void Reset() {
    attempts.clear();
    arrived.clear();
    refuseEmit = false;
    updatesLeft = 1000;
  }
  static int Emit(CParticle&, SSingleParticle& p, int attempt) {
    attempts.push_back(attempt);
    // The copy is taken before the junk is written, so it shows the record as the core handed it
    // over.
    arrived.push_back(p);
    // Leave junk behind in the record: a later emission must not see it.
    p.tag = 77;
    p.aux[3] = 5;
    p.velocity = {1, 2, 3};
    p.size = 0.5f;
    return refuseEmit ? 0 : 1;
  }
  static int Update(CParticle&, SSingleParticle& p) {
    // Refusal comes before any change, so this function leaves a refused particle untouched.
    if (updatesLeft <= 0) return 0;
    // One update moves x and size by 1 each, sets a fixed colour and advances the frame. The
    // drawing tests rely on these exact amounts.
    p.position.x += 1;
    p.size += 1;
    p.colour = 0x80402010;
    ++p.frame;
    return 1;
  }
};

class ParticleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint32_t seed[256] = {};
    for (int i = 0; i < 256; ++i) seed[i] = uint32_t(i) * 2654435761u;
    IsaacSeed(random, seed);
    manager.m_Random = &random;
    manager.m_ViewAxis = &axis;
    SScript::Reset();
  }

  // An emitter whose operations are the script's.
  CParticle* Scripted(int chance, int count, int max) {
    // The id only has to be a known type. Its chance, counts and operations are replaced below,
    // while values such as the atlas still come from the table.
    CParticle* e = manager.Add(0x203D);
    e->emitChance = chance;
    e->emitCount = count;
    e->maxParticles = max;
    e->emitFn = SScript::Emit;
    e->updateFn = SScript::Update;
    e->sourceFn = nullptr;
    return e;
  }
  bool Registered(CParticle* e) {
    // Compares addresses and never reads through the pointer, so it can be asked about an emitter
    // that has already been released.
    for (CGameBase* object : manager.GetInstanceList())
      if (object == e) return true;
    return false;
  }

  SIsaacState random{};
  Vec3 axis = {0, 0, -1};
  // Declared last and therefore destroyed first, because it holds pointers to the random state and
  // the axis above.
  CParticleManager manager;
};

TEST_F(ParticleTest, OnlyTheTableIdsMakeEmitters) {
  // These are the two ends of the known range; the second loop takes the ids just outside it.
  for (int32_t id : {0x2000, 0x2052}) {
    EXPECT_TRUE(CParticleManager::IsKnownType(id));
    CParticle* emitter = manager.Add(id);
    EXPECT_EQ(emitter->GetKind(), id);
    EXPECT_EQ(emitter->GetClassId(), 12);
    EXPECT_TRUE(emitter->IsEmitting());
  }
  for (int32_t id : {0x1FFF, 0x2053}) {
    EXPECT_FALSE(CParticleManager::IsKnownType(id));
    // While this object lives, a fatal error arrives as an exception whose text can be checked.
    CFatalErrorCapture capture;
    try {
      manager.Add(id);
      ADD_FAILURE() << id;
    } catch (const SFatalErrorRaised& raised) {
      EXPECT_EQ(raised.text, "CParticle::Create().\nUnknown ETypeID.\n");
    }
  }
}

TEST_F(ParticleTest, FlagsAndAtlasFramesComeFromTheTable) {
  const struct {
    int32_t id;
    uint32_t flags;
    int32_t additive;
    const char* atlas;
  } cases[] = {{0x2000, 0x01, 0, "FireSmoke"}, {0x2006, 0x03, 1, "Healing"},     {0x200F, 0x13, 0, "RainSnow"},
               {0x2038, 0x21, 0, "ZoneExit"},  {0x2039, 0x09, 0, "ShapeChange"}, {0x2052, 0x01, 0, "ChangeHero"}};
  for (const auto& c : cases) {
    CParticle* e = manager.Add(c.id);
    EXPECT_EQ(e->GetFlags(), c.flags) << std::hex << c.id;
    EXPECT_EQ(e->additive, c.additive) << std::hex << c.id;
    EXPECT_STREQ(e->AtlasName(), c.atlas);
  }
  // Frame 0 is the top left cell of the 4 x 4 atlas, v running down from 1.
  const float* f0 = manager.Add(0x2000)->FrameRect(0);
  // A rectangle is stored as u0, v0, u1, v1. Each cell is 0.25 wide and drawn in by 1/512 on every
  // side, so frame 0 runs from 1/512 to 0.25 - 1/512 in u.
  EXPECT_FLOAT_EQ(f0[0], 1.0f / 512);
  EXPECT_FLOAT_EQ(f0[1], 1 - 1.0f / 512);
  EXPECT_FLOAT_EQ(f0[2], 0.25f - 1.0f / 512);
  EXPECT_FLOAT_EQ(f0[3], 0.75f + 1.0f / 512);
  // Frame 5 is the second column of the second row: u starts at 0.25 and v at 0.75, each moved
  // 1/512 inwards.
  const float* f5 = manager.Add(0x2000)->FrameRect(5);
  EXPECT_FLOAT_EQ(f5[0], 0.25f + 1.0f / 512);
  EXPECT_FLOAT_EQ(f5[1], 0.75f - 1.0f / 512);
  // FireSmoke uses 15 frames: a frame past the last reads the last.
  CParticle* smoke = manager.Add(0x2000);
  // Compares the pointers, so a frame outside the range must give the very entry of the nearest
  // valid one.
  EXPECT_EQ(smoke->FrameRect(15), smoke->FrameRect(14));
  EXPECT_EQ(smoke->FrameRect(-3), smoke->FrameRect(0));
}

TEST_F(ParticleTest, AttemptsCountPassedDrawsAndAChanceAboveHalfAlwaysEmits) {
  // Chance 88, one attempt a step: every step emits, a failed draw included.
  CParticle* sure = Scripted(88, 1, 1000);
  for (int step = 0; step < 60; ++step) {
    const int before = sure->Count();
    sure->Segment();
    EXPECT_EQ(sure->Count(), before + 1) << step;
  }
  // With one attempt per step the index starts again at 0 each time; it does not run on across
  // steps.
  for (int attempt : SScript::attempts) EXPECT_EQ(attempt, 0);

  // Chance 30 of 40 attempts: the indices count only the attempts that passed.
  SScript::Reset();
  CParticle* some = Scripted(30, 40, 1000);
  some->Segment();
  // The bounds are loose on purpose: some of the 40 draws must pass and some must fail, whatever
  // the seed gives.
  ASSERT_GT(SScript::attempts.size(), 3u);
  EXPECT_LT(SScript::attempts.size(), 40u);
  for (size_t i = 0; i < SScript::attempts.size(); ++i) EXPECT_EQ(SScript::attempts[i], int(i));

  // The limit comes before every attempt: at the limit no attempt is made,
  // the guaranteed one included, and nothing is drawn.
  SScript::Reset();
  // Ten sure attempts against a limit of 3 stop after the third particle.
  CParticle* full = Scripted(100, 10, 3);
  full->Segment();
  EXPECT_EQ(full->Count(), 3);
  // The scripted update draws no random numbers, so any change to this state in the next step
  // would come from an attempt.
  const SIsaacState before = random;
  SScript::Reset();
  full->Segment();
  EXPECT_TRUE(SScript::attempts.empty());
  EXPECT_EQ(std::memcmp(&before, &random, sizeof before), 0) << "no draw at the limit";
}

TEST_F(ParticleTest, EveryRecordArrivesCleanAndRefusedOnesGoBackToThePool) {
  CParticle* e = Scripted(100, 1, 1000);
  e->PlacePosition({3, 4, 5});
  e->particleLife = 9;
  e->frameTime = 4;
  // Refusing the first emission puts a record full of junk into the pool, which the second
  // emission then has to reuse.
  SScript::refuseEmit = true;
  e->Segment();  // the junk-writing emit is refused: its record goes back
  EXPECT_EQ(e->Count(), 0);
  EXPECT_EQ(manager.PoolSize(), 1);
  SScript::refuseEmit = false;
  e->Segment();
  ASSERT_EQ(SScript::arrived.size(), 2u);
  // Entry 0 is the refused emission and entry 1 the reuse of the same record. Position, life and
  // frame timer must come from the emitter, and the junk in tag, aux, velocity and size must be
  // gone.
  const SSingleParticle& p = SScript::arrived[1];
  EXPECT_EQ(manager.RecordCount(), 1) << "the same record came back";
  EXPECT_EQ(p.position.x, 3);
  EXPECT_EQ(p.position.z, 5);
  EXPECT_EQ(p.colour, 0xFFFFFFFFu);
  EXPECT_EQ(p.frame, 0);
  EXPECT_EQ(p.life, 9);
  EXPECT_EQ(p.frameTimer, 4);
  EXPECT_EQ(p.tag, 0);
  EXPECT_EQ(p.size, 0);
  EXPECT_EQ(p.aux[3], 0);
  EXPECT_EQ(p.velocity.y, 0);
}

TEST_F(ParticleTest, AnEmitterLivesByItsFlagsObjectAndParticles) {
  // Unattached, not persistent: a refusing emitter ends in its first step.
  SScript::refuseEmit = true;
  // Segment returns 0 once the emitter has ended. Nothing is emitted, attached or flagged to keep
  // this one alive.
  EXPECT_EQ(Scripted(100, 1, 100)->Segment(), 0);
  // Persistent: it lives with nothing.
  CParticle* kept = Scripted(100, 1, 100);
  kept->m_Flags |= kParticlePersistent;
  EXPECT_EQ(kept->Segment(), 1);
  SScript::refuseEmit = false;

  // Emitting only while attached: without an object nothing comes, and it
  // lives while its particles do.
  SScript::attempts.clear();
  CParticle* onlyAttached = Scripted(100, 1, 100);
  onlyAttached->m_Flags |= kParticleAttachedOnly;
  EXPECT_EQ(onlyAttached->Segment(), 0);
  // The operation was not even called, so the missing object is noticed before any attempt.
  EXPECT_TRUE(SScript::attempts.empty());

  // Attached: it lives while emitting; stopped, until its last particle goes.
  CStone stone;
  CParticle* on = Scripted(100, 1, 100);
  on->AttachTo(&stone);
  EXPECT_EQ(on->Segment(), 1);
  // From here only the one particle keeps it alive. The next step marks that particle dead but
  // leaves it listed, and the step after removes it and ends the emitter.
  on->m_Flags &= ~kParticleEmitting;
  SScript::updatesLeft = 0;
  EXPECT_EQ(on->Segment(), 1) << "the refused particle is still listed";
  EXPECT_EQ(on->Segment(), 0);
  // The stone is a local and goes before the fixture's manager, so the link has to be cut here.
  on->AttachTo(nullptr);
}

TEST_F(ParticleTest, ARefusedParticleIsDrawnOnceMoreAsItWasThenRemoved) {
  // A limit of 1 keeps the emitter to a single particle, so index 0 is the same one throughout.
  CParticle* e = Scripted(100, 1, 1);
  e->Segment();
  ASSERT_EQ(e->Count(), 1);
  e->Segment();  // one update: x 0 -> 1, size 0.5 -> 1.5
  SScript::updatesLeft = 0;
  e->Segment();
  ASSERT_EQ(e->Count(), 1);
  const SSingleParticle& p = *e->particles[0];
  EXPECT_TRUE(p.dead);
  // After the refused update the previous and current states are equal, both at x 1 and size 1.5.
  EXPECT_EQ(p.position.x, 1) << "back to its state before the refused update";
  EXPECT_EQ(p.prevPosition.x, 1);
  CRecordingEnvironmentRenderer renderer;
  // Halfway between two equal states is the same state. Had the older previous position been kept,
  // x would be drawn at 0.5.
  manager.m_StepFraction = 0.5f;
  ASSERT_EQ(manager.Draw(renderer), 1);
  ASSERT_EQ(renderer.particles.size(), 1u);
  EXPECT_EQ(renderer.particles[0].list[0].centre.x, 1);
  EXPECT_EQ(renderer.particles[0].list[0].size, 1.5f);
  // Without this the freed place would be filled by a new emission, and neither the count nor the
  // pool would show the removal.
  e->m_Flags &= ~kParticleEmitting;
  e->Segment();
  EXPECT_EQ(e->Count(), 0);
  EXPECT_EQ(manager.PoolSize(), 1);
}

TEST_F(ParticleTest, DrawingInterpolatesBetweenTheLastTwoSteps) {
  CParticle* e = Scripted(100, 1, 1);
  e->Segment();
  e->Segment();  // from x 0, size 0.5, white, frame 0 to x 1, size 1.5, 0x80402010, frame 1
  const float* frame0 = e->FrameRect(0);
  // 0 and 0.5 lie within the step, and 2 lies past it, where drawing must hold at the newer state
  // and not run ahead.
  for (const float t : {0.0f, 0.5f, 2.0f}) {
    CRecordingEnvironmentRenderer renderer;
    manager.m_StepFraction = t;
    ASSERT_EQ(manager.Draw(renderer), 1);
    ASSERT_EQ(renderer.particles.size(), 1u);
    const IEnvironmentRenderer::SParticle& d = renderer.particles[0].list[0];
    const float c = std::min(t, 1.0f);
    // At 0.5 this gives x 0.5 and size 1.0, halfway between 0 and 1 and between 0.5 and 1.5.
    EXPECT_FLOAT_EQ(d.centre.x, c) << t;
    EXPECT_FLOAT_EQ(d.size, 0.5f + c) << t;
    // Frames are whole pictures and are not blended, so the rectangle is that of the older state
    // for every fraction, even at the end of the step.
    EXPECT_EQ(d.u0, frame0[0]) << "the previous frame is drawn";
    if (t == 0) EXPECT_EQ(d.colour, 0xFFFFFFFFu);
    // Channels truncated: 0.5 x 0xFF + 0.5 x 0x80 = 191.5 -> 0xBF, ...
    if (t == 0.5f) EXPECT_EQ(d.colour, 0xBF9F8F87u);
    if (t == 2.0f) EXPECT_EQ(d.colour, 0x80402010u);
  }
}

TEST_F(ParticleTest, BlendSwitchesOnlyWhereAdditiveAndNormalMeet) {
  // Sorted far to near along the view axis (0, 0, -1): the lowest first.
  const int additive[] = {1, 0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    CParticle* e = Scripted(100, 1, 5);
    // Each emitter gets its own depth, so the draw order is fixed and matches the order of the
    // array.
    e->PlacePosition({0, 0, float(i)});
    e->additive = additive[i];
    e->Segment();
  }
  CRecordingEnvironmentRenderer renderer;
  ASSERT_EQ(manager.Draw(renderer), 1);
  // Factors 5 and 2 are source alpha and one, the additive blend; 5 and 6 are source alpha and its
  // inverse. The sequence additive, normal, normal, additive needs three settings, since the two
  // normal emitters share one.
  EXPECT_EQ(renderer.blends, (std::vector<std::pair<int, int>>{{5, 2}, {5, 6}, {5, 2}}));
  ASSERT_EQ(renderer.particles.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(renderer.particles[size_t(i)].additive, additive[i] != 0) << i;
  EXPECT_EQ(renderer.particles[0].list[0].centre.z, 0);
  EXPECT_EQ(manager.m_BlendSwitches, 3);
}

TEST_F(ParticleTest, WhatIsNotDrawnAndWhatStopsTheDraw) {
  CParticle* plain = Scripted(100, 1, 5);
  plain->Segment();
  CParticle* lost = Scripted(100, 1, 5);
  lost->Segment();
  // Moved only after its step, so it already has a particle and is left out for its position
  // alone, not for being empty.
  lost->PlacePosition({NAN, 0, 0});
  CParticle* hidden = Scripted(100, 1, 5);
  hidden->Segment();
  hidden->m_Flags |= kParticleHidden;
  CUnitLikeStone unit;
  CParticle* onUnit = Scripted(100, 1, 5);
  // Attached to something with a unit's class id, this emitter is drawn only while that object
  // carries the unit group flag.
  onUnit->AttachTo(&unit);
  onUnit->Segment();

  CRecordingEnvironmentRenderer renderer;
  ASSERT_EQ(manager.Draw(renderer), 1);
  EXPECT_EQ(renderer.particles.size(), 1u) << "lost, hidden and an unseen unit's emitters are not drawn";
  unit.m_Flags |= kObjInUnitGroup;
  renderer.particles.clear();
  ASSERT_EQ(manager.Draw(renderer), 1);
  EXPECT_EQ(renderer.particles.size(), 2u);

  // Outside the view: skipped and counted.
  renderer.view = 2;
  renderer.particles.clear();
  ASSERT_EQ(manager.Draw(renderer), 1);
  EXPECT_TRUE(renderer.particles.empty());
  EXPECT_EQ(plain->unseenDraws, 1);

  // A missing atlas skips its emitter only.
  CMissingAtlasRenderer missing;
  // The scripted emitters are all of one type and share this atlas, so refusing it skips every one
  // of them and leaves the smoke.
  missing.missing = plain->AtlasName();
  CParticle* smoke = manager.Add(0x2000);
  smoke->emitFn = SScript::Emit;
  smoke->Segment();
  // Draw still returns 1: a missing atlas costs its emitters their picture but does not end the
  // frame.
  ASSERT_EQ(manager.Draw(missing), 1);
  ASSERT_EQ(missing.particles.size(), 1u) << "the smoke, wherever it sorts";
  EXPECT_EQ(missing.particles[0].list.size(), size_t(smoke->Count()));
  onUnit->AttachTo(nullptr);
}

TEST_F(ParticleTest, FiveThousandParticlesGoInOneCall) {
  // 5000 attempts with a limit of 5000 fill the emitter in one step.
  CParticle* e = Scripted(100, 5000, 5000);
  e->Segment();
  ASSERT_EQ(e->Count(), 5000);
  CRecordingEnvironmentRenderer renderer;
  ASSERT_EQ(manager.Draw(renderer), 1);
  ASSERT_EQ(renderer.particles.size(), 1u);
  // The list must arrive whole and not be split into batches.
  EXPECT_EQ(renderer.particles[0].list.size(), 5000u);
}

TEST_F(ParticleTest, AttachingDetachingAndScaling) {
  CParticle* emitter = manager.Add(0x2000);
  const float size = emitter->baseSize, spacing = emitter->trailSpacing, low = emitter->spreadMin.z;
  // Scaling multiplies what is there, so 2 followed by 0.5 comes back to the starting values and a
  // total scale of 1.
  emitter->Scale(2);
  emitter->Scale(0.5f);
  EXPECT_FLOAT_EQ(emitter->baseSize, size);
  EXPECT_FLOAT_EQ(emitter->trailSpacing, spacing);
  EXPECT_FLOAT_EQ(emitter->spreadMin.z, low);
  EXPECT_FLOAT_EQ(emitter->scale, 1.0f);

  CStone stone;
  stone.PlacePosition({10, 20, 0});
  emitter->PlacePosition({0, 0, 2});
  emitter->AttachTo(&stone);
  // Attaching again to the same object must change nothing: one entry in its list and one added
  // count.
  emitter->AttachTo(&stone);
  EXPECT_EQ(emitter->attached, &stone);
  EXPECT_EQ(stone.m_Particles.size(), 1u);
  EXPECT_EQ(emitter->GetRefCount(), 2) << "the manager's and the object's";
  // While attached, the emitter's own position is an offset from the object: 10 + 0 in x.
  EXPECT_EQ(emitter->GetWorldPosition().x, 10);
  stone.PlacePosition({11, 20, 0});
  emitter->Segment();
  // The motion of a step is measured in the world: the object went from 10 to 11 while the
  // emitter's offset stayed the same.
  EXPECT_EQ(emitter->stepMotion.x, 1) << "it followed the object";
  emitter->AttachTo(nullptr);
  EXPECT_TRUE(stone.m_Particles.empty());
  EXPECT_EQ(emitter->GetRefCount(), 1);
  // Detaching turns the offset into a world position, here (0, 0, 2) on an object at (11, 20, 0).
  EXPECT_EQ(emitter->m_Position.x, 11) << "it stays where it was in the world";
  EXPECT_EQ(emitter->m_Position.z, 2);

  // An object going away (its flag bit 0) lets go of its emitters at their next step.
  emitter->AttachTo(&stone);
  // The flag alone does not cut the link; the emitter notices it in its next step and takes itself
  // off the object's list.
  stone.m_Flags |= 1;
  emitter->Segment();
  EXPECT_EQ(emitter->attached, nullptr);
  EXPECT_TRUE(stone.m_Particles.empty());
}

// The polar disc point draws its angle first, then its radius.
TEST_F(ParticleTest, APolarDiscPointDrawsItsAngleBeforeItsRadius) {
  CParticle* emitter = manager.Add(0x2000);
  for (int i = 0; i < 4; ++i) {
    // The expected values are drawn from a copy, so the real state is still at the same place when
    // the emitter draws. A fresh copy is needed each round because that call moves the state on.
    SIsaacState copy = random;
    const float angle = float(double(IsaacNext(copy)) * 2.3283064370807974e-10) * 6.2831855f;
    // The radius is the plain draw without a square root, so points gather towards the centre of
    // the disc. Swapping the two draws would keep the spread but change every point.
    const float radius = float(double(IsaacNext(copy)) * 2.3283064370807974e-10);
    const Vec3 d = emitter->RandomInDiscPolar();
    EXPECT_FLOAT_EQ(d.x, std::sin(angle) * radius);
    EXPECT_FLOAT_EQ(d.y, std::cos(angle) * radius);
    EXPECT_EQ(d.z, 0);
  }
}

TEST_F(ParticleTest, EndedAndOrphanedEmittersAreLetGoAfterTheWalk) {
  SScript::refuseEmit = true;
  CParticle* ends = Scripted(100, 1, 10);
  CParticle* heldEnds = Scripted(100, 1, 10);
  // Now two counts are held, the manager's and this one, while the other emitters have the
  // manager's only.
  heldEnds->AddRef();  // an effect's hold
  CParticle* lives = Scripted(100, 1, 10);
  lives->m_Flags |= kParticlePersistent;
  CParticle* paused = Scripted(100, 1, 10);
  paused->m_Flags |= kParticleWhilePaused | kParticlePersistent;
  // The argument 1 means paused. An emitter that would end in its first step is still registered
  // afterwards because it was not stepped.
  manager.Update(1);
  EXPECT_TRUE(Registered(ends)) << "a paused world steps only what steps while paused";
  manager.Update(0);
  EXPECT_FALSE(Registered(ends));
  EXPECT_TRUE(Registered(heldEnds)) << "its holder keeps it";
  // The manager gave back its count when the emitter ended, and the test's own count is what
  // remains.
  EXPECT_EQ(heldEnds->GetRefCount(), 1);
  EXPECT_TRUE(Registered(lives));
  // An ended emitter that someone still holds stays in the instance list, so a second update must
  // not release it again.
  manager.Update(0);
  EXPECT_EQ(heldEnds->GetRefCount(), 1) << "let go of once";

  // ReleaseOrphans drops emitters held by the manager alone. The added count spares this one,
  // while the paused one goes although it is persistent.
  lives->AddRef();
  manager.ReleaseOrphans();
  EXPECT_TRUE(Registered(lives));
  EXPECT_FALSE(Registered(paused));
  lives->Release();
  heldEnds->Release();
}

TEST_F(ParticleTest, ASteadyEffectAllocatesNoNewRecords) {
  CParticle* e = Scripted(100, 4, 1000);
  // Particles live by their countdown instead of the script, so old ones leave at the rate new
  // ones come.
  e->updateFn = [](CParticle&, SSingleParticle& p) { return --p.life > 0 ? 1 : 0; };
  e->particleLife = 20;
  CRecordingEnvironmentRenderer renderer;
  // With a life of 20 steps and 4 new particles a step, about 80 are alive at a time. Fifty steps
  // are enough to reach that level, well below the limit of 1000.
  for (int i = 0; i < 50; ++i) {
    manager.Update(0);
    manager.Draw(renderer);
  }
  const int records = manager.RecordCount();
  const size_t capacity = e->particles.capacity();
  for (int i = 0; i < 200; ++i) {
    manager.Update(0);
    manager.Draw(renderer);
  }
  // The record count includes pooled records, so an equal number means that 200 further steps were
  // served from the pool alone.
  EXPECT_EQ(manager.RecordCount(), records);
  EXPECT_EQ(e->particles.capacity(), capacity);
}

TEST_F(ParticleTest, DrawingLeavesTheRulesGeneratorAlone) {
  CParticleManager own;  // draws from the client side's state, not the rules'
  own.m_ViewAxis = &axis;
  for (int32_t id : {0x2000, 0x2002, 0x2009, 0x2038}) own.Add(id)->PlacePosition({1, 2, 3});
  const SIsaacState before = g_IsaacState;
  CRecordingEnvironmentRenderer renderer;
  for (int frame = 0; frame < 100; ++frame) {
    own.Update(0);
    own.Draw(renderer);
  }
  // Makes sure that something was drawn, since an unchanged generator would prove little if no
  // particle had appeared.
  EXPECT_FALSE(renderer.particles.empty());
  EXPECT_EQ(std::memcmp(&before, &g_IsaacState, sizeof before), 0);
}

// ---------------------------------------------------------------------------
// Every type

bool Finite(const IEnvironmentRenderer::SParticle& p) {
  // One NaN or infinity in the centre, size or texture corners would spoil a quad. The colour is
  // an integer and needs no test.
  return std::isfinite(p.centre.x) && std::isfinite(p.centre.y) && std::isfinite(p.centre.z) && std::isfinite(p.size) &&
         std::isfinite(p.u0) && std::isfinite(p.v0) && std::isfinite(p.u1) && std::isfinite(p.v1);
}

TEST_F(ParticleTest, EveryTypeStepsDrawsAndEndsAfterStop) {
  auto unit = std::make_unique<CUnit>();
  unit->PlacePosition({5, 5, 0});
  // Without this flag the emitters attached to the unit would be skipped by Draw and their values
  // never checked.
  unit->m_Flags |= kObjInUnitGroup;
  CRecordingEnvironmentRenderer renderer;
  for (int32_t id = kParticleFirstType; id <= kParticleLastType; ++id) {
    for (const bool onUnit : {true, false}) {
      SCOPED_TRACE(testing::Message() << std::hex << id << (onUnit ? " on a unit" : " alone"));
      CParticle* e = manager.Add(id);
      // The test's own count keeps the emitter valid while it is stopped and run to its end.
      e->AddRef();
      e->PlacePosition({1, 2, 0.5f});
      if (onUnit) e->AttachTo(unit.get());
      for (int step = 0; step < 100; ++step) {
        // The unit creeps 0.05 a step, so types that emit along a movement have one to follow.
        if (onUnit) unit->PlacePosition({5 + 0.05f * float(step), 5, 0});
        e->Segment();
        // Drawing every tenth step samples the particles at several ages without drawing all
        // hundred steps.
        if (step % 10 == 0) {
          renderer.particles.clear();
          manager.Draw(renderer);
          for (const auto& call : renderer.particles)
            for (const auto& p : call.list) ASSERT_TRUE(Finite(p));
        }
      }
      e->Stop();
      // Stop also cuts the link to the unit, so the unit can be used again for the next type and
      // destroyed at the end.
      EXPECT_EQ(e->attached, nullptr);
      int steps = 0;
      while (e->Segment() && steps < 5000) ++steps;
      EXPECT_LT(steps, 5000) << "it ends once stopped";
      EXPECT_EQ(e->Count(), 0);
      // The order matters: once this count is gone, the update below steps the ended emitter and
      // drops the manager's count, so finished emitters do not pile up from type to type.
      e->Release();
      manager.Update(0);
    }
  }
}

}  // namespace
