#pragma once
// The game tick's view of the camera, and the camera's start-up and shutdown steps.
#include "shell/GameParts.h"

class CCamera;

class CCameraPart : public ICameraPart {
 public:
  explicit CCameraPart(CCamera& camera) : m_Camera(camera) {}
  void Update(float steps) override;
  bool IsRecordingPath() override;
  bool IsPlayingPath() override;
  void RecordPathKey(float time) override;
  void PlayPath(float time) override;

 private:
  CCamera& m_Camera;
};

// Attaches the game camera to the settings (clip distances, field of view
// 2 pi / 7) and hands it to the client world.
void AttachGameCamera();
// Puts the game camera at the settings' deploy point, looking down at its
// start pitch.
void PlaceGameCamera();
// Drops the camera's target and takes it from the client world.
void ClearGameCamera();
