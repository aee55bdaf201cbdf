/*
 * Decides which track the sound manager's music stream carries, steered by a mode that the Set and
 * Play calls choose and Segment reads on its tick. Create loads the theme list, SetZoneMode picks
 * one entry by index, and from then on Segment switches between calm and combat tracks; outside
 * mode 1 it does nothing. Segment learns what is sounding by comparing the stream's name with
 * remembered names, so those are kept with their ".mp3". SetZoneMode also sets m_Waiting, which
 * holds Segment back until SetWaiting(0).
 */
#include "audio/MusicSystem.h"

#include <cstring>

#include "foundation/Isaac.h"
#include "foundation/RegFile.h"
#include "foundation/StringUtils.h"
#include "platform/Files.h"
#include "platform/Time.h"
#include "foundation/FatalError.h"
#include "audio/SoundManager.h"

namespace {

uint32_t CalmDelay(SIsaacState& random) { return uint32_t(RandomInt(random, 120000, 180000)); }

// Needs a non-empty list, because size() - 1 would wrap for an empty one. A single track is
// returned without drawing from the random state.
const CString& PickOne(SIsaacState& random, const CStringArray& tracks) {
  if (tracks.size() == 1) return tracks[0];
  return tracks[RandomUpTo(random, uint32_t(tracks.size() - 1))];
}

}  // namespace

bool IsPlainTrackName(const char* name) {
  if (!name) return false;
  return !std::strpbrk(name, "/\\:") && !std::strstr(name, "..");
}

void CMusicSystem::Reset() {
  m_Mode = 0;
  m_Themes.clear();
  m_Credits = m_MainMenu = m_CurrentTrack = m_OneShotTrack = "none";
  m_OneShotFlag = 0;
  m_NextCalmTime = 0;
  m_InCombat = 0;
  m_Waiting = 0;
  m_ThemeIndex = 0;
}

int CMusicSystem::Create() {
  Reset();
  // Reset has emptied m_Themes, so a second Create does not double the list.
  CRegFile reg;
  const CString path = m_ResourcesPath + "music.reg";
  // The whole file is needed: a cut one would lose its last themes unsaid.
  CString why;
  if (!reg.Open(path.c_str())) {
    plat::File file;  // opened again only for the system's reason
    why = file.Open(path, plat::OpenMode::kRead) ? "it is no keyed file" : plat::GetLastFileError();
  } else {
    reg.Check(&why);
  }
  if (!why.empty()) FatalError("CMusicSystem::Create()\nUnable to open file \"%s\": %s", path.c_str(), why.c_str());
  m_Credits = reg.GetString("Common", "Credits", "");
  m_MainMenu = reg.GetString("Common", "MainMenu", "");
  CStringArray sections;
  reg.GetSectionNames(sections);
  for (const CString& section : sections) {
    if (EqualNoCase(section.c_str(), "common")) continue;
    SOstelTheme open;
    open.name = section;
    open.kind = 0;
    open.briefing = reg.GetString(section.c_str(), "Briefing", "");
    open.constructor = reg.GetString(section.c_str(), "Constructor", "");
    reg.GetStringArray(section.c_str(), "CalmOpen", open.calm);
    reg.GetStringArray(section.c_str(), "Combat", open.combat);
    // A section yields two themes of the same name, kind 0 and then kind 1, differing only in
    // their calm tracks. The copy is taken before `open` is moved away.
    SOstelTheme dungeon = open;
    dungeon.kind = 1;
    dungeon.calm.clear();
    reg.GetStringArray(section.c_str(), "CalmDungeon", dungeon.calm);
    m_Themes.push_back(std::move(open));
    m_Themes.push_back(std::move(dungeon));
  }
  return 1;
}

void CMusicSystem::StopMusicNow() {
  m_Mode = 0;
  if (m_Sound) m_Sound->StopMusicStream(4);
}

void CMusicSystem::SetZoneMode(const char* ostel, int kind) {
  if (m_Sound) m_Sound->StopMusicStream(4);
  // Set before the search, so Segment stays idle even when the mode was already 1.
  m_Waiting = 1;
  for (size_t i = 0; i < m_Themes.size(); ++i) {
    if (m_Themes[i].kind != kind || !EqualNoCase(m_Themes[i].name.c_str(), ostel ? ostel : "")) continue;
    m_ThemeIndex = int32_t(i);
    m_Mode = 1;
    // 0 would mean "no time chosen yet" and cost a full pause; 1 has already passed, so the first
    // calm track starts as soon as Segment may run.
    m_NextCalmTime = 1;
    if (m_Sound) m_Sound->StopMusicStream(4);
    m_InCombat = 0;
    m_CurrentTrack.clear();
    return;
  }
  FatalError("CMusicSystem::SetZoneMode()\nUnable to find sound theme for ostel \"%s\"", ostel ? ostel : "");
}

const SOstelTheme* CMusicSystem::ThemeNamed(const char* name) const {
  // Returns the open-zone entry of a pair; its briefing and constructor equal those of the dungeon
  // entry.
  for (const SOstelTheme& t : m_Themes)
    if (EqualNoCase(t.name.c_str(), name ? name : "")) return &t;
  return nullptr;
}

void CMusicSystem::PlayBriefing(const char* ostel) {
  m_Mode = 2;
  if (!m_Sound) return;
  m_Sound->StopMusicStream(4);
  if (const SOstelTheme* t = ThemeNamed(ostel)) m_Sound->PlayMusicStream((t->briefing + ".mp3").c_str(), 4);
}

void CMusicSystem::PlayConstructor(const char* ostel) {
  m_Mode = 3;
  if (!m_Sound) return;
  m_Sound->StopMusicStream(4);
  if (const SOstelTheme* t = ThemeNamed(ostel)) m_Sound->PlayMusicStream((t->constructor + ".mp3").c_str(), 4);
}

void CMusicSystem::PlayMainMenu() {
  m_Mode = 4;
  if (!m_Sound) return;
  m_Sound->StopMusicStream(4);
  m_Sound->PlayMusicStream((m_MainMenu + ".mp3").c_str(), 4);
}

// Starts the track at once and lets it end the music when it runs out. The
// end is asked for by the stream round that starts the track, so the tick
// does not wait for that round.
void CMusicSystem::PlayOnce(const CString& track) { m_Sound->PlayMusicStreamOnce(track.c_str()); }

void CMusicSystem::PlayOneShot(const char* track) {
  if (m_Mode != 1 || !m_Sound || !IsPlainTrackName(track)) return;
  m_OneShotTrack = CString(track) + ".mp3";
  PlayOnce(m_OneShotTrack);
  m_OneShotFlag = 1;
}

int CMusicSystem::Segment() {
  if (m_Mode != 1 || m_Waiting || !m_Sound || m_ThemeIndex >= int32_t(m_Themes.size())) return 1;
  const uint32_t now = plat::GetTickMs();
  const CString cur = m_Sound->GetMusicStreamName();
  if (m_OneShotFlag) {
    if (cur == m_OneShotTrack) return 1;
    m_OneShotFlag = 0;
    // Clearing this makes a fight still going on count as new, so combat music starts again below.
    m_InCombat = 0;
    m_NextCalmTime = now + CalmDelay(*m_Random);
  }
  const SOstelTheme& theme = m_Themes[size_t(m_ThemeIndex)];
  const int combat = m_CombatState == 2;
  if (m_InCombat && !combat) {
    m_Sound->StopMusicStream(2);
    m_NextCalmTime = now + CalmDelay(*m_Random);
  }
  if (!m_InCombat && combat && !theme.combat.empty()) {
    // If fighting resumes while the last combat track still sounds, that track is kept; otherwise
    // a new one is drawn.
    if (!(cur == m_CurrentTrack && !m_CurrentTrack.empty())) m_CurrentTrack = PickOne(*m_Random, theme.combat) + ".mp3";
    m_Sound->PlayMusicStream(m_CurrentTrack.c_str(), 3);
  }
  if (!combat && cur.empty()) {
    m_CurrentTrack.clear();
    // 0 marks that a calm track was started. Once the stream falls silent, a pause of 120000 to
    // 180000 ms is chosen here, and the next track waits for it.
    if (m_NextCalmTime == 0) m_NextCalmTime = now + CalmDelay(*m_Random);
    if (now >= m_NextCalmTime) {
      m_NextCalmTime = 0;
      if (!theme.calm.empty()) PlayOnce(PickOne(*m_Random, theme.calm) + ".mp3");
    }
  }
  m_InCombat = combat;
  return 1;
}
