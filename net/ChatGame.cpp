#include "net/ChatGame.h"

#include <algorithm>
#include <string>

#include "foundation/BareName.h"
#include "foundation/CaptionFormat.h"
#include "net/Party.h"
#include "platform/Files.h"

namespace {

// Not owned: the installer must keep the object alive until it installs another or passes null.
IChatGame* g_ChatGame = nullptr;

CString Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

// Chosen anew on each call, so a reference kept across SetChatGame still points at the former
// host.
IChatGame& ChatGame() { return g_ChatGame ? *g_ChatGame : StandInChatGame(); }
void SetChatGame(IChatGame* game) { g_ChatGame = game; }
CStandInChatGame& StandInChatGame() {
  // Never destroyed: whatever runs at exit may still reach it, and the
  // parties of its recorded trades would be let go then.
  static CStandInChatGame& standIn = *new CStandInChatGame;
  return standIn;
}

// The name is checked before the folder is made, so a refused name touches nothing on disk. Folder
// and name are joined as they are, so the folder must end with its separator.
bool WriteMapFileSafely(const CString& folder, const CString& name, const std::vector<uint8_t>& bytes) {
  if (!IsBareName(name)) return false;
  plat::MakeFolder(folder);
  return plat::WriteWholeFile(folder + name, bytes.data(), bytes.size());
}

CString FormatEventMessage(int code, const CString& name) {
  static const char* const kKeys[] = {
      "lmp_player_connected", "lmp_player_disconnected",    "lmp_player_kicked",
      "lmp_player_banned",    "lmp_player_lost_connection", "lmp_quest_taken",
      "lmp_quest_canceled",   "lmp_quest_completed",        "lmp_zone_enabled",
      "lmp_zone_disabled",    "lmp_trade_requested",        "lmp_trade_canceled",
      "reserved_02",
  };
  // A code outside 0 to 12 looks up an empty key instead of reading past the table; code 5 gives
  // "lmp_quest_taken".
  const CString key = code >= 0 && code < int(std::size(kKeys)) ? kKeys[code] : "";
  const CString text = ChatGame().LookUpText(key);
  return name.empty() ? text : FormatCaption(text, {name.c_str()});
}

// ------------------------------------------------------------ recording host

void CStandInChatGame::AddChatMessage(const CString& text, int32_t serial) {
  calls.push_back("chat " + std::to_string(serial) + " " + text);
}
void CStandInChatGame::NotifyPlayerListChanged(int changed) { calls.push_back("players " + std::to_string(changed)); }
void CStandInChatGame::NotifyExchangeChanged(const STradeResult& trade) {
  calls.push_back("trade");
  // A null party is recorded as an initialised empty one, so readers of `trades` need no null
  // checks.
  auto copy = [](const CParty* party) {
    auto made = std::make_shared<CParty>();
    made->Init();
    if (party) made->CopyFrom(*party);
    return made;
  };
  trades.push_back({copy(trade.partnerGoods), copy(trade.ownGoods), copy(trade.ownParty)});
}
CString CStandInChatGame::LookUpText(const CString& key) {
  auto it = texts.find(key);
  return it == texts.end() ? key : it->second;
}
// Both arguments are only logged. CChatServer's constructor already asks for this list, so fill
// `availableQuests` before creating the server.
CStringArray CStandInChatGame::GetAvailableQuests(int32_t scenario, const CString& lastQuest) {
  calls.push_back("quests " + std::to_string(scenario) + " " + lastQuest);
  return availableQuests;
}
bool CStandInChatGame::LoadQuestTexts(const CString& quest) {
  calls.push_back("load texts " + quest);
  return MapFileExists(quest + ".mq");
}
void CStandInChatGame::ForgetQuestTexts() { calls.push_back("forget texts"); }
void CStandInChatGame::ReadQuestRegistry(const CString& quest) { calls.push_back("registry " + quest); }
CString CStandInChatGame::GetNetworkGameQuestText() { return questText; }
void CStandInChatGame::BeginHostedGame(const CString& name) { calls.push_back("hosted game " + name); }
void CStandInChatGame::OnBriefingAvailable(const CString& key) { calls.push_back("briefing available " + key); }
void CStandInChatGame::OnBriefingGone(const CString& key) { calls.push_back("briefing gone " + key); }
void CStandInChatGame::OnVariablesChanged() { calls.push_back("variables"); }
bool CStandInChatGame::MapFileExists(const CString& name) {
  // A set folder replaces the in-memory files entirely; `mapFiles` is then neither read nor
  // written.
  if (!mapsFolder.empty()) return plat::FileExists(mapsFolder + name);
  return mapFiles.count(name) != 0;
}
bool CStandInChatGame::WriteMapFile(const CString& name, const std::vector<uint8_t>& bytes) {
  // Logged before the write is tried, so the line alone does not prove that it succeeded.
  calls.push_back("write " + name + " " + std::to_string(bytes.size()));
  if (!mapsFolder.empty()) return WriteMapFileSafely(mapsFolder, name, bytes);
  mapFiles[name] = bytes;
  return true;
}
void CStandInChatGame::StartJoinedNetworkGame() { calls.push_back("joined"); }
// Leaves no line in `calls`, although SessionTick calls it on every step.
void CStandInChatGame::UpdateNetworkQuestVariable() {}
// On false the caller's record is left untouched.
bool CStandInChatGame::FindBriefing(int table, const CString& key, SBriefingRecord& record) {
  if (table < 0 || table > 1) return false;
  auto it = briefings[table].find(key);
  if (it == briefings[table].end()) return false;
  record = it->second;
  return true;
}
bool CStandInChatGame::CanExecuteCommands() { return inZone; }
void CStandInChatGame::DistributeExperience(float amount) { calls.push_back("experience " + Number(amount)); }
int32_t CStandInChatGame::GetPartyMoney() { return money; }
void CStandInChatGame::SetPartyMoney(int32_t value) {
  money = value;
  calls.push_back("money " + std::to_string(value));
}
bool CStandInChatGame::GiveItem(const CString& name) {
  if (std::find(knownItems.begin(), knownItems.end(), name) == knownItems.end()) return false;
  heldItems.push_back(name);
  calls.push_back("give " + name);
  return true;
}
bool CStandInChatGame::TakeItem(const CString& name) {
  auto it = std::find(heldItems.begin(), heldItems.end(), name);
  if (it == heldItems.end()) return false;
  // Erases one entry only: an item given twice is still held once after a single take.
  heldItems.erase(it);
  calls.push_back("take " + name);
  return true;
}
void CStandInChatGame::RemoveQuestItems() { calls.emplace_back("remove quest items"); }
const CParty* CStandInChatGame::FindPlayerParty(const CCSLink* link) {
  auto it = playerParties.find(link);
  return it == playerParties.end() ? nullptr : it->second;
}
