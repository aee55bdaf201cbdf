/*
 * Passes what the screens ask for on to the global game session, the client world, the interface
 * block or the save functions. Screens reach these bodies through ScreenSession(), which returns
 * the object SetScreenSession installed last, or the forwarding one by default. The class keeps no
 * state, so a derived session can override some calls and inherit the rest.
 */
#include "screens/ScreenSession.h"

#include "audio/MusicSystem.h"
#include "net/Player.h"
#include "screens/SaveFolders.h"
#include "world/GameSession.h"
#include "world/WorldClient.h"

float IScreenSession::GetPartyVar(const char* name) { return g_GameSession.GetPartyVar(name); }
void IScreenSession::GetClientPartyVarsByPrefix(const char* prefix, CGlobalVarTable& table) {
  g_GameSession.GetClientPartyVarsByPrefix(prefix, table);
}
CString IScreenSession::GetPartyZone() { return g_GameSession.GetPartyZone(); }
int32_t IScreenSession::GetPreviousScreenId() {
  CPlayer* player = g_WorldClient.GetLocalPlayer();
  return player ? player->m_PreviousScreenId : 0;
}
void IScreenSession::AddTravelTime(float hours) { g_GameSession.AdvanceGameTime(hours); }
void IScreenSession::TravelToZone(const char* zone, int32_t entrance) { g_GameSession.SendGoToZone(zone, entrance); }
void IScreenSession::SendEnterZone(int32_t screen) { g_GameSession.SendEnterZone(screen); }
void IScreenSession::SetConstructorVariable(float value) { g_GameSession.SetConstructorVariable(value); }
void IScreenSession::SetWeather(int32_t kind, float strength) { g_GameSession.SetWeather(kind, strength); }
void IScreenSession::StopMusicNow() {
  if (CMusicSystem* music = g_WorldClient.GetMusicSystem()) music->StopMusicNow();
}
void IScreenSession::SetClearColour(uint32_t argb) {
  // The alpha byte is dropped and the channels stay in 0 to 255: 0xFF8040C0 gives 128, 64, 192.
  g_GameSession.SetBackgroundColour(float((argb >> 16) & 0xFF), float((argb >> 8) & 0xFF), float(argb & 0xFF));
}
bool IScreenSession::TakeInterfaceBlock() {
  if (g_InterfaceBlock.GetSize() == 0) return false;
  // Emptied on the first ask, so a second call returns false until something is written again.
  g_InterfaceBlock.Clear();
  return true;
}
void IScreenSession::WriteInterfaceWord(int32_t value) { g_InterfaceBlock.Write<int32_t>(value); }
bool IScreenSession::SaveToFolder(const char* folder, bool presentFirst) {
  return SaveGameToFolder(folder, presentFirst);
}
void IScreenSession::LoadFromFolder(const char* folder) { LoadGameFromFolder(folder); }

namespace {
IScreenSession g_ForwardingSession;
IScreenSession* g_ScreenSession = &g_ForwardingSession;
}  // namespace

IScreenSession& ScreenSession() { return *g_ScreenSession; }
// The session is not owned; it must outlive its use here.
void SetScreenSession(IScreenSession* session) { g_ScreenSession = session ? session : &g_ForwardingSession; }
