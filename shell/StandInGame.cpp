#include "shell/StandInGame.h"

#include "platform/Time.h"

std::int32_t CStandInRenderer::Flip() {
  constexpr std::uint32_t kFrameMs = 16;
  std::uint32_t now = SystemClockMs();
  if (pacing && m_LastFlip != 0 && now - m_LastFlip < kFrameMs) {
    plat::SleepMs(kFrameMs - (now - m_LastFlip));
    now = SystemClockMs();
  }
  if (m_LastFlip != 0) m_FrameTime = static_cast<float>(now - m_LastFlip);
  m_LastFlip = now;
  return 0;
}

void SStandInGame::Install() {
  SGameParts& parts = GameParts();
  parts.renderer = &renderer;
  parts.interfaceOwner = &interfaceOwner;
}
