/*
 * Answers script operations from two sources, the server world in m_World and the diplomacy table
 * in m_Diplomacy, and either pointer may be null. Lookups, time, wind, alarm readings and heights
 * go to the world, side relations go to the table, and rule values and attacks go to the map
 * object passed in. Console text goes to a log channel and random numbers come from the global
 * ISAAC state. The remaining operations do nothing or give a fixed neutral answer such as 0, -1 or
 * false, so a script that calls them simply carries on.
 */
#include "script/ScriptWorldStandIn.h"

#include <algorithm>
#include <ostream>

#include "foundation/Diplomacy.h"
#include "foundation/Isaac.h"
#include "foundation/LogChannels.h"
#include "objects/MapObjectHalves.h"
#include "world/WorldServer.h"

// The dynamic_cast turns a world object of another class into null, so callers have one null test
// for a missing world, an unknown id and a wrong kind of object.
CMapObject* CScriptWorldStandIn::FindObject(int32_t id) {
  return m_World ? dynamic_cast<CMapObject*>(m_World->GetObject(id)) : nullptr;
}
void CScriptWorldStandIn::RemoveObject(int32_t id) {
  if (m_World) m_World->RemoveObject(id);
}
void CScriptWorldStandIn::SetObjectPosition(CMapObject*, const Vec3&, bool) {}
int32_t CScriptWorldStandIn::GetFrameNumber() { return m_World ? m_World->m_FrameNumber : 0; }
float CScriptWorldStandIn::GetWorldTime() { return m_World ? m_World->GetHour() : 0.0f; }
float CScriptWorldStandIn::GetNightValue() { return m_World ? m_World->m_NightFactor : 0.0f; }
void CScriptWorldStandIn::SetHourLength(float length) {
  if (m_World) m_World->SetHourLength(length);
}
void CScriptWorldStandIn::SetTimeOfDay(float hour) {
  if (m_World) m_World->SetTimeOfDay(hour);
}
// The strength is limited to 0...1 before the world gets it: 1.7 arrives as 1 and -0.3 as 0. The
// direction is passed on as given, without normalising.
void CScriptWorldStandIn::SetWind(const Vec3& direction, float strength) {
  if (m_World) m_World->SetWindValues(direction, std::clamp(strength, 0.0f, 1.0f));
}
// Without a world, or for n outside 0...4, the answer is the default alarm: inactive, frame 0, at
// the origin. The range test must come before the array access, since n = 5 would read past the
// five alarms. The values are copied, so the result does not follow later changes in the world.
SScriptAlarm CScriptWorldStandIn::GetAlarm(int n) {
  SScriptAlarm alarm;
  if (!m_World || n < 0 || n > 4) return alarm;
  const CWorldServer::SStartPoint& point = m_World->m_StartPoints[n];
  alarm.active = point.used != 0;
  alarm.frame = point.frame;
  alarm.x = point.x;
  alarm.y = point.y;
  return alarm;
}
void CScriptWorldStandIn::InvokeAlarm(int, float, float) {}
float CScriptWorldStandIn::GetCellHeight(float x, float y) { return m_World ? m_World->GetCellHeight(x, y) : 0.0f; }
// Only x and y are given, so the point is completed with a height of 0.
float CScriptWorldStandIn::GetSurfaceHeight(float x, float y) {
  return m_World ? m_World->m_AIMap.GetSurfaceHeight({x, y, 0.0f}) : 0.0f;
}
bool CScriptWorldStandIn::IsLiquidCell(float x, float y) {
  return m_World && m_World->m_AIMap.GetCellFlag({x, y, 0.0f});
}
void CScriptWorldStandIn::SetWaterLevel(int, float, int) {}
bool CScriptWorldStandIn::LoadMap(const CString&) { return false; }
bool CScriptWorldStandIn::CastSpell(const CString&, const Vec3&, CMapObject*, const Vec3&) { return false; }
void CScriptWorldStandIn::AddUnitToServer(const CString&, const CString&, const CString&, const Vec3&) {}
// The list is left as it was, not cleared, so the caller must pass an empty one to read the result
// as no units.
void CScriptWorldStandIn::GetPlayerUnits(int, std::vector<CMapObject*>&) {}
// Without a table every pair of sides is neutral (1). That agrees with GetHostileMask, which then
// has no bit set.
int CScriptWorldStandIn::GetDiplomacy(int a, int b) { return m_Diplomacy ? m_Diplomacy->Get(a, b) : 1; }
void CScriptWorldStandIn::SetDiplomacy(int a, int b, int relation) {
  if (m_Diplomacy) m_Diplomacy->Set(a, b, relation, 1);
}
uint32_t CScriptWorldStandIn::GetHostileMask(int side) { return m_Diplomacy ? m_Diplomacy->GetHostileMask(side) : 0; }
int CScriptWorldStandIn::GetLeverState(CMapObject*) { return 0; }
void CScriptWorldStandIn::SwitchLever(CMapObject*, int, float) {}
void CScriptWorldStandIn::EnableLever(CMapObject*, bool) {}
void CScriptWorldStandIn::SetLeverScience(CMapObject*, int, int, int) {}
// The object must not be null. When the answer is false, params is untouched and keeps whatever
// the caller put there.
bool CScriptWorldStandIn::GetObjectParams(CMapObject* object, SScriptObjectParams& params) {
  CMapObjectSpecific* half = object->GetHalf();
  // The class id test guards the static_cast below: only a half that reports the server class id
  // may be read as CMapObjectServer.
  if (!half || half->GetClassId() != CMapObjectServer::kClassId) return false;
  const SMapObjectParams& p = static_cast<CMapObjectServer*>(half)->params;
  params.hitPoints = p.hitPoints;
  params.maxHitPoints = p.maxHitPoints;
  params.mana = p.mana;
  params.maxMana = p.maxMana;
  // Death is asked of the half itself, not derived from the hit points copied above.
  params.dead = half->IsDead() != 0;
  return true;
}
// The object's operation takes a pointer to a modifiable attack, so it gets a local copy and the
// caller's attack stays unchanged. The copy lives only for the duration of this call.
void CScriptWorldStandIn::ReceiveAttack(CMapObject* object, const SAttackInfo& attack) {
  SAttackInfo copy = attack;
  object->ReceiveAttack(&copy, nullptr, nullptr);
}
// The frame is passed as a float, which holds whole numbers exactly only up to 16777216; frame
// 16777217 would be asked for as 16777216.
Vec3 CScriptWorldStandIn::GetFuturePoint(CMapObject* object, int32_t frame) {
  Vec3 point;
  object->GetTargetPoint(point, static_cast<float>(frame));
  return point;
}

void CScriptWorldStandIn::UnitReceiveAttack(CMapObject*, const SAttackInfo&) {}
void CScriptWorldStandIn::CommandMove(CMapObject*, const Vec3&) {}
void CScriptWorldStandIn::CommandTurn(CMapObject*, const Vec3&) {}
void CScriptWorldStandIn::CommandFollow(CMapObject*, CMapObject*) {}
void CScriptWorldStandIn::CommandAttack(CMapObject*, CMapObject*) {}
void CScriptWorldStandIn::CommandUseAt(CMapObject*, int, const Vec3&) {}
void CScriptWorldStandIn::SetMoveMode(CMapObject*, int) {}
void CScriptWorldStandIn::Hold(CMapObject*) {}
void CScriptWorldStandIn::StopAction(CMapObject*) {}
void CScriptWorldStandIn::MakeGuard(CMapObject*, float, float, float) {}
void CScriptWorldStandIn::MakeSentry(CMapObject*, float, float) {}
void CScriptWorldStandIn::ReapplyLogic(CMapObject*) {}
void CScriptWorldStandIn::PlayAnimation(CMapObject*, const CString&) {}
void CScriptWorldStandIn::ClearMotivations(CMapObject*) {}
void CScriptWorldStandIn::RemoveMotivationOfType(CMapObject*, int) {}
void CScriptWorldStandIn::PushUMSentry(CMapObject*, float, float) {}
void CScriptWorldStandIn::PushUMGuard(CMapObject*, float, float, float, float) {}
void CScriptWorldStandIn::PushUMPatrol(CMapObject*) {}
void CScriptWorldStandIn::ClearPatrolPoints(CMapObject*) {}
void CScriptWorldStandIn::AddPatrolPoint(CMapObject*, const Vec3&) {}
void CScriptWorldStandIn::AddPatrolLookOrder(CMapObject*, float, float, int32_t, int32_t) {}
void CScriptWorldStandIn::PushUMAggression(CMapObject*) {}
void CScriptWorldStandIn::PushUMRevenge(CMapObject*) {}
void CScriptWorldStandIn::PushUMSuspection(CMapObject*) {}
void CScriptWorldStandIn::PushUMCorpseWatcher(CMapObject*) {}
void CScriptWorldStandIn::PushUMFear(CMapObject*, int) {}
void CScriptWorldStandIn::PushUMPlayer(CMapObject*) {}
void CScriptWorldStandIn::PushUMFollow(CMapObject*, CMapObject*) {}
// 0 means idle, so a caller waiting for a unit to finish an order goes on at once.
int CScriptWorldStandIn::GetAIState(CMapObject*) { return 0; }
void CScriptWorldStandIn::GetSeenObjects(CMapObject*, std::vector<CMapObject*>&) {}
int CScriptWorldStandIn::GetAIClass(CMapObject*) { return -1; }
// Players count from 0, so this names the first player; it does not mean a unit without a player.
int CScriptWorldStandIn::GetUnitPlayerNumber(CMapObject*) { return 0; }
// Both masks are written, so the caller need not initialise them.
void CScriptWorldStandIn::GetHostilityMasks(CMapObject*, uint32_t& first, uint32_t& second) { first = second = 0; }
void CScriptWorldStandIn::SetEnemyMask(CMapObject*, uint32_t) {}
void CScriptWorldStandIn::AddEnemyMask(CMapObject*, uint32_t) {}
void CScriptWorldStandIn::SetSide(CMapObject*, int) {}
void CScriptWorldStandIn::SetUnitPlayer(CMapObject*, int) {}
// The unit plays no part: the answer is the bare cell height, without the liquid depth that
// GetSurfaceHeight adds, and 0 without a world.
float CScriptWorldStandIn::UnitGroundHeight(CMapObject*, float x, float y) { return GetCellHeight(x, y); }
bool CScriptWorldStandIn::GiveUnitQuestItem(CMapObject*, const CString&) { return false; }
void CScriptWorldStandIn::RemoveUnitQuestItem(CMapObject*, int32_t) {}
bool CScriptWorldStandIn::GiveUnitSpell(CMapObject*, const CString&) { return false; }
void CScriptWorldStandIn::RaiseSkill(CMapObject*, int, int, int) {}
void CScriptWorldStandIn::RaiseAttribute(CMapObject*, int, int) {}

// -1 is the answer for no effect, here and in the three operations below. It fits EffectExists,
// which denies every key.
int32_t CScriptWorldStandIn::CreateSoundEffect(const CString&, const Vec3&, float, float, int) { return -1; }
int32_t CScriptWorldStandIn::CreateParticleEffect(int32_t, const Vec3&, float) { return -1; }
int32_t CScriptWorldStandIn::CreateLightEffect(const Vec3&, float, float, float, float) { return -1; }
int32_t CScriptWorldStandIn::CreateLightningEffect(const Vec3&, const Vec3&, float) { return -1; }
void CScriptWorldStandIn::RemoveEffect(int32_t) {}
bool CScriptWorldStandIn::EffectExists(int32_t) { return false; }
// The position is not written, so the caller must test the result before using it.
bool CScriptWorldStandIn::GetEffectPosition(int32_t, Vec3&) { return false; }
void CScriptWorldStandIn::MoveEffect(int32_t, const Vec3&) {}
void CScriptWorldStandIn::SetParticleSize(int32_t, float) {}
void CScriptWorldStandIn::AttachParticles(int32_t, int32_t) {}

bool CScriptWorldStandIn::GiveItem(int, const CString&) { return false; }
void CScriptWorldStandIn::EraseQuestItem(int, int32_t) {}
bool CScriptWorldStandIn::HasQuestItem(int, int32_t) { return false; }
void CScriptWorldStandIn::FixItems() {}
bool CScriptWorldStandIn::QuestComplete(int, const CString&) { return false; }
void CScriptWorldStandIn::AddUnitToParty(int, const CString&, const CString&, const CString&) {}
void CScriptWorldStandIn::RemoveUnitFromParty(int, const CString&, const CString&) {}
void CScriptWorldStandIn::CreateParty(int, const CString&) {}
void CScriptWorldStandIn::RemoveParty(int, const CString&) {}
void CScriptWorldStandIn::SetCurrentParty(int, const CString&) {}
void CScriptWorldStandIn::CopyStats(int, const CString&, const CString&, const CString&, const CString&) {}
void CScriptWorldStandIn::CopyItems(int, const CString&, const CString&, const CString&, const CString&) {}
void CScriptWorldStandIn::AddLoot(int, const CString&, const CString&) {}
void CScriptWorldStandIn::CopyLoot(int, const CString&, const CString&) {}
void CScriptWorldStandIn::RedeployParty(int) {}
void CScriptWorldStandIn::RecalcMercBriefings() {}

// This answer comes from the real world, while GetLivingPartyUnits and GetDangerState always give
// -1. A true here therefore does not spare callers the test for -1.
bool CScriptWorldStandIn::HasPlayer(int player) { return m_World && m_World->FindPlayer(player); }
void CScriptWorldStandIn::SetGodMode(int, int) {}
void CScriptWorldStandIn::SendEvent(int, int) {}
void CScriptWorldStandIn::SendStringEvent(int, const CString&) {}
void CScriptWorldStandIn::GameOver() {}
void CScriptWorldStandIn::GameOverWithText(const CString&, const CString&) {}
void CScriptWorldStandIn::PlayMusic(int, const CString&) {}
void CScriptWorldStandIn::SetGameVariable(int, const CString&, float, bool) {}
void CScriptWorldStandIn::DeleteGameVariable(int, const CString&) {}
// 0 is also what a removed variable reads as, so a script sees each variable as unset, even after
// SetGameVariable.
float CScriptWorldStandIn::GetGameVariable(int, const CString&) { return 0.0f; }
void CScriptWorldStandIn::GiveMoney(int, int) {}
float CScriptWorldStandIn::GetMoney(int) { return 0.0f; }
int CScriptWorldStandIn::GetLootCount(int) { return 0; }
int CScriptWorldStandIn::GetLivingPartyUnits(int) { return -1; }
int32_t CScriptWorldStandIn::GetPartyUnitId(int, int) { return -1; }
int32_t CScriptWorldStandIn::GetLeaderId() { return -1; }
int CScriptWorldStandIn::GetDangerState(int) { return -1; }
bool CScriptWorldStandIn::IsSeenByPlayer(int, CMapObject*) { return false; }
bool CScriptWorldStandIn::GetPlayerSees(int, std::vector<CMapObject*>&) { return false; }

void CScriptWorldStandIn::PlayCamera(const CString&) {}
// A script waiting for the camera to end continues immediately.
bool CScriptWorldStandIn::IsCameraPlaying() { return false; }
void CScriptWorldStandIn::PlayMovie(const CString&) {}
void CScriptWorldStandIn::SetBackgroundColour(float, float, float) {}
// std::endl ends the line and flushes it, so each text is written out at once.
void CScriptWorldStandIn::ConsolePrint(const CString& text) { LogChannel(kLogConsole) << text << std::endl; }

// The state is global and each draw advances it, so an extra call here shifts the numbers that
// other users of the same state get afterwards.
uint32_t CScriptWorldStandIn::NextRandom() { return IsaacNext(g_IsaacState); }
