/*
 * Connects the shell's tick and its console to the network session. CNetSessionPart passes calls
 * on to g_GameSession, while CNetConsoleHost answers console commands from the chat layer, the
 * interface and the two worlds. Its overriding setters call the recording base first and then
 * apply the value to the live object, if there is one. Commands aimed at a numbered player look it
 * up through ServerPlayer, and party changes are followed by SendParty so that the client hears of
 * them. InstallNetSession puts both objects in place and CloseNetSession takes the console host
 * away again.
 */
#include "shell/NetSession.h"

#include <cstdint>

#include "foundation/LogChannels.h"
#include "net/Party.h"
#include "net/ChatClient.h"
#include "net/ChatServer.h"
#include "net/NetLog.h"
#include "net/Player.h"
#include "objects/AckDatabase.h"
#include "platform/Paths.h"
#include "render/Visualizator.h"
#include "shell/DebugInfoSystem.h"
#include "shell/Console.h"
#include "shell/ShellSessionServices.h"
#include "interface/I3DScreen.h"
#include "interface/Interface3D.h"
#include "world/GameSession.h"
#include "world/SessionChatGame.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

namespace {
bool ChatClientLive() { return g_pChatClient && g_pChatClient->IsLive(); }

// The server world's player of that number when it has its server half.
CPlayer* ServerPlayer(int number) {
  // The cast gives null both for an unknown number and for an object that is not a CPlayer.
  // Callers can use GetSpecific() on a non-null result without testing it again.
  auto* player = dynamic_cast<CPlayer*>(g_WorldServer.FindPlayer(number));
  return player && player->GetSpecific() ? player : nullptr;
}

// The party "join" and "server" hand to the session.
void MakeOnePersonageParty(CParty& party, const CString& kind, const CString& type, const CString& name) {
  party.Init();
  party.AddPersonage(kind.c_str(), type.c_str(), name.c_str());
}
}  // namespace

CNetSessionPart::CNetSessionPart() { g_pNetLog = &LogChannel(kLogNet); }
bool CNetSessionPart::IsBusy() { return g_GameSession.m_Busy != 0; }
bool CNetSessionPart::IsNetworkGame() { return g_GameSession.IsNetworkGame(); }
void CNetSessionPart::RecreateChatClient() { g_GameSession.RecreateChatClient(); }
void CNetSessionPart::RequestMainMenu() { g_GameSession.RequestMainMenu(); }
void CNetSessionPart::RunPendingAction() { g_GameSession.RunPendingAction(); }
// The leading :: picks the free function; without it the method would call itself endlessly.
void CNetSessionPart::SessionTick() { ::SessionTick(); }

// Here a network game means a live chat client, whereas CNetSessionPart asks g_GameSession, so the
// two answers come from different state.
bool CNetConsoleHost::IsNetworkGame() { return ChatClientLive(); }

bool CNetConsoleHost::SendChatCommand(int code, const CString& text) {
  if (!ChatClientLive()) return false;
  g_pChatClient->SendCommand(code, text);
  return true;
}

bool CNetConsoleHost::CanChoosePlayer() {
  // The chat server is required as well as the client, so a player who only joined a game cannot
  // choose. A top screen must exist because OpenPlayerChoice sets the mode on it.
  return ChatClientLive() && g_pChatServer && g_Interface3D && g_Interface3D->GetTopScreen();
}

void CNetConsoleHost::OpenPlayerChoice(int value) {
  if (CI3DScreen* top = g_Interface3D ? g_Interface3D->GetTopScreen() : nullptr) top->SetMode(value);
}

void CNetConsoleHost::SetLinkRate(bool local, int bytesPerSecond) {
  CRecordingConsoleHost::SetLinkRate(local, bytesPerSecond);
  (local ? g_LinkLocalRate : g_LinkRemoteRate) = bytesPerSecond;
}

void CNetConsoleHost::SetTrafficLevel(bool server, int level) {
  CRecordingConsoleHost::SetTrafficLevel(server, level);
  // A world may have no player manager, in which case the level is only recorded by the base.
  CPlayerManager* players = server ? g_WorldServer.GetPlayerManager() : g_WorldClient.GetPlayerManager();
  if (!players) return;
  for (CGameBase* each : players->GetInstanceList()) {
    auto* player = dynamic_cast<CPlayer*>(each);
    // Entries of other types are skipped, so the level goes to the first real CPlayer in the list,
    // and the loop stops there.
    if (!player) continue;
    // The client world holds only the local player; the server's first is the host's.
    player->m_LogTraffic = level;
    break;
  }
}

void InstallNetSession() {
  // Both objects are static because GameParts() and the console keep plain pointers to them after
  // this function returns.
  static CNetSessionPart session;
  static CNetConsoleHost console;
  // The session's constructor runs only on the first call, so the log is set here too: a second
  // install after CloseNetSession would otherwise leave it null.
  g_pNetLog = &LogChannel(kLogNet);
  GameParts().session = &session;
  SetConsoleHost(&console);
  InstallSessionChatGame();
  InstallShellSessionServices();
}

void CloseNetSession() {
  // The client goes before the server, and the network log is cleared last, so the steps in
  // between can still write to it.
  g_pChatClient = nullptr;
  g_pChatServer = nullptr;
  SetConsoleHost(nullptr);
  RemoveSessionChatGame();
  RemoveShellSessionServices();
  g_pNetLog = nullptr;
}

void CNetConsoleHost::SetDebugInfoRect(const SConsoleRect& rect) {
  CRecordingConsoleHost::SetDebugInfoRect(rect);
  if (g_Interface3D) g_Interface3D->SetDebugInfoRect({rect.left, rect.top, rect.right, rect.bottom});
}

void CNetConsoleHost::SetConsoleRect(const SConsoleRect& rect) {
  CRecordingConsoleHost::SetConsoleRect(rect);
  if (g_Interface3D) g_Interface3D->SetConsoleRect({rect.left, rect.top, rect.right, rect.bottom});
}

void CNetConsoleHost::SetConsoleHistory(int lines) {
  CRecordingConsoleHost::SetConsoleHistory(lines);
  if (g_Interface3D) g_Interface3D->SetConsoleLines(lines);
}

void CNetConsoleHost::StartFade(int milliseconds) {
  CRecordingConsoleHost::StartFade(milliseconds);
  if (g_Interface3D) g_Interface3D->StartFade(milliseconds);
}

void CNetConsoleHost::SetFrameRateShown(bool shown) {
  CRecordingConsoleHost::SetFrameRateShown(shown);
  if (g_Interface3D) g_Interface3D->EnableFpsDisplay(shown);
}

void CNetConsoleHost::SetClientDebugFlag(int flag, bool on) {
  CRecordingConsoleHost::SetClientDebugFlag(flag, on);
  int32_t& flags = g_WorldClient.m_DebugFlags;
  // Only the bits in `flag` change: with flags 5, turning 2 on gives 7 and turning 4 off gives 1.
  flags = on ? (flags | flag) : (flags & ~flag);
  // The test is for exactly this flag, so a mask that combines it with others leaves the two
  // entries in place.
  if (flag == CWorldClient::kDebugRenderInfo && !on)
    for (const char* entry : {"num verts", "num trias"}) RemoveDebugInfoEntry(entry);
}

void CNetConsoleHost::RemoveDebugInfoEntry(const CString& name) {
  CRecordingConsoleHost::RemoveDebugInfoEntry(name);
  GetDebugInfoSystem()->RemoveEntry(name);
}

CStringArray CNetConsoleHost::GetClientManagerNames() {
  CStringArray names;
  const CGameBase* managers[] = {g_WorldClient.GetTextureManager(), g_WorldClient.GetMaterialManager(),
                                 g_WorldClient.GetLightManager(), g_WorldClient.GetParticleManager(),
                                 g_WorldClient.GetLightningManager()};
  // Managers that do not exist are left out, so the list can be shorter than five, and a name's
  // index does not tell which manager it is.
  for (const CGameBase* manager : managers)
    if (manager) names.push_back(manager->GetClassName());
  return names;
}

float CNetConsoleHost::GetLastFrameTime() {
  return g_Visualizator ? static_cast<float>(g_Visualizator->GetFrameTime()) : 0.0f;
}

bool CNetConsoleHost::ListPlayerVariables(int player, std::vector<std::pair<CString, float>>& variables) {
  // In a network game the number is ignored and the local player answers.
  CPlayer* owner = IsNetworkGame() ? g_WorldClient.GetLocalPlayer() : ServerPlayer(player);
  if (!owner) return false;
  // Cleared only after a player is found, so a false result leaves the caller's list as it was.
  variables.clear();
  owner->m_Party.m_Variables.ForEach([&](const CString& name, float value) { variables.emplace_back(name, value); });
  return true;
}

bool CNetConsoleHost::HasServerPlayer(int player) { return ServerPlayer(player) != nullptr; }

void CNetConsoleHost::SetPlayerVariable(int player, const CString& name, float value) {
  if (CPlayer* owner = ServerPlayer(player)) owner->GetSpecific()->SendVariable(name.c_str(), value);
}

void CNetConsoleHost::GivePartyMoney(int player, int amount) {
  CPlayer* owner = ServerPlayer(player);
  if (!owner) return;
  // The sum is made in 64 bits, since 2,000,000,000 plus 500,000,000 would not fit in 32, and
  // PartyMoney turns it into the stored value.
  owner->m_Party.m_Money = PartyMoney(int64_t(owner->m_Party.m_Money) + amount);
  owner->GetSpecific()->SendParty();
}

void CNetConsoleHost::GivePartyExperience(int player, int amount) {
  CPlayer* owner = ServerPlayer(player);
  // An empty party returns here, which also keeps the division below from having a zero divisor.
  if (!owner || owner->m_Party.m_Personages.empty()) return;
  // Divided as floats so that no remainder is dropped: 100 among three personages is about 33.33
  // each, not 33.
  const float share = static_cast<float>(amount) / static_cast<float>(owner->m_Party.m_Personages.size());
  for (CPersonage& personage : owner->m_Party.m_Personages) personage.params.AddExperience(share);
  owner->GetSpecific()->SendParty();
}

void CNetConsoleHost::ResendParty() {
  CPlayer* first = ServerPlayer(0);
  // Either a missing player 0 or a server half of another type gives null, and the command then
  // does nothing.
  if (auto* half = first ? dynamic_cast<CPlayerServer*>(first->GetSpecific()) : nullptr) half->ResendParty();
}

void CNetConsoleHost::LootAll() { g_WorldServer.LootAll(); }

void CNetConsoleHost::DisconnectLocalPlayer() {
  if (CPlayer* local = g_WorldClient.GetLocalPlayer()) local->Detach();
}

void CNetConsoleHost::QueueJoin(const CString& server, const CString& kind, const CString& type, const CString& name) {
  CRecordingConsoleHost::QueueJoin(server, kind, type, name);
  CParty party;
  MakeOnePersonageParty(party, kind, type, name);
  g_GameSession.QueueJoin(server.c_str(), party);
}

void CNetConsoleHost::QueueHost(const CString& map, const CString& kind, const CString& type, const CString& name) {
  CRecordingConsoleHost::QueueHost(map, kind, type, name);
  CParty party;
  MakeOnePersonageParty(party, kind, type, name);
  g_GameSession.QueueHost(map.c_str(), party);
}

void CNetConsoleHost::VisitAckPhrases(const std::function<void(const CString& id, const CString& text)>& visit) {
  // An entry is visited once for each list that holds it, and its tag is not passed on.
  for (const auto* section : {&g_ackDatabase.unitPhrases, &g_ackDatabase.kindPhrases, &g_ackDatabase.extraPhrases})
    for (const SAckRecord& record : *section)
      for (const auto& [tag, list] : record.lists)
        for (const SAckEntry& entry : list) visit(entry.soundName, entry.further);
}

// The plat:: prefix is needed, as the bare name would find this method and recurse.
CString CNetConsoleHost::GetWorkPath() { return plat::GetWorkPath(); }
