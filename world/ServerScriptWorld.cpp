/*
 * Carries out script requests on the server world by turning player numbers, object pointers,
 * names and effect keys into live objects and calling the world, unit, AI, player or session code
 * behind them. Most requests first go through a small lookup helper that returns null for a wrong
 * kind or an absent target, and the request then does nothing or returns a fallback value. Game
 * variables live in the shared session during a live network game and with the player otherwise.
 * Party requests work on the player's own party when the name is the roster's current one, and on
 * a stored party for other names.
 */
#include "world/ServerScriptWorld.h"

#include <algorithm>
#include <ostream>

#include "foundation/BareName.h"
#include "foundation/Isaac.h"
#include "foundation/LogChannels.h"
#include "net/ChatServer.h"
#include "net/Party.h"
#include "net/Player.h"
#include "objects/LeverObject.h"
#include "objects/MapObjectHalves.h"
#include "objects/MapObjectManager.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitServer.h"
#include "rules/Item.h"
#include "rules/PartyRoster.h"
#include "rules/QuestDatabase.h"
#include "rules/SpellManager.h"
#include "rules/Effect.h"
#include "world/GameSession.h"
#include "world/ServerPlayerHalf.h"
#include "world/SessionServices.h"
#include "world/WorldServer.h"

namespace {

// Compares the exact class id before the static cast, so null and objects with another id, even of
// a derived class, give null.
CUnit* AsUnit(CMapObject* object) {
  return object && object->GetClassId() == CUnit::kClassId ? static_cast<CUnit*>(object) : nullptr;
}

CLeverObject* AsLever(CMapObject* object) {
  return object && object->GetClassId() == CLeverObject::kClassId ? static_cast<CLeverObject*>(object) : nullptr;
}

// The AI is a member of the unit's server half, so the pointer is good only as long as that half
// exists. Null for non-units and for units without a server half, which is why orders to them are
// dropped silently.
CUnitAI* AIOf(CMapObject* object) {
  CUnitServer* server = CServerScriptWorld::ServerOf(object);
  return server ? &server->ai : nullptr;
}

// Uses the same name-to-key conversion as AddUnitToServer, so a party member and a hero made under
// one name share a key. An empty name gives -1.
int32_t MemberKey(const CString& member) { return member.empty() ? -1 : NameToKey(member.c_str()); }

}  // namespace

CUnitServer* CServerScriptWorld::ServerOf(CMapObject* object) {
  CUnit* unit = AsUnit(object);
  return unit ? unit->GetServer() : nullptr;
}

// Negative numbers stop here and never reach the world's lookup.
CGameBase* CServerScriptWorld::Player(int number) const { return number < 0 ? nullptr : m_World.FindPlayer(number); }
// Null also when the player found is not a CPlayer, so callers need only one test.
CPlayer* CServerScriptWorld::PlayerRecord(int number) const { return dynamic_cast<CPlayer*>(Player(number)); }

// --- Server world

CMapObject* CServerScriptWorld::FindObject(int32_t id) { return m_World.FindObject(id); }
void CServerScriptWorld::RemoveObject(int32_t id) { m_World.RemoveObject(id); }

// Moves the object, resets a unit's action, marks the change, and may then clear the landing spot.
// Only an object without a unit server half pushes others away; a unit with one stops before that
// part even when pushAside is set.
void CServerScriptWorld::SetObjectPosition(CMapObject* object, const Vec3& position, bool pushAside) {
  if (!object) return;
  CAIMap& map = m_World.m_AIMap;
  CAIObjects& grid = map.Objects();
  // Read before the move overwrites it. A unit with a server half and pushAside set marks channel
  // 2 only when its height differs from this; in all other cases the channel is marked regardless.
  const float oldZ = object->m_Position.z;
  // An object outside the grid (a magic trap, one not filed yet) just moves.
  if (!grid.MoveObject(object, position) && object->m_AICell[0] < 0) object->PlacePosition(position);
  CUnitServer* server = ServerOf(object);
  if (server) server->ResetAction();
  // A unit pushing nothing aside marks the position channel only for a new height.
  if (!pushAside || !server || object->m_Position.z != oldZ) object->MarkChanged(2);
  if (!pushAside || server) return;
  // The objects standing where it landed make room, each to its nearest free cell.
  std::vector<CUnit*> near;
  // The search reaches twice the object's size, so a size of 1.5 collects units within 3.
  grid.CollectObjectsInRadius(object->m_Position, near, 2.0f * object->GetSize());
  std::vector<CUnit*> lifted;
  // All neighbours leave the grid before any is tested, so they do not block one another. A unit
  // the grid could not remove is left alone, as it must not be added back later.
  for (CUnit* unit : near)
    if (unit && static_cast<CMapObject*>(unit) != object && grid.RemoveObject(unit)) lifted.push_back(unit);
  for (CUnit* unit : lifted) {
    // A unit whose place is still free keeps it and is neither reset nor marked.
    if (!map.IsPlaceFree(unit)) {
      Vec3 free;
      // If no free cell is found the unit stays where it was, but it is still reset and marked.
      if (map.AdjustToFreeCell(unit, unit->m_Position, free)) unit->PlacePosition(free);
      if (CUnitServer* other = unit->GetServer()) other->ResetAction();
      unit->MarkChanged(2);
    }
    // Runs for each lifted unit, moved or not, or the unit would stay missing from the grid.
    // Adding it before the next one is tested lets later units take its new place into account.
    grid.AddObject(unit);
  }
}

int32_t CServerScriptWorld::GetFrameNumber() { return m_World.m_FrameNumber; }
float CServerScriptWorld::GetWorldTime() { return m_World.GetHour(); }
float CServerScriptWorld::GetNightValue() { return m_World.m_NightFactor; }
void CServerScriptWorld::SetHourLength(float length) { m_World.SetHourLength(length); }
void CServerScriptWorld::SetTimeOfDay(float hour) { m_World.SetTimeOfDay(hour); }
void CServerScriptWorld::SetWind(const Vec3& direction, float strength) { m_World.SetWind(direction, strength); }

// Numbers 0 to 4 are valid; any other returns a default alarm without touching the array. The
// result is a copy, so later changes to the start point do not show in it.
SScriptAlarm CServerScriptWorld::GetAlarm(int n) {
  SScriptAlarm alarm;
  if (n < 0 || n > 4) return alarm;
  const CWorldServer::SStartPoint& point = m_World.m_StartPoints[n];
  alarm.active = point.used != 0;
  alarm.frame = point.frame;
  alarm.x = point.x;
  alarm.y = point.y;
  return alarm;
}

// An alarm is the world's start point of the same number, placed at height 0; GetAlarm reads these
// points.
void CServerScriptWorld::InvokeAlarm(int n, float x, float y) { m_World.SetStartPoint(n, {x, y, 0}, 1); }
float CServerScriptWorld::GetCellHeight(float x, float y) { return m_World.GetCellHeight(x, y); }
float CServerScriptWorld::GetSurfaceHeight(float x, float y) { return m_World.m_AIMap.GetSurfaceHeight({x, y, 0}); }
bool CServerScriptWorld::IsLiquidCell(float x, float y) { return m_World.m_AIMap.GetCellFlag({x, y, 0}); }
void CServerScriptWorld::SetWaterLevel(int body, float level, int steps) {
  // The change takes at least one step: 0 or -3 steps become 1.
  m_World.SetWaterLevel(body, level, std::max(1, steps));
}
bool CServerScriptWorld::LoadMap(const CString& name) { return m_World.LoadMap(name.c_str()) != 0; }

// Returns false only when there is no spell manager or the text makes no spell; how the cast
// itself turns out is not reported.
bool CServerScriptWorld::CastSpell(const CString& text, const Vec3& from, CMapObject* target, const Vec3& at) {
  CSpellManager* spells = m_World.GetSpellManager();
  CSmartPtr<CSpell> spell = spells ? spells->CreateSpellFromString(text) : CSmartPtr<CSpell>();
  if (!spell) return false;
  // A target's current position takes precedence over the given point, which counts only when the
  // target is null.
  m_World.CastSpell(spell.Get(), nullptr, from, target, target ? target->m_Position : at, 0);
  return true;
}

// A hero of no player, made as the party's heroes are; a kind the unit
// database does not know makes nothing.
void CServerScriptWorld::AddUnitToServer(const CString& name, const CString& kind, const CString& title,
                                         const Vec3& position) {
  // The name becomes the hero's key. Activation follows only when a unit was made.
  if (CUnit* unit = m_World.CreateSingleHero(NameToKey(name.c_str()), kind.c_str(), title.c_str(), position))
    m_World.ActivateObject(unit);
}

// Appends without clearing, so the caller supplies an empty list if it wants these units alone.
void CServerScriptWorld::GetPlayerUnits(int player, std::vector<CMapObject*>& units) {
  if (CPlayer* record = PlayerRecord(player))
    for (const auto& [key, unit] : record->m_Units.Map()) units.push_back(unit);
}

int CServerScriptWorld::GetDiplomacy(int a, int b) { return m_World.m_Diplomacy.Get(a, b); }
void CServerScriptWorld::SetDiplomacy(int a, int b, int relation) { m_World.m_Diplomacy.Set(a, b, relation, 1); }
uint32_t CServerScriptWorld::GetHostileMask(int side) { return m_World.m_Diplomacy.GetHostileMask(side); }

int CServerScriptWorld::GetLeverState(CMapObject* object) {
  CLeverObject* lever = AsLever(object);
  // Anything that is not a lever reads as 0, the same as a lever in its first position.
  return lever ? lever->state : 0;
}

// With three positions, 7 becomes 2 and -5 becomes -1. The inner maximum keeps the upper limit at
// 0 for a lever with no positions, so the limit itself cannot turn into the step-on value.
void CServerScriptWorld::SwitchLever(CMapObject* object, int state, float time) {
  CLeverObject* lever = AsLever(object);
  if (!lever) return;
  // Past the last position stays at the last; a negative one steps on.
  lever->Switch(state < 0 ? -1 : std::min(state, std::max(lever->stateCount - 1, 0)), time);
}

void CServerScriptWorld::EnableLever(CMapObject* object, bool enabled) {
  CLeverObject* lever = AsLever(object);
  if (!lever) return;
  // The flag works in reverse: enabling clears kObjArmed and disabling sets it. The lever's
  // channel is marked either way, even when the flag already had that value.
  if (enabled)
    lever->m_Flags &= ~kObjArmed;
  else
    lever->m_Flags |= kObjArmed;
  lever->MarkChanged(CLeverObject::kChannel);
}

void CServerScriptWorld::SetLeverScience(CMapObject* object, int a, int b, int flags) {
  // The lock takes the flags first, although they come last among this method's arguments.
  if (CLeverObject* lever = AsLever(object)) lever->SetLock({uint32_t(flags), a, b});
}

bool CServerScriptWorld::GetObjectParams(CMapObject* object, SScriptObjectParams& params) {
  CMapObjectSpecific* half = object ? object->GetHalf() : nullptr;
  // The class id must match before the static cast below. On false, params is left untouched, so
  // the caller must not read it as filled.
  if (!half || half->GetClassId() != CMapObjectServer::kClassId) return false;
  const SMapObjectParams& p = static_cast<CMapObjectServer*>(half)->params;
  params.hitPoints = p.hitPoints;
  params.maxHitPoints = p.maxHitPoints;
  params.mana = p.mana;
  params.maxMana = p.maxMana;
  params.dead = half->IsDead() != 0;
  return true;
}

void CServerScriptWorld::ReceiveAttack(CMapObject* object, const SAttackInfo& attack) {
  if (!object) return;
  // The receiver takes a pointer it may write through, so it gets a copy and the caller's attack
  // stays unchanged.
  SAttackInfo copy = attack;
  object->ReceiveAttack(&copy, nullptr, nullptr);
}

// A null object gives the origin. The frame is handed over as a float, which is exact for whole
// numbers up to 16777216.
Vec3 CServerScriptWorld::GetFuturePoint(CMapObject* object, int32_t frame) {
  Vec3 point = {0, 0, 0};
  if (object) object->GetTargetPoint(point, static_cast<float>(frame));
  return point;
}

// --- Units and their AI

void CServerScriptWorld::UnitReceiveAttack(CMapObject* unit, const SAttackInfo& attack) {
  // Goes straight to the unit's server half, while ReceiveAttack goes through the object. Objects
  // without such a half are ignored.
  CUnitServer* server = ServerOf(unit);
  if (!server) return;
  SAttackInfo copy = attack;
  server->ReceiveAttack(&copy, nullptr, nullptr);
}

void CServerScriptWorld::CommandMove(CMapObject* unit, const Vec3& point) {
  if (CUnitAI* ai = AIOf(unit)) ai->CommandMove(point, 0, 0);
}
void CServerScriptWorld::CommandTurn(CMapObject* unit, const Vec3& direction) {
  if (CUnitAI* ai = AIOf(unit)) ai->CommandTurn(direction, 0);
}
void CServerScriptWorld::CommandFollow(CMapObject* unit, CMapObject* target) {
  if (CUnitAI* ai = AIOf(unit)) ai->CommandFollow(target);
}
void CServerScriptWorld::CommandAttack(CMapObject* unit, CMapObject* target) {
  // A null target gives no attack order here, whereas CommandFollow passes a null target on to the
  // AI.
  if (CUnitAI* ai = AIOf(unit); ai && target) ai->CommandAttack(target);
}
void CServerScriptWorld::CommandUseAt(CMapObject* unit, int quickSlot, const Vec3& point) {
  if (CUnitAI* ai = AIOf(unit)) ai->CommandUseAt(quickSlot, point, 0);
}
void CServerScriptWorld::SetMoveMode(CMapObject* unit, int mode) {
  // Acts on the server half itself, as Hold and PlayAnimation do, and not on the AI that takes the
  // other orders.
  if (CUnitServer* server = ServerOf(unit)) server->SetMoveMode(mode);
}
void CServerScriptWorld::Hold(CMapObject* unit) {
  if (CUnitServer* server = ServerOf(unit)) server->Hold();
}
void CServerScriptWorld::StopAction(CMapObject* unit) {
  if (CUnitAI* ai = AIOf(unit)) ai->StopAction();
}
void CServerScriptWorld::MakeGuard(CMapObject* unit, float x, float y, float radius) {
  // Scripts give only x and y, so the guarded point has height 0.
  if (CUnitAI* ai = AIOf(unit)) ai->MakeGuard({x, y, 0}, radius);
}
void CServerScriptWorld::MakeSentry(CMapObject* unit, float x, float y) {
  if (CUnitAI* ai = AIOf(unit)) ai->MakeSentry({x, y, 0});
}
void CServerScriptWorld::ReapplyLogic(CMapObject* unit) {
  if (CUnitAI* ai = AIOf(unit)) ai->ReapplyLogic();
}
void CServerScriptWorld::PlayAnimation(CMapObject* unit, const CString& name) {
  if (CUnitServer* server = ServerOf(unit)) server->CommandPlayAnimation(name.c_str());
}
void CServerScriptWorld::ClearMotivations(CMapObject* unit) {
  if (CUnitAI* ai = AIOf(unit)) ai->ClearMotivations();
}
void CServerScriptWorld::RemoveMotivationOfType(CMapObject* unit, int type) {
  if (CUnitAI* ai = AIOf(unit)) ai->RemoveMotivationOfType(type);
}
void CServerScriptWorld::PushUMSentry(CMapObject* unit, float x, float y) {
  if (CUnitAI* ai = AIOf(unit)) ai->PushUMSentry({x, y, 0});
}
void CServerScriptWorld::PushUMGuard(CMapObject* unit, float x, float y, float radius, float stayTime) {
  if (CUnitAI* ai = AIOf(unit)) ai->PushUMGuard({x, y, 0}, radius, stayTime);
}
// Must come before points are added: the three methods below look the patrol motivation up and do
// nothing when the unit has none.
void CServerScriptWorld::PushUMPatrol(CMapObject* unit) {
  if (CUnitAI* ai = AIOf(unit)) ai->PushUMPatrol();
}
void CServerScriptWorld::ClearPatrolPoints(CMapObject* unit) {
  CUnitAI* ai = AIOf(unit);
  // Removes only the points; the patrol motivation stays and can be given new ones.
  if (CUMPatrol* patrol = ai ? ai->GetPatrolMotivation() : nullptr) patrol->points.clear();
}
void CServerScriptWorld::AddPatrolPoint(CMapObject* unit, const Vec3& point) {
  CUnitAI* ai = AIOf(unit);
  if (CUMPatrol* patrol = ai ? ai->GetPatrolMotivation() : nullptr) patrol->AddPoint(point);
}
void CServerScriptWorld::AddPatrolLookOrder(CMapObject* unit, float angle, float wait, int32_t turn, int32_t hold) {
  CUnitAI* ai = AIOf(unit);
  CUMPatrol* patrol = ai ? ai->GetPatrolMotivation() : nullptr;
  // The look order goes to the point added last, so each point must be followed by its own orders
  // before the next is added. Without a point it is dropped.
  if (patrol && !patrol->points.empty()) patrol->points.back().AddLookOrder(angle, wait, turn, hold != 0);
}
void CServerScriptWorld::PushUMAggression(CMapObject* unit) {
  if (CUnitAI* ai = AIOf(unit)) ai->PushUMAggression();
}
void CServerScriptWorld::PushUMRevenge(CMapObject* unit) {
  if (CUnitAI* ai = AIOf(unit)) ai->PushUMRevenge();
}
void CServerScriptWorld::PushUMSuspection(CMapObject* unit) {
  if (CUnitAI* ai = AIOf(unit)) ai->PushUMSuspection();
}
void CServerScriptWorld::PushUMCorpseWatcher(CMapObject* unit) {
  if (CUnitAI* ai = AIOf(unit)) ai->PushUMCorpseWatcher();
}
void CServerScriptWorld::PushUMFear(CMapObject* unit, int flag) {
  // Reduces the flag to 0 or 1, so 5 is passed as 1.
  if (CUnitAI* ai = AIOf(unit)) ai->PushUMFear(flag ? 1 : 0);
}
void CServerScriptWorld::PushUMPlayer(CMapObject* unit) {
  if (CUnitAI* ai = AIOf(unit)) ai->PushUMPlayer();
}
void CServerScriptWorld::PushUMFollow(CMapObject* unit, CMapObject* target) {
  if (CUnitAI* ai = AIOf(unit)) ai->PushUMFollow(target);
}
int CServerScriptWorld::GetAIState(CMapObject* unit) {
  CUnitAI* ai = AIOf(unit);
  return ai ? ai->m_State : 0;
}
void CServerScriptWorld::GetSeenObjects(CMapObject* unit, std::vector<CMapObject*>& seen) {
  // Replaces the caller's list instead of adding to it, and leaves it unchanged when the object
  // has no server half.
  if (CUnitServer* server = ServerOf(unit)) seen = server->SeenObjects();
}
int CServerScriptWorld::GetAIClass(CMapObject* object) {
  CUnit* unit = AsUnit(object);
  return unit ? unit->aiClass : -1;
}
int CServerScriptWorld::GetUnitPlayerNumber(CMapObject* object) {
  CUnit* unit = AsUnit(object);
  // A unit without a player gives -1, the same as an object that is not a unit.
  return unit && unit->GetPlayer() ? m_World.PlayerNumber(unit->GetPlayer()) : -1;
}
void CServerScriptWorld::GetHostilityMasks(CMapObject* object, uint32_t& first, uint32_t& second) {
  CUnit* unit = AsUnit(object);
  // Both masks are written in every case, so the caller need not set them first.
  first = unit ? unit->hostileSides : 0;
  second = unit ? unit->hostileFilter : 0;
}
void CServerScriptWorld::SetEnemyMask(CMapObject* object, uint32_t mask) {
  if (CUnit* unit = AsUnit(object)) unit->SetEnemyMask(mask);
}
void CServerScriptWorld::AddEnemyMask(CMapObject* object, uint32_t bits) {
  if (CUnit* unit = AsUnit(object)) unit->AddEnemyMask(bits);
}
void CServerScriptWorld::SetSide(CMapObject* object, int side) {
  if (CUnit* unit = AsUnit(object)) unit->SetSide(side);
}
void CServerScriptWorld::SetUnitPlayer(CMapObject* object, int player) {
  CUnit* unit = AsUnit(object);
  if (!unit) return;
  // A negative number takes the unit from its player. A number that finds no player changes
  // nothing, so the unit keeps the one it has.
  if (player < 0) {
    unit->SetPlayer(nullptr);
  } else if (CPlayer* record = PlayerRecord(player)) {
    unit->SetPlayer(record);
  }
}
float CServerScriptWorld::UnitGroundHeight(CMapObject* object, float x, float y) {
  CUnit* unit = AsUnit(object);
  // Without a unit to ask, the height of the cell is used.
  return unit ? unit->GroundHeight(x, y) : m_World.GetCellHeight(x, y);
}

// The result says whether the name made an item, not whether the unit got it. An object that is
// not a unit, or an item that is not a quest item, still returns true, and the smart pointer lets
// the unused item go.
bool CServerScriptWorld::GiveUnitQuestItem(CMapObject* object, const CString& name) {
  CUnit* unit = AsUnit(object);
  CItemPtr item(m_World.CreateItemByName(name.c_str()));
  if (!item) return false;
  if (unit && item->GetClassId() == CItemQuest::kClassId) unit->AddQuestItem(item.Get());
  return true;
}

void CServerScriptWorld::RemoveUnitQuestItem(CMapObject* object, int32_t key) {
  CUnit* unit = AsUnit(object);
  if (!unit) return;
  // Removes only the first item with this key and returns at once, because the removal shifts the
  // positions the loop counts by.
  for (size_t i = 0; i < unit->questItems.size(); ++i)
    if (unit->questItems[i] && unit->questItems[i]->GetKey() == key) {
      unit->RemoveQuestItem(int(i));
      unit->MarkChanged(5);
      return;
    }
}

bool CServerScriptWorld::GiveUnitSpell(CMapObject* object, const CString& name) {
  CItemPtr item(m_World.CreateSpellScroll(name.c_str()));
  if (!item) return false;
  // A negative slot means the spell was not taken, and then no inventory is sent. The method still
  // returns true, because false is kept for a name that makes no scroll.
  if (CUnit* unit = AsUnit(object); unit && unit->AddSpell(item.Get()) >= 0) unit->SendInventoryToHalf();
  return true;
}

void CServerScriptWorld::RaiseSkill(CMapObject* unit, int group, int skill, int amount) {
  CUnitServer* server = ServerOf(unit);
  if (!server) return;
  // Group 0 holds the ordinary skills, and any other group number means combat skills.
  if (group == 0)
    server->params.RaiseSkill(skill, amount, server->owner);
  else
    server->params.RaiseCombatSkill(skill, amount, server->owner);
}

void CServerScriptWorld::RaiseAttribute(CMapObject* unit, int attribute, int amount) {
  CUnitServer* server = ServerOf(unit);
  if (!server) return;
  const float by = float(amount);
  // 0 is strength, 1 dexterity and 2 intelligence; other numbers change nothing.
  if (attribute == 0) server->params.RaiseStrength(by, server->owner);
  if (attribute == 1) server->params.RaiseDexterity(by, server->owner);
  if (attribute == 2) server->params.RaiseIntelligence(by, server->owner);
}

// --- Effects made by scripts: made, filled, then registered (which marks
// them changed for the players).

namespace {

// Makes the effect by the class id of T and gives null when nothing of that type results. Setting
// the position needs no change mark here, since the caller registers the effect afterwards.
template <class T>
T* MakeScriptEffect(CWorldServer& world, const Vec3& position) {
  auto* effect = dynamic_cast<T*>(MakeEffect(world, T::kClassId));
  if (effect) effect->SetPosition(position);
  return effect;
}

// The caller fills the effect before this call, so that players are told of the finished effect.
// The key returned is the script's only handle to it.
int32_t RegisterScriptEffect(CWorldServer& world, CEffect* effect) {
  world.RegisterObject(effect);
  return effect->GetKey();
}

}  // namespace

int32_t CServerScriptWorld::CreateSoundEffect(const CString& sound, const Vec3& position, float nearDistance,
                                              float farDistance, int loop) {
  auto* effect = MakeScriptEffect<CEffectSound>(m_World, position);
  // Scripts get -1 when no effect was made. The methods taking a key treat negative ones as no
  // effect, so a script can pass the -1 on without testing it.
  if (!effect) return -1;
  effect->SetName(sound.c_str());
  effect->m_Near = nearDistance;
  effect->m_Far = farDistance;
  effect->m_Loop = loop;
  return RegisterScriptEffect(m_World, effect);
}
int32_t CServerScriptWorld::CreateParticleEffect(int32_t type, const Vec3& position, float size) {
  auto* effect = MakeScriptEffect<CEffectParticle>(m_World, position);
  if (!effect) return -1;
  effect->m_Type = type;
  effect->m_Size = size;
  return RegisterScriptEffect(m_World, effect);
}
int32_t CServerScriptWorld::CreateLightEffect(const Vec3& position, float range, float r, float g, float b) {
  auto* effect = MakeScriptEffect<CEffectPointLight>(m_World, position);
  if (!effect) return -1;
  effect->m_Range = range;
  effect->m_Colour = {r, g, b};
  return RegisterScriptEffect(m_World, effect);
}
int32_t CServerScriptWorld::CreateLightningEffect(const Vec3& from, const Vec3& to, float width) {
  auto* effect = MakeScriptEffect<CEffectLightning>(m_World, from);
  if (!effect) return -1;
  effect->SetEnds(from, to, width);
  return RegisterScriptEffect(m_World, effect);
}
void CServerScriptWorld::RemoveEffect(int32_t key) {
  if (key >= 0) m_World.ReleaseEffect(key);
}
// Looks only for an entry in the table, while Effect also requires it to be a CEffect.
bool CServerScriptWorld::EffectExists(int32_t key) { return key >= 0 && m_World.m_Effects.Lookup(key) != nullptr; }
CEffect* CServerScriptWorld::Effect(int32_t key) const {
  return key >= 0 ? dynamic_cast<CEffect*>(m_World.m_Effects.Lookup(key)) : nullptr;
}
bool CServerScriptWorld::GetEffectPosition(int32_t key, Vec3& position) {
  CEffect* effect = Effect(key);
  // The caller's position is left as it was when the effect is not found.
  if (effect) position = effect->m_Position;
  return effect != nullptr;
}
// The vector is a shift, not a destination.
void CServerScriptWorld::MoveEffect(int32_t key, const Vec3& delta) {
  CEffect* effect = Effect(key);
  if (!effect) return;
  auto moved = [&](const Vec3& p) { return Vec3{p.x + delta.x, p.y + delta.y, p.z + delta.z}; };
  // Lightning is placed by two ends, so both shift and its length and width stay. Ends (0,0,0) and
  // (10,0,0) moved by (0,5,0) become (0,5,0) and (10,5,0).
  if (auto* lightning = dynamic_cast<CEffectLightning*>(effect)) {
    lightning->SetEnds(moved(lightning->m_Start), moved(lightning->m_End), lightning->m_Width);
    return;
  }
  effect->SetPosition(moved(effect->m_Position));
  // The effect is already registered, so a later change has to be marked for the players to learn
  // of it.
  effect->SetChanged();
}
void CServerScriptWorld::SetParticleSize(int32_t key, float size) {
  if (auto* particle = dynamic_cast<CEffectParticle*>(Effect(key))) {
    particle->m_Size = size;
    particle->SetChanged();
  }
}
void CServerScriptWorld::AttachParticles(int32_t key, int32_t objectId) {
  if (auto* particle = dynamic_cast<CEffectParticle*>(Effect(key))) particle->SetAttachObject(objectId);
}

// --- Items, spells, quests and the party roster

bool CServerScriptWorld::GiveItem(int player, const CString& name) {
  CPlayer* record = PlayerRecord(player);
  // An absent player counts as success: false is reserved for a name that makes no item.
  if (!record) return true;
  CItemPtr item(m_World.CreateItemByName(name.c_str()));
  if (!item) return false;
  record->AddObjects({item.Get()}, 0);
  return true;
}

void CServerScriptWorld::EraseQuestItem(int player, int32_t key) {
  if (CPlayer* record = PlayerRecord(player)) record->RemoveItemByKey(key);
}

bool CServerScriptWorld::HasQuestItem(int player, int32_t key) {
  CPlayer* record = PlayerRecord(player);
  return record && record->HasQuestItem(key);
}

void CServerScriptWorld::FixItems() {
  CItemManager* items = m_World.GetItemManager();
  if (!items) return;
  // Covers each item the world's manager holds, whoever carries it, and not only those of one
  // player.
  for (const auto& [key, object] : items->GetInstanceMap().GetMap())
    if (auto* item = dynamic_cast<CItem*>(object)) item->m_Durability = item->m_MaxDurability;
}

// In a network game the session decides whether the quest counts; its reward
// is then shared among every player. A quest that counts brings every shop of
// the camp new goods at its next visit.
bool CServerScriptWorld::QuestComplete(int player, const CString& quest) {
  const SQuestRecord* record = g_QuestDatabase.FindQuest(quest.c_str());
  // An unknown quest returns false before any reward or restock.
  if (!record) return false;
  if (SharedSession()) {
    // When the session does not count the quest, the answer is still true, because the quest
    // exists, but there is no experience and no restock.
    if (!g_GameSession.EndNetworkMission(quest.c_str())) return true;
    m_World.DistributeExperience(static_cast<CPlayer*>(nullptr), record->exp);
  } else if (auto* found = dynamic_cast<CPlayer*>(Player(player))) {
    m_World.DistributeExperience(found, record->exp);
  }
  // Outside a network game this runs even when the player was not found and no experience was
  // given.
  g_PartyRoster.MarkShopsForRestock();
  return true;
}

CParty* CServerScriptWorld::NamedParty(int player, const CString& name) const {
  CPartyList& list = g_PartyRoster.m_PartyList;
  // The current name stands for the player's own live party, not for an entry in the list. Without
  // that player the result is null, even if the list has an entry of this name. For other names
  // the player number has no effect.
  if (name == list.m_CurrentName) {
    CPlayer* record = PlayerRecord(player);
    return record ? &record->GetParty() : nullptr;
  }
  return list.FindByName(name);
}

void CServerScriptWorld::AddUnitToParty(int player, const CString& partyName, const CString& member,
                                        const CString& kind) {
  CParty* party = NamedParty(player, partyName);
  if (!party) return;
  // The key ties the member to its unit; RemoveUnitFromParty and the copy methods find members by
  // it.
  if (CPersonage* personage = party->AddPersonage(member.c_str(), kind.c_str(), ""))
    personage->unitKey = MemberKey(member);
}

void CServerScriptWorld::RemoveUnitFromParty(int player, const CString& partyName, const CString& member) {
  if (CParty* party = NamedParty(player, partyName)) party->RemovePersonageOfUnit(MemberKey(member));
}

void CServerScriptWorld::CreateParty(int player, const CString& name) {
  // The roster is shared by all players; the number only has to belong to an existing one.
  if (Player(player)) g_PartyRoster.m_PartyList.AddParty(name);
}
void CServerScriptWorld::RemoveParty(int player, const CString& name) {
  if (Player(player)) g_PartyRoster.m_PartyList.RemoveParty(name);
}
void CServerScriptWorld::SetCurrentParty(int player, const CString& name) {
  // Only the name changes and no party is moved or copied, but from here on NamedParty takes this
  // name as the player's own party.
  if (Player(player)) g_PartyRoster.m_PartyList.m_CurrentName = name;
}

void CServerScriptWorld::CopyStats(int player, const CString& fromParty, const CString& from, const CString& toParty,
                                   const CString& to) {
  CParty* a = NamedParty(player, fromParty);
  CParty* b = NamedParty(player, toParty);
  CPersonage* source = a ? a->FindPersonageByUnit(MemberKey(from)) : nullptr;
  CPersonage* target = b ? b->FindPersonageByUnit(MemberKey(to)) : nullptr;
  // Both members must exist, or nothing is copied. The target keeps its own key and items, so it
  // still belongs to the same unit.
  if (!source || !target) return;
  target->params = source->params;
  target->displayName = source->displayName;
}

void CServerScriptWorld::CopyItems(int player, const CString& fromParty, const CString& from, const CString& toParty,
                                   const CString& to) {
  CParty* a = NamedParty(player, fromParty);
  CParty* b = NamedParty(player, toParty);
  CPersonage* source = a ? a->FindPersonageByUnit(MemberKey(from)) : nullptr;
  CPersonage* target = b ? b->FindPersonageByUnit(MemberKey(to)) : nullptr;
  // The target's party is passed along with the source member, and CopyStats must be called
  // separately to bring the values over.
  if (source && target) target->CopyItemsFrom(*source, *b);
}

void CServerScriptWorld::AddLoot(int player, const CString& from, const CString& to) {
  CParty* a = NamedParty(player, from);
  CParty* b = NamedParty(player, to);
  // With one party on both sides the loop would add to the inventory it is walking through, and
  // the money would double.
  if (!a || !b || a == b) return;
  for (const auto& item : a->m_Inventory) b->AddItem(item.Get(), true, true);
  // The sum is made in 64 bits, so 2000000000 plus 2000000000 does not overflow before PartyMoney
  // turns it into an amount a party can hold. The first party keeps its items and money.
  b->m_Money = PartyMoney(int64_t(b->m_Money) + a->m_Money);
}

void CServerScriptWorld::CopyLoot(int player, const CString& from, const CString& to) {
  CParty* a = NamedParty(player, from);
  CParty* b = NamedParty(player, to);
  // With one party on both sides, the clear below would empty the inventory before it could be
  // copied.
  if (!a || !b || a == b) return;
  // Unlike AddLoot, this replaces what the second party had, both items and money.
  b->ClearInventory();
  for (const auto& item : a->m_Inventory) b->AddItem(item.Get(), true, true);
  b->m_Money = a->m_Money;
}

// The heroes leave and enter again where they stood, through the roster as
// on a zone change; the client keeps its view.
void CServerScriptWorld::RedeployParty(int player) {
  CPlayer* record = PlayerRecord(player);
  if (!record) return;
  // LeaveZone fills this list and EnterZone places the heroes from it, so it must live across both
  // calls.
  std::vector<SDeployUnitInfo> deploy;
  m_World.LeaveZone(record, &deploy);
  // The party is stored only after the heroes have left the zone, and restored before they enter
  // again.
  g_PartyRoster.StoreParty(record->m_Party);
  g_PartyRoster.RestoreParty(record->m_Party);
  if (CPlayerSpecific* half = record->GetSpecific()) {
    // The client is sent the restored party before its heroes come back into the zone.
    half->SendParty();
    half->m_ViewPoint.z = CUnitAI::kUnsetPoint;
  }
  m_World.EnterZone(record, &deploy, 0);
}
void CServerScriptWorld::RecalcMercBriefings() { m_World.UpdateMercenaryVariables(); }

// --- Players and the session

bool CServerScriptWorld::HasPlayer(int player) { return Player(player) != nullptr; }

void CServerScriptWorld::SetGodMode(int player, int value) {
  if (CPlayer* record = PlayerRecord(player)) record->invulnerability = value;
}

// Events reach every client as the world value and the interface command;
// the event number has no field of its own there.
void CServerScriptWorld::SendEvent(int, int b) {
  for (CGameBase* player : m_World.Players())
    if (auto* record = dynamic_cast<CPlayer*>(player); record && record->GetSpecific())
      record->GetSpecific()->SendWorldValue(b);
}

void CServerScriptWorld::SendStringEvent(int, const CString& text) {
  for (CGameBase* player : m_World.Players())
    if (auto* record = dynamic_cast<CPlayer*>(player); record && record->GetSpecific())
      record->GetSpecific()->SendUICommand(text.c_str());
}

void CServerScriptWorld::GameOver() {
  // Only player 0 is told, and only when its half is a server half; otherwise the call does
  // nothing.
  CPlayer* record = PlayerRecord(0);
  if (auto* server = record ? dynamic_cast<CPlayerServer*>(record->GetSpecific()) : nullptr) server->EndOfGame();
}

void CServerScriptWorld::GameOverWithText(const CString& a, const CString& b) {
  CPlayer* record = PlayerRecord(0);
  if (auto* server = record ? dynamic_cast<CPlayerServer*>(record->GetSpecific()) : nullptr)
    server->GameOver(a.c_str(), b.c_str());
}

void CServerScriptWorld::PlayMusic(int player, const CString& track) {
  CPlayer* record = PlayerRecord(player);
  if (record && record->GetSpecific()) record->GetSpecific()->SendMusic(track.c_str());
}

void CServerScriptWorld::GoToZone(int player, const CString& zone, int entry) {
  CPlayer* record = PlayerRecord(player);
  if (auto* server = record ? dynamic_cast<CPlayerServer*>(record->GetSpecific()) : nullptr)
    server->GoToZone(zone.c_str(), entry);
}

// In a network game the session keeps the variables all players share.
CChatServer* CServerScriptWorld::SharedSession() const {
  // All three conditions must hold: a session exists, it is live, and the game is a network game.
  // Callers take null to mean that the player's own variables apply.
  CChatServer* session = g_pChatServer.Get();
  return session && session->IsLive() && g_GameSession.IsNetworkGame() ? session : nullptr;
}

void CServerScriptWorld::SetGameVariable(int player, const CString& name, float value, bool onlyLarger) {
  if (CChatServer* session = SharedSession()) {
    // In the shared session 0 removes the variable, even when only larger values should count, so
    // this test comes first.
    if (value == 0)
      session->RemoveGlobalVar(name);
    else if (onlyLarger)
      session->RaiseGlobalVar(name, value);
    else
      session->SetGlobalVar(name, value);
    // The player's own table is left alone here, and the player number plays no part.
    return;
  }
  CPlayer* record = PlayerRecord(player);
  if (!record) return;
  if (CPlayerSpecific* half = record->GetSpecific()) {
    if (onlyLarger)
      half->SetVariable(name.c_str(), value);
    else
      half->SendVariable(name.c_str(), value);
    return;
  }
  CGlobalVarTable& variables = record->GetParty().m_Variables;
  // Without a half the table is changed directly. With onlyLarger set, 5 over a stored 8 leaves 8;
  // without it, 5 is stored.
  variables.Set(name, onlyLarger ? std::max(value, variables.Get(name)) : value);
}

void CServerScriptWorld::DeleteGameVariable(int player, const CString& name) {
  // Unlike setting, deleting goes on after the session: the variable is removed for the player as
  // well.
  if (CChatServer* session = SharedSession()) session->RemoveGlobalVar(name);
  CPlayer* record = PlayerRecord(player);
  if (!record) return;
  if (record->GetSpecific())
    record->GetSpecific()->SendRemoveVariable(name.c_str());
  else
    record->GetParty().m_Variables.Remove(name);
}

float CServerScriptWorld::GetGameVariable(int player, const CString& name) {
  // The session's answer is final, so a value only the player has is not seen during a shared
  // game.
  if (CChatServer* session = SharedSession()) return session->GetGlobalVar(name);
  CPlayer* record = PlayerRecord(player);
  return record ? record->GetParty().m_Variables.Get(name) : 0.0f;
}

void CServerScriptWorld::GiveMoney(int player, int amount) {
  CPlayer* record = PlayerRecord(player);
  if (!record) return;
  // A negative amount takes money away. The 64-bit sum keeps a large gift from overflowing before
  // PartyMoney converts it.
  record->GetParty().m_Money = PartyMoney(int64_t(record->GetParty().m_Money) + amount);
  record->AddObjects({}, 0);
}

float CServerScriptWorld::GetMoney(int player) {
  CPlayer* record = PlayerRecord(player);
  // A float holds whole amounts exactly only up to 16777216; 16777217 reads back as 16777216.
  return record ? float(record->GetParty().m_Money) : 0.0f;
}

int CServerScriptWorld::GetLootCount(int player) {
  CPlayer* record = PlayerRecord(player);
  return record ? record->lootCount : 0;
}

int CServerScriptWorld::GetLivingPartyUnits(int player) {
  CPlayer* record = PlayerRecord(player);
  // An absent player gives -1, which keeps it apart from 0, a party with no living unit in the
  // world.
  if (!record) return -1;
  int living = 0;
  for (const CPersonage& personage : record->GetParty().m_Personages) {
    CMapObject* unit = m_World.FindObject(personage.unitKey);
    // A member whose key finds nothing in the world is not counted, just like a dead one.
    if (unit && unit->GetClassId() == CUnit::kClassId && !unit->IsDead()) ++living;
  }
  return living;
}

int32_t CServerScriptWorld::GetPartyUnitId(int player, int member) {
  CPlayer* record = PlayerRecord(player);
  if (!record || member < 0) return -1;
  const std::vector<CPersonage>& personages = record->GetParty().m_Personages;
  // The index starts at 0, so in a party of three, member 2 is the last and member 3 gives -1.
  return size_t(member) < personages.size() ? personages[size_t(member)].unitKey : -1;
}

// The session's leader in a network game, else player 0's first hero.
int32_t CServerScriptWorld::GetLeaderId() {
  // Returned instead of -1 when player 0 is absent or has an empty party, so callers cannot test
  // for a negative key.
  constexpr int32_t kNoLeader = 1000011214;
  if (CChatServer* session = SharedSession()) return session->GetLeaderHeroKey();
  CPlayer* record = PlayerRecord(0);
  if (!record || record->GetParty().m_Personages.empty()) return kNoLeader;
  return record->GetParty().m_Personages.front().unitKey;
}

// The send pass's alert level: 2 while a unit of the player fights.
int CServerScriptWorld::GetDangerState(int player) {
  CPlayer* record = PlayerRecord(player);
  return record ? record->GetFightState() : -1;
}

// What the send pass last chose for the player's client.
static const CAArray<CMapObject*>* VisibleSet(CPlayer* player) {
  CServerPlayerHalf* half = ServerHalfOf(player);
  // Points into the half's live array, which later send passes change, so use it at once and do
  // not keep it.
  return half ? &half->SentObjects() : nullptr;
}

bool CServerScriptWorld::IsSeenByPlayer(int player, CMapObject* object) {
  const CAArray<CMapObject*>* visible = VisibleSet(PlayerRecord(player));
  // Compares pointers against what the client was told of. Objects that only the player's units
  // see do not count here, unlike in GetPlayerSees.
  return object && visible && std::find(visible->begin(), visible->end(), object) != visible->end();
}

// Adds the objects sent to the client, then the player's units, then what each unit sees. The list
// is neither cleared nor freed of repeats: an object already sent and seen by two units appears
// three times. False means only that the player does not exist.
bool CServerScriptWorld::GetPlayerSees(int player, std::vector<CMapObject*>& objects) {
  if (!Player(player)) return false;
  if (const CAArray<CMapObject*>* visible = VisibleSet(PlayerRecord(player)))
    objects.insert(objects.end(), visible->begin(), visible->end());
  std::vector<CMapObject*> units;
  GetPlayerUnits(player, units);
  for (CMapObject* unit : units) {
    objects.push_back(unit);
    if (CUnitServer* server = ServerOf(unit))
      for (CMapObject* seen : server->SeenObjects()) objects.push_back(seen);
  }
  return true;
}

// --- Presentation, on this process's client through the session.

void CServerScriptWorld::PlayCamera(const CString& name) { g_GameSession.StartCameraPathAt(name.c_str(), 0); }
bool CServerScriptWorld::IsCameraPlaying() { return g_GameSession.IsCameraOnPath(); }

// The name joins a folder: only a bare name plays.
void CServerScriptWorld::PlayMovie(const CString& name) {
  if (!IsBareName(name)) {
    LogChannel(kLogConsole) << "Movie name refused: " << name << std::endl;
    return;
  }
  SessionServices().PlayMovie(name.c_str(), 0, true, true);
}

void CServerScriptWorld::SetBackgroundColour(float r, float g, float b) { g_GameSession.SetBackgroundColour(r, g, b); }
void CServerScriptWorld::ConsolePrint(const CString& text) { LogChannel(kLogConsole) << text << std::endl; }

// Draws from one global generator, so each call moves the sequence on for other users of that
// state.
uint32_t CServerScriptWorld::NextRandom() { return IsaacNext(g_IsaacState); }
