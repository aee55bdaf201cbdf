/*
 * Checks levers on the server and on the clients that follow it: switching between positions,
 * locks, the points they are used from, and saving. Figure names are looked up in the global lever
 * database, which the fixture fills with one door record before each test and empties afterwards.
 * The network test steps a server and its joined clients together; a switch reaches a client as a
 * timed move, which the client then plays on its own step counter through Segment.
 */
#include "objects/LeverObject.h"

#include <gtest/gtest.h>

#include <numbers>

#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "objects/LeverDatabase.h"
#include "tests/objects/MapObjectRoundTrip.h"

namespace {

// The lever database holds exactly these records.
void UseLevers(std::vector<SLeverInfo> records) {
  // The records pass through a stream because Read replaces the global database's records together
  // with its name lookup; an empty list therefore clears it.
  CLeverDatabase source;
  source.Records() = std::move(records);
  CMemorySave bytes;
  CTagStream writer;
  writer.Open(bytes, false);
  source.Write(writer, CLeverDatabase::kSection);
  writer.Close(bytes);
  CTagStream reader;
  reader.Open(bytes, true);
  g_leverDatabase.Read(reader, CLeverDatabase::kSection);
}

SLeverInfo Door() {
  SLeverInfo info;
  info.figureName = "door";
  info.offsets[0] = 2;   // (2, 0)
  info.offsets[3] = -3;  // (0, -3)
  info.positionCount = 2;
  info.positionScale = 0.5f;
  info.switchTime = 4;
  info.switchSound = "door.wav";
  return info;
}

class LeverObjectTest : public testing::Test {
 protected:
  void SetUp() override { UseLevers({Door()}); }
  void TearDown() override {
    UseLevers({});
    ClearClientStandIns();
  }
};

// The cast is unchecked, so the trip must have been made with kCodeLever.
CLeverObject& Lever(CMapObjectRoundTrip& trip) { return *static_cast<CLeverObject*>(trip.object); }

TEST_F(LeverObjectTest, SwitchingFollowsTheCountTheWrapAndTheTarget) {
  CObjectTestWorld server(true);
  auto* lever = dynamic_cast<CLeverObject*>(server.Make(kCodeLever));
  ASSERT_NE(lever, nullptr);
  EXPECT_EQ(lever->GetClassId(), 93);
  EXPECT_EQ(lever->GetHistory().ChannelCount(), 6);
  // A negative target means the next position: from the last of three it stays at 2, or wraps to 0
  // when cyclic. A target past the end is held at the last, so 5 becomes 2. Counts of 1 and 0 must
  // both give position 0.
  struct SCase {
    int32_t count, cyclic, state, target, expected;
  } cases[] = {
      {3, 0, 2, -1, 2}, {3, 1, 2, -1, 0}, {3, 0, 0, 5, 2},  {3, 0, 0, -7, 1},
      {3, 1, 1, -1, 2}, {1, 0, 0, -1, 0}, {1, 1, 0, -1, 0}, {0, 1, 0, -1, 0},
  };
  for (const SCase& c : cases) {
    lever->stateCount = c.count;
    lever->cyclic = c.cyclic;
    lever->state = c.state;
    // A time of 0 moves at once, so the visual value can be compared straight after the call.
    lever->Switch(c.target, 0.0f);
    EXPECT_EQ(lever->state, c.expected) << c.count << " " << c.cyclic << " " << c.state << " " << c.target;
    EXPECT_EQ(lever->m_Visual[1], lever->StateValue(c.expected));
  }
  EXPECT_EQ(lever->m_Visual[1], 0.0f) << "one position: always 0";

  // The database's time, or 10 steps for a figure it does not know.
  lever->stateCount = 3;
  lever->state = 0;
  server.m_StepCounter = 100;
  lever->SetFigureName("door");
  // A negative time asks for the database's. The door takes 4 steps, so the rate is 1/4 and the
  // end is 100 + 4 + 1 = 105. Position 1 of 3 lies halfway, hence the target 0.5.
  lever->Switch(-1, -1.0f);
  EXPECT_EQ(lever->moveRate, 0.25f);
  EXPECT_EQ(lever->moveEnd, 105.0f);
  EXPECT_EQ(lever->moveStart, 0.0f);
  EXPECT_EQ(lever->moveTarget, 0.5f);
  lever->SetFigureName("crate");
  lever->Switch(-1, -1.0f);
  EXPECT_EQ(lever->moveRate, 0.1f);
  // The unknown figure's 10 steps end at 100 + 10 + 1 = 111.
  EXPECT_EQ(lever->moveEnd, 111.0f);
  std::vector<Vec3> points;
  lever->GetUsePoints(points, 0.5f);
  EXPECT_TRUE(points.empty());
}

TEST_F(LeverObjectTest, LocksOpenForTheRightKeyOrSkill) {
  CObjectTestWorld server(true);
  auto* lever = static_cast<CLeverObject*>(server.Make(kCodeLever));
  lever->stateCount = 2;
  EXPECT_TRUE(lever->IsLocked()) << "flags 1 after creation";
  struct SCase {
    SLockInfo lock, opener;
    bool opens;
  } cases[] = {
      {{8, 12, 0}, {8, 12, 0}, true}, {{8, 12, 0}, {8, 13, 99}, false}, {{2, 0, 5}, {2, 0, 5}, true},
      {{2, 0, 5}, {2, 0, 9}, true},   {{2, 0, 5}, {2, 0, 4}, false},
  };
  for (const SCase& c : cases) {
    lever->SetLock(c.lock);
    lever->SetLocked(true);
    // An earlier case may have switched the lever, so it goes back to 0 for the switch to show.
    lever->state = 0;
    // CanUnlock only answers; it has to come before TryUnlock, which removes the lock and switches
    // the lever.
    EXPECT_EQ(lever->CanUnlock(&c.opener), c.opens ? 1 : 0);
    EXPECT_EQ(lever->TryUnlock(&c.opener, 0), c.opens);
    EXPECT_EQ(lever->IsLocked(), c.opens ? 0 : 1);
    EXPECT_EQ(lever->state, c.opens ? 1 : 0) << "opening switches";
  }
  EXPECT_EQ(lever->GetKeyId(), 0);
  lever->SetLock({8, 12, 0});
  EXPECT_EQ(lever->GetKeyId(), 12);
}

TEST_F(LeverObjectTest, UsePointsTurnWithTheLeverAndStretchWithItsState) {
  CObjectTestWorld server(true);
  auto* lever = static_cast<CLeverObject*>(server.Make(kCodeLever));
  lever->SetFigureName("door");
  lever->PlacePosition({10, 10, 1});
  lever->PlaceOrientation(CQuaternion(std::numbers::pi_v<float> / 2, Vec3{0, 0, 1}));  // x toward y
  lever->m_Visual[2] = 1.0f;  // the far state: the offsets scaled by 0.5
  std::vector<Vec3> points;
  // Each offset is scaled by the state, lengthened by the given 0.25 along its own direction, then
  // turned and added to the position. The quarter turn carries (2, 0) to plus y and (0, -3) to
  // plus x.
  lever->GetUsePoints(points, 0.25f);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_NEAR(points[0].x, 10.0f, 1e-5);
  EXPECT_NEAR(points[0].y, 11.25f, 1e-5);  // 2 x 0.5 + 0.25 along the turned x axis
  EXPECT_NEAR(points[1].x, 11.75f, 1e-5);  // 3 x 0.5 + 0.25 along minus the turned y axis
  EXPECT_NEAR(points[1].y, 10.0f, 1e-5);
  EXPECT_EQ(points[1].z, 1.0f);
}

TEST_F(LeverObjectTest, ClientsMoveTheLeverThemselvesAndHearOnlyUpdates) {
  CMapObjectRoundTrip trip(kCodeLever);
  CLeverObject& lever = Lever(trip);
  lever.SetFigureName("door");
  lever.stateCount = 2;
  lever.SetLock({8, 12, 0});
  auto& early = trip.Join();
  // The client's counter differs from the server's 1000 below, so an end time copied over
  // unchanged would show.
  early.world->m_StepCounter = 7;
  ASSERT_EQ(trip.Step(), 1);
  auto& client = *static_cast<CLeverObject*>(early.object);
  EXPECT_EQ(client.lock.keyId, 12);
  EXPECT_TRUE(client.IsLocked());
  EXPECT_TRUE(early.world->sound->Played().empty()) << "a creation is silent";

  // The server switches over 4 steps; the client's counter is its own.
  trip.server.m_StepCounter = 1000;
  lever.SetLocked(false);
  lever.Switch(-1, -1.0f);
  ASSERT_EQ(trip.Step(), 1);
  EXPECT_FALSE(client.IsLocked());
  ASSERT_EQ(early.world->sound->Played().size(), 1u);
  EXPECT_EQ(early.world->sound->Played()[0].name, "door.wav");
  EXPECT_EQ(early.world->sound->Played()[0].farDist, 40.0f);
  EXPECT_EQ(client.moveEnd, 7.0f + 4.0f + 1.0f) << "rebased on the client's counter";
  std::vector<float> seen;
  // Segment runs at counters 7 to 13 against an end of 12. The value lies 0.25 short of the target
  // for each step left: still 0 at 7 and 8, 0.25 at 9, and 1 from 12 on.
  for (int i = 0; i < 7; ++i) {
    client.Segment();
    seen.push_back(client.m_Visual[1]);
    ++early.world->m_StepCounter;
  }
  EXPECT_EQ(seen, (std::vector<float>{0.0f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f}));

  // A late client sees the lever where it is going, at once and silently.
  lever.Switch(0, 4.0f);
  auto& late = trip.Join();
  ASSERT_EQ(trip.Step(), 1);
  // The move back to 0 has just begun on the server, yet the new client starts at its target
  // instead of replaying it.
  EXPECT_EQ(late.object->m_Visual[1], 0.0f);
  EXPECT_TRUE(late.world->sound->Played().empty());
  static_cast<CLeverObject*>(late.object)->Segment();
  EXPECT_EQ(late.object->m_Visual[1], 0.0f);
  EXPECT_EQ(early.world->sound->Played().size(), 2u);

  // Something else moved the lever: channel 5 says it stands there.
  lever.m_Visual[1] = 0.3f;
  lever.MarkChanged(1);
  lever.MarkChanged(CLeverObject::kChannel);
  ASSERT_EQ(trip.Step(), 1);
  EXPECT_EQ(lever.moveTarget, 0.3f);
  // Rate 0 means no move is under way, so the client's Segment holds 0.3 and does not carry on
  // toward the earlier target 0.
  EXPECT_EQ(lever.moveRate, 0.0f);
  EXPECT_EQ(client.moveTarget, 0.3f);
  client.Segment();
  EXPECT_EQ(client.m_Visual[1], 0.3f);
  EXPECT_EQ(trip.Differences(early), "");
}

TEST_F(LeverObjectTest, TheSavedStateRoundTrips) {
  CObjectTestWorld server(true);
  auto* lever = static_cast<CLeverObject*>(server.Make(kCodeLever));
  lever->state = 2;
  lever->stateCount = 4;
  lever->cyclic = 1;
  lever->SetLock({8, -5, 3});
  lever->lockLevel = 1;
  lever->switchable = 1;
  CMemorySave stream;
  lever->Save(stream);
  auto* back = static_cast<CLeverObject*>(server.Make(kCodeLever));
  stream.Seek(0);
  ASSERT_EQ(back->Load(stream), 1);
  // Load must consume exactly what Save wrote, or whatever follows a lever in a stream would be
  // misread.
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());
  EXPECT_EQ(back->state, 2);
  EXPECT_EQ(back->stateCount, 4);
  EXPECT_EQ(back->cyclic, 1);
  EXPECT_EQ(back->lock.keyId, -5);
  EXPECT_EQ(back->GetLockLevel(), 1);
  EXPECT_TRUE(back->IsSwitchable());
}

}  // namespace
