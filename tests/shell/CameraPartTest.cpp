#include "shell/CameraPart.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/GameSettings.h"
#include "render/Camera.h"

namespace {

// Before any zone places it, the game camera stands at the settings' deploy
// point and looks down onto the ground as an orbiting camera without a turn
// does, not up into the sky.
TEST(CameraPartTest, TheStartCameraLooksDownFromTheDeployPoint) {
  const CGameSettings saved = g_GameSettings;
  g_GameSettings.m_CameraDefaultXDeploy = 5;
  g_GameSettings.m_CameraDefaultYDeploy = 7;
  g_GameSettings.m_CameraDefaultHeight = 30;
  AttachGameCamera();
  PlaceGameCamera();
  EXPECT_EQ(g_Camera.m_Position.x, 5.0f);
  EXPECT_EQ(g_Camera.m_Position.y, 7.0f);
  EXPECT_EQ(g_Camera.m_Position.z, 30.0f);
  Vec3 look;
  g_Camera.GetAxisZ(look);
  EXPECT_NEAR(look.x, 0.0f, 1e-5f);
  EXPECT_NEAR(look.y, std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(look.z, -std::sqrt(0.5f), 1e-5f) << "down";

  // The orbit's own view at the same pitch looks the same way.
  const CQuaternion placed = g_Camera.m_Orientation;
  g_Camera.m_LookAt = {5, 37, 0};
  g_Camera.UpdateView();
  const CQuaternion& orbit = g_Camera.m_Orientation;
  const float dot = placed.w * orbit.w + placed.x * orbit.x + placed.y * orbit.y + placed.z * orbit.z;
  EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f);

  ClearGameCamera();
  g_GameSettings = saved;
}

}  // namespace
