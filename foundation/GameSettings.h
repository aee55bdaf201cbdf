#pragma once
// The settings record: the game's configuration, kept in the per-user key
// store under the product key with one sub-key per section. Built with its
// defaults, read once at start-up and written back once at shutdown; almost
// every subsystem reads its fields directly.
#include <cstdint>

#include "foundation/Types.h"

// The product key under the current user; it must exist for the game to start.
extern const char g_ProductKeyPath[];

class CGameSettings {
 public:
  static constexpr int kSectionCount = 8;
  static constexpr int kCameraShortcutCount = 4;

  // Sets every default.
  CGameSettings();

  // Reads every key from root\keyPath (created when missing). A missing
  // section, a missing value or a value of another type keeps the field's
  // current value, so values set before loading (the command line) stand in
  // for keys the store does not hold yet.
  void LoadFromRegistry(const char* keyPath);
  // Writes every key; failures of single writes are lost.
  // False when the store was not written (plat::RegLastError says why).
  bool SaveToRegistry(const char* keyPath) const;

  // The access word of the debug commands: a setting of its own
  // ("DebugAccessWord" in "Game Specific Settings"), none by default, read
  // from the store but never written back, shown or logged. Empty: the debug
  // commands stay locked.
  const CString& GetDebugAccessWord() const { return m_DebugAccessWord; }

  // Section names, in this order: "Statistics Output Settings", "Game Specific
  // Settings", "Terrain Settings", "General Settings", "Camera Settings",
  // "Shadow Settings", "Path Settings", "Network Settings".
  CString m_StatisticsSection;
  CString m_GameSection;
  CString m_TerrainSection;
  CString m_GeneralSection;
  CString m_CameraSection;
  CString m_ShadowSection;
  CString m_PathSection;
  CString m_NetworkSection;

  // "Path Settings"
  CString m_WorkPath;
  CString m_ResourcesPath;
  CString m_CDROMPath;

  // "General Settings"
  int32_t m_DrawingTarget;  // display driver index; -1 the first with hardware 3D
  int32_t m_ScreenWidth;    // "VideoResolution", stored as "%dx%d"
  int32_t m_ScreenHeight;
  int32_t m_VideoColorDepthInBits;
  int32_t m_VideoZBufferDepthInBits;
  int32_t m_VideoRefreshRate;
  int32_t m_FullScreen;
  int32_t m_Joystick;  // always read as 0 when missing and written as 0
  int32_t m_Video;
  int32_t m_Audio;
  int32_t m_AudioStreaming;  // volumes 0 ... 100
  int32_t m_AudioSFX;
  int32_t m_AudioSpeech;
  int32_t m_Dithering;
  int32_t m_Specular;
  int32_t m_Antialiasing;
  int32_t m_TextureQuality;
  int32_t m_Mipmapping;
  int32_t m_Filtering;
  int32_t m_PerspectiveCorrection;
  int32_t m_ShowParticles;
  int32_t m_FPSIndependentCursor;
  int32_t m_AutomaticQuantization;
  int32_t m_MovieCapturingFPS;
  float m_Brightness;
  float m_Contrast;
  float m_Gamma;
  int32_t m_ReverseStereo;

  // "Shadow Settings"
  int32_t m_ShadowQuality;
  int32_t m_HeroShadow;
  int32_t m_UnitShadow;
  int32_t m_BuildingShadow;
  int32_t m_FloraShadow;
  int32_t m_OtherShadow;
  int32_t m_ShadowLightingFreq;  // "LightingFreq" of this section
  int32_t m_FloraSpecialLight;

  // "Terrain Settings"
  float m_LOD1;
  float m_LOD2;
  float m_BorderFogDistance;
  int32_t m_EnableWaterWaves;
  int32_t m_EnableSelfShadowing;
  int32_t m_EnableDynamicLights;
  int32_t m_TerrainLightingFreq;  // "LightingFreq" of this section
  int32_t m_ShadowingFreq;
  int32_t m_EnableFootprints;
  int32_t m_EnableBloodprints;
  int32_t m_EnableFireprints;
  int32_t m_EnableBloodprintsRelight;

  // "Statistics Output Settings"
  int32_t m_CreateOutputInfo;
  int32_t m_NumberOfFrames;

  // "Camera Settings": distances in game units, angles in degrees.
  float m_CameraFlipXAxis;  // -1.0 flipped, 1.0 not; stored as 1 or 0
  float m_CameraFlipYAxis;
  float m_CameraMinHeight;
  float m_CameraMaxHeight;
  float m_CameraDefaultHeight;
  float m_CameraDefaultXDeploy;
  float m_CameraDefaultYDeploy;
  float m_CameraMinDistanceToCarrier;
  float m_CameraMaxDistanceToCarrier;
  float m_CameraMinLimitDistanceToCarrier;
  float m_CameraMaxLimitDistanceToCarrier;
  float m_CameraDefaultDistanceToCarrier;
  float m_CameraBriefingMinDistanceToCarrier;
  float m_CameraBriefingMaxDistanceToCarrier;
  float m_CameraBriefingMinLimitDistanceToCarrier;
  float m_CameraBriefingMaxLimitDistanceToCarrier;
  float m_CameraBriefingMinPitch;
  float m_CameraBriefingMaxPitch;
  int32_t m_CameraBorderScrollArea;             // pixels
  int32_t m_CameraFrameSelectionSensetiveArea;  // pixels
  float m_CameraTerrainSensetiveArea;
  float m_CameraDefaultScrollSpeed;
  float m_CameraDefaultScrollPowerMouse;
  float m_CameraDefaultScrollPowerKeyboard;
  float m_CameraDefaultRotateSpeed;
  float m_CameraDefaultRotatePowerMouse;
  float m_CameraDefaultRotatePowerKeyboard;
  float m_CameraDefaultPitchSpeed;
  float m_CameraDefaultPitchPowerMouse;
  float m_CameraDefaultPitchPowerKeyboard;
  float m_CameraDefaultZoomSpeed;
  float m_CameraDefaultZoomPowerMouse;
  float m_CameraDefaultZoomPowerKeyboard;
  struct SCameraShortcut {
    float distance;
    float axisX, axisY, axisZ;
    float angle;
    float pitch;
  };
  SCameraShortcut m_CameraShortcuts[kCameraShortcutCount];
  float m_CameraDefaultMinPitch;
  float m_CameraDefaultMaxPitch;
  float m_NearClipDistance;
  float m_FarClipDistance;

  // "Game Specific Settings"
  float m_DefaultWindForce;
  int32_t m_DefaultTimeScale;
  int32_t m_UseSWCursors;
  int32_t m_SelectionType;
  float m_CornerSize;
  int32_t m_DrawVisibleOnly;
  int32_t m_DrawPath;
  int32_t m_DrawFlyingHP;
  int32_t m_ShowTutorial;
  int32_t m_Autosave;
  float m_ToolTipTime;  // seconds
  int32_t m_SwitchFilters;
  CString m_FontCharSet;
  int32_t m_KeyboardLayout;  // a Windows language id
  float m_ObjectsLightingCoeff;
  float m_HeroLightR, m_HeroLightG, m_HeroLightB;  // 0 ... 1, stored as 0 ... 255
  float m_HeroLightRadius;                         // stored as a whole number
  float m_QuestLightR, m_QuestLightG, m_QuestLightB;
  float m_QuestLightRadius;
  int32_t m_CurrentDifficulty;  // in force; not stored
  int32_t m_StoredDifficulty;   // "Difficulty Level"
  CString m_DefaultMapName;
  CString m_DefaultStreamingSound;
  float m_FogNightStartDistance;
  float m_FogDayStartDistance;

  // "Network Settings"
  CString m_MasterServerName;

 private:
  // Calls the visitor once per stored key, section by section, in the order
  // the keys are read and written.
  template <class Settings, class Visitor>
  static void VisitKeys(Settings& settings, Visitor& visitor);

  CString m_DebugAccessWord;
};

// The settings in use (built with the defaults before the game starts).
extern CGameSettings g_GameSettings;

// Start-up and shutdown: the game settings from and to the product key.
void LoadGameSettings();
void SaveGameSettings();
// Whether the product key exists (the game refuses to start without it).
bool IsProductKeyPresent();
