// What the interface and the screens ask of the two worlds through the
// session: each operation forwards to one world or part.
#include <algorithm>
#include <cmath>

#include "audio/SoundManager.h"
#include "environment/Terrain.h"
#include "foundation/GameSettings.h"
#include "platform/Crt.h"
#include "render/Visualizator.h"
#include "world/GameSession.h"
#include "world/SessionServices.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

namespace {

// May be null; the methods below that call through it test it first.
CPlayerClient* LocalPlayer() { return g_WorldClient.GetPlayerClient(); }

// The result points into the first server player, so use it at once and do not keep it beyond that
// player's life.
CParty* ServerParty() {
  CPlayer* player = ServerFirstPlayer();
  return player ? &player->m_Party : nullptr;
}

void CollectByPrefix(const CParty& party, const char* prefix, CGlobalVarTable& table) {
  party.m_Variables.CollectByPrefix(prefix ? prefix : "", table);
}

}  // namespace

CPlayer* ServerFirstPlayer() {
  CBaseManager* players = g_WorldServer.GetPlayerManager();
  if (!players) return nullptr;
  // The cast skips null entries and objects of other classes, so the order of the manager's list
  // decides which player the session's commands reach.
  for (CGameBase* each : players->GetInstanceList())
    if (auto* player = dynamic_cast<CPlayer*>(each)) return player;
  return nullptr;
}

CString CGameSession::GetWorkPath() const { return g_WorkPath; }
int32_t CGameSession::GetServerGameKind() const { return g_WorldServer.GetGameKind(); }
CString CGameSession::GetCDROMPath() const { return g_GameSettings.m_CDROMPath; }
CTextManager* CGameSession::GetQuestRegistry() const { return g_WorldClient.GetTextManager(); }
CPlayerClient* CGameSession::GetPlayerClient() const { return LocalPlayer(); }

void CGameSession::AdvanceGameTime(float hours) {
  // Negative hours are dropped, so the clock cannot be turned back from here; zero is still passed
  // on.
  if (hours >= 0) g_WorldServer.UpdateGameTime(hours);
}
void CGameSession::SetWeather(int32_t kind, float strength) { g_WorldServer.SetWeather(kind, strength); }
// The width the zone's border fades over: the setting's until a screen sets
// its own while it is up; the setting itself is left as the player chose it.
float CGameSession::GetBorderFogDistance() const {
  const CTerrain* terrain = g_WorldClient.GetTerrain();
  return terrain ? terrain->m_FadeMargin : g_GameSettings.m_BorderFogDistance;
}
void CGameSession::SetBorderFogDistance(float distance) {
  // Without a terrain the distance is dropped, not kept for the next one, and GetBorderFogDistance
  // goes on answering the setting.
  if (CTerrain* terrain = g_WorldClient.GetTerrain()) terrain->SetFadeMargin(distance);
}

void CGameSession::SetUnitHeight(int32_t id, float z) {
  // Null for an unknown id and also for an object that is not a map object.
  auto* object = dynamic_cast<CMapObject*>(g_WorldServer.GetObject(id));
  if (!object || object->m_Position.z == z) return;
  // The height is changed in a copy, so the object still has its old position when the grid is
  // asked to move it. MarkChanged follows only if the grid accepted the move.
  Vec3 position = object->m_Position;
  position.z = z;
  // Only an object the grid holds moves; the briefing moves persons it placed.
  if (g_WorldServer.m_AIMap.Objects().MoveObject(object, position)) object->MarkChanged(2);
}

void CGameSession::SetConstructorVariable(float value) {
  CPlayer* player = ServerFirstPlayer();
  if (CPlayerSpecific* half = player ? player->GetSpecific() : nullptr) half->SendVariable("constr.current", value);
}

void CGameSession::GetClientPartyVarsByPrefix(const char* prefix, CGlobalVarTable& table) {
  if (const CParty* party = GetParty()) CollectByPrefix(*party, prefix, table);
}

void CGameSession::GetPartyVarsByPrefix(const char* prefix, CGlobalVarTable& table) {
  // A network game reads the client's own party, any other game the party of the server's first
  // player. GetPartyVarAnywhere makes the same choice, so keep the two in step.
  if (IsNetworkGame()) {
    GetClientPartyVarsByPrefix(prefix, table);
    return;
  }
  if (const CParty* party = ServerParty()) CollectByPrefix(*party, prefix, table);
}

float CGameSession::GetPartyVarAnywhere(const char* name) {
  if (IsNetworkGame()) return GetPartyVar(name);
  const CParty* party = ServerParty();
  return party ? PartyVar(*party, name) : 0.0f;
}

void CGameSession::SendEnterZone(int32_t screen) {
  // The screens are asked to go before the request is sent, and they go even when there is no
  // local player to send it. SendLeaveZone and SendGoToZone keep the same order.
  SessionServices().RequestPopAll();
  if (CPlayerClient* player = LocalPlayer()) player->SendEnterScreen(screen);
}
void CGameSession::SendLeaveZone() {
  SessionServices().RequestPopAll();
  if (CPlayerClient* player = LocalPlayer()) player->SendReturnToZone();
}
void CGameSession::SendGoToZone(const char* zone, int32_t entrance) {
  SessionServices().RequestPopAll();
  if (CPlayerClient* player = LocalPlayer()) player->SendTravelToZone(zone ? zone : "", entrance);
}

void CGameSession::SetAutoplay(const char* name) {
  CPlayerClient* player = LocalPlayer();
  // A null or empty name means stop. In both branches m_Recording follows the request, whether or
  // not there is a player.
  if (name && *name) {
    if (player) player->StartRecording(name);
    m_Recording = 1;
  } else {
    if (player) player->StopRecording();
    m_Recording = 0;
  }
}

int CGameSession::DrawWorld() { return g_WorldClient.Draw(); }

void CGameSession::CreateHeroFigures(const std::vector<SHeroFigure>& heroes, bool allArmour) {
  g_WorldClient.CreateHeroFigures(heroes, allArmour);
}
void CGameSession::RemoveClientObjects(const std::vector<int32_t>& ids) { g_WorldClient.RemoveObjects(ids); }

void CGameSession::StopAllSounds(int streams) {
  if (CSoundManager* sound = g_WorldClient.GetSound()) sound->StopAll(streams);
}
void CGameSession::StopTerrainSounds() {
  if (CTerrain* terrain = g_WorldClient.GetTerrain()) {
    // Stopping the channels alone would leave the terrain still flagged for ambient sounds, so the
    // flag is cleared first. ResumeTerrainSounds only sets the flag again and starts no channel
    // itself.
    terrain->m_Flags &= ~CTerrain::kAmbientSounds;
    terrain->StopAmbientChannels();
  }
}
void CGameSession::ResumeTerrainSounds() {
  if (CTerrain* terrain = g_WorldClient.GetTerrain()) terrain->m_Flags |= CTerrain::kAmbientSounds;
}
void CGameSession::PlayMusicStream(const char* name) {
  CSoundManager* sound = g_WorldClient.GetSound();
  if (!sound) return;
  // Only a null name falls back on the default track; an empty one is passed on as it is.
  const CString track = name ? CString(name) : g_GameSettings.m_DefaultStreamingSound;
  sound->PlayMusicStream(track.c_str(), 4);
}

void CGameSession::SetBackgroundColour(float r, float g, float b) {
  // Each channel kept within its byte, so that one cannot spill into the next.
  auto channel = [](float value) { return std::clamp(plat::RoundToInt(value / 255.0f * 255.0f), 0, 255); };
  if (CVisualizatorD3D* renderer = GetVisualizator()) renderer->SetSkyColor(channel(r), channel(g), channel(b));
}

bool CGameSession::LoadCameraPath(const char* name, CString* why) {
  CCamera* camera = g_WorldClient.GetCamera();
  // A failed load leaves before the path is started. The reason, if wanted, is LoadPath's to give;
  // without a camera `why` stays untouched.
  if (!camera || !camera->LoadPath(name, 0, why)) return false;
  camera->GoToPathStart();
  camera->StartPath(GetClientFrameTime());
  return true;
}
bool CGameSession::IsCameraOnPath() const {
  const CCamera* camera = g_WorldClient.GetCamera();
  return camera && (camera->m_Flags & CCamera::kOnPath) != 0;
}
int CGameSession::StartCameraPathAt(const char* name, int32_t n) {
  CCamera* camera = g_WorldClient.GetCamera();
  if (!camera || !camera->LoadPath(name, 0)) return 0;
  // The path's first key plays now, whatever its time.
  camera->StartPath(GetClientFrameTime());
  // Set after StartPath, so that nothing StartPath does to the index can override n. It is stored
  // as given, so n must be a key the loaded path has.
  camera->m_PathIndex = n;
  return 1;
}

int CGameSession::RunScriptText(const char* text, int now) {
  CScript& script = g_WorldServer.m_WorldScript;
  // The text is compiled into the server world's own script, null counting as empty. The answer 1
  // means that it compiled; with `now` zero its threads have not been run by this call.
  if (!script.Compile(text ? text : "", "session")) return 0;
  if (now) script.RunThreads();
  return 1;
}
