#include "shell/CameraPart.h"

#include <cmath>

#include "foundation/GameSettings.h"
#include "render/Camera.h"
#include "world/WorldClient.h"

void CCameraPart::Update(float steps) { m_Camera.Update(steps); }
bool CCameraPart::IsRecordingPath() { return (m_Camera.GetFlags() & CCamera::kRecordingPath) != 0; }
bool CCameraPart::IsPlayingPath() { return (m_Camera.GetFlags() & CCamera::kOnPath) != 0; }
void CCameraPart::RecordPathKey(float time) { m_Camera.RecordPathKey(time); }
void CCameraPart::PlayPath(float time) { m_Camera.PlayPath(time); }

void AttachGameCamera() {
  g_Camera.Attach(&g_GameSettings, g_GameSettings.m_NearClipDistance, g_GameSettings.m_FarClipDistance,
                  static_cast<float>(3.141592653589793 * 0.2857142857142857));
  g_WorldClient.SetCamera(&g_Camera);
}

void PlaceGameCamera() {
  // A path left from an earlier run of the game in this process would move it on.
  g_Camera.m_Flags &= ~CCamera::kOnPath;
  g_Camera.PlacePosition({g_GameSettings.m_CameraDefaultXDeploy, g_GameSettings.m_CameraDefaultYDeploy,
                          g_GameSettings.m_CameraDefaultHeight});
  // Until a zone's placement or a screen moves it, the camera looks from
  // there down onto the ground at its start pitch (no turn: toward +y); its
  // bare orientation would look straight up into the sky.
  g_Camera.LookAlong({0.0f, std::cos(g_Camera.m_Pitch), -std::sin(g_Camera.m_Pitch)});
}

void ClearGameCamera() {
  g_Camera.Destroy();
  if (g_WorldClient.GetCamera() == &g_Camera) g_WorldClient.SetCamera(nullptr);
}
