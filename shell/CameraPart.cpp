#include "shell/CameraPart.h"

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
  g_Camera.PlacePosition({g_GameSettings.m_CameraDefaultXDeploy, g_GameSettings.m_CameraDefaultYDeploy,
                          g_GameSettings.m_CameraDefaultHeight});
}

void ClearGameCamera() {
  g_Camera.Destroy();
  if (g_WorldClient.GetCamera() == &g_Camera) g_WorldClient.SetCamera(nullptr);
}
