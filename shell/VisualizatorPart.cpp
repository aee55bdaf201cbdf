/*
 * Passes the main loop's renderer calls on to g_Visualizator or its device. While the one needed
 * is absent, queries answer false or 0 and commands do nothing, so callers need no check of their
 * own. Flip also paces the frames by the time of the one before, and the debug sink lets the
 * renderer's figures through by the client world's flags.
 */
#include "shell/VisualizatorPart.h"

#include <cstring>
#include <vector>

#include "platform/Display.h"
#include "platform/Time.h"
#include "render/DXDirect3D.h"
#include "shell/DebugInfoSystem.h"
#include "world/WorldClient.h"

namespace {

CDXDirect3D* Device() { return g_Visualizator != nullptr ? g_Visualizator->GetDevice() : nullptr; }

}  // namespace

bool CVisualizatorPart::IsCreated() { return g_Visualizator != nullptr && g_Visualizator->IsCreated(); }

bool CVisualizatorPart::IsActive() { return g_Visualizator != nullptr && g_Visualizator->IsActive(); }

void CVisualizatorPart::SetActive(bool active) {
  if (g_Visualizator != nullptr) g_Visualizator->SetActive(active);
}

bool CVisualizatorPart::IsFullScreen() { return Device() != nullptr && Device()->IsFullscreen(); }

std::int32_t CVisualizatorPart::RestoreAllSurfaces() {
  return Device() != nullptr ? Device()->GetDirectDraw()->RestoreAllSurfaces() : 0;
}

std::int32_t CVisualizatorPart::RestoreDisplayMode() {
  return Device() != nullptr ? Device()->RestoreDisplayMode() : 0;
}

void CVisualizatorPart::RestoreSurfaces() {
  if (g_Visualizator != nullptr) g_Visualizator->RestoreSurfaces();
}

// IsCreated comes first because it proves g_Visualizator is not null before the call through it.
bool CVisualizatorPart::BeginFrame() { return IsCreated() && g_Visualizator->BeginFrame(); }

void CVisualizatorPart::EndFrame() {
  if (IsCreated()) g_Visualizator->EndFrame();
}

std::int32_t CVisualizatorPart::Flip() {
  constexpr std::uint32_t kFrameMs = 16;
  if (pacing) {
    std::uint32_t now = SystemClockMs();
    // Zero means that no flip has been timed yet, so the first one does not sleep. The unsigned
    // difference stays right when the clock wraps. With the last flip at 1000 and now at 1010, it
    // sleeps 6 ms.
    if (m_LastFlip != 0 && now - m_LastFlip < kFrameMs) {
      plat::SleepMs(kFrameMs - (now - m_LastFlip));
      // Read again because a sleep can overrun; the next frame is measured from the real time.
      now = SystemClockMs();
    }
    m_LastFlip = now;
  }
  return Device() != nullptr ? Device()->Present() : 0;
}

float CVisualizatorPart::GetFrameTime() {
  return g_Visualizator != nullptr ? static_cast<float>(g_Visualizator->GetFrameTime()) : 0.0f;
}

void CDebugInfoFrameSink::SetFrameInfo(const char* name, const char* text) {
  // Any name but "FPS" falls under the render information flag.
  const int32_t flag = std::strcmp(name, "FPS") == 0 ? CWorldClient::kDebugFps : CWorldClient::kDebugRenderInfo;
  if (g_WorldClient.m_DebugFlags & flag) GetDebugInfoSystem()->SetEntry(name, text);
}

std::uint32_t GetDirectXVersion() {
  std::vector<plat::DriverInfo> drivers;
  if (plat::GetDisplaySystem().EnumDrivers(&drivers) != plat::kDxOk || drivers.empty()) return 0;
  return 0x700;
}
