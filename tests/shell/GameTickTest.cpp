/*
 * Drives the game tick with a scripted timer and fake server, client, session, camera and
 * renderer, and checks how elapsed milliseconds turn into segments. Time goes from the timer into
 * the server and client clocks, whole segments are taken out of them, and the rest becomes the
 * step fraction. The clocks, segment length and client speed are globals, so a value set by a test
 * shapes its later ticks. One tick has to take the timer's first reading before time counts; tests
 * that build their own game make that tick themselves.
 */
#include "shell/GameTick.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "ShellTestUtil.h"

using testing::ElementsAre;
using testing::FloatNear;

namespace {

class GameTickTest : public testing::Test {
 protected:
  // The first tick only takes the clock; the fakes start counting after it.
  void SetUp() override {
    ASSERT_TRUE(game.GameTickFirst());
    // Server and client need no such reset: a tick of 0 ms steps no segment, so their counts are
    // still zero.
    game.session = SFakeSession{};
    game.camera = SFakeCamera{};
  }
  struct SGame : CScriptedGame {
    bool GameTickFirst() { return TickAfter(0); }
  } game;
};

TEST_F(GameTickTest, ServerStepsPerStallAreCappedAtFiveSegments) {
  struct SCase {
    std::int32_t segment;
    std::uint32_t stall;
    int steps;
  } cases[] = {{55, 0, 0},   {55, 54, 0},     {55, 55, 1}, {55, 110, 2}, {55, 275, 5},
               {55, 400, 5}, {55, 100000, 5}, {27, 54, 2}, {27, 400, 5}};
  // 400 ms holds seven whole segments of 55 ms or fourteen of 27 ms, yet both cases stop at five;
  // 54 ms against 55 shows that a segment must be complete.
  for (const SCase& c : cases) {
    SGame fresh;
    fresh.TickAfter(0);
    g_SegmentLength = c.segment;
    fresh.TickAfter(c.stall);
    EXPECT_EQ(fresh.server.segments, c.steps) << c.segment << " ms segments, " << c.stall << " ms stall";
    EXPECT_EQ(fresh.client.segments, c.steps) << "a client not yet in play follows the clock";
  }
}

TEST_F(GameTickTest, PartialSegmentsCarryOver) {
  game.TickAfter(30);
  EXPECT_EQ(game.server.segments, 0);
  game.TickAfter(30);
  EXPECT_EQ(game.server.segments, 1);
  EXPECT_EQ(g_ServerTime, 5u);
  EXPECT_EQ(g_ClientTime, 5u);
  EXPECT_FLOAT_EQ(g_StepFraction, 5.0f / 55.0f);
}

TEST_F(GameTickTest, TimerWrapGivesTheTrueDifference) {
  SGame wrapped;
  wrapped.now = 0xFFFFFFF0u;
  wrapped.TickAfter(0);
  // The timer goes from 0xFFFFFFF0 to 100. The unsigned difference is 116 ms: two segments of 55
  // and 6 left over.
  wrapped.TickAfter(0x10 + 100);  // crosses zero
  EXPECT_EQ(wrapped.server.segments, 2);
  EXPECT_EQ(g_ServerTime, 6u);
}

TEST_F(GameTickTest, BackwardStepOfTheTimerCountsAsNoTime) {
  game.TickAfter(50);
  game.now -= 1000;
  // As an unsigned difference, 1000 ms back would look like some 49 days forward. The tick must
  // drop it yet keep the lower reading as its new base, or the 5 ms below would be lost.
  EXPECT_TRUE(GameTick());
  EXPECT_EQ(game.server.segments, 0);
  EXPECT_EQ(g_ServerTime, 50u);
  game.TickAfter(5);
  EXPECT_EQ(game.server.segments, 1) << "time after the step back counts again";
}

TEST_F(GameTickTest, InactiveRendererStepsNothingAndDoesNotMakeUpTheTimeLater) {
  game.renderer.SetActive(false);
  EXPECT_FALSE(game.TickAfter(1000));
  EXPECT_FALSE(game.TickAfter(1000));
  EXPECT_EQ(game.server.segments, 0);
  EXPECT_EQ(game.session.pendingActionRuns, 0);
  EXPECT_TRUE(game.camera.updates.empty());
  game.renderer.SetActive(true);
  // Had the 2000 ms been kept, this tick would run the full five segments instead of the one that
  // 60 ms holds.
  EXPECT_TRUE(game.TickAfter(60));
  EXPECT_EQ(game.server.segments, 1);
}

TEST(ClientSpeedTest, AdaptsToTheBalanceWithinItsClamps) {
  struct SCase {
    float balance;
    float speed;
  } cases[] = {
      {2.0f, 1.0f + 0.1f * (std::sqrt(2.0f) - 1.0f)},  // about 1.0414
      {-0.5f, std::exp(-0.05f)},                       // about 0.951
      {-30.0f, 0.1f},                                  // exp(-3) = 0.0498 clamped
      {0.0f, 1.0f},
      {0.5f, 1.0f},
      {1.0f, 1.0f},
      {-22.0f, std::exp(-2.2f)},
      {10000.0f, 10.0f},  // 1 + 0.1 * 99 clamped
  };
  // Above 1 the square root damps the rise, below 0 the speed falls exponentially, and from 0 to 1
  // it stays at 1. A balance of -22 gives 0.111, just above the lower clamp.
  for (const SCase& c : cases) EXPECT_NEAR(ComputeClientSpeed(c.balance), c.speed, 1e-6f) << c.balance;
  EXPECT_NEAR(ComputeClientSpeed(2.0f), 1.0414f, 1e-4f);
  EXPECT_NEAR(ComputeClientSpeed(-0.5f), 0.951f, 1e-3f);
}

TEST_F(GameTickTest, ClientInPlayStepsOnlyOnPacketsAndSpeedsUpWhenTheyPileUp) {
  game.client.inPlay = true;
  game.TickAfter(110);
  EXPECT_EQ(game.server.segments, 2);
  EXPECT_EQ(game.client.segments, 0) << "no packet waits";
  EXPECT_EQ(g_ClientTime, 110u);
  // Balance 0 - 2 (two whole segments unstepped): the client clock slows down.
  EXPECT_NEAR(g_ClientSpeed, std::exp(-0.2f), 1e-6f);

  game.client.packets = 3;
  game.TickAfter(55);  // 110 + 55 * 0.82 = 155 ms: two segments
  EXPECT_EQ(game.client.segments, 2) << "steps while packets wait";
  EXPECT_EQ(game.client.packets, 1);
  game.client.packets = 4;
  // With no client time waiting, the next tick steps nothing and uses up no packet, so the balance
  // is exactly 4 and its root 2.
  g_ClientTime = 0;
  game.TickAfter(0);
  EXPECT_NEAR(g_ClientSpeed, 1.0f + 0.1f * (2.0f - 1.0f), 1e-6f);
  std::uint32_t before = g_ClientTime;
  game.client.packets = 0;
  game.TickAfter(20);
  EXPECT_EQ(g_ClientTime, before + static_cast<std::uint32_t>(20 * 1.1)) << "fed at the adapted speed";
}

TEST_F(GameTickTest, SpeedIsOneWhileNotInPlayAndAHugeClientClockRestarts) {
  g_ClientSpeed = 5.0f;
  game.TickAfter(10);
  EXPECT_EQ(g_ClientTime, 10u);
  game.client.inPlay = true;
  // 10 ms more passes the limit by 5; the clock restarts at zero and does not keep that excess.
  g_ClientTime = kMaxClientTime - 5;
  game.TickAfter(10);
  EXPECT_EQ(g_ClientTime, 0u);
}

TEST_F(GameTickTest, FailedSegmentEndsTheTickWithAFrameDue) {
  game.server.result = 0;
  EXPECT_TRUE(game.TickAfter(200));
  EXPECT_EQ(game.server.segments, 1);
  EXPECT_EQ(game.session.pendingActionRuns, 0);
  EXPECT_TRUE(game.camera.updates.empty());

  game.server.result = 1;
  game.client.result = 0;
  // No time is added here: the client steps on what the 200 ms tick had already put on its clock
  // before the server failed.
  EXPECT_TRUE(game.TickAfter(0));
  EXPECT_EQ(game.client.segments, 1);
  EXPECT_EQ(game.session.pendingActionRuns, 0);
}

TEST_F(GameTickTest, LostConnectionLeadsToMainMenuOrNewChatClientUnlessBusy) {
  game.client.connectionLost = true;
  game.TickAfter(1);
  EXPECT_EQ(game.session.mainMenuRequests, 1);
  game.session.networkGame = true;
  game.TickAfter(1);
  EXPECT_EQ(game.session.chatClientsRecreated, 1);
  game.session.busy = true;
  game.TickAfter(1);
  EXPECT_EQ(game.session.mainMenuRequests, 1);
  EXPECT_EQ(game.session.chatClientsRecreated, 1);
  EXPECT_EQ(game.session.pendingActionRuns, 3);
}

TEST_F(GameTickTest, SessionTimerStepsOncePerTickAndAfterEverySegment) {
  game.TickAfter(110);  // two server and two client segments
  EXPECT_EQ(game.session.sessionTicks, 1 + 4);
}

TEST_F(GameTickTest, CameraFollowsClientStepsAndCatchesUpByElapsedTime) {
  game.TickAfter(120);
  // 120 ms is two segments of 55 and 10 ms over; the last update covers that rest as a fraction of
  // a segment.
  EXPECT_THAT(game.camera.updates, ElementsAre(1.0f, 1.0f, 1.0f, 1.0f, FloatNear(10.0f / 55.0f, 1e-6f)));
  game.camera.updates.clear();
  g_SegmentLength = kFastSegmentLength;
  game.TickAfter(60);  // client time 10 + 60 = 70: two fast steps
  const float fast = 27.0f / 55.0f;
  // The last update covers the elapsed 60 ms less two steps of 27, so 6 ms, not the 16 ms left on
  // the clock. Fractions stay relative to 55 ms even with fast segments.
  EXPECT_THAT(game.camera.updates, ElementsAre(fast, fast, fast, fast, FloatNear(6.0f / 55.0f, 1e-6f)));
}

TEST_F(GameTickTest, StepFractionFreezesWhilePausedAndDrivesCameraPaths) {
  game.camera.recording = true;
  game.camera.playing = true;
  game.TickAfter(66);
  EXPECT_FLOAT_EQ(g_StepFraction, 11.0f / 55.0f);
  // One whole step and 11/55 = 0.2 of the next give the path time 1.2.
  EXPECT_THAT(game.camera.recordedKeys, ElementsAre(FloatNear(1.2f, 1e-6f)));
  EXPECT_THAT(game.camera.playedTimes, ElementsAre(FloatNear(1.2f, 1e-6f)));
  game.client.paused = true;
  game.TickAfter(22);
  EXPECT_FLOAT_EQ(g_StepFraction, 11.0f / 55.0f);
  EXPECT_EQ(game.camera.recordedKeys.size(), 1u);
}

TEST_F(GameTickTest, ShowClientSpeedWritesToTheNetChannel) {
  CConsoleCapture capture;
  g_LogFilterMask = 32;
  g_ShowClientSpeed = true;
  game.client.inPlay = true;
  game.client.packets = 2;
  game.TickAfter(0);
  // Closed before the assertions, since a failed ASSERT leaves the test at once and would keep the
  // mask set for later tests.
  g_LogFilterMask = 0;
  ASSERT_EQ(capture.lines.size(), 1u);
  EXPECT_THAT(capture.lines[0], testing::StartsWith("Client speed = 1.04"));
  EXPECT_THAT(capture.lines[0], testing::EndsWith(" balance = 2"));
}

}  // namespace
