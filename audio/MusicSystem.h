#pragma once
// Chooses the music: a theme per ostel from "music.reg" (calm tracks for open
// zones and dungeons, combat tracks, briefing and constructor tracks), calm
// tracks now and then, combat music at the next marker, screen tracks, and
// one-shot tracks ordered by the server. Plays through the sound manager's
// music stream. Main thread only.
#include <cstdint>
#include <vector>

#include "foundation/GameBase.h"
#include "foundation/Isaac.h"
#include "foundation/Types.h"

class CSoundManager;

struct SOstelTheme {
  CString name;
  int32_t kind = 0;  // 0 open zone, 1 dungeon
  CString briefing;
  CString constructor;
  CStringArray calm;
  CStringArray combat;
};

class CMusicSystem : public CGameBase {
 public:
  CMusicSystem() { Reset(); }
  ~CMusicSystem() override = default;

  // What the client world gives when it creates the music system and every
  // step: the sound manager, the resources path (with its trailing
  // backslash) and the combat state of the party (2 = fighting).
  void SetSoundManager(CSoundManager* sound) { m_Sound = sound; }
  void SetResourcesPath(const CString& path) { m_ResourcesPath = path; }
  void SetCombatState(int state) { m_CombatState = state; }
  // The client world holds zone music back for the first frames of a zone.
  void SetWaiting(int waiting) { m_Waiting = waiting; }

  // Reads "music.reg"; a missing file is fatal.
  int Create() override;
  void Destroy() override { Reset(); }
  int Segment() override;
  const char* GetClassName() const override { return "CMusicSystem"; }
  int GetClassId() const override { return 14; }

  void SetZoneMode(const char* ostel, int kind);
  void PlayBriefing(const char* ostel);
  void PlayConstructor(const char* ostel);
  void PlayMainMenu();
  // A track ordered by the server; refused when the name could leave the
  // stream folder. Only during zone music.
  void PlayOneShot(const char* track);
  void StopMusicNow();
  void Reset();

  int GetMode() const { return m_Mode; }
  int GetWaiting() const { return m_Waiting; }
  const std::vector<SOstelTheme>& Themes() const { return m_Themes; }
  const CString& GetCreditsTrack() const { return m_Credits; }
  const CString& GetMainMenuTrack() const { return m_MainMenu; }
  const CString& GetCurrentTrack() const { return m_CurrentTrack; }
  uint32_t GetNextCalmTime() const { return m_NextCalmTime; }
  int GetOneShot() const { return m_OneShotFlag; }
  // The state the track picks and calm pauses draw from (the client world's);
  // null: a state of the system's own.
  void SetRandomState(SIsaacState* state) { m_Random = state ? state : &m_OwnRandom; }
  SIsaacState& RandomState() { return *m_Random; }

 private:
  const SOstelTheme* ThemeNamed(const char* name) const;
  void PlayOnce(const CString& track);

  CSoundManager* m_Sound = nullptr;
  CString m_ResourcesPath;
  int32_t m_CombatState = 0;

  std::vector<SOstelTheme> m_Themes;
  CString m_Credits;
  CString m_MainMenu;
  int32_t m_Mode = 0;
  int32_t m_ThemeIndex = 0;
  int32_t m_InCombat = 0;
  int32_t m_Waiting = 0;
  CString m_CurrentTrack;
  CString m_OneShotTrack;
  int32_t m_OneShotFlag = 0;
  uint32_t m_NextCalmTime = 0;
  SIsaacState m_OwnRandom{};
  SIsaacState* m_Random = &m_OwnRandom;
};

// A track name from outside may not name a path: no separators, no drive
// colon, no "..".
bool IsPlainTrackName(const char* name);
