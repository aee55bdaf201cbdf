/*
 * Runs a torch's fire, that is its particles, light and sound, from the server's half over an
 * update to the client's half, and checks what the client builds from it. A logging half put in
 * through the half factory records the order of the client's calls. The other tests work on one
 * world: a client torch that is turned off, and server torches whose halves are attached, saved
 * and loaded. All of them run with a terrain set as the client's, which is where the light
 * registers.
 */
#include "objects/TorchObject.h"

#include "environment/Terrain.h"
#include "platform/TempFolder.h"
#include "tools/TerrainWriter.h"
#include <gtest/gtest.h>

#include "foundation/ClientHalfManager.h"
#include "foundation/MemorySave.h"
#include "objects/StaticObjects.h"
#include "tests/objects/MapObjectRoundTrip.h"

namespace {

// A client torch half that logs its calls before it makes them.
std::vector<std::string>* g_Calls = nullptr;

// Each override logs first and then calls the base, so the fire is really built, and a call made
// from within another is listed after it.
class CLoggingTorch : public CTorchObjectClient {
 public:
  void SetParticle(int32_t type, const Vec3& offset, float scale) override {
    Log("particle");
    CTorchObjectClient::SetParticle(type, offset, scale);
  }
  void SetLight(const Vec3& offset, float radius, const float colour[4]) override {
    Log("light");
    CTorchObjectClient::SetLight(offset, radius, colour);
  }
  void SetSound(const CString& name) override {
    Log("sound");
    CTorchObjectClient::SetSound(name);
  }
  void TurnOn() override {
    Log("on");
    CTorchObjectClient::TurnOn();
  }
  void Prewarm() override {
    Log("prewarm");
    CTorchObjectClient::Prewarm();
  }

 private:
  static void Log(const char* call) {
    // Null outside a test, when the fixture's list is not there to write to.
    if (g_Calls) g_Calls->push_back(call);
  }
};

// Sets the terrain and the call list up before each test. The worlds are locals of the test
// bodies, so they are gone before TearDown takes the terrain away.
class TorchObjectTest : public testing::Test {
 protected:
  void SetUp() override {
    g_Calls = &calls;
    CTerrainWriter w;
    w.WriteFile(folder / "t.mpr");
    terrain.Create();
    ASSERT_EQ(terrain.Load((folder / "t.mpr").c_str(), "", 0), 1);
    previous = SetClientTerrain(&terrain);
  }
  void TearDown() override {
    // The list is a member of the fixture and dies with it, so the pointer is cleared first.
    g_Calls = nullptr;
    // Puts the usual half factories back in place of the logging one.
    InstallMapObjectClientHalves();
    ClearClientStandIns();
    SetClientTerrain(previous);
  }
  std::vector<std::string> calls;
  plat::TempFolder folder{"torch"};
  CTerrain terrain;
  CTerrain* previous = nullptr;
};

// The cast is unchecked: pass only objects made with kCodeTorch.
CTorchObjectSpecific& Half(CMapObject* torch) { return *static_cast<CTorchObject*>(torch)->GetTorchHalf(); }

TEST_F(TorchObjectTest, EveryChannelFourUpdateRebuildsTheFireInOrder) {
  CMapObjectRoundTrip trip(kCodeTorch);
  ASSERT_NE(trip.object, nullptr);
  EXPECT_EQ(trip.object->GetClassId(), 87);
  CTorchObjectSpecific& server = Half(trip.object);
  EXPECT_EQ(server.GetClassId(), 66);
  EXPECT_EQ(server.lightRadius, 10.0f) << "a torch never given a light lights 10 units";
  // As the zone loader sets a torch of flame radius 0.7 up.
  const float colour[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  server.SetParticle(CTorchObjectSpecific::kFireParticle, {0, 0, 1.5f}, 0.7f);
  // 10 x 0.7 = 7 is the radius from which the client's light range and both sound distances below
  // follow.
  server.SetLight({0, 0, 1.5f}, 10.0f * 0.7f, colour);
  server.SetSound("nature\\fire\\small.wav");
  trip.object->PlacePosition({4, 5, 0});
  trip.object->MarkChanged(2);
  trip.object->MarkChanged(CTorchObject::kChannel);

  auto& c = trip.Join();
  // Has to come before the Step that creates the client's torch, since a half is made by the
  // factory in force at that moment.
  CClientSpecificManager::SetHalfFactory(kHalfTorch, []() -> CGameBase* { return new CLoggingTorch; });
  ASSERT_EQ(trip.Step(), 1);
  auto& client = static_cast<CTorchObjectClient&>(Half(c.object));
  EXPECT_EQ(client.GetClassId(), 65);
  EXPECT_EQ(calls, (std::vector<std::string>{"particle", "light", "sound", "on", "prewarm"}));
  ASSERT_NE(client.emitter, nullptr);
  EXPECT_EQ(client.emitter->GetKind(), 8193);
  EXPECT_FLOAT_EQ(client.emitter->scale, 0.7f);
  EXPECT_GT(client.emitter->Count(), 0) << "pre-warmed";
  // The offset's 1.5 above an object placed at z = 0.
  EXPECT_EQ(client.emitter->m_Position.z, 1.5f);
  ASSERT_NE(client.light, nullptr);
  EXPECT_EQ(client.light->GetManager(), c.world->lights);
  EXPECT_FLOAT_EQ(client.light->m_Record.range, 7.0f);
  EXPECT_FLOAT_EQ(client.light->m_Record.diffuse.r, 0.8f);
  EXPECT_EQ(client.light->m_Position.x, 4.0f);
  // The sound fades out at 5 x 7 after SetSound, then at 3 x 7 after TurnOn.
  const auto& played = c.world->sound->Played();
  ASSERT_EQ(played.size(), 2u);
  EXPECT_FLOAT_EQ(played[0].farDist, 35.0f);
  EXPECT_FLOAT_EQ(played[1].farDist, 21.0f);
  EXPECT_EQ(played[1].nearDist, 1.0f);
  EXPECT_TRUE(played[1].looping);
  EXPECT_TRUE(c.world->sound->IsActive(client.soundHandle));

  // Only the sound name changes: the whole fire is made again.
  calls.clear();
  // Kept to show that the old emitter is replaced and told to stop, not reused.
  CParticle* oldEmitter = client.emitter;
  // The old light is freed, and its memory may come back for the new one:
  // mark it, so that the new light is told by what it carries.
  constexpr uint32_t kOldLightMark = 0x40000000;
  client.light->m_Flags |= kOldLightMark;
  const int32_t oldSound = client.soundHandle;
  server.SetSound("door.wav");
  // The channel carries the whole fire, so marking it for a new name also makes the particles and
  // the light anew.
  trip.object->MarkChanged(CTorchObject::kChannel);
  ASSERT_EQ(trip.Step(), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"particle", "light", "sound", "on", "prewarm"}));
  EXPECT_NE(client.emitter, oldEmitter);
  EXPECT_FALSE(oldEmitter->IsEmitting());
  ASSERT_NE(client.light, nullptr);
  EXPECT_EQ(client.light->m_Flags & kOldLightMark, 0u) << "a new light";
  EXPECT_TRUE(terrain.HasLight(client.light));
  EXPECT_EQ(terrain.LightCount(), 1u) << "the old light left the terrain";
  EXPECT_FALSE(c.world->sound->IsActive(oldSound));
  EXPECT_EQ(client.soundName, "door.wav");
}

// Handles start at 0 and -1 stands for no sound. A test for a handle above 0 would leave the first
// sound playing.
TEST_F(TorchObjectTest, TurningOffStopsASoundOfHandleZero) {
  CObjectTestWorld client(false);
  auto* torch = static_cast<CTorchObject*>(client.Make(kCodeTorch));
  ASSERT_NE(torch, nullptr);
  auto& half = static_cast<CTorchObjectClient&>(*torch->GetTorchHalf());
  EXPECT_EQ(half.soundHandle, -1);
  half.SetSound("door.wav");
  ASSERT_EQ(half.soundHandle, 0) << "the manager's first handle";
  half.TurnOff();
  EXPECT_FALSE(client.sound->IsActive(0));
  EXPECT_EQ(half.soundHandle, -1);
}

TEST_F(TorchObjectTest, OnlyATorchKeepsATorchHalfAndTheHalfSavesWithIt) {
  CObjectTestWorld server(true);
  CMapObject* stone = server.Make(kCodeStone);
  CGameBase* offered = server.GetSpecificManager()->CreateObject(kHalfTorch, -1);
  ASSERT_NE(offered, nullptr);
  CMapObjectSpecific* before = stone->GetHalf();
  // A stone refuses a torch half and keeps its own.
  stone->AttachHalf(offered);
  EXPECT_EQ(stone->GetHalf(), before);
  // The refused half has no owner, so the test takes and drops a reference to give it up.
  offered->AddRef();
  offered->Release();

  auto* torch = static_cast<CTorchObject*>(server.Make(kCodeTorch));
  CTorchObjectSpecific& half = *torch->GetTorchHalf();
  EXPECT_EQ(half.owner, torch);
  const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  // Each field gets its own value, so that two fields swapped between Save and Load would show.
  half.SetParticle(12, {1, 2, 3}, 2.5f);
  half.SetLight({4, 5, 6}, 3.5f, colour);
  half.SetSound("fire.wav");
  CMemorySave stream;
  torch->Save(stream);
  auto* back = static_cast<CTorchObject*>(server.Make(kCodeTorch));
  stream.Seek(0);
  ASSERT_EQ(back->Load(stream), 1);
  // Load must use up exactly what Save wrote, or whatever follows in a longer stream would be read
  // from the wrong place.
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());
  const CTorchObjectSpecific& b = *back->GetTorchHalf();
  EXPECT_EQ(b.particleType, 12);
  EXPECT_EQ(b.soundName, "fire.wav");
  EXPECT_EQ(b.particleScale, 2.5f);
  EXPECT_EQ(b.lightRadius, 3.5f);
  EXPECT_EQ(b.lightColour[3], 0.4f);
  EXPECT_EQ(b.particleOffset.y, 2.0f);
  EXPECT_EQ(b.lightOffset.z, 6.0f);
}

}  // namespace
