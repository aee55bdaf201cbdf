/*
 * Turns elapsed real time into whole world segments. A tick reads the clock, adds the capped time
 * to the server and client accumulators, and steps both worlds until neither can take another
 * segment. What stays in the client accumulator becomes the drawing fraction, and with the waiting
 * packet count it sets the speed at which the next tick feeds the client.
 */
#include "shell/GameTick.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "shell/GameParts.h"
#include "foundation/LogChannels.h"

std::int32_t g_SegmentLength = kNormalSegmentLength;
std::uint32_t g_LastTickTime = 0;
std::uint32_t g_ServerTime = 0;
std::uint32_t g_ClientTime = 0;
float g_ClientSpeed = 1.0f;
float g_StepFraction = 0.0f;
bool g_DrawingEnabled = true;
bool g_ShowClientSpeed = false;

namespace {
bool g_TickClockTaken = false;

// The camera moves in units of 55 ms whatever the segment length.
float CameraSteps(std::uint32_t milliseconds) { return static_cast<float>(milliseconds) / 55.0f; }
}  // namespace

// A backlog raises the speed only by its square root: balance 9 gives 1.2, while 0 to 1 stays at
// 1. A starved client slows exponentially, so -3 gives about 0.74.
float ComputeClientSpeed(float balance) {
  float speed = 1.0f;
  if (balance < 0.0f)
    speed = std::exp(0.1f * balance);
  else if (balance > 1.0f)
    speed = 1.0f + 0.1f * (std::sqrt(balance) - 1.0f);
  return std::clamp(speed, 0.1f, 10.0f);
}

void ResetGameTick() {
  g_SegmentLength = kNormalSegmentLength;
  g_LastTickTime = 0;
  g_ServerTime = 0;
  g_ClientTime = 0;
  g_ClientSpeed = 1.0f;
  g_StepFraction = 0.0f;
  g_DrawingEnabled = true;
  g_ShowClientSpeed = false;
  g_TickClockTaken = false;
}

void StartGameTickClockAt(std::uint32_t time) {
  g_LastTickTime = time;
  g_TickClockTaken = true;
}

bool GameTick() {
  SGameParts& parts = GameParts();
  IServerWorldPart& server = *parts.serverWorld;
  IClientWorldPart& client = *parts.clientWorld;
  IGameSessionPart& session = *parts.session;
  ICameraPart& camera = *parts.camera;

  std::uint32_t now = parts.clock();
  if (!g_TickClockTaken) {
    g_LastTickTime = now;
    g_TickClockTaken = true;
  }
  std::uint32_t elapsed = now - g_LastTickTime;  // unsigned: right across a wrap of the timer
  // Stored before the renderer check, so time spent inactive is dropped instead of arriving as one
  // large step.
  g_LastTickTime = now;

  if (!parts.renderer->IsActive()) return false;

  if (client.IsConnectionLost() && !session.IsBusy()) {
    if (session.IsNetworkGame())
      session.RecreateChatClient();
    else
      session.RequestMainMenu();
  }

  if (elapsed > 0x80000000u) elapsed = 0;  // the timer stepped backwards
  session.SessionTick();
  // At least 1, since a zero segment would keep the loop below from running out and make the
  // fraction divide by zero.
  std::uint32_t segment = static_cast<std::uint32_t>(std::max(g_SegmentLength, 1));
  elapsed = std::min(elapsed, kMaxSegmentsPerTick * segment);
  g_ServerTime += elapsed;

  if (!client.IsInPlay()) g_ClientSpeed = 1.0f;
  double clientTime =
      static_cast<double>(elapsed) * static_cast<double>(g_ClientSpeed) + static_cast<double>(g_ClientTime);
  g_ClientTime = clientTime > static_cast<double>(kMaxClientTime) ? 0u : static_cast<std::uint32_t>(clientTime);

  for (;;) {
    bool serverStepped = false;
    if (g_ServerTime >= segment) {
      // A failed segment ends the tick with its time still in the accumulator, so the next tick
      // tries it again.
      if (!server.Segment()) return true;
      g_ServerTime -= segment;
      session.SessionTick();
      serverStepped = true;
    }
    if (g_ClientTime >= segment && (client.PollPacketWaiting() || !client.IsInPlay())) {
      if (!client.Segment()) return true;
      g_ClientTime -= segment;
      camera.Update(CameraSteps(segment));
      session.SessionTick();
      continue;
    }
    // After a server step the client gets another look, as that step may have brought its packet.
    if (!serverStepped) break;
  }

  session.RunPendingAction();

  float fraction = static_cast<float>(g_ClientTime) / static_cast<float>(segment);
  if (!client.IsPaused()) g_StepFraction = fraction;

  float balance = static_cast<float>(client.PollPacketCount()) - fraction;
  g_ClientSpeed = ComputeClientSpeed(balance);
  if (g_ShowClientSpeed)
    LogChannel(kLogNet) << "Client speed = " << g_ClientSpeed << " balance = " << balance << std::endl;

  // The camera also follows real time, in slices no longer than a segment: 130 ms at 55 gives 55,
  // 55 and 20.
  while (elapsed > segment) {
    camera.Update(CameraSteps(segment));
    elapsed -= segment;
  }
  camera.Update(CameraSteps(elapsed));

  if (!client.IsPaused()) {
    float time = static_cast<float>(client.GetStepCounter()) + g_StepFraction;
    if (camera.IsRecordingPath()) camera.RecordPathKey(time);
    if (camera.IsPlayingPath()) camera.PlayPath(time);
  }
  return true;
}
