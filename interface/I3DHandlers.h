#pragma once
// Input handlers that are not widgets: a screen installs them so that they
// see every message before its children. The camera handler steers the game
// camera with the mouse and the camera keys; the debug handler lets a tester
// select units and order them about; the system-keys handler takes the
// defaults and handles nothing.
#include <cstdint>
#include <vector>

#include "interface/I3DHandler.h"

class CCamera;
class CGameSettings;

class CI3DHandlerNewCamera : public CI3DHandler {
 public:
  // Key actions of the camera keys.
  static constexpr int kCameraUp = 5, kCameraDown = 6, kCameraLeft = 7, kCameraRight = 8;
  static constexpr int kCameraZoomIn = 9, kCameraZoomOut = 10;
  static constexpr int kFirstView = 13, kLastView = 16;
  static constexpr int kShapeCamera = 22;

  explicit CI3DHandlerNewCamera(CInterface3D* owner);

  void OnCancel() override;
  void OnMouseMove(uint32_t keys, int x, int y) override;
  void OnRButtonDown(uint32_t keys, int x, int y) override;
  void OnRButtonUp(uint32_t keys, int x, int y) override;
  void OnKeyDown(int key, int repeat, int flags) override;
  void OnKeyUp(int key, int repeat, int flags) override;
  int OnMouseWheel(uint32_t keys, int delta, int x, int y) override;

  uint8_t m_Dragging = 0;
  float m_TiltDirection = 0;  // +1 camera_up held, -1 camera_down
  float m_TurnDirection = 0;  // -1 camera_left held, +1 camera_right
  float m_ZoomDirection = 0;  // -1 camera_zoom_in held, +1 camera_zoom_out
  // The game camera and settings; tests point them elsewhere.
  CCamera* m_pCamera;
  const CGameSettings* m_pSettings;

 private:
  bool CtrlOrAlt() const;
  // After a direction key: the keys scroll, or with Ctrl or Alt turn and
  // tilt; the tilt factor differs between key down (50) and key up (1).
  void ApplyDirections(float tiltFactor);
};

class CI3DHandlerDebugActions : public CI3DHandler {
 public:
  static constexpr int kShapeAttack = 1;

  explicit CI3DHandlerDebugActions(CInterface3D* owner) : CI3DHandler(owner) {}

  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnRButtonDown(uint32_t keys, int x, int y) override;
  void OnKeyDown(int key, int repeat, int flags) override;
  void OnKeyUp(int key, int repeat, int flags) override;

  // Unit keys in the order of selection.
  std::vector<int32_t> m_Selection;
};

class CI3DHandlerSystemKeys : public CI3DHandler {
 public:
  explicit CI3DHandlerSystemKeys(CInterface3D* owner) : CI3DHandler(owner) {}
  ~CI3DHandlerSystemKeys() override = default;
};
