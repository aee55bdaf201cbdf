// The unit server's record: reset, the slots of the unit half, the parameter
// record and the save format with its version gates.
#include "objects/UnitServer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <tuple>

#include "net/Player.h"
#include "ai/AISettings.h"
#include "foundation/BaseManager.h"
#include "foundation/LogChannels.h"
#include "foundation/Save.h"
#include "foundation/StreamGuard.h"
#include "objects/MapObjectHalves.h"
#include "objects/Unit.h"
#include "objects/UnitServerRules.h"
#include "platform/Crt.h"
#include "rules/Effect.h"
#include "rules/Item.h"
#include "world/World.h"
#include "world/WorldServer.h"

// The AI needs its way back to this half before Reset runs, and Reset sets it again after
// ai.Reset(), so it holds at both points.
CUnitServer::CUnitServer() {
  ai.SetUnitServer(this);
  Reset();
}

CUnitServer::~CUnitServer() {
  // The unit is on its way out; its world may be too.
  owner = nullptr;
  // With owner already null, World() and Derived() give null and Now() gives 0, so nothing the
  // reset asks of them leads back to the unit.
  Reset();
}

// Must work without an owner, since the constructor and the destructor run it that way. Load
// starts from it too: a field that an older save lacks keeps the value set here. A new saved field
// therefore needs its default here as well as its place in Save and LoadBody. The test records
// sentEvents and calls are left alone; Create clears calls itself.
void CUnitServer::Reset() {
  order.Clear();
  order.state = kCmdStand;
  next.Clear();
  frozen = paused = 0;
  queue.Clear();
  route.Clear();
  savedQueue.Clear();
  strike.Reset();
  action = kActionStopped;
  pendingHitDirection = -1;
  savedQueuePending = routeFailed = routeRestart = moveAnimStarted = 0;
  currentMode = requestedMode = kModeWalk;
  currentAlert = currentRun = requestedAlert = requestedRun = 0;
  runCheck = 0;
  // The sparkle is the world's effect: it ends with the unit's hold on it.
  EndLoopedSound();
  layerUpdateTick = -1;
  readyTick = replanTick = 0;
  orderFailed = deathHandled = 0;
  queued = 0;
  queuedBehind.Release();
  stanceChange = 0;
  ai.Reset();
  ai.SetUnitServer(this);
  alarm.Clear();
  hearing = nullptr;
  noiseFactor = runFactor = visibilityFactor = sightFactor = 1.0f;
  params.Reset();
  std::fill(std::begin(combatValues), std::end(combatValues), int16_t(0));
  tameStage = 0;
  savedSide = tamerSide = -1;
  senseMask = 15;
  knownEnemies = 0;
  fallSpeed = 0;
  // The keys go back together with the lists below, so an emptied list is not taken for a cached
  // one.
  cachedMoveKey = cachedIdleKey = kNoCachedKey;
  cachedMove.Clear();
  cachedIdle.Clear();
  idleCounter = 0;
  orderStartTick = 0;
  contSpells.clear();
  onAnimationEnd = nullptr;
  shownPaused = shownMode = -1;
}

// The hook is static, one for all units, so the key is how it tells which unit's animation ended.
void CUnitServer::CallAnimationEndHook() {
  if (animationEndHook && owner) animationEndHook(owner->GetKey());
}

int CUnitServer::Create() {
  CUnitSpecific::Create();
  Reset();
  ai.SetUnitServer(this);
  calls.clear();
  return 1;
}

void CUnitServer::Destroy() {
  Reset();
  CUnitSpecific::Destroy();
}

void CUnitServer::Detach() { Reset(); }

// Goes from the owner through its manager to the attached world and gives null at the first
// missing link; the key lookups below rely on that.
CWorld* CUnitServer::World() const {
  CBaseManager* manager = owner ? owner->GetManager() : nullptr;
  return manager ? manager->GetAttachedWorld() : nullptr;
}

// The world's frame number is the clock that readyTick is measured against. Outside a world it is
// 0.
int32_t CUnitServer::Now() const {
  CWorldBase* world = owner ? owner->GetWorld() : nullptr;
  return world ? world->m_FrameNumber : 0;
}

// Gives null for the empty key, without a world or manager, and also when the key belongs to
// something that is not a map object, because the cast then fails.
CMapObject* CUnitServer::FindObjectByKey(int32_t key) const {
  if (key == kKeyNone) return nullptr;
  CWorld* world = World();
  CBaseManager* manager = world ? world->GetMapObjectManager() : nullptr;
  return manager ? dynamic_cast<CMapObject*>(manager->Find(key)) : nullptr;
}

CGameBase* CUnitServer::FindEffectByKey(int32_t key) const {
  CWorld* world = key == kKeyNone ? nullptr : World();
  CBaseManager* manager = world ? world->GetEffectManager() : nullptr;
  return manager ? manager->Find(key) : nullptr;
}

CItem* CUnitServer::FindItemByKey(int32_t key) const {
  if (key == kKeyNone) return nullptr;
  CWorld* world = World();
  CBaseManager* items = world ? static_cast<CBaseManager*>(world->GetItemManager()) : nullptr;
  return items ? dynamic_cast<CItem*>(items->Find(key)) : nullptr;
}

// A copy of the seen list with the empty entries left out. The pointers are plain ones and keep no
// object alive, so use the list at once and do not store it.
std::vector<CMapObject*> CUnitServer::SeenObjects() const {
  std::vector<CMapObject*> list;
  list.reserve(ai.m_Senses.m_Seen.size());
  for (const CMapObjectPtr& seen : ai.m_Senses.m_Seen)
    if (seen) list.push_back(seen.Get());
  return list;
}

// ---------------------------------------------------------------------------
// The parameter record

SMapObjectParams* CUnitServer::Derived() const {
  // The class id is compared first because the static cast below checks nothing itself; a half of
  // another class yields null.
  CMapObjectSpecific* objectHalf = owner ? owner->GetHalf() : nullptr;
  if (!objectHalf || objectHalf->GetClassId() != CMapObjectServer::kClassId) return nullptr;
  return &static_cast<CMapObjectServer*>(objectHalf)->params;
}

// Without an owner only the copy is made. Otherwise the first OnEffectsChanged works out the
// derived values from the new record, and the second takes in what RestoreParts changed. The
// maxima are read only after that, so hit points and mana are filled to the final figures.
void CUnitServer::SetUnitParams(const SUnitParams& record) {
  params = record;
  if (!owner) return;
  owner->MarkChanged(4);
  OnEffectsChanged(0);
  params.RestoreParts();
  OnEffectsChanged(0);
  if (SMapObjectParams* derived = Derived()) {
    derived->hitPoints = derived->maxHitPoints;
    derived->mana = derived->maxMana;
  }
  owner->RecalcParams();
}

// Recomputes everything that depends on the parameters and returns 0, with nothing touched, when
// the unit has no server map-object half. The order matters: the old rate is read before
// Recalculate can replace it, and the combat values come last because they are built from the
// fresh parameters.
int CUnitServer::OnEffectsChanged(int recalcHitPoints) {
  SMapObjectParams* derived = Derived();
  if (!derived) return 0;
  const float oldSpeed = params.rate;
  if (recalcHitPoints) params.RecalculateHitPoints(*derived, owner);
  params.Recalculate(*derived, owner);
  const float newSpeed = params.rate;
  // A speed of 0 has no recovery to rescale; the ready tick stays.
  const int32_t now = Now();
  // The finite test keeps out a ratio that overflows or is not a number, which could not be turned
  // into a tick. A ready tick already reached is left as it is.
  if (oldSpeed != 0 && newSpeed != 0 && std::isfinite(oldSpeed / newSpeed) && readyTick > now) {
    // The remaining wait shrinks as the rate grows. With now 100, readyTick 140 and a rate going
    // from 2 to 4, the 40 ticks left become 40 * 2 / 4 = 20 and readyTick becomes 120. The clamp
    // keeps the wait between 0 and kMaxActionTicks.
    const double rescaled = double(readyTick - now) * double(oldSpeed) / double(newSpeed);
    readyTick = now + int32_t(std::clamp(std::round(rescaled), 0.0, double(kMaxActionTicks)));
  }
  RecalcCombatValues();
  owner->MarkChanged(0);
  return 1;
}

void CUnitServer::RecalcCombatValues() {
  if (!owner) return;
  // Building into a copy of the current info leaves fields that BuildInfo does not write equal, so
  // the comparison below reports a change only where something was really rebuilt.
  SUnitInfo info = owner->info;
  params.BuildInfo(owner, info);
  // An info never built (a new or just loaded unit) has no factors yet:
  // building it changes no pace, and a loaded walk goes on as saved.
  const auto& old = owner->info.modeFactor;
  const bool built = std::any_of(std::begin(old), std::end(old), [](auto v) { return v != 0; });
  // The reference old points into owner->info, so this and the line above must run before the
  // assignment below overwrites the factors.
  const bool factorsChanged = built && std::memcmp(info.modeFactor, old, sizeof(info.modeFactor)) != 0;
  if (std::memcmp(&info, &owner->info, sizeof(info)) != 0) {
    owner->info = info;
    owner->MarkChanged(4);
  }
  // A route under way was timed with the old mode factors, so it is marked to start again.
  if (factorsChanged) routeRestart = 1;

  // Entry 0 of combatValues is the defence value computed at the end; the protections follow from
  // entry 1, in damage type order. Without derived values they keep their former contents.
  if (const SMapObjectParams* derived = Derived()) {
    int16_t protection[kDamageTypes];
    params.BodyArmor(owner, *derived, protection);
    for (int i = 0; i < kDamageTypes; ++i) combatValues[1 + i] = protection[i];
  }
  const bool playerUnit = owner->HasPlayer();
  // Only units without a player are scaled by the difficulty. A player's unit has factor 1 and
  // defends with the skill of its active weapon, or with its natural defence when no weapon is
  // active.
  const float f = playerUnit ? 1.0f : g_AISettings.defence[DifficultyLevel()];
  const int32_t slot = owner->activeWeapon;
  CItem* weapon = slot >= 0 && slot < CUnit::kWeaponSlots ? owner->weapons[size_t(slot)].Get() : nullptr;
  const float s =
      playerUnit && weapon ? params.GetWeaponSkill(weapon->GetWeaponClass(), owner) : params.naturalAttack[1];
  const float value = f * s;
  // The fraction is cut off, not rounded: 1.5 * 40.5 = 60.75 is stored as 60. The clamp comes
  // before the cast because converting a float outside the int16_t range is undefined; a value
  // that is not finite becomes 0.
  combatValues[0] = std::isfinite(value) ? int16_t(std::clamp(std::trunc(value), -32768.0f, 32767.0f)) : 0;
}

int32_t CUnitServer::GetLevel() {
  return LevelOfExperience(params.experience, g_AISettings.considerModifier, g_AISettings.considerLogBase);
}

int CUnitServer::SelectWeapon(int32_t slot) {
  if (!owner) return 0;
  CItem* weapon = slot >= 0 && slot < CUnit::kWeaponSlots ? owner->weapons[size_t(slot)].Get() : nullptr;
  // Durability is rounded before the test, so a weapon at 0.4 counts as broken while one at 0.6
  // can still be selected.
  const bool usable = weapon && plat::RoundToInt(weapon->m_Durability) > 0;
  const int32_t chosen = usable ? slot : -1;
  owner->MarkChanged(6);
  owner->activeWeapon = chosen;
  owner->weaponToDraw = chosen;
  CollectContinuousSpells();
  return usable ? 1 : 0;
}

// The code is ignored: the armour is rebuilt as a whole. The result is 0 here and 1 in
// ArmourRecompute, though both do the same work.
int CUnitServer::ArmourPut(int32_t) {
  params.RebuildArmor(owner);
  return 0;
}

int CUnitServer::ArmourRecompute(int32_t) {
  params.RebuildArmor(owner);
  return 1;
}

void CUnitServer::ArmourCleared() { params.ClearEquipmentLayers(); }

int CUnitServer::InventoryChanged() {
  CollectContinuousSpells();
  // The weapon and spells the AI fights with come from the inventory: a hero,
  // which no unit logic rebuilds them for, has them from here. A unit not yet
  // in the world (being loaded) may hold items whose state comes later: it
  // keeps what its AI block brought.
  CWorldServer* world = ServerWorld();
  if (owner && world && world->FindObject(owner->GetKey()) == owner) ai.m_SpellCaster.Rebuild(owner);
  return 1;
}

// Equipment slots 3 to 6 count as lower armour and 0 to 2 as upper. The owner test in the loop
// condition makes a half without a unit answer 0.
int CUnitServer::WearsLowerArmour() {
  for (int slot = 3; slot < 7 && owner; ++slot)
    if (owner->equipment[size_t(slot)]) return 1;
  return 0;
}

int CUnitServer::WearsUpperArmour() {
  for (int slot = 0; slot < 3 && owner; ++slot)
    if (owner->equipment[size_t(slot)]) return 1;
  return 0;
}

// Forgets the known enemies and the hostility sounds; the list of seen objects stays.
void CUnitServer::ResetSenses() {
  knownEnemies = 0;
  ai.m_Senses.m_Sounds.RemoveHostilitySounds();
}

// The flag and the result can differ: a unit under effect 32 whose natural attack kind is 16 has
// the flag cleared, yet the effect is still returned.
int CUnitServer::UpdateStateFlags() {
  if (!owner) return 0;
  const bool noCast = owner->HasSpellEffect(32) && params.naturalAttackKind != 16;
  if (noCast)
    owner->m_Flags |= kUnitNoCast;
  else
    owner->m_Flags &= ~kUnitNoCast;
  return owner->HasSpellEffect(32);
}

// ---------------------------------------------------------------------------
// Players

void CUnitServer::SendPlayerEvent(int32_t code) {
  // Codes 42 to 47 and others outside the list are dropped before they are recorded, so sentEvents
  // never shows them.
  if (!((code >= 0 && code <= 41) || code == 48)) return;
  sentEvents.push_back(code);
  if (!owner || !owner->player) return;
  if (CPlayerSpecific* half = owner->player->GetSpecific()) half->SendUnitEvent(owner->GetKey(), code);
}

bool CUnitServer::AcceptsOrderFrom(const CPlayer* sender) const {
  // The sender is tested for null as well, because a unit without a player would otherwise match a
  // missing sender and accept the order.
  if (owner && sender && owner->player == sender) return true;
  if (IsLogChannelShown(kLogNet))
    LogChannel(kLogNet) << "order refused: player " << (sender ? sender->GetId() : -1) << " for unit "
                        << (owner ? owner->GetKey() : -1) << std::endl;
  return false;
}

// ---------------------------------------------------------------------------
// Save and load

void CUnitServer::Save(CSave& stream) {
  // The order and width of these writes are the save format, and LoadBody reads them back in the
  // same sequence. A new item belongs at the end behind its own version gate; put anywhere else,
  // it would shift everything after it in existing saves.
  stream.Write<uint8_t>(frozen);
  stream.Write<uint8_t>(paused);
  queue.SaveEntries(stream);
  stream.Write<int32_t>(queue.startTick);
  route.SaveRoute(stream);
  strike.Save(stream);
  for (uint8_t b : {savedQueuePending, routeFailed, routeRestart, moveAnimStarted}) stream.Write<uint8_t>(b);
  savedQueue.SaveEntries(stream);
  stream.Write<int32_t>(savedQueue.startTick);
  stream.Write<int32_t>(pendingHitDirection);
  stream.Write<int32_t>(action);
  for (auto [mode, alert, run] :
       {std::tuple{currentMode, currentAlert, currentRun}, std::tuple{requestedMode, requestedAlert, requestedRun}}) {
    stream.Write<int32_t>(mode);
    stream.Write<uint8_t>(alert);
    stream.Write<uint8_t>(run);
    // Two filler bytes bring each group to 8 bytes: 4 for the mode, 1 for each flag and these 2.
    // LoadBody skips them.
    stream.Write<uint16_t>(0);
  }
  stream.Write<int32_t>(readyTick);
  stream.Write<int32_t>(replanTick);
  stream.Write<int32_t>(runCheck);
  order.Save(stream);
  next.Save(stream);
  params.Save(stream);
  for (float v : {noiseFactor, runFactor, visibilityFactor, sightFactor}) stream.Write<float>(v);
  for (int32_t v : {tameStage, savedSide, tamerSide, senseMask}) stream.Write<int32_t>(v);
  stream.Write<uint32_t>(knownEnemies);
  ai.Save(stream);
  alarm.Save(stream);
  stream.Write<uint8_t>(orderFailed);
  stream.Write<uint8_t>(deathHandled);
  stream.Write<float>(fallSpeed);
  // Objects are saved by key, since a pointer means nothing in a later run; Load looks the key up
  // again.
  stream.Write<int32_t>(loopedSound ? loopedSound->GetKey() : kKeyNone);
  stream.Write<int32_t>(int32_t(contSpells.size()));
  for (const SContSpellInfo& spell : contSpells) {
    stream.Write<int32_t>(ItemKey(spell.item.Get()));
    stream.Write<int32_t>(spell.countdown);
  }
  stream.Write<uint8_t>(queued);
  queuedBehind.Save(stream);
  // The later items in the form of the stream's version, as Load reads them.
  const int32_t v = stream.version;
  // Each gate ends the block for streams older than the item after it. A version 75 stream, for
  // example, gets the layer tick, the constant 2 and stanceChange, and stops before the combat
  // values.
  if (v < 68) return;
  stream.Write<int32_t>(layerUpdateTick);
  if (v < 72) return;
  // A fixed value that LoadBody reads and throws away; it has to stay so that the following items
  // keep their places.
  stream.Write<int32_t>(2);
  if (v < 74) return;
  stream.Write<uint8_t>(stanceChange);
  if (v < 76) return;
  for (int16_t value : combatValues) stream.Write<int16_t>(value);
  if (v < 84) return;
  stream.Write<int32_t>(idleCounter);
  if (v < 105) return;
  // The attack goes out as raw bytes, so the size and member layout of SUnitAttack are part of the
  // save format from version 105 on.
  stream.Write(&strike.attack, uint32_t(sizeof(strike.attack)));
  if (v < 115) return;
  stream.Write<int32_t>(orderStartTick);
}

// Success needs three things: a body read to its end, a stream still ok, and ticks within bounds.
// After a 0 the record holds whatever was read before the failure, not its defaults.
int CUnitServer::Load(CSave& stream) {
  Reset();
  const int result = GuardStreamErrors([&] { return LoadBody(stream); });
  return result && stream.ok && HasSaneTimes() ? 1 : 0;
}

namespace {

bool InRange(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

// Ticks and counters of a save stay far from the ends of their range, so that
// the steps that count them on never overflow.
constexpr int32_t kTickBound = 1 << 30;
// At this bound a tick of 1073741824 can still grow by 1073741823 before it reaches the largest
// int32_t, 2147483647.
bool IsTick(int32_t v) { return InRange(v, -kTickBound, kTickBound); }

// An empty list passes on its start tick alone. A duration may be -1 but no lower, and no longer
// than kMaxActionTicks.
bool HasSaneEntries(const SL0AnimList& list) {
  if (!IsTick(list.startTick)) return false;
  for (const SL0Animation& e : list.entries)
    if (!InRange(e.duration, -1, kMaxActionTicks) || !InRange(e.mode, 0, 2)) return false;
  return true;
}

}  // namespace

int CUnitServer::LoadBody(CSave& stream) {
  CWorld* world = World();
  frozen = stream.Read<uint8_t>();
  paused = stream.Read<uint8_t>();
  if (!queue.LoadEntries(stream)) return 0;
  queue.startTick = stream.Read<int32_t>();
  if (!route.LoadRoute(stream)) return 0;
  if (!strike.Load(stream)) return 0;
  for (uint8_t* b : {&savedQueuePending, &routeFailed, &routeRestart, &moveAnimStarted}) *b = stream.Read<uint8_t>();
  if (!savedQueue.LoadEntries(stream)) return 0;
  savedQueue.startTick = stream.Read<int32_t>();
  pendingHitDirection = stream.Read<int32_t>();
  action = stream.Read<int32_t>();
  for (auto [mode, alert, run] : {std::tuple{&currentMode, &currentAlert, &currentRun},
                                  std::tuple{&requestedMode, &requestedAlert, &requestedRun}}) {
    *mode = stream.Read<int32_t>();
    *alert = stream.Read<uint8_t>();
    *run = stream.Read<uint8_t>();
    stream.Read<uint16_t>();
    // Modes are checked as they are read, so a bad one ends the load at once. The alert and run
    // bytes are taken as they come.
    if (!InRange(*mode, kModeCrawl, kModeHold)) return 0;
  }
  if (!InRange(action, kActionRoute, kActionStopped)) return 0;
  readyTick = stream.Read<int32_t>();
  replanTick = stream.Read<int32_t>();
  runCheck = stream.Read<int32_t>();
  if (!order.Load(stream, world) || !next.Load(stream, world)) return 0;
  if (!params.Load(stream)) return 0;
  // Saves before 80 lack the stored maximum; the statistics block's maximum
  // stands in for it.
  if (stream.version < 80 && owner) params.storedMaxHitPoints = float(owner->m_Stats.maxHitPoints);
  for (float* v : {&noiseFactor, &runFactor, &visibilityFactor, &sightFactor}) {
    *v = stream.Read<float>();
    if (!std::isfinite(*v)) return 0;
  }
  for (int32_t* v : {&tameStage, &savedSide, &tamerSide, &senseMask}) *v = stream.Read<int32_t>();
  knownEnemies = stream.Read<uint32_t>();
  // For both sides -1 is the reset value, so it is accepted beside 0 to 31.
  if (!InRange(tameStage, 0, 3) || !InRange(savedSide, -1, 31) || !InRange(tamerSide, -1, 31)) return 0;
  if (!ai.Load(stream, world) || !alarm.Load(stream)) return 0;
  orderFailed = stream.Read<uint8_t>();
  deathHandled = stream.Read<uint8_t>();
  fallSpeed = stream.Read<float>();
  if (!std::isfinite(fallSpeed)) return 0;
  // The lookup gives null when the effect is not in the world at this moment, and the unit then
  // simply has no sparkle. The items and the queued-behind object below are found the same way.
  loopedSound = FindEffectByKey(stream.Read<int32_t>());
  const int32_t count = stream.Read<int32_t>();
  // The count is checked before it sizes the vector, so a damaged one cannot ask for a huge
  // allocation. Each entry takes 8 bytes, a key and a countdown: a count of 100 needs 800 bytes
  // left in the stream. The negative test comes before the conversion to uint64_t, which would
  // turn -1 into an enormous number.
  if (!stream.ok || count < 0 || count > kMaxSavedSpells || uint64_t(count) * 8 > BytesLeft(stream)) return 0;
  contSpells.clear();
  contSpells.resize(size_t(count));
  for (SContSpellInfo& spell : contSpells) {
    spell.item = FindItemByKey(stream.Read<int32_t>());
    spell.countdown = stream.Read<int32_t>();
  }
  queued = stream.Read<uint8_t>();
  queuedBehind = FindObjectByKey(stream.Read<int32_t>());
  if (!stream.ok) return 0;

  // Later items exist only from their version on; the first one missing ends
  // the block and leaves the rest at their reset values.
  const int32_t v = stream.version;
  if (v < 68) return 1;
  layerUpdateTick = stream.Read<int32_t>();
  if (v < 72) return stream.ok;
  stream.Read<int32_t>();
  if (v < 74) return stream.ok;
  stanceChange = stream.Read<uint8_t>();
  if (v < 76) return stream.ok;
  for (int16_t& value : combatValues) value = stream.Read<int16_t>();
  if (v < 84) return stream.ok;
  idleCounter = stream.Read<int32_t>();
  if (v < 105) return stream.ok;
  uint8_t bytes[sizeof(SUnitAttack)];
  // The bytes go through a buffer, so a short read returns before strike.attack is touched.
  if (stream.Read(bytes, uint32_t(sizeof(bytes))) != sizeof(bytes)) return 0;
  std::memcpy(static_cast<void*>(&strike.attack), bytes, sizeof(bytes));
  if (v < 115) return stream.ok;
  orderStartTick = stream.Read<int32_t>();
  return stream.ok;
}

// Runs after the whole body because it also covers ticks that the strike plan and the alarm load
// for themselves. Items missing from an older save pass with their reset values, such as -1 for
// layerUpdateTick. The cached lists are not checked, as they are not saved.
bool CUnitServer::HasSaneTimes() const {
  for (int32_t tick : {readyTick, replanTick, layerUpdateTick, orderStartTick, strike.strikeTick, strike.hitTick,
                       idleCounter, runCheck, alarm.heard, alarm.requested, alarm.acknowledged, alarm.countdown})
    if (!IsTick(tick)) return false;
  return HasSaneEntries(queue) && HasSaneEntries(savedQueue) && HasSaneEntries(strike.animation);
}
