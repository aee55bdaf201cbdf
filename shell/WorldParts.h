#pragma once
// The game tick's view of the two worlds: adaptors of the server world and
// the client world to the parts the main loop and the tick ask for.
#include <cstdint>

#include "shell/GameParts.h"

class CServerWorldPart : public IServerWorldPart {
 public:
  int Segment() override;
};

class CClientWorldPart : public IClientWorldPart {
 public:
  int Segment() override;
  bool IsInPlay() override;
  bool IsConnectionLost() override;
  bool PollPacketWaiting() override;
  int PollPacketCount() override;
  bool IsPaused() override;
  int GetStepCounter() override;

  // Client steps since start-up (the world's own counter restarts per zone).
  std::uint64_t segments = 0;
};
