// World effects: the server's fields reach the client over the real player
// protocol, the client turns them into its presentation, and the kinds'
// own steps, ranges and saves.
#include "rules/Effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "environment/Particle.h"
#include "foundation/FatalError.h"
#include "foundation/MemorySave.h"
#include "foundation/UpdateHistory.h"
#include "net/Player.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "render/Light.h"
#include "tools/FigureFiles.h"
#include "tools/ResWriter.h"
#include "tests/world/ClientWorldFixture.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

using namespace PlayerPackets;

namespace {

// Runs a server world and a client world in one process, joined by a local connection pair, and
// drives effects between them. A typical test makes an effect on the server, registers it, queues
// a creation, update or removal through S(), and calls Flush, which sends the queue and has the
// client dispatch it; OnClient then finds the client's copy by key. Other tests step, save or load
// effects without the connection. Registered effects end with ReleaseEffect and unregistered ones
// with Drop, while stones stay held by the fixture until TearDown.
class EffectTest : public testing::Test {
 protected:
  // The order matters: the zone must exist before players are made, and both ends need a
  // connection before the client's first step. That step runs before the server dispatches, and
  // the closing Flush carries over what the server has queued by then, so a test begins with its
  // own packets. A failed assertion returns early and leaves the later pointers null.
  void SetUp() override {
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.work.MakeStoneZone());
    ASSERT_EQ(g_WorldServer.NewZone("zone.mpr", "zone.mob", "zone"), 1);
    server = static_cast<CPlayerManager*>(g_WorldServer.GetPlayerManager())->NewPlayer();
    client = static_cast<CPlayerManager*>(g_WorldClient.GetPlayerManager())->NewPlayer();
    ASSERT_TRUE(server && client);
    CPtr<CConnection> serverEnd;
    CPtr<CConnection> clientEnd = CLocalConnection::CreatePair(serverEnd);
    server->SetConnection(serverEnd);
    client->SetConnection(clientEnd);
    C().Segment();
    ASSERT_EQ(S().DispatchPackets(), 1);
    Flush();
  }
  // Gives up the references taken by Stone and the players' own, but leaves the vector and the two
  // pointers as they were. Code that calls this by hand and goes on must clear them itself, or the
  // next teardown releases the same objects twice.
  void TearDown() override {
    for (CMapObject* object : objects) object->Release();
    // Either player may still be null when SetUp stopped at an assertion. A player is detached
    // before its reference is released.
    for (CPlayer* player : {server, client})
      if (player) {
        player->Detach();
        player->Release();
      }
  }
  CPlayerServer& S() { return *static_cast<CPlayerServer*>(server->GetSpecific()); }
  CPlayerClient& C() { return *static_cast<CPlayerClient*>(client->GetSpecific()); }
  // Returns the client's verdict on what it received: 1 when it accepted the packets, 0 when it
  // refused them and closed the connection. A failure to send is reported here, so callers need to
  // check only the client's side.
  int Flush() {
    EXPECT_EQ(S().FlushToClient(), 1);
    return C().DispatchPackets();
  }
  // The new effect belongs to no world list yet. The caller either registers it and later calls
  // ReleaseEffect, or hands it to Drop.
  CEffect* Make(int kind) {
    auto* effect = MakeEffect(g_WorldServer, kind);
    EXPECT_NE(effect, nullptr) << kind;
    return effect;
  }
  // An effect nobody registered goes back to its manager.
  static void Drop(CEffect* effect) {
    // The reference is taken only to be given up again, so that the Release is the one that sends
    // the effect back.
    effect->AddRef();
    effect->Release();
  }
  // Spawns the bird at an object of the client world (key 4242, at (30, 30,
  // 0)), which it returns held.
  CMapObject* SpawnBird(CEffectMoshka& bird) {
    CMapObject* hero = g_WorldClient.GetMapObjectManager()->CreateMapObject(kCodeStone, 4242);
    if (!hero) return nullptr;
    // This reference is the caller's, who must release the hero after the bird is reset.
    hero->AddRef();
    hero->PlacePosition({30, 30, 0});
    EXPECT_TRUE(g_WorldClient.AddObject(hero));
    // The world has to be set first, because Spawn gets only the hero's key and needs a world to
    // look it up in.
    bird.SetClientWorld(&g_WorldClient);
    bird.Spawn(4242);
    return hero;
  }
  // Null means either that the client does not know the key or that the object under it is no
  // effect, so the removal checks can compare the result with null directly.
  CEffect* OnClient(int32_t key) { return dynamic_cast<CEffect*>(client->m_KnownEffects.Find(key)); }
  // Makes a stone on the server and keeps one reference until TearDown. The stone is not entered
  // into the world: a test that needs it found by key calls EnterWorld as well, while one that
  // only sends the key does not.
  CMapObject* Stone(Vec3 at) {
    CMapObject* object = g_WorldServer.GetMapObjectManager()->CreateMapObject(kCodeStone);
    object->AddRef();
    object->PlacePosition(at);
    objects.push_back(object);
    return object;
  }

  // Declared first, so it is built before the other members and destroyed after them.
  CClientWorldFixture f;
  // Null until SetUp has made the players, which is what TearDown tests for.
  CPlayer* server = nullptr;
  CPlayer* client = nullptr;
  // Stones made by Stone, one held reference for each entry.
  std::vector<CMapObject*> objects;
};

// Compares axis by axis, so a failure shows which coordinate is off. The tolerance is inclusive:
// passing 0 asks for equal values.
void ExpectNear(const Vec3& a, const Vec3& b, float tolerance, const char* what) {
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// Gives typed access to an effect whose kind the caller already knows. The result is a reference
// and cannot say "none", so this is no way to ask what kind an effect is; use dynamic_cast for
// that.
template <class T>
T& As(CEffect* effect) {
  auto* typed = dynamic_cast<T*>(effect);
  EXPECT_NE(typed, nullptr);
  return *typed;
}

// Particles, walls and arrows are saved with an emitter the particle system
// knows: a default one names none.
void GiveKnownEmitter(CEffect* effect, int32_t type = kParticleFirstType) {
  // A wall passes this cast too, being a kind of particle effect, so two casts serve three kinds.
  // Effects of other kinds are left as they are, which lets the save tests call this for whatever
  // kind they loop over.
  if (auto* particle = dynamic_cast<CEffectParticle*>(effect)) particle->m_Type = type;
  if (auto* arrow = dynamic_cast<CEffectArrow*>(effect)) arrow->m_ParticleType = type;
}

// Server fields -> creation record -> client fields, for every kind that
// travels; then an update and a removal.
TEST_F(EffectTest, EveryKindArrivesWholeUpdatesAndLeaves) {
  const float kPos = 0.02f;  // quantised positions
  struct SCase {
    int kind;
    std::function<void(CEffect&)> fill;
    std::function<void(CEffect&, CEffect&)> check;
  };
  // Both lambdas of the sound case capture this by reference, so it must outlive the table.
  const CString longName(255, 'w');
  const SCase cases[] = {
      {CEffectSound::kClassId,
       [&](CEffect& e) {
         auto& s = As<CEffectSound>(&e);
         s.SetName(longName.c_str());
         s.m_Near = 10, s.m_Far = 50, s.m_Loop = 0, s.m_FadeIn = 1;
         // The fill does not touch m_Moving. The check expects it to be 1 on the copy, so the
         // nonzero velocity has to bring it about.
         s.SetVelocity({0.5f, 0, 0});
       },
       [&](CEffect& a, CEffect& b) {
         auto &s = As<CEffectSound>(&a), &c = As<CEffectSound>(&b);
         EXPECT_EQ(CString(c.m_Name), longName) << "a 255-character name arrives whole";
         EXPECT_EQ(c.m_Far, s.m_Far);
         EXPECT_EQ(c.m_Loop, 0);
         EXPECT_EQ(c.m_FadeIn, 1);
         EXPECT_EQ(c.m_Moving, 1);
       }},
      {CEffectAmbientSound::kClassId,
       [](CEffect& e) {
         auto& s = As<CEffectAmbientSound>(&e);
         CStringArray names;
         // The names are numbered so that finding "n254" in the last place shows order as well as
         // count. 255 is the most that SetNames accepts; the last test of this file has 256
         // refused.
         for (int i = 0; i < 255; ++i) names.push_back("n" + std::to_string(i));
         ASSERT_TRUE(s.SetNames(names));
         s.m_Near = 5, s.m_Far = 30, s.m_ParamA = 1500, s.m_ParamB = 3000;
       },
       [](CEffect&, CEffect& b) {
         auto& c = As<CEffectAmbientSound>(&b);
         ASSERT_EQ(c.m_Names.size(), 255u) << "all 255 names";
         EXPECT_EQ(c.m_Names[254], "n254");
         EXPECT_EQ(c.m_ParamB, 3000);
       }},
      {CEffectSoundSeq::kClassId,
       [](CEffect& e) {
         auto& s = As<CEffectSoundSeq>(&e);
         // The lead-in is kept apart from the names, so the check looks for it in its own field
         // and expects two names, not three.
         s.m_LeadIn = "lead.wav";
         s.m_Names = {"a.wav", "b.wav"};
         s.m_Near = 10, s.m_Far = 50, s.m_FadeIn = 1;
       },
       [](CEffect&, CEffect& b) {
         auto& c = As<CEffectSoundSeq>(&b);
         EXPECT_EQ(c.m_LeadIn, "lead.wav");
         EXPECT_EQ(c.m_Names, (CStringArray{"a.wav", "b.wav"}));
       }},
      {CEffectPointLight::kClassId,
       [](CEffect& e) {
         auto& l = As<CEffectPointLight>(&e);
         // The sign of the range carries meaning. The client's light gets the radius 5 from -5,
         // and the sign survives as the kNegativeRange flag, while the effect's own m_Range stays
         // -5.
         l.m_Colour = {1, 0.5f, 0.25f}, l.m_Range = -5, l.m_LightFlags = 0x840;
         l.SetVelocity({0, 0, 0.1f});
       },
       [](CEffect&, CEffect& b) {
         auto& c = As<CEffectPointLight>(&b);
         EXPECT_EQ(c.m_Range, -5.0f);
         ASSERT_NE(c.m_Light, nullptr) << "the light is made";
         EXPECT_FLOAT_EQ(c.m_Light->m_Record.range, 5.0f) << "radius |range|";
         EXPECT_TRUE(c.m_Light->m_Flags & CEffectPointLight::kNegativeRange);
         EXPECT_TRUE(c.m_Light->m_Flags & CEffectPointLight::kMovingLight);
       }},
      {CEffectParticle::kClassId,
       [](CEffect& e) {
         auto& p = As<CEffectParticle>(&e);
         p.m_Type = 8198, p.m_Size = 2;
         // The two values, 0.5 and 3, are followed to the end of their way: into the copy's fields
         // and on into its emitter as extentX and extentY.
         p.SetEmitterParams(0.5f, 3);
         p.SetGoal({40, 40, 1});
       },
       [](CEffect& a, CEffect& b) {
         auto& c = As<CEffectParticle>(&b);
         EXPECT_EQ(c.m_Type, 8198);
         EXPECT_EQ(c.m_Radius, 3.0f);
         // The start frame has to travel, since the client works out from it how many steps its
         // emitter has missed.
         EXPECT_EQ(c.m_StartFrame, a.m_StartFrame);
         ASSERT_NE(c.m_Emitter, nullptr);
         EXPECT_EQ(c.m_Emitter->GetKind(), 8198);
         EXPECT_EQ(c.m_Emitter->extentX, 0.5f) << "the emitter's first parameter: the intensity";
         EXPECT_EQ(c.m_Emitter->extentY, 3.0f) << "the emitter's second parameter: the radius";
       }},
      {CEffectWall::kClassId,
       [](CEffect& e) {
         auto& w = As<CEffectWall>(&e);
         w.m_Type = 8208, w.m_Size = 1;
         // The extent must reach the emitter as its target, not only the copy's own field, or the
         // wall would be drawn as a single spot.
         w.SetExtent({0, 4, 0});
       },
       [](CEffect&, CEffect& b) {
         auto& c = As<CEffectWall>(&b);
         EXPECT_EQ(c.m_Extent.y, 4.0f);
         ASSERT_NE(c.m_Emitter, nullptr);
         EXPECT_EQ(c.m_Emitter->target.y, 4.0f) << "the area the wall's emitter spreads over";
       }},
      {CEffectLightning::kClassId,
       [](CEffect& e) {
         As<CEffectLightning>(&e).SetEnds({10, 10, 5}, {20, 10, 1}, 2);
       },
       [&](CEffect&, CEffect& b) {
         auto& c = As<CEffectLightning>(&b);
         ExpectNear(c.m_End, {20, 10, 1}, kPos, "end");
         EXPECT_NE(c.m_Bolt, nullptr);
       }},
      {CEffectArrow::kClassId,
       [&](CEffect& e) {
         auto& a = As<CEffectArrow>(&e);
         // Only the key is sent. The stone is held by the fixture but not entered into the world,
         // so this case does not depend on the target being found.
         a.SetTarget(Stone({30, 20, 0})->GetKey());
         std::snprintf(a.m_SoundName, sizeof(a.m_SoundName), "%s", "magic\\Firearrow\\circle.wav");
         a.m_ParticleType = 8209, a.m_LightRange = 4, a.m_LightColour = {1, 0, 0};
       },
       [](CEffect& a, CEffect& b) {
         auto& c = As<CEffectArrow>(&b);
         EXPECT_EQ(c.m_Target, As<CEffectArrow>(&a).m_Target);
         EXPECT_STREQ(c.m_SoundName, "magic\\Firearrow\\circle.wav");
         EXPECT_EQ(c.m_Particle.m_Type, 8209);
         // The fill sets neither these flags nor the sound's far range of 30. The client's arrow
         // gives them to the light and the sound it contains.
         EXPECT_EQ(c.m_Light.m_LightFlags, 0x840);
         EXPECT_EQ(c.m_Sound.m_Far, 30.0f);
       }},
      {CEffectArrowFigure::kClassId,
       [&](CEffect& e) {
         auto& a = As<CEffectArrowFigure>(&e);
         a.SetTarget(Stone({30, 20, 0})->GetKey());
         // No object has to exist under this key; it is carried as a plain number.
         a.m_Shooter = 77;
       },
       [](CEffect&, CEffect& b) {
         auto& c = As<CEffectArrowFigure>(&b);
         EXPECT_EQ(c.m_Shooter, 77);
         ASSERT_NE(c.m_Figure, nullptr) << "the arrow's figure";
         // The figure is looked up by its own key, not the effect's: the client has to add it to
         // its world as an object of its own.
         EXPECT_EQ(g_WorldClient.GetObject(c.m_Figure->GetKey()), c.m_Figure);
       }},
      {CEffectShowVisibility::kClassId,
       [](CEffect& e) {
         auto& v = As<CEffectShowVisibility>(&e);
         v.m_Grid.originX = 3, v.m_Grid.originY = 4, v.m_Grid.width = 2, v.m_Grid.height = 3;
         // The grid needs width times height cells, here 2 * 3 = 6. The mixed pattern would show
         // cells that were shifted or swapped.
         v.m_Grid.cells = {1, 0, 1, 1, 0, 1};
       },
       [](CEffect&, CEffect& b) {
         auto& c = As<CEffectShowVisibility>(&b);
         EXPECT_EQ(c.m_Grid.originY, 4);
         EXPECT_EQ(c.m_Grid.cells, (std::vector<uint8_t>{1, 0, 1, 1, 0, 1}));
         EXPECT_NE(c.m_Fog, nullptr);
       }},
      {CEffectTornado::kClassId,
       [](CEffect& e) {
         As<CEffectTornado>(&e).SetPath({10.123f, 20.456f, 0}, {40, 20, 0});
       },
       [](CEffect& a, CEffect& b) {
         // Compares the bits of three floats. The start has odd decimals so that any rounding on
         // the way would show.
         EXPECT_EQ(std::memcmp(&a.m_Position, &b.m_Position, 12), 0) << "unquantised";
         EXPECT_EQ(std::memcmp(&a.m_Velocity, &b.m_Velocity, 12), 0);
         EXPECT_EQ(As<CEffectTornado>(&b).m_StepsLeft, As<CEffectTornado>(&a).m_StepsLeft);
         EXPECT_NE(As<CEffectTornado>(&b).m_Emitter, nullptr);
       }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.kind);
    CEffect* effect = Make(c.kind);
    ASSERT_NE(effect, nullptr);
    effect->SetPosition({12.5f, 20.25f, 1.5f});
    // The fill runs after the common position is set, so a kind may choose its own place, as the
    // tornado does with its path. The checks below therefore compare with the effect's fields and
    // not with the literals above.
    c.fill(*effect);
    // Registration comes before sending because it stamps the start frame and the change stamp,
    // and the update below passes that stamp on.
    g_WorldServer.RegisterObject(effect);
    S().SendEffectCreations({effect});
    ASSERT_EQ(Flush(), 1) << C().m_Failure;
    CEffect* copy = OnClient(effect->GetKey());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetClassId(), c.kind);
    // The sight grid is left out because its record holds an origin, a size and cells, but no
    // position.
    if (c.kind != CEffectShowVisibility::kClassId) ExpectNear(copy->m_Position, effect->m_Position, kPos, "position");
    c.check(*effect, *copy);

    // An update carries what changed since.
    effect->SetPosition({13.5f, 21.0f, 1.5f});
    // The position is changed first and the mark set afterwards, so that the update finds both.
    effect->SetChanged();
    S().SendEffectUpdates({effect}, effect->m_ChangeStamp);
    ASSERT_EQ(Flush(), 1) << C().m_Failure;
    if (c.kind != CEffectShowVisibility::kClassId && c.kind != CEffectArrowFigure::kClassId)
      ExpectNear(copy->m_Position, effect->m_Position, kPos, "moved");

    // A removal on the wire touches only the client's copy. The server's effect lives on until
    // ReleaseEffect, so its key can still be used for the lookup in between.
    S().SendEffectRemovals({effect});
    ASSERT_EQ(Flush(), 1) << C().m_Failure;
    EXPECT_EQ(OnClient(effect->GetKey()), nullptr);
    g_WorldServer.ReleaseEffect(effect->GetKey());
  }
}

TEST_F(EffectTest, EveryPlayerOfAStepGetsTheSameChange) {
  CEffect* light = Make(CEffectPointLight::kClassId);
  g_WorldServer.RegisterObject(light);
  // The first record is the reference. Without it the next one would have nothing to differ from,
  // and the change would be the whole state.
  light->RecordState();
  As<CEffectPointLight>(light).m_Range = 7;
  light->SetChanged();
  light->RecordState();
  // The bytes are copied because the buffer belongs to the effect and the next RecordState may
  // write to it.
  const std::vector<uint8_t> first(light->ChangeBytes().GetBuffer(),
                                   light->ChangeBytes().GetBuffer() + light->ChangeBytes().GetSize());
  EXPECT_EQ(light->GetFlags() & CEffect::kChanged, 0u) << "the mark is cleared";
  // Nothing has been marked since the last record, so this call must leave the change bytes alone.
  // If it made a new, empty difference, the second player would miss the new range.
  light->RecordState();  // the second player's send
  const std::vector<uint8_t> second(light->ChangeBytes().GetBuffer(),
                                    light->ChangeBytes().GetBuffer() + light->ChangeBytes().GetSize());
  EXPECT_EQ(first, second);
  g_WorldServer.ReleaseEffect(light->GetKey());
}

// Host input that must end the connection, never the program, and apply
// nothing.
TEST_F(EffectTest, AHostileEffectRecordEndsTheConnection) {
  struct SCase {
    const char* what;
    std::function<void(CMemorySave&)> write;
  };
  // Returns a writer that runs later, once its case has a fresh world, and makes the effect only
  // then. The record is built from real state: packet type, key, kind, then the state bytes less
  // `cut` at the end. With a cut of 0 the record has its full length, so a refusal must come from
  // the value that `fill` put in.
  auto create = [&](int kind, std::function<void(CEffect&)> fill, int cut) {
    // Captures by copy, because the returned writer outlives the arguments of this call.
    return [=, this](CMemorySave& out) {
      CEffect* effect = Make(kind);
      fill(*effect);
      g_WorldServer.RegisterObject(effect);
      effect->RecordState();
      CMemorySave& bytes = effect->FullStateBytes();
      out.Write(uint8_t(SC_ManagedCreate));
      out.Write(effect->GetKey());
      out.Write(int32_t(kind));
      out.Write(bytes.GetBuffer(), bytes.GetSize() - uint32_t(cut));
      g_WorldServer.ReleaseEffect(effect->GetKey());
    };
  };
  auto nothing = [](CEffect&) {};
  // One kind's recorded state under another kind's creation record.
  auto wrongKind = [&](int recorded, int claimed) {
    return [=, this](CMemorySave& out) {
      CEffect* effect = Make(recorded);
      // A type that has an emitter, so the refusal cannot be put down to the type.
      As<CEffectParticle>(effect).m_Type = 8195;
      g_WorldServer.RegisterObject(effect);
      effect->RecordState();
      CMemorySave& bytes = effect->FullStateBytes();
      out.Write(uint8_t(SC_ManagedCreate));
      out.Write(int32_t(902));
      out.Write(int32_t(claimed));
      out.Write(bytes.GetBuffer(), bytes.GetSize());
      g_WorldServer.ReleaseEffect(effect->GetKey());
    };
  };
  // Width, height and the number of cells sent are independent, so a record can contradict itself.
  // sight(2049, 1, 2049) sends as many cells as it claims and leaves only the width to object to,
  // while sight(4, 4, 15) claims 16 cells and sends one fewer.
  auto sight = [](int w, int h, int cells) {
    return [=](CMemorySave& out) {
      out.Write(uint8_t(SC_ManagedCreate));
      out.Write(int32_t(900));
      out.Write(int32_t(CEffectShowVisibility::kClassId));
      CMemorySave block;
      block.Write<int32_t>(0), block.Write<int32_t>(0), block.Write<int32_t>(w), block.Write<int32_t>(h);
      for (int i = 0; i < cells; ++i) block.Write<uint8_t>(1);
      // The block has just been written to its end and is taken back to its start before it is
      // copied out.
      block.Seek(0);
      out.WriteLengthPrefixed(block);
    };
  };
  const SCase cases[] = {
      {"a byte too few", create(CEffectPointLight::kClassId, nothing, 1)},
      {"a particle's state read as a wall's: too few", wrongKind(CEffectParticle::kClassId, CEffectWall::kClassId)},
      {"an unknown kind",
       [](CMemorySave& out) {
         out.Write(uint8_t(SC_ManagedCreate));
         out.Write(int32_t(5)), out.Write(int32_t(76));
       }},
      {"the bird",
       [](CMemorySave& out) {
         out.Write(uint8_t(SC_ManagedCreate));
         // This kind has a class, unlike the one in the case before, but the client does not
         // accept it from the wire. It is made on the client's own side with Spawn.
         out.Write(int32_t(5)), out.Write(int32_t(CEffectMoshka::kClassId));
       }},
      {"an update of an unknown key",
       [](CMemorySave& out) {
         // The client has just been set up and knows no effects, so any key would be unknown here.
         out.Write(uint8_t(SC_ManagedUpdate));
         out.Write(int32_t(12345));
       }},
      {"a remove of an unknown key",
       [](CMemorySave& out) {
         out.Write(uint8_t(SC_ManagedRemove));
         out.Write(int32_t(12345));
       }},
      {"a particle type no emitter has",
       create(
           CEffectParticle::kClassId, [](CEffect& e) { As<CEffectParticle>(&e).m_Type = -4; }, 0)},
      {"a particle type just past the emitters",
       create(
           CEffectParticle::kClassId, [](CEffect& e) { As<CEffectParticle>(&e).m_Type = kParticleLastType + 1; }, 0)},
      {"a wall's particle type below the emitters",
       create(
           CEffectWall::kClassId, [](CEffect& e) { As<CEffectWall>(&e).m_Type = 1; }, 0)},
      {"an arrow's particle type no emitter has",
       create(
           CEffectArrow::kClassId, [](CEffect& e) { As<CEffectArrow>(&e).m_ParticleType = 0x1000; }, 0)},
      {"a tornado position that is no number", create(
                                                   CEffectTornado::kClassId,
                                                   [](CEffect& e) {
                                                     // Comparisons with a NaN are false, so a plain test
                                                     // for "too small or too large" would let it through.
                                                     // The client has to check for it explicitly.
                                                     e.SetPosition({NAN, 1, 1});
                                                   },
                                                   0)},
      {"a sight grid of width 0", sight(0, 1, 0)},
      {"a sight grid wider than 2048", sight(2049, 1, 2049)},
      {"a sight grid short of its cells", sight(4, 4, 15)},
      {"a sequence naming more names than bytes",
       [](CMemorySave& out) {
         CEffectSoundSeq seq;
         out.Write(uint8_t(SC_ManagedCreate));
         out.Write(int32_t(901));
         out.Write(int32_t(CEffectSoundSeq::kClassId));
         // Against an empty reference every field is new: the count says
         // 200 names and none follow.
         seq.m_Names.assign(200, "x");
         CUpdateHistory h;
         h.Restart(true);
         seq.WriteState(h);
         h.Finish();
         CMemorySave& bytes = h.ReferenceDifference();
         // A name "x" takes two bytes in the record, so 200 * 2 = 400 bytes come off the end. That
         // removes the names and keeps the count that announces them.
         out.Write(bytes.GetBuffer(), bytes.GetSize() - 200 * 2);
       }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A refused record ends the connection, so each case needs a new pair. TearDown leaves the old
    // pointers in place; they are cleared before SetUp so that an early stop in it cannot lead to
    // a second release.
    TearDown();
    objects.clear();
    server = client = nullptr;
    SetUp();
    // Written straight into the server's outgoing stream, past the functions that send effects,
    // since those would not produce such records.
    c.write(S().Outgoing());
    // Starts at -1 so that a fatal error, which would leave the assignment undone, cannot be
    // mistaken for the expected 0.
    int flushed = -1;
    EXPECT_EQ(FatalTextOf([&] { flushed = Flush(); }), "");
    EXPECT_EQ(flushed, 0);
    EXPECT_NE(C().m_Failure.find("Error during parsing update"), std::string::npos) << C().m_Failure;
    EXPECT_FALSE(client->GetConnection()->IsConnected());
    // A record that fails halfway must leave no half-read effect behind under its key.
    EXPECT_EQ(client->m_KnownEffects.Size(), 0u) << "nothing kept";
  }
}

TEST_F(EffectTest, RangesAreStrictAndAnAttachedParticleNeedsItsObject) {
  CEffect* sound = Make(CEffectSound::kClassId);
  As<CEffectSound>(sound).m_Far = 10;
  sound->SetPosition({10, 0, 0});
  EXPECT_EQ(sound->GetRange(), 10.0f);
  CEffect* light = Make(CEffectPointLight::kClassId);
  As<CEffectPointLight>(light).m_Range = 500;
  EXPECT_EQ(light->GetRange(), 100.0f) << "whatever its light range";
  CMapObject* stone = Stone({30, 30, 0});
  // Entered into the world, since the particle holds only the stone's key and has to look the
  // stone up.
  g_WorldServer.EnterWorld(stone, true);
  CEffect* particle = Make(CEffectParticle::kClassId);
  particle->SetPosition({1, 2, 3});
  As<CEffectParticle>(particle).SetAttachObject(stone->GetKey());
  const std::vector<int32_t> knows = {stone->GetKey()}, knowsNot;
  // Once attached, the particle's position (1, 2, 3) counts from the stone at (30, 30, 0), which
  // gives (31, 32, 3). The list names the objects the player knows.
  ExpectNear(particle->GetPosition(&knows), {31, 32, 3}, 0, "an offset from the object");
  // For a player who does not know the stone there is no place to measure from. The far-off
  // coordinate lets the ordinary range test leave the effect out, with no special case.
  EXPECT_EQ(particle->GetPosition(&knowsNot).x, -1000000.0f) << "out of every range";
  for (CEffect* e : {sound, light, particle}) Drop(e);
}

TEST_F(EffectTest, ServerLivesOfSoundsParticlesAndTornadoes) {
  CEffect* sound = Make(CEffectSound::kClassId);
  // With m_Loop at 0 the first step still returns 1 and the second returns 0, so the sound is
  // there for one step in which it can be sent.
  As<CEffectSound>(sound).m_Loop = 0;
  g_WorldServer.RegisterObject(sound);
  EXPECT_EQ(sound->m_StartFrame, g_WorldServer.m_FrameNumber);
  EXPECT_EQ(sound->m_ChangeStamp, g_WorldServer.m_StepCounter);
  EXPECT_EQ(sound->Segment(), 1) << "a one-shot lives one step";
  EXPECT_EQ(sound->Segment(), 0);

  CEffect* teleport = Make(CEffectParticle::kClassId);
  As<CEffectParticle>(teleport).m_Type = 8217;
  g_WorldServer.RegisterObject(teleport);
  // The age is counted in frames since registration, not in calls of Segment. At 120 frames the
  // effect still lives, and at 121 it ends.
  g_WorldServer.m_FrameNumber += 120;
  EXPECT_EQ(teleport->Segment(), 1);
  ++g_WorldServer.m_FrameNumber;
  EXPECT_EQ(teleport->Segment(), 0) << "ended 121 frames after registration";

  auto* tornado = static_cast<CEffectTornado*>(Make(CEffectTornado::kClassId));
  // Start and goal coincide. The step count must come out as 0, with no division by the length
  // spoiling the velocity.
  tornado->SetPath({5, 5, 0}, {5, 5, 0});
  EXPECT_EQ(tornado->m_StepsLeft, 0);
  EXPECT_EQ(tornado->Segment(), 0) << "a path of length 0 runs one step";
  tornado->SetPath({5, 5, 0}, {50, 5, 0});
  // The speed is not one fixed value, so the test accepts a band: 0.12 less or plus a fifth, which
  // is 0.096 to 0.144. The path runs along x, so x holds the whole speed.
  EXPECT_GE(tornado->m_Velocity.x, 0.096f);
  EXPECT_LE(tornado->m_Velocity.x, 0.144f);
  for (CEffect* e : {sound, teleport}) g_WorldServer.ReleaseEffect(e->GetKey());
  // The tornado was not registered, so it goes back through Drop and not through ReleaseEffect
  // like the other two.
  Drop(tornado);
}

// A tornado that leaves takes its dust with it at once.
TEST_F(EffectTest, ALeavingTornadoDropsItsDustAtOnce) {
  auto* tornado = static_cast<CEffectTornado*>(Make(CEffectTornado::kClassId));
  tornado->SetPath({10, 20, 0}, {40, 20, 0});
  g_WorldServer.RegisterObject(tornado);
  S().SendEffectCreations({tornado});
  ASSERT_EQ(Flush(), 1) << C().m_Failure;
  auto* copy = dynamic_cast<CEffectTornado*>(OnClient(tornado->GetKey()));
  ASSERT_TRUE(copy && copy->m_Emitter);
  CParticle* dust = copy->m_Emitter;
  // Keeps the emitter readable after the effect has let go of it. The reference count below
  // includes this one.
  dust->AddRef();
  // The emitter needs some particles first, or finding none after the removal would prove nothing.
  for (int i = 0; i < 5; ++i) dust->Segment();
  ASSERT_GT(dust->Count(), 0);

  S().SendEffectRemovals({tornado});
  ASSERT_EQ(Flush(), 1) << C().m_Failure;
  EXPECT_EQ(dust->Count(), 0) << "no particle lingers";
  EXPECT_FALSE(dust->IsEmitting());
  // A count of 3 would mean that the removed effect still holds its emitter.
  EXPECT_EQ(dust->GetRefCount(), 2) << "the manager's and this test's: the effect let go";
  dust->Release();
  g_WorldServer.ReleaseEffect(tornado->GetKey());
}

TEST_F(EffectTest, AnArrowFigureThreeUnitsAwayArrivesOnItsThirdStep) {
  CMapObject* target = Stone({23, 20, 0});
  g_WorldServer.EnterWorld(target, true);
  auto* arrow = static_cast<CEffectArrowFigure*>(Make(CEffectArrowFigure::kClassId));
  // The arrow starts at the height it aims for, the middle of the target's bounds plus half of the
  // half height. The way is then level and exactly 3 units long.
  arrow->SetPosition({20, 20, target->m_Bounds.centre.z + 0.5f * target->m_Bounds.half.z});
  arrow->SetTarget(target->GetKey());
  EXPECT_EQ(arrow->Segment(), 1);
  // A step covers 4/3 of a unit. Two steps make 8/3, still short of 3, so the third has only the
  // last third of a unit to go and must stop at the target, not fly past it.
  EXPECT_NEAR(arrow->m_Position.x, 20 + 4.0f / 3, 1e-5);
  EXPECT_EQ(arrow->Segment(), 1);
  EXPECT_EQ(arrow->Segment(), 0) << "arrives on the third step";
  EXPECT_NEAR(arrow->m_Position.x, 23.0f, 1e-5);
  // The key -1 stands for no target. Setting it still clears the finished mark, and it is the next
  // step that ends the arrow.
  arrow->SetTarget(-1);
  EXPECT_EQ(arrow->m_Finished, 0) << "a new target clears finished";
  EXPECT_EQ(arrow->Segment(), 0) << "no target: it ends";
  Drop(arrow);
}

TEST_F(EffectTest, SequenceChoosersByNamesAndLeadIn) {
  using Chooser = CEffectSoundSeq::Chooser;
  for (int n = 0; n <= 6; ++n) {
    SCOPED_TRACE(n);
    // A chooser takes the entry played last, -1 before the first, and returns the next one. With a
    // lead-in, entry 0 is the lead-in and the names are entries 1 to n; without one, the names are
    // entries 0 to n - 1. The bit 0x40000000 added to an entry makes it loop.
    const Chooser lead = CEffectSoundSeq::ChooserFor(n, true);
    const Chooser plain = CEffectSoundSeq::ChooserFor(n, false);
    if (n == 0 || n > 5) {
      EXPECT_EQ(lead(-1, 0), 0x40000000) << "entry 0 looping";
      EXPECT_EQ(plain(3, 4), 0x40000000);
      continue;
    }
    EXPECT_EQ(lead(-1, 0), n == 1 ? 0 : 0) << "the lead-in first";
    for (int i = 0; i < 40; ++i) {
      const int32_t next = lead(0, i + 1);
      if (n == 1) {
        // The single name follows the lead-in as entry 1 and loops, since there is nothing else to
        // change to.
        EXPECT_EQ(next, 0x40000001);
      } else {
        EXPECT_GE(next, 1);
        EXPECT_LE(next, n) << "never the lead-in again";
      }
      // The first round asks as at the start of the sequence, the later ones as after entry 0. The
      // bounds have to hold for both.
      const int32_t own = plain(i == 0 ? -1 : 0, i);
      if (n == 1)
        EXPECT_EQ(own, 0x40000000);
      else {
        EXPECT_GE(own, 0);
        EXPECT_LT(own, n);
      }
    }
  }
}

TEST_F(EffectTest, ALateClientCatchesItsEmittersUp) {
  struct SCase {
    int32_t type;
    int64_t late;  // the client's frame less the host's start frame
    int32_t steps;
  };
  // At most max(30, lifetime) steps, none for a start this frame; a start
  // the whole range away counts as that far, not as wrapped round.
  const int64_t range = int64_t(1) << 32;
  // An emitter takes one step fewer than the frames it is late, up to its limit: type 8194 takes
  // 49 steps when 50 frames late and stops at 60 when 100 late, while type 8195 stops at 29. One
  // frame late gives 0, and so does a start that lies in the client's future.
  const SCase cases[] = {{8195, 100, 29}, {8194, 100, 60},       {8194, 50, 49},        {8195, 1, 0},
                         {8195, -5, 0},   {8195, range - 2, 29}, {8194, range - 2, 60}, {8195, 2 - range, 0}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.type * 1000 + c.late);
    CEffect* particle = Make(CEffectParticle::kClassId);
    As<CEffectParticle>(particle).m_Type = c.type;
    g_WorldServer.RegisterObject(particle);
    // The client's frame and the start, both within their 32 bits.
    const int64_t start = c.late > INT32_MAX ? INT32_MIN : c.late < INT32_MIN ? INT32_MAX : particle->m_StartFrame;
    // Set after registration, which stamps a start of its own. For a lateness of 2^32 - 2 the
    // start is INT32_MIN and the client's frame INT32_MAX - 1, so both fit. Subtracted in 32 bits
    // the two would give -2 and no steps at all; the client has to take the difference in a wider
    // type.
    particle->m_StartFrame = int32_t(start);
    g_WorldClient.m_FrameNumber = int32_t(start + c.late);
    S().SendEffectCreations({particle});
    ASSERT_EQ(Flush(), 1) << C().m_Failure;
    auto* copy = dynamic_cast<CEffectParticle*>(OnClient(particle->GetKey()));
    ASSERT_TRUE(copy && copy->m_Emitter);
    EXPECT_EQ(copy->m_Emitter->segments, c.steps);
    S().SendEffectRemovals({particle});
    ASSERT_EQ(Flush(), 1);
    g_WorldServer.ReleaseEffect(particle->GetKey());
  }
}

// What the emitters draw follows the spell: a poison cloud's opacity its
// power, a fire wall's smoke the wall's length.
TEST_F(EffectTest, ACloudShowsItsPowerAndAWallSmokesAlongItsLength) {
  // The client receives the effect five frames after it started, so its
  // emitter has stepped.
  auto arrive = [&](CEffect* effect) -> CParticle* {
    // Registration comes first because it sets the start frame from which the client's frame is
    // then reckoned.
    g_WorldServer.RegisterObject(effect);
    g_WorldClient.m_FrameNumber = effect->m_StartFrame + 5;
    S().SendEffectCreations({effect});
    EXPECT_EQ(Flush(), 1) << C().m_Failure;
    // The cast serves clouds and walls alike. The emitter returned is not held, so it may be used
    // only until `leave` removes the effect.
    auto* copy = dynamic_cast<CEffectParticle*>(OnClient(effect->GetKey()));
    return copy ? copy->m_Emitter : nullptr;
  };
  auto leave = [&](CEffect* effect) {
    S().SendEffectRemovals({effect});
    EXPECT_EQ(Flush(), 1);
    g_WorldServer.ReleaseEffect(effect->GetKey());
  };
  // The opacity is 160 times the power, held at 255: 0.5 gives 80, 1 gives 160, and 3 would give
  // 480 and is cut to 255.
  const struct {
    float power;
    uint32_t alpha;
  } clouds[] = {{0.5f, 80}, {1.0f, 160}, {3.0f, 255}};
  for (const auto& c : clouds) {
    SCOPED_TRACE(c.power);
    auto& cloud = As<CEffectParticle>(Make(CEffectParticle::kClassId));
    cloud.SetPosition({30, 30, 1});
    cloud.m_Type = 8199, cloud.m_Size = 2;
    cloud.SetEmitterParams(c.power, 1);
    CParticle* emitter = arrive(&cloud);
    ASSERT_NE(emitter, nullptr);
    // A cloud comes at once, on a draw of one chance in two each step.
    for (int i = 0; i < 64 && emitter->Count() == 0; ++i) emitter->Segment();
    // With an even chance in each of up to 64 steps, an empty cloud here is practically ruled out.
    ASSERT_GT(emitter->Count(), 0);
    // Counts the puffs that differ, so one wrong puff among many fails the test.
    const auto other = std::count_if(emitter->particles.begin(), emitter->particles.end(),
                                     [&](const SSingleParticle* p) { return ParticleAlpha(p->colour) != c.alpha; });
    EXPECT_EQ(other, 0) << "of " << emitter->Count() << " puffs, alpha "
                        << ParticleAlpha(emitter->particles[0]->colour);
    leave(&cloud);
  }
  // A wall across y, 4 units each way of its midpoint.
  auto& wall = As<CEffectWall>(Make(CEffectWall::kClassId));
  wall.SetPosition({30, 30, 1});
  wall.m_Type = 8208, wall.m_Size = 1;
  wall.SetExtent({0, 4, 0});
  CParticle* emitter = arrive(&wall);
  ASSERT_NE(emitter, nullptr);
  // Its late start caught up before the extent was read: the next steps show it.
  for (int i = 0; i < 10; ++i) emitter->Segment();
  // The extremes measured below mean something only with a fair number of particles.
  ASSERT_GT(emitter->Count(), 20);
  float low = 1e9f, high = -1e9f;
  for (const SSingleParticle* p : emitter->particles) {
    low = std::min(low, p->position.y);
    high = std::max(high, p->position.y);
  }
  // The wall reaches from 26 to 34 along y. The bounds lie halfway between its middle and its
  // ends, so a random spread passes and smoke gathered at the middle does not.
  EXPECT_LT(low, 28.0f);
  EXPECT_GT(high, 32.0f);
  const auto off = std::count_if(emitter->particles.begin(), emitter->particles.end(),
                                 [](const SSingleParticle* p) { return std::fabs(p->position.x - 30.0f) > 1.0f; });
  EXPECT_EQ(off, 0) << "a line, not a patch";
  leave(&wall);
}

TEST_F(EffectTest, APointLightFollowsItsVelocityAndStopsWhenReleased) {
  CEffect* light = Make(CEffectPointLight::kClassId);
  As<CEffectPointLight>(light).m_Range = 6;
  light->SetPosition({10, 10, 1});
  // Half a unit a frame along x, so four frames take the light from 10 to 12.
  light->SetVelocity({0.5f, 0, 0});
  g_WorldServer.RegisterObject(light);
  S().SendEffectCreations({light});
  ASSERT_EQ(Flush(), 1) << C().m_Failure;
  auto& copy = As<CEffectPointLight>(OnClient(light->GetKey()));
  ASSERT_NE(copy.m_Light, nullptr);
  CLight* shown = copy.m_Light;
  // Keeps the light readable after the removal, so that its reference count can be checked.
  shown->AddRef();
  for (int i = 0; i < 4; ++i) {
    // The frame number moves on with each step, as it would in a running client.
    ++g_WorldClient.m_FrameNumber;
    copy.Segment();
  }
  // The light shown has to follow the effect's own position step by step, not stay where it was
  // created.
  EXPECT_NEAR(shown->m_Position.x, copy.m_Position.x, 1e-4);
  EXPECT_NEAR(copy.m_Position.x, 12.0f, 0.02f);
  S().SendEffectRemovals({light});
  ASSERT_EQ(Flush(), 1);
  // Only this test's reference remains. Unlike the tornado's emitter above, no manager holds the
  // light as well.
  EXPECT_EQ(shown->GetRefCount(), 1) << "the effect let its light go";
  shown->Release();
  g_WorldServer.ReleaseEffect(light->GetKey());
}

TEST_F(EffectTest, TheBirdWithoutAMapTakesTheFirstPointAndNeverLoops) {
  CEffectMoshka bird;
  CMapObject* hero = SpawnBird(bird);
  ASSERT_NE(hero, nullptr);
  ASSERT_NE(bird.m_Figure, nullptr);
  const Vec3 start = bird.m_Figure->m_Position;
  // The bird starts 50 units from the hero, measured on the ground, in whatever direction the
  // candidate lies. The height is checked separately.
  EXPECT_NEAR(std::hypot(start.x - 30, start.y - 30), 50.0f, 1e-3) << "the first candidate";
  EXPECT_NEAR(start.z, 30.0f, 1e-3);
  // A jump of 100 in time, far beyond one step, to show that the bird does not cover it all at
  // once.
  bird.Fly(100.0f);
  const Vec3 after = bird.m_Figure->m_Position;
  const float moved = std::hypot(after.x - start.x, after.y - start.y);
  EXPECT_GT(moved, 0.0f);
  // The bound is speed times the capped time. The square root of hypot(50, 28.5) is about 7.59,
  // times 0.03 plus 0.3 gives a speed of about 0.53, and over 5 units of time that is about 2.64.
  EXPECT_LE(moved, (std::sqrt(std::hypot(50.0f, 28.5f)) * 0.03f + 0.3f) * 5.0f + 1e-3f) << "dt capped at 5";
  bird.Reset();
  EXPECT_EQ(bird.m_Figure, nullptr);
  // Reset removes the bird's figure and must leave the hero in the world, since the bird only
  // circles it.
  EXPECT_EQ(g_WorldClient.GetObject(4242), hero);
  hero->Release();
}

// The bird's figure plays its animation, advanced by each flight step's
// time, and is drawn from the grid cell where it flies, not where it was made.
TEST_F(EffectTest, TheBirdFlapsAndIsDrawnWhereItFlies) {
  SAdbRecordDesc flap{"unmobi"};
  flap.duration = 1000;
  const std::vector<uint8_t> table = BuildAdbTable({flap});
  CResWriter archive;
  ASSERT_TRUE(archive.Add("unmobi.adb", table.data(), table.size()));
  ASSERT_TRUE(archive.WriteFile("res\\bird.res"));
  // This local hides the fixture's list of the same name for the rest of the test.
  CMapObjectManager* objects = g_WorldClient.GetMapObjectManager();
  // The archive must be open before the bird is spawned, because its figure gets the animation
  // when it is made.
  ASSERT_EQ(objects->OpenArchive("res\\bird.res"), 1);
  CEffectMoshka bird;
  CMapObject* hero = SpawnBird(bird);
  ASSERT_NE(hero, nullptr);
  ASSERT_NE(bird.m_Figure, nullptr);
  CAnimationSystem2* animation = bird.m_Figure->GetAnimationSystem();
  ASSERT_TRUE(animation && animation->GetCurrentEntry());
  EXPECT_EQ(animation->GetCurrentEntry()->Name(), "unmobi");
  EXPECT_EQ(animation->GetTime(), 0.0f);
  bird.Fly(3.0f);
  // The steps are 3 and then 1.5, both under the cap of 5, so the animation stands at 4.5, the
  // time of the last call.
  bird.Fly(4.5f);
  EXPECT_FLOAT_EQ(animation->GetTime(), 4.5f) << "advanced by each step's dt";

  // Towards the hero, until it circles it.
  for (float t = 5; t < 400 && bird.m_State != 1; t += 5) bird.Fly(t);
  ASSERT_EQ(bird.m_State, 1);
  const CObjectGrid& grid = g_WorldClient.GetObjectGrid();
  int32_t c = 0, r = 0;
  ASSERT_TRUE(grid.CellOf(bird.m_Figure->m_Position, c, r));
  const auto& cell = grid.Cell(c, r);
  // Exactly one entry: none would leave the bird undrawn, and a second would mean that it was
  // added again on moving.
  EXPECT_EQ(std::count(cell.begin(), cell.end(), bird.m_Figure), 1);
  // The bird lets its figure go before the archive that supplied the animation is closed.
  bird.Reset();
  hero->Release();
  objects->CloseArchive("res\\bird.res");
}

// Each kind's zone record comes back as it went, and the version gates
// leave a field out of older saves.
TEST_F(EffectTest, ZoneRecordsRoundTripAndHonourTheirVersions) {
  for (int kind : {72, 73, 74, 75, 77, 78, 90, 91, 94, 99, 101}) {
    SCOPED_TRACE(kind);
    CEffect* a = Make(kind);
    GiveKnownEmitter(a);
    a->SetPosition({1, 2, 3});
    a->m_Velocity = {0.25f, 0, 0};
    CMemorySave save;
    a->Save(save);
    save.Seek(0);
    CEffect* b = Make(kind);
    ASSERT_EQ(b->Load(save), 1);
    EXPECT_EQ(save.GetPosition(), save.GetSize()) << "read whole";
    CMemorySave again;
    // Saving the loaded effect again and comparing the bytes covers whatever the record holds,
    // without a list of fields for each kind.
    b->Save(again);
    ASSERT_EQ(again.GetSize(), save.GetSize());
    EXPECT_EQ(std::memcmp(again.GetBuffer(), save.GetBuffer(), save.GetSize()), 0);
    save.Seek(0);
    // One byte is taken off the end, so the failure has to come from the very last field read. A
    // separate effect is used so that nothing loaded before can hide it.
    save.SetSize(save.GetSize() - 1);
    CEffect* c = Make(kind);
    EXPECT_EQ(c->Load(save), 0) << "a short record fails";
    for (CEffect* e : {a, b, c}) Drop(e);
  }
  // One row: a kind, the version its record is said to have, and the bytes that Load should then
  // read.
  struct SGate {
    int kind;
    int32_t version;
    uint32_t bytes;
  };
  // Sizes of the records of default effects at the versions either side of
  // each gate.
  const SGate gates[] = {{74, 66, 52}, {74, 67, 56},  {74, 88, 64},  {75, 102, 40}, {75, 103, 44},
                         {77, 99, 48}, {77, 100, 49}, {72, 91, 288}, {72, 92, 292}, {72, 109, 293}};
  for (const SGate& g : gates) {
    SCOPED_TRACE(g.kind * 1000 + g.version);
    CEffect* a = Make(g.kind);
    GiveKnownEmitter(a);
    CMemorySave full;
    a->Save(full);
    full.Seek(0);
    // The record is written in its present form and then only labelled as older. Load has to pass
    // over the fields its version lacks and stops early, so the position tells what was read. For
    // kind 74 it is 52 bytes at version 66 and 56 at version 67, a field of four bytes more.
    full.version = g.version;
    CEffect* b = Make(g.kind);
    ASSERT_EQ(b->Load(full), 1);
    EXPECT_EQ(full.GetPosition(), g.bytes);
    for (CEffect* e : {a, b}) Drop(e);
  }
}

// A damaged save naming an emitter the particle system lacks is refused as
// it is read: every client would refuse the effect, and the player's own
// would end the game.
TEST_F(EffectTest, ASavedEffectNamingAnUnknownEmitterIsRefused) {
  for (int kind : {CEffectParticle::kClassId, CEffectWall::kClassId, CEffectArrow::kClassId})
    for (int32_t type : {0, kParticleFirstType - 1, kParticleLastType + 1}) {
      SCOPED_TRACE(kind * 100000 + type);
      CEffect* a = Make(kind);
      GiveKnownEmitter(a, type);
      CMemorySave save;
      // Saving does not check the type, so a record with a bad one can be made here in the
      // ordinary way. The check belongs to Load.
      a->Save(save);
      save.Seek(0);
      CEffect* b = Make(kind);
      EXPECT_EQ(b->Load(save), 0);
      for (CEffect* e : {a, b}) Drop(e);
    }
}

TEST_F(EffectTest, SavedNamesAndListsAreBounded) {
  CMemorySave save;
  // Three floats for the position come first, and the count of names follows.
  save.Write<float>(0), save.Write<float>(0), save.Write<float>(0);
  save.Write<int32_t>(100000);  // names claimed
  // One byte stands against 100000 claimed names. Load has to find the count impossible or run out
  // of data, and report 0 either way.
  save.Write<uint8_t>(0);
  save.Seek(0);
  CEffect* ambient = Make(CEffectAmbientSound::kClassId);
  EXPECT_EQ(ambient->Load(save), 0);
  // The same effect is used on after the failed load, so the refusal must leave it able to take
  // new names.
  auto& a = As<CEffectAmbientSound>(ambient);
  CStringArray many(256, "x");
  EXPECT_FALSE(a.SetNames(many)) << "over 255 names is refused";
  // 255 names are left, the largest list that is accepted.
  many.pop_back();
  EXPECT_TRUE(a.SetNames(many));
  Drop(ambient);
}

}  // namespace
