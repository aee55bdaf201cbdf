// Mission texts, the mission list, briefing variables and the ordering of the
// network game's quest variables.
#include <algorithm>
#include <cctype>

#include "foundation/BareName.h"
#include "foundation/Isaac.h"
#include "foundation/MappedResource.h"
#include "foundation/TextManager.h"
#include "platform/Files.h"
#include "rules/QuestDatabase.h"
#include "world/GameSession.h"
#include "world/ScenarioTable.h"
#include "world/SessionServices.h"
#include "world/WorldClient.h"

namespace {

CString Lower(CString text) {
  // The cast matters for bytes above 127: tolower is undefined for negative values other than EOF,
  // and char may be signed.
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A mission archive may come from a host: it is checked before it is opened.
bool IsArchiveFile(const CString& path) {
  std::vector<uint8_t> bytes;
  return plat::ReadWholeFile(path, bytes, size_t(256) << 20) &&
         CMappedResource::IsArchiveImage(bytes.data(), bytes.size());
}

}  // namespace

// Compares without regard to case, so "ZONE12" gives 1. A map that is in none of the lists gives
// 3.
int32_t MissionKind(const CString& mapName) {
  const CString map = Lower(mapName);
  for (const char* name : {"zone2", "zone3", "zone3obr", "zone4", "zone5", "zone6", "zone7", "zone8", "zone9"})
    if (map == name) return 0;
  if (map == "zone12" || map == "zone13") return 1;
  if (map == "zone17" || map == "zone18") return 2;
  return 3;
}

bool CGameSession::LoadMissionText(const char* title) {
  const CString name = title ? title : "";
  // A host's title becomes a file name: it stays a plain name of the maps folder.
  if (!IsBareName(name)) return false;
  const CString path = CWorldBase::GetMapsPath() + name + ".mq";
  if (!plat::FileExists(path)) return false;
  // Publishing comes before the check for loaded archives, so a repeated call publishes the file
  // again although its archive is added only once.
  if (IsNetworkGame()) {
    std::vector<uint8_t> bytes;
    if (plat::ReadWholeFile(path, bytes)) PublishMissionFile(name + ".mq", bytes);
  }
  if (std::find(m_LoadedMissionArchives.begin(), m_LoadedMissionArchives.end(), path) ==
      m_LoadedMissionArchives.end()) {
    CTextManager* texts = g_WorldClient.GetTextManager();
    if (!texts || !IsArchiveFile(path) || !texts->AddArchive(path.c_str())) return false;
    // Only an archive that was added gets recorded, so a failed one is tried again on the next
    // call.
    m_LoadedMissionArchives.push_back(path);
  }
  return true;
}

void CGameSession::ReadQuestRegistry(const char* title) {
  CTextManager* texts = g_WorldClient.GetTextManager();
  const CString name = title ? title : "";
  if (!texts || !LoadMissionText(name.c_str())) return;
  // This test follows LoadMissionText on purpose: a mission read earlier may have had its archive
  // unloaded since, and the call still brings its texts back without reading the records twice.
  if (std::find(m_ReadMissions.begin(), m_ReadMissions.end(), name) != m_ReadMissions.end()) return;
  int size = 0;
  const char* registry = texts->GetEntry((name + "\\quest.reg").c_str(), &size);
  if (!registry || size <= 0) return;
  ReadQuestRecords(registry, size_t(size));
  g_ScenarioTable.ReadFile(*texts, (name + "\\map.txt").c_str());
  m_ReadMissions.push_back(name);
}

void CGameSession::UnloadMissionTexts() {
  if (CTextManager* texts = g_WorldClient.GetTextManager())
    for (const CString& path : m_LoadedMissionArchives) texts->RemoveArchive(path.c_str());
  // m_ReadMissions is left alone, so the quest records already read stay known and are not read
  // again.
  m_LoadedMissionArchives.clear();
}

void CGameSession::LoadMissionQuests() {
  // Scans the folder once; if the scan found no mission, the next call repeats it.
  if (!m_Missions.empty()) return;
  for (const plat::FileEntry& entry : plat::ListFiles(CWorldBase::GetMapsPath() + "*.mq")) {
    if (entry.isFolder) continue;
    // Cuts the three characters of ".mq", so "abc.mq" becomes "abc".
    const CString title = entry.name.substr(0, entry.name.size() - 3);
    ReadQuestRegistry(title.c_str());
    // Unloads before the next file, so that archives do not pile up during the scan. Mission
    // archives loaded before the scan go as well.
    UnloadMissionTexts();
    if (const SScenarioZone* zone = g_ScenarioTable.FindZone(title.c_str()))
      m_Missions.push_back({title, zone->resA, MissionKind(zone->resA)});
  }
}

// Appends one random title for each distinct map of the kind, in the order the maps first appear
// in m_Missions; out is not cleared.
void CGameSession::PickMissions(CStringArray& out, int32_t kind, const char* avoid) {
  const CString avoided = avoid ? avoid : "";
  CStringArray maps;
  for (const SMission& mission : m_Missions)
    if (mission.kind == kind && std::find(maps.begin(), maps.end(), mission.map) == maps.end())
      maps.push_back(mission.map);
  for (const CString& map : maps) {
    CStringArray titles;
    for (const SMission& mission : m_Missions)
      if (mission.kind == kind && mission.map == map) titles.push_back(mission.title);
    // The avoided title is dropped only when the map has others: from A and B, avoiding A leaves
    // B, but a map with A alone still offers A.
    if (titles.size() > 1) std::erase(titles, avoided);
    if (titles.empty()) continue;
    const uint32_t draw = IsaacNext(g_IsaacState);
    out.push_back(titles[draw % titles.size()]);
  }
}

CString CGameSession::GetBriefingHero(const char* name) {
  CTextManager* texts = g_WorldClient.GetTextManager();
  if (!texts || !texts->OpenText((CString("briefing ") + (name ? name : "")).c_str())) return CString();
  CString hero;
  while (texts->FindLine("#show")) {
    CStringArray fields;
    texts->ReadLineFields(fields, 1);
    // The first matching line decides the hero; the break still passes through CloseText, which
    // pairs with the successful OpenText.
    if (fields.size() >= 3 && fields[1] == "Hero") {
      hero = fields[2];
      break;
    }
  }
  texts->CloseText();
  return hero;
}

CString CGameSession::MakeBriefingVariable(const char* name) {
  const CString briefing = name ? name : "";
  const CString hero = GetBriefingHero(briefing.c_str());
  // A briefing "intro_1q" with no hero line, or with no text at all, becomes "b.elder.intro_1q".
  return "b." + (hero.empty() ? CString("elder") : hero) + "." + briefing;
}

void CGameSession::ClearBriefing(const char* name) {
  if (CParty* party = GetParty()) SetPartyVar(*party, MakeBriefingVariable(name).c_str(), 0);
}

void CGameSession::MarkBriefingHeard(const char* name) {
  const CString briefing = name ? name : "";
  if (!IsBareName(briefing)) return;
  // A name ending in an underscore and one character belongs to the mission before it: "abc_1"
  // loads "abc". The texts must be in place before MakeBriefingVariable looks for the hero, or it
  // falls back to "elder". "abc_12" does not match.
  if (briefing.size() >= 2 && briefing[briefing.size() - 2] == '_')
    LoadMissionText(briefing.substr(0, briefing.size() - 2).c_str());
  if (CParty* party = GetParty()) SetPartyVar(*party, MakeBriefingVariable(briefing.c_str()).c_str(), 1);
}

void CGameSession::ApplyQuestVariable(const char* name, float value) {
  const CString variable = name ? name : "";
  if (variable.compare(0, 2, "q.") != 0) return;
  SessionServices().OnQuestVariable(variable.c_str(), value);
  g_WorldClient.OnPartyVariable(variable.c_str(), value);
}

// Outside play it stores every value at once and restarts the count at 0. In play it applies
// changes in sequence order and holds back those behind a gap. With m_QuestNext at 5 and entries
// 7, 5, 6, the first pass applies 5 and 6, the second applies 7, and m_QuestNext ends at 8. If 6
// is missing, 7 waits.
void CGameSession::SequenceQuestVariables(const std::vector<SQuestEntry>& entries, bool inPlay) {
  CParty* party = GetParty();
  if (!inPlay) {
    for (const SQuestEntry& entry : entries) {
      m_QuestSeen = std::max(m_QuestSeen, entry.sequence);
      if (party) SetPartyVar(*party, entry.name.c_str(), entry.value);
    }
    m_QuestNext = 0;
    return;
  }
  uint32_t from = m_QuestNext;
  if (m_QuestSeen > m_QuestNext + 2) m_QuestNext = m_QuestSeen + 1;  // too far behind: catch up
  // Raised only after the test above, so a gap that first shows in this call gets until the next
  // call to fill.
  for (const SQuestEntry& entry : entries) m_QuestSeen = std::max(m_QuestSeen, entry.sequence);
  std::vector<const SQuestEntry*> skipped;
  // Catching up still applies the entries jumped over, oldest first; the range stops below the new
  // m_QuestNext, so the loop further down does not apply them a second time.
  for (const SQuestEntry& entry : entries)
    if (entry.sequence >= from && entry.sequence < m_QuestNext) skipped.push_back(&entry);
  std::stable_sort(skipped.begin(), skipped.end(),
                   [](const SQuestEntry* a, const SQuestEntry* b) { return a->sequence < b->sequence; });
  for (const SQuestEntry* entry : skipped) ApplyQuestVariable(entry->name.c_str(), entry->value);
  for (bool applied = true; applied;) {
    applied = false;
    for (const SQuestEntry& entry : entries) {
      if (entry.sequence > m_QuestNext) continue;
      if (entry.sequence == m_QuestNext) {
        ApplyQuestVariable(entry.name.c_str(), entry.value);
        ++m_QuestNext;
        applied = true;
      }
      // Reached by entries whose turn has come or passed, so the party also gets the values of
      // older ones and of names without "q.".
      if (party) SetPartyVar(*party, entry.name.c_str(), entry.value);
    }
  }
}
