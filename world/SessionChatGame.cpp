/*
 * Answers the chat session's questions about the game and carries out its orders by passing them
 * on: notices go to the session services, mission, briefing and map file work goes to the game
 * session, and commands act on the first player of the local server world. That player is looked
 * up afresh on each call; without one the commands do nothing or answer zero or false. The
 * commands do not consult CanExecuteCommands themselves, so asking it is left to the caller. One
 * static object is handed to the chat session and later withdrawn.
 */
#include "world/SessionChatGame.h"

#include "foundation/TextManager.h"
#include "net/Player.h"
#include "rules/Item.h"
#include "rules/ItemManager.h"
#include "rules/QuestDatabase.h"
#include "world/GameSession.h"
#include "world/SessionServices.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

void CSessionChatGame::AddChatMessage(const CString& text, int32_t serial) {
  SessionServices().AddChatMessage(text.c_str(), serial);
}
void CSessionChatGame::NotifyPlayerListChanged(int changed) { SessionServices().NotifyPlayerListChanged(changed); }
void CSessionChatGame::NotifyExchangeChanged(const STradeResult& trade) {
  SessionServices().NotifyExchangeChanged(trade);
}

CString LookUpCaption(const CString& key) {
  // The key is the fallback: with no text manager, the caption returned is the value set here.
  CString text = key;
  if (CTextManager* texts = g_WorldClient.GetTextManager()) texts->FindString(key.c_str(), text);
  return text;
}

CString CSessionChatGame::LookUpText(const CString& key) { return LookUpCaption(key); }

CStringArray CSessionChatGame::GetAvailableQuests(int32_t scenario, const CString& lastQuest) {
  g_GameSession.LoadMissionQuests();
  CStringArray quests;
  g_GameSession.PickMissions(quests, scenario, lastQuest.c_str());
  return quests;
}

bool CSessionChatGame::LoadQuestTexts(const CString& quest) { return g_GameSession.LoadMissionText(quest.c_str()); }
void CSessionChatGame::ForgetQuestTexts() { g_GameSession.UnloadMissionTexts(); }
void CSessionChatGame::ReadQuestRegistry(const CString& quest) { g_GameSession.ReadQuestRegistry(quest.c_str()); }
CString CSessionChatGame::GetNetworkGameQuestText() { return g_GameSession.GetNetworkGameQuestText(); }
void CSessionChatGame::BeginHostedGame(const CString& name) { g_GameSession.BeginHostedGame(name.c_str()); }
void CSessionChatGame::OnBriefingAvailable(const CString& key) { g_GameSession.MarkBriefingHeard(key.c_str()); }
void CSessionChatGame::OnBriefingGone(const CString& key) { g_GameSession.ClearBriefing(key.c_str()); }
void CSessionChatGame::OnVariablesChanged() { g_GameSession.StartNetworkIntro(); }
bool CSessionChatGame::MapFileExists(const CString& name) { return g_GameSession.MapsFileExists(name.c_str()); }
bool CSessionChatGame::WriteMapFile(const CString& name, const std::vector<uint8_t>& bytes) {
  return g_GameSession.WriteMapsFile(name.c_str(), bytes);
}
void CSessionChatGame::StartJoinedNetworkGame() { g_GameSession.StartNetworkBase(); }
void CSessionChatGame::UpdateNetworkQuestVariable() { g_GameSession.UpdateMissionVariable(); }

bool CSessionChatGame::FindBriefing(int table, const CString& key, SBriefingRecord& record) {
  // Table 1 copies the whole record, and leaves the caller's record untouched when the key is not
  // found.
  if (table == 1) {
    const SBriefingRecord* found = g_QuestDatabase.FindBriefing(key.c_str());
    if (found) record = *found;
    return found != nullptr;
  }
  // A table number other than 0 or 1 gets a null quest here and answers false.
  const SQuestRecord* quest = table == 0 ? g_QuestDatabase.FindQuest(key.c_str()) : nullptr;
  if (!quest) return false;
  // Cleared first, so that nothing from an earlier search survives beside the three fields copied
  // from the quest.
  record = SBriefingRecord();
  record.name = quest->name;
  record.exp = quest->exp;
  record.money = quest->money;
  return true;
}

// The commands go to the local server world's first player while it plays a
// briefing zone of a loaded map.
bool CSessionChatGame::CanExecuteCommands() {
  CPlayer* player = ServerFirstPlayer();
  // A player may lack its server half, so both are tested before the state is read.
  CPlayerSpecific* half = player ? player->GetSpecific() : nullptr;
  return g_WorldServer.GetZoneMode() == CWorldServer::kZoneBriefing && g_WorldServer.m_ZoneInPlay && half &&
         half->GetState() == CPlayerServer::kInZone;
}

void CSessionChatGame::DistributeExperience(float amount) {
  if (CPlayer* player = ServerFirstPlayer()) g_WorldServer.DistributeExperience(player, amount);
}

int32_t CSessionChatGame::GetPartyMoney() {
  CPlayer* player = ServerFirstPlayer();
  // Zero stands for an empty purse as well as for no player.
  return player ? player->m_Party.m_Money : 0;
}

void CSessionChatGame::SetPartyMoney(int32_t money) {
  CPlayer* player = ServerFirstPlayer();
  if (!player) return;
  // Replaces the total: to add 50 to 200, a caller reads GetPartyMoney and passes 250 here. It is
  // stored before AddObjects runs, so that the report follows the change.
  player->m_Party.m_Money = money;
  player->AddObjects({}, 0);  // reports the money
}

bool CSessionChatGame::GiveItem(const CString& name) {
  CPlayer* player = ServerFirstPlayer();
  CItemManager* items = player ? player->m_Party.m_ItemManager : nullptr;
  // Ends up null both without an item manager and when CreateItem makes nothing of the name.
  CItemPtr item(items ? items->CreateItem(name) : nullptr);
  if (!item) return false;
  player->AddObjects({item.Get()}, 0);
  return true;
}

bool CSessionChatGame::TakeItem(const CString& name) {
  CPlayer* player = ServerFirstPlayer();
  CItemManager* items = player ? player->m_Party.m_ItemManager : nullptr;
  // This item only serves as the pattern to compare with; it is not given to the player.
  CItemPtr pattern(items ? items->CreateItem(name) : nullptr);
  if (!pattern) return false;
  // One call takes one item: of three equal ones, two stay. Returning from inside the loop also
  // means the list is not walked further after a removal.
  for (const CItemPtr& held : player->items)
    if (held && held->IsEqual(*pattern)) return player->RemoveItemByKey(held->GetKey()) != 0;
  return false;
}

void CSessionChatGame::RemoveQuestItems() {
  CPlayer* player = ServerFirstPlayer();
  if (!player) return;
  player->m_Party.RemoveQuestItems();
  // Keys are gathered first and removed afterwards, because removing inside the first loop could
  // change the list while it is being walked.
  std::vector<int32_t> quest;
  for (const CItemPtr& held : player->items)
    if (held && held->GetClassId() == CItemQuest::kClassId) quest.push_back(held->GetKey());
  for (int32_t key : quest) player->RemoveItemByKey(key);
}

const CParty* CSessionChatGame::FindPlayerParty(const CCSLink* link) {
  // Without this test a null link would match a player whose own chat link is null.
  if (!link) return nullptr;
  for (CGameBase* base : g_WorldServer.Players()) {
    auto* player = dynamic_cast<CPlayer*>(base);
    const CPlayerSpecific* half = player ? player->GetSpecific() : nullptr;
    if (!half || player->ChatLink() != link) continue;
    // A player gone to its own base zone keeps its goods in its own world.
    const int32_t state = half->GetState();
    // The search ends at the first player with this link: in another state the answer is null, and
    // later players are not tried.
    return state == CPlayerServer::kInZone || state == CPlayerServer::kInScreen ? &player->m_Party : nullptr;
  }
  return nullptr;
}

void InstallSessionChatGame() {
  // Built at the first install and kept until the program exits, so the pointer given to the chat
  // session stays valid and a repeated install hands over the same object.
  static CSessionChatGame game;
  SetChatGame(&game);
}

void RemoveSessionChatGame() { SetChatGame(nullptr); }
