// Spell effects on map objects: adding, expiry on the server, the scaling of
// the visual parameters, and their particles and sounds on the client.
#include <gtest/gtest.h>

#include "environment/Terrain.h"
#include "foundation/GameSettings.h"
#include "objects/StaticObjects.h"
#include "platform/TempFolder.h"
#include "tests/objects/MapObjectRoundTrip.h"
#include "tools/TerrainWriter.h"

namespace {

class SpellEffectsTest : public testing::Test {
 protected:
  void TearDown() override { ClearClientStandIns(); }
};

// The third argument of MakeSpellEffect is the number of steps left. An effect goes in the step
// that finds it at 1 or less: of 1, 0, 3 and 2 steps, the first Segment leaves kinds 11 and 29
// with 2 and 1, the second only kind 11 with 1, the third none.
TEST_F(SpellEffectsTest, ExpiryOnTheServer) {
  CObjectTestWorld world(true);
  CMapObject* o = world.Make(kCodeStone);
  o->AddRef();
  o->AddSpellEffect(MakeSpellEffect(9, 16, 1));
  o->AddSpellEffect(MakeSpellEffect(10, 16, 0));
  o->AddSpellEffect(MakeSpellEffect(11, 16, 3));
  o->AddSpellEffect(MakeSpellEffect(29, 16, 2));
  // Adding effects marks channels too. With the mask emptied here, what stands in it after Segment
  // comes from the expiry alone.
  o->FlushUpdate();
  // Written past SetBaseVisual, so m_Visual is not yet worked out from this base. Reading 0.5
  // after kind 29 has gone shows that its expiry did that.
  o->m_BaseVisual[0] = 0.5f;
  o->Segment();  // 1 and 0 run out
  ASSERT_EQ(o->m_Effects.size(), 2u);
  EXPECT_EQ(o->m_Effects[0].kind, 11);
  EXPECT_EQ(o->m_Effects[1].kind, 29);
  // 8 is the bit of channel 3, the effects. Kinds 9 and 10 leave the visual parameters alone, so
  // the bit of channel 1 (2) stays clear.
  EXPECT_EQ(o->GetChangeMask(), 8);
  o->FlushUpdate();
  o->Segment();  // kind 29 runs out: the scale goes back to the base
  ASSERT_EQ(o->m_Effects.size(), 1u);
  EXPECT_EQ(o->GetChangeMask(), 8 | 2);
  EXPECT_EQ(o->m_Visual[0], 0.5f);
  o->Segment();
  EXPECT_TRUE(o->m_Effects.empty());
  o->Release();
}

// The expected values follow from two sums: a is +1 for kind 29 and -1 for kind 30, b is +1 for 37
// and -1 for 38, and a kind counts once however often it is listed (29, 29, 30 gives a = 0). With
// b = 0 the first and third values move by 0.4 x a: 0.5 becomes 0.9. With b set all three move by
// 0.4 x (a + b): 37 and 29 give 0.5 + 0.8 = 1.3. Below 0 the result is 0, as for 0.1 - 0.4.
TEST_F(SpellEffectsTest, ScalingOfTheVisualParameters) {
  struct SCase {
    int32_t code;
    std::vector<int> kinds;
    float base;
    float expect[3];
  } cases[] = {
      {kCodeStone, {29, 29, 30}, 0.5f, {0.5f, 0.5f, 0.5f}},  // a = 0
      {kCodeStone, {37, 30}, 0.5f, {0.5f, 0.5f, 0.5f}},      // a + b = 0
      {kCodeStone, {29}, 0.5f, {0.9f, 0.5f, 0.9f}},         {kCodeStone, {37, 29}, 0.5f, {1.3f, 1.3f, 1.3f}},
      {kCodeStone, {38}, 0.1f, {0.0f, 0.0f, 0.0f}},  // clamped at 0
      {kCodeStone, {30}, 0.1f, {0.0f, 0.1f, 0.0f}},
  };
  for (const SCase& c : cases) {
    // A new world for each case, so that no effect or change mark carries over from the case
    // before.
    CObjectTestWorld world(true);
    CMapObject* o = world.Make(c.code);
    const float base[3] = {c.base, c.base, c.base};
    o->SetBaseVisual(base);
    o->ResetVisualParams();
    for (int kind : c.kinds) o->AddSpellEffect(MakeSpellEffect(kind));
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(o->m_Visual[i], c.expect[i]) << c.kinds.size() << " " << i;
    EXPECT_TRUE(o->GetChangeMask() & 2);  // channel 1 marked in every case
  }
}

TEST_F(SpellEffectsTest, AHeroGrowsOnlyInTheFirstValue) {
  CStone hero;
  // This kind makes the stone count as a hero. The effect that moves the first and third values of
  // other objects by 0.4 then moves the first alone, here from a base of 0.
  hero.m_Kind = 50;
  hero.AddSpellEffect(MakeSpellEffect(29));
  EXPECT_FLOAT_EQ(hero.m_Visual[0], 0.4f);
  EXPECT_EQ(hero.m_Visual[1], 0.0f);
  EXPECT_EQ(hero.m_Visual[2], 0.0f);
}

// Past kMaxEffects an effect is refused with 0 and the list stays as it is. Odd i give kind 12
// strengths from -3 to 3, with 3 first reached at i = 13 (13 % 7 = 6, less 3). The largest is
// counted from 0, so a kind that is absent or has only negative strengths yields 0.
TEST_F(SpellEffectsTest, ListHoldsAtMost255AndStrengthIsTheLargest) {
  CStone o;
  for (int i = 0; i < 300; ++i) {
    CSpellEffect e = MakeSpellEffect(i % 2 ? 12 : 13);
    e.strength = float(i % 7) - 3.0f;
    EXPECT_EQ(o.AddSpellEffect(e), i < CMapObject::kMaxEffects ? 1 : 0) << i;
  }
  EXPECT_EQ(o.m_Effects.size(), 255u);
  EXPECT_EQ(o.GetEffectStrength(12), 3.0f);
  EXPECT_EQ(o.GetEffectStrength(14), 0.0f);
  CStone negative;
  CSpellEffect e = MakeSpellEffect(12);
  e.strength = -2.0f;
  negative.AddSpellEffect(e);
  EXPECT_EQ(negative.GetEffectStrength(12), 0.0f);
  o.RemoveAllSpellEffects();
  EXPECT_TRUE(o.m_Effects.empty());
  EXPECT_EQ(o.HasSpellEffect(12), 0);
}

// A client copy of a server object under the given effects.
struct SClientCase {
  // The server side, whose object exists from the start. Effects added before the first Step reach
  // the client with the object's creation, those added later as an update; the tests below depend
  // on this difference.
  CMapObjectRoundTrip trip{kCodeStone};
  // Null until the first Step joins the client. Half() and Sound() may be called only after that,
  // while Played() gives an empty list before it.
  CMapObjectRoundTrip::SClient* client = nullptr;

  SClientCase() {
    trip.object->SetParams([] {
      SMapObjectParams p{};
      CMapObjectManager::FillDefaultParams(p);
      return p;
    }());
  }
  CMapObjectClientSpecific& Half() { return *static_cast<CMapObjectClientSpecific*>(client->object->GetHalf()); }
  CObjectTestSound& Sound() { return *client->world->sound; }
  std::vector<CString> Played() { return client ? Sound().PlayedNames() : std::vector<CString>{}; }
  void Step() {
    if (!client) client = &trip.Join();
    ASSERT_EQ(trip.Step(), 1);
  }
};

// Effects of one kind share one emitter, scaled by the largest power / 16: kind 12 with powers 16
// and 48 shows at 3.0, and at 1.0 once the 48 is gone.
TEST_F(SpellEffectsTest, ClientShowsMergeKindsAndScaleByPower) {
  SClientCase c;
  c.trip.object->AddSpellEffect(MakeSpellEffect(12, 16));
  c.trip.object->AddSpellEffect(MakeSpellEffect(12, 48));
  c.trip.object->AddSpellEffect(MakeSpellEffect(7, 32));
  c.Step();
  // A reference to the half's own list, so the checks after later steps see its new state.
  auto& shows = c.Half().shows;
  ASSERT_EQ(shows.size(), 2u);
  EXPECT_EQ(shows[0].emitter->GetKind(), 8260);
  EXPECT_FLOAT_EQ(shows[0].emitter->scale, 3.0f);
  EXPECT_GT(shows[0].emitter->Count(), 0);       // created with the object: advanced at once
  EXPECT_EQ(shows[1].emitter->GetKind(), 8211);  // kind 7 has no entry
  EXPECT_EQ(shows[1].emitter->attached, c.client->object);
  EXPECT_EQ(c.Played(), std::vector<CString>{});  // a creation plays no start sound

  // The strongest effect of kind 12 runs out: the same emitter shrinks.
  CParticle* emitter = shows[0].emitter;
  // Index 1 is the effect of power 48. Erasing it directly marks nothing, so the effects channel
  // has to be marked by hand for the client to hear of it.
  c.trip.object->m_Effects.erase(c.trip.object->m_Effects.begin() + 1);
  c.trip.object->MarkChanged(3);
  c.Step();
  ASSERT_EQ(shows.size(), 2u);
  EXPECT_EQ(shows[0].emitter, emitter);
  EXPECT_FLOAT_EQ(emitter->scale, 1.0f);

  c.trip.object->RemoveAllSpellEffects();
  c.Step();
  EXPECT_TRUE(shows.empty());
  // The show is gone but its emitter is not deleted with it: it stops emitting and lets go of the
  // object.
  EXPECT_FALSE(emitter->IsEmitting());
  EXPECT_EQ(emitter->attached, nullptr);
  // Kind 12 plays its end sound; kind 7 has no folder.
  EXPECT_EQ(c.Played(), std::vector<CString>{"magic\\Eaglesight\\end.wav"});
}

// Kind 29 is shown by a one-off burst and sound, not by a lasting show. An object that is created
// with the effect already on it gives neither.
TEST_F(SpellEffectsTest, StrengthenPlaysOnlyWhenItArrivesByAnUpdate) {
  {
    SClientCase created;
    created.trip.object->AddSpellEffect(MakeSpellEffect(29, 32));
    created.Step();
    EXPECT_TRUE(created.Played().empty());
    EXPECT_TRUE(created.client->world->Emitters().empty());
  }
  SClientCase updated;
  // Creates the client's object without effects, so that the effect added next arrives as an
  // update.
  updated.Step();
  updated.trip.object->AddSpellEffect(MakeSpellEffect(29, 32));
  updated.Step();
  EXPECT_EQ(updated.Played(), std::vector<CString>{"magic\\Strengthen\\start.wav"});
  const CObjectTestSound::SPlayed& played = updated.Sound().Played()[0];
  EXPECT_EQ(played.nearDist, 10.0f);
  EXPECT_EQ(played.farDist, 50.0f);
  EXPECT_EQ(played.looping, 0);
  const std::vector<CParticle*> emitters = updated.client->world->Emitters();
  ASSERT_EQ(emitters.size(), 1u);
  EXPECT_EQ(emitters[0]->GetKind(), 8219);
  EXPECT_FLOAT_EQ(emitters[0]->scale, 2.0f);
  EXPECT_EQ(emitters[0]->attached, updated.client->object);
}

TEST_F(SpellEffectsTest, InvisibilityAndStunSetTheirFlagsWhileShown) {
  SClientCase c;
  // The object exists on the client before the effects come, so both flags are set and later
  // cleared by updates of the same object.
  c.Step();
  c.trip.object->AddSpellEffect(MakeSpellEffect(15));
  c.trip.object->AddSpellEffect(MakeSpellEffect(25));
  c.Step();
  CMapObject& k = *c.client->object;
  EXPECT_EQ(k.IsInvisible(), 1);
  EXPECT_TRUE(k.IsStunned());
  c.trip.object->RemoveAllSpellEffects();
  c.Step();
  EXPECT_EQ(k.IsInvisible(), 0);
  EXPECT_FALSE(k.IsStunned());
}

TEST_F(SpellEffectsTest, FeebleMindTwiceStartsOneStreamThatStopsWithTheHalf) {
  SClientCase c;
  c.Step();
  c.trip.object->AddSpellEffect(MakeSpellEffect(32));
  c.trip.object->AddSpellEffect(MakeSpellEffect(32));
  c.Step();
  auto& sounds = c.Half().sounds;
  ASSERT_EQ(sounds.size(), 1u);
  const int32_t stream = sounds[0].stream;
  CSoundManager& manager = *c.Sound().manager;
  // The low byte of a stream handle is its slot's index. The whole handle is compared as well,
  // since the slot's number alone does not tell one stream from another. The reference stays live
  // for the checks below.
  const SSoundStreamSlot& slot = manager.StreamSlot(stream & 0xFF);
  EXPECT_EQ(slot.handle, stream);
  EXPECT_EQ(c.Played(), std::vector<CString>{"magic\\FeebleMind\\start.wav"});
  // The start sound plays out: the circle follows and loops.
  c.Sound().Finish(slot.current);
  // The stream thread is switched off in the test sound, so the stream goes on to its next sound
  // only through this call.
  manager.Segment();
  ASSERT_EQ(c.Sound().Played().size(), 2u);
  EXPECT_EQ(c.Sound().Played()[1].name, "magic\\FeebleMind\\circle.wav");
  EXPECT_EQ(c.Sound().Played()[1].looping, 1);
  // Copied, because slot.current may change once the stream is stopped.
  const int32_t circle = slot.current;

  // The object goes away while the effect lasts: its half stops the stream
  // before the pool gives the half to another object.
  CMapObjectClientSpecific& half = c.Half();
  c.client->object->Destroy();
  // -1 marks the slot as free. The half must be empty too, or its next object would start with a
  // stream and a warning that are not its own.
  EXPECT_EQ(slot.handle, -1);
  EXPECT_FALSE(c.Sound().IsActive(circle));
  EXPECT_TRUE(half.sounds.empty());
  EXPECT_EQ(half.warningSound, -1);
}

// The warning needs both a named key and an effect that is not quiet; each of the other two cases
// lacks one of these.
TEST_F(SpellEffectsTest, HeroesHearTheRunningOutWarning) {
  struct SCase {
    bool named;
    uint8_t quiet;
    size_t warnings;
  } cases[] = {{true, 0, 1}, {false, 0, 0}, {true, 1, 0}};
  for (const SCase& sc : cases) {
    CObjectTestWorld client(false);
    CMapObject* o = client.Make(kCodeStone, sc.named ? NameToKey("hero") : 12);
    ASSERT_EQ(IsNamedKey(o->GetKey()), sc.named);
    o->m_Stats.hitPoints = 10;
    // Put straight into the list with 40 steps left. The 11th step below brings it to 29 and
    // warns; the 12th, at 28, finds the warning still playing.
    o->m_Effects.push_back(MakeSpellEffect(12, 16, 40, sc.quiet));
    auto& played = client.sound->Played();
    for (int step = 0; step < 12; ++step) {
      const size_t before = played.size();
      o->Segment();
      if (played.size() > before) EXPECT_EQ(o->m_Effects[0].remaining, 29);  // first below 30
    }
    // The warning keeps playing: no second one.
    EXPECT_EQ(played.size(), sc.warnings) << sc.named << int(sc.quiet);
    if (played.empty()) continue;
    EXPECT_EQ(played[0].name, "magic\\end1.wav");
    EXPECT_EQ(played[0].nearDist, 8.0f);
    EXPECT_EQ(played[0].farDist, 20.0f);
    // Once it has played out, the next step warns again.
    auto& half = *static_cast<CMapObjectClientSpecific*>(o->GetHalf());
    // The handle kept in the half tells whether a warning is still playing. With its voice ended,
    // the effect, still below 30, starts another.
    client.sound->Finish(half.warningSound);
    o->Segment();
    EXPECT_EQ(played.size(), 2u);
  }
}

TEST_F(SpellEffectsTest, QuestLightFollowsItsObject) {
  CObjectTestWorld client(false);
  plat::TempFolder folder{"quest"};
  CTerrainWriter().WriteFile(folder / "t.mpr");
  CTerrain terrain;
  terrain.Create();
  ASSERT_EQ(terrain.Load((folder / "t.mpr").c_str(), "", 0), 1);
  CTerrain* const previous = SetClientTerrain(&terrain);
  CGameSettings& settings = g_GameSettings;
  // The settings are global, so they are put back as soon as the light is made. The light still
  // has the test's values afterwards, which shows that it took them over when it was created.
  const CGameSettings saved = settings;
  settings.m_QuestLightR = 0.25f;
  settings.m_QuestLightG = 0.5f;
  settings.m_QuestLightB = 0.75f;
  settings.m_QuestLightRadius = 4.0f;
  CMapObject* o = client.Make(kCodeStone);
  o->PlacePosition({10, 20, 1});
  // The fraction acts as a switch here: 1.0 makes the light, 0.5 removes it, and 0.0 leaves it as
  // it is.
  o->SetStateFromFraction(1.0f);
  settings = saved;
  auto& half = *static_cast<CMapObjectClientSpecific*>(o->GetHalf());
  ASSERT_NE(half.questLight, nullptr);
  const CLight& light = *half.questLight;
  EXPECT_EQ(light.GetManager(), client.lights) << "a light of the world's light manager";
  EXPECT_EQ(light.GetKind(), '1');
  EXPECT_EQ(light.m_Record.type, CLight::kPoint);
  EXPECT_EQ(light.m_Record.diffuse.r, 0.25f);
  EXPECT_EQ(light.m_Record.diffuse.g, 0.5f);
  EXPECT_EQ(light.m_Record.diffuse.b, 0.75f);
  EXPECT_EQ(light.m_Record.diffuse.a, 1.0f);
  EXPECT_EQ(light.m_Record.range, 4.0f);
  // The squared range and its inverse are stored beside the range and must agree with it: 4 x 4 =
  // 16 and 1 / 16.
  EXPECT_EQ(light.m_RangeSquared, 16.0f);
  EXPECT_EQ(light.m_InvRangeSquared, 1.0f / 16);
  // The object stands at z = 1 and its light 2 above it. The position is held twice, in the light
  // and in its record, and both must follow the object.
  EXPECT_EQ(light.m_Position.z, 3.0f);
  EXPECT_EQ(light.m_Record.position.z, 3.0f);
  EXPECT_EQ(light.m_Flags & (CLight::kQuest | CLight::kHidden), CLight::kQuest);
  EXPECT_EQ(client.lights->m_QuestLights, std::vector<int32_t>{light.GetKey()});
  EXPECT_TRUE(terrain.HasLight(half.questLight)) << "it lights the ground";
  EXPECT_EQ(terrain.LightCount(), 1u);
  o->PlacePosition({11, 20, 1});
  o->Segment();
  EXPECT_EQ(light.m_Position.x, 11.0f);
  EXPECT_EQ(light.m_Record.position.x, 11.0f);
  o->SetStateFromFraction(0.0f);  // no change
  EXPECT_NE(half.questLight, nullptr);
  o->SetStateFromFraction(0.5f);  // off
  EXPECT_EQ(half.questLight, nullptr);
  EXPECT_TRUE(client.lights->m_QuestLights.empty());
  EXPECT_EQ(terrain.LightCount(), 0u);
  EXPECT_EQ(client.lights->GetInstanceCount(), 0) << "released back to its manager";
  // The terrain is a local of this test, so the client must stop pointing at it before it is
  // destroyed.
  SetClientTerrain(previous);
}

}  // namespace
