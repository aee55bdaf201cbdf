#include "tests/objects/MapObjectRoundTrip.h"

#include <gtest/gtest.h>

#include "objects/StaticObjects.h"

namespace {

SMapObjectParams Params(float hitPoints, float maxHitPoints) {
  SMapObjectParams p{};
  CMapObjectManager::FillDefaultParams(p);
  p.hitPoints = hitPoints;
  p.maxHitPoints = maxHitPoints;
  return p;
}

class MapObjectRoundTripTest : public testing::Test {
 protected:
  void TearDown() override { ClearClientStandIns(); }
};

TEST_F(MapObjectRoundTripTest, ScriptedChangesArriveOnEveryClient) {
  CMapObjectRoundTrip trip(kCodeStone);
  ASSERT_NE(trip.object, nullptr);
  CMapObject& s = *trip.object;
  auto& early = trip.Join();
  early.world->ground = [](float x, float) { return 0.25f * x; };

  ASSERT_EQ(trip.Step(), 1);  // creation of an unchanged object
  EXPECT_EQ(trip.Differences(early), "");

  // Step by step, one channel at a time, then several at once.
  s.SetParams(Params(750.4f, 1000.0f));
  ASSERT_EQ(trip.Step(), 1);
  EXPECT_EQ(trip.Differences(early), "");
  EXPECT_EQ(early.object->m_Stats.hitPoints, 750);

  s.PlacePosition({100.5f, 20.0f, 1.5f});
  s.PlaceOrientation({0.5f, 0.5f, 0.5f, 0.5f});
  s.m_Flags |= kObjNoShadow;
  s.MarkChanged(2);
  ASSERT_EQ(trip.Step(), 1);
  EXPECT_EQ(trip.Differences(early), "");
  EXPECT_FLOAT_EQ(early.object->m_Position.z, 1.5f + 25.125f);  // the client's height is absolute

  s.AddSpellEffect(MakeSpellEffect(29, 32, 5));  // channels 1 and 3
  s.AddSpellEffect(MakeSpellEffect(12, 16, 70000, 1));
  ASSERT_EQ(trip.Step(), 1);
  EXPECT_EQ(trip.Differences(early), "");
  // The low 16 bits, after the server step that sent it: 69999 -> 4463.
  EXPECT_EQ(early.object->m_Effects[1].remaining, 4463);

  // A late client gets the whole state in one block.
  auto& late = trip.Join();
  ASSERT_EQ(trip.Step(), 1);
  EXPECT_EQ(trip.object->GetHistory().AccumulatedMask(), 0xF);
  EXPECT_EQ(trip.Differences(late), "");
  EXPECT_EQ(trip.Differences(early), "");

  // The effects run out on the server; both clients follow.
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(trip.Step(), 1) << i;
    EXPECT_EQ(trip.Differences(early), "") << i;
    EXPECT_EQ(trip.Differences(late), "") << i;
  }
  EXPECT_EQ(s.m_Effects.size(), 1u);
  EXPECT_EQ(early.object->m_Visual[0], 0.0f);

  s.m_Flags &= ~kObjNoShadow;
  s.SetParams(Params(-20.0f, 1000.0f));
  s.MarkChanged(2);
  ASSERT_EQ(trip.Step(), 1);
  EXPECT_EQ(trip.Differences(early), "");
  EXPECT_EQ(trip.Differences(late), "");
  EXPECT_EQ(early.object->IsDead(), 1);
}

TEST_F(MapObjectRoundTripTest, ObjectsPlacedBeforeTheirRebaseArriveInPlace) {
  CMapObjectRoundTrip trip(kCodeStone);
  CMapObject& s = *trip.object;
  s.PlacePosition({40.0f, 50.0f, 0.5f});
  s.SetParams(Params(30, 60));
  s.FlushUpdate();  // placed and rebased, as the zone loader does: nothing left to send
  ASSERT_EQ(s.GetHistory().AccumulatedMask(), 0);
  auto& first = trip.Join();
  ASSERT_EQ(trip.Step(), 1);
  EXPECT_EQ(trip.Differences(first), "");
  EXPECT_EQ(first.object->m_Position.x, 40.0f);

  // Built once per frame: a second creation in the same frame gets the same bytes.
  CMemorySave& block = s.BuildFullState();
  const uint8_t* bytes = block.GetBuffer();
  EXPECT_EQ(&s.BuildFullState(), &block);
  EXPECT_EQ(s.BuildFullState().GetBuffer(), bytes);
  // Every channel is present; its unsent changes are kept for the next step.
  EXPECT_EQ(CSave::FromLittle<uint16_t>(bytes), 0xF);
  s.PlacePosition({s.m_Position.x, 70.0f, s.m_Position.z});
  s.MarkChanged(2);
  CMemorySave changed(s.BuildFullState());
  EXPECT_EQ(s.GetChangeMask(), 4) << "building the full state sends nothing";

  // Clients created from it follow the later step blocks.
  auto& second = trip.Join();
  ASSERT_EQ(trip.Step(), 1);
  s.AddSpellEffect(MakeSpellEffect(12, 16, 9));
  s.PlacePosition({41.0f, s.m_Position.y, s.m_Position.z});
  s.MarkChanged(2);
  ASSERT_EQ(trip.Step(), 1);
  EXPECT_EQ(trip.Differences(first), "");
  EXPECT_EQ(trip.Differences(second), "");

  // A cut block is refused.
  CObjectTestWorld client(false);
  for (uint32_t cut = 0; cut < changed.GetSize(); ++cut) {
    CMapObject* o = client.Make(kCodeStone);
    o->FlushUpdate();
    CMemorySave shorter;
    shorter.Write(changed.GetBuffer(), cut);
    shorter.Seek(0);
    EXPECT_EQ(o->ApplyFullState(shorter), 0) << cut;
  }
}

TEST_F(MapObjectRoundTripTest, EmptyEffectListIsOneZeroByte) {
  CMapObjectRoundTrip trip(kCodeTree);
  CUpdateHistory& channel3 = trip.object->GetHistory().Channel(3);
  ASSERT_EQ(channel3.ReferenceState().GetSize(), 1u);
  EXPECT_EQ(channel3.ReferenceState().GetBuffer()[0], 0);
}

TEST_F(MapObjectRoundTripTest, ConsumptionCheckRefusesBadChannels) {
  CMapObjectRoundTrip trip(kCodeBuilding);
  trip.object->SetParams(Params(500, 1000));
  trip.object->AddSpellEffect(MakeSpellEffect(9, 16, 100));
  trip.object->FlushUpdateAndNotify();
  CMemorySave& block = trip.object->GetHistory().SinceReferenceBlock();

  CObjectTestWorld client(false);
  auto fresh = [&]() {
    CMapObject* o = client.Make(kCodeBuilding);
    o->FlushUpdate();
    return o;
  };
  EXPECT_EQ(CMapObjectRoundTrip::Apply(*fresh(), 0, block), 1);

  // Cut anywhere: refused.
  for (uint32_t cut = 1; cut < block.GetSize(); ++cut) {
    CMemorySave shorter;
    shorter.Write(block.GetBuffer(), cut);
    shorter.Seek(0);
    EXPECT_EQ(fresh()->ApplyUpdateFrom(0, shorter), 0) << cut;
  }
  // A client whose state of a channel is longer than what the channel reads.
  CMapObject* padded = fresh();
  CMemorySave& state = padded->GetHistory().Channel(0).ReferenceState();
  state.Seek(state.GetSize());
  state.Write<int32_t>(7);
  EXPECT_EQ(CMapObjectRoundTrip::Apply(*padded, 0, block), 0);
  // Or shorter.
  CMapObject* truncated = fresh();
  truncated->GetHistory().Channel(0).ReferenceState().SetSize(20);
  EXPECT_EQ(CMapObjectRoundTrip::Apply(*truncated, 0, block), 0);
  // Trailing bytes after the block are left unread (the packet reader refuses them).
  CMemorySave longer(block);
  longer.Seek(longer.GetSize());
  longer.Write<uint8_t>(0);
  EXPECT_EQ(CMapObjectRoundTrip::Apply(*fresh(), 0, longer), 0);
}

TEST_F(MapObjectRoundTripTest, EffectCountBeyondTheBlockIsRefused) {
  CObjectTestWorld client(false);
  CMapObject* o = client.Make(kCodeStuff);
  o->FlushUpdate();
  // Mask 8, channel 3 changed: bit byte 0, count 200, and only 2 effects.
  CMemorySave block;
  block.Write<uint16_t>(8);
  const uint8_t body[] = {0, 200, 9, 16, 1, 0, 0, 10, 16, 1, 0, 0};
  block.Write(body, sizeof(body));
  block.Seek(0);
  EXPECT_EQ(o->ApplyUpdateFrom(1, block), 0);
  EXPECT_TRUE(o->m_Effects.empty());
}

class CHitCounter : public CStone {
 public:
  void OnHitPointsChanged() override { ++calls; }
  int calls = 0;
};

TEST_F(MapObjectRoundTripTest, HitPointsChangedOnUpdatesAndOnRealChanges) {
  CObjectTestWorld server(true);
  CMapObject* s = server.Make(kCodeStone);
  s->FlushUpdate();
  s->SetParams(Params(0, 100));
  s->FlushUpdateAndNotify();
  CMemorySave& since = s->GetHistory().SinceReferenceBlock();
  CMemorySave step(s->GetHistory().StepBlock());

  struct SCase {
    int flag;
    int calls;
  } cases[] = {{0, 0}, {1, 1}};  // a creation carrying 0 hit points is no change
  for (const SCase& c : cases) {
    CHitCounter counter;
    counter.FlushUpdate();
    EXPECT_EQ(CMapObjectRoundTrip::Apply(counter, c.flag, c.flag ? step : since), 1);
    EXPECT_EQ(counter.calls, c.calls) << c.flag;
  }
}

}  // namespace
