/*
 * Keeps a unit's state and passes what differs between server and client to the half attached to
 * it. Setters change a field and mark its update channel; WriteUpdate packs the selected channels,
 * and ApplyUpdate unpacks the same layouts on the receiving side and tells the half what changed.
 * Save and Load carry the full state in one fixed order, with items stored as keys and looked up
 * again. Movement and speed come from the unit's summary record, its route and its walker. The
 * last part builds the figures of a unit loaded straight from a scene file.
 */
#include "objects/Unit.h"
#include "objects/UnitClient.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "ai/AISettings.h"
#include "foundation/BaseManager.h"
#include "foundation/Isaac.h"
#include "foundation/LittleEndian.h"
#include "objects/MapObjectHalves.h"
#include "objects/MapObjectManager.h"
#include "net/Player.h"
#include "objects/UnitDatabase.h"
#include "platform/Crt.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "foundation/StringUtils.h"
#include "render/FigData.h"
#include "render/Figure.h"
#include "render/FigureHalf.h"
#include "render/FigureManager.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

namespace {

// Durability is rounded first, so an item at 0.4 already counts as broken and one at 0.6 does not.
// An empty slot is not broken.
bool IsBroken(const CItem* item) { return item && plat::RoundToInt(item->m_Durability) <= 0; }

// The mana cost of the spell an item carries; 0 without one.
float SpellCost(const CItem& item) { return item.GetSpell() ? item.GetSpell()->m_ManaCost : 0.0f; }

float Fraction(float current, float maximum) { return maximum != 0 ? current / maximum : 0.0f; }

// A 3-bit field as a signed value: 4 to 7 arrive as -4 to -1.
int32_t SignExtend3(uint32_t bits) { return (bits & 4) ? int32_t(bits & 7) - 8 : int32_t(bits & 7); }

void PutWords(uint8_t* out, const int32_t* values, int n) {
  for (int i = 0; i < n; ++i) CSave::ToLittle(values[i], out + 4 * i);
}

void GetWords(const uint8_t* in, int32_t* values, int n) {
  for (int i = 0; i < n; ++i) values[i] = CSave::FromLittle<int32_t>(in + 4 * i);
}

void SetFlag(uint32_t& flags, uint32_t bit, bool on) {
  if (on)
    flags |= bit;
  else
    flags &= ~bit;
}

}  // namespace

int32_t PackedItemType(const CItem* item) { return item ? item->GetUserWord() : -1; }

// The -1 of an empty slot is what FindItem turns back into null on loading.
int32_t ItemKey(const CGameBase* item) { return item ? item->GetKey() : -1; }

bool IsQuestBoundItem(const CItem* item) { return item && item->GetQuestIds().values[0] != 0; }

// ---------------------------------------------------------------------------
// Life cycle

CUnit::CUnit() : weapons(kWeaponSlots), quickItems(kQuickSlots), spells(kSpellSlots), equipment(kEquipmentSlots) {
  ResetState();
}

// Detach has to come first: ResetState only nulls the player pointer, and the player would keep
// the unit in its list.
CUnit::~CUnit() {
  Detach();
  ResetState();
}

// Puts the fields back to their start without marking channels or telling the player. Call it on a
// unit that is new or already detached.
void CUnit::ResetState() {
  name.clear();
  soundPrototype = -1;
  SetHalf(static_cast<CUnitSpecific*>(nullptr));
  hostileSides = 0;
  hostileFilter = 0xFFFFFFFFu;
  player = nullptr;
  side = 0;
  animId = animLoop = 255;
  animFlags = 0;
  animStart = 0;
  animTimeMode = moveTimeMode = 0;
  moveMode = orderedMoveMode = 2;
  activeWeapon = weaponToDraw = -1;
  dead = walking = 0;
  walker = CUnitWalker();
  heightOffset = 0;
  moveLayer = 3;
  size = 0.75f;
  outerRadius = 0.5f;
  info.Reset();
  swarm = 1;
  serverWord = 0;
  // Emptied slots let their items go, so that a reset never leaks a reference.
  for (auto* slots : {&weapons, &quickItems, &spells, &equipment})
    for (CItemPtr& slot : *slots) slot.Release();
  questItems.clear();
  std::fill(std::begin(animationSpeeds), std::end(animationSpeeds), 1.0f);
  std::fill(std::begin(statusValues), std::end(statusValues), 0.0f);
  m_History.Reset();
}

int CUnit::Create() {
  CMapObject::Create();
  ResetState();
  ResizeHistory(kChannels);
  return 1;
}

void CUnit::Destroy() {
  Detach();
  CMapObject::Destroy();
  ResetState();
}

// Cuts the ties to the player and the half and lets the items go. The player pointer is cleared
// before RemoveUnit is called, so code reached from there already sees a unit without a player.
void CUnit::Detach() {
  if (player) {
    CPlayer* old = player;
    player = nullptr;
    old->RemoveUnit(this);
    MarkChanged(11);
    if (half) half->OnPlayerChanged(nullptr);
  }
  if (half) half->Detach();
  for (auto* slots : {&quickItems, &weapons, &spells, &equipment})
    for (CItemPtr& slot : *slots) slot.Release();
  questItems.clear();
}

int CUnit::Segment() {
  if (half) half->Segment();
  CMapObject::Segment();
  return 1;
}

// The old half's owner pointer is cleared before the assignment gives up the unit's hold on it.
// The server half is also kept as a typed pointer, set only when the class id matches exactly; on
// a client it is null, and that is how the rest of the code tells the two apart.
void CUnit::SetHalf(CUnitSpecific* newHalf) {
  if (half == newHalf) return;
  if (half) half->owner = nullptr;
  half = newHalf;
  m_ServerHalf =
      newHalf && newHalf->GetClassId() == CUnitServer::kClassId ? static_cast<CUnitServer*>(newHalf) : nullptr;
  if (newHalf) newHalf->owner = this;
}

// Halves of the unit kind go into the unit's own slot; others are offered to the map object.
int CUnit::AttachHalf(CGameBase* newHalf) {
  if (newHalf && newHalf->GetKind() == kHalfUnit) {
    SetHalf(static_cast<CUnitSpecific*>(newHalf));
    return 1;
  }
  return CMapObject::AttachHalf(newHalf);
}

void CUnit::SetName(const char* text) {
  const CString value = text ? text : "";
  if (value == name) return;
  name = value;
  MarkChanged(9);
}

// ---------------------------------------------------------------------------
// Forwarding

void CUnit::UpdateSightRange(float value) {
  if (half) {
    half->UpdateSight(value);
    // The client asks with its frame time (step and fraction) each drawn
    // frame: the unit walks and animates to it.
    half->AdvanceAnimation(value);
  }
  // A hero shows the hidden footprints as far as it sees.
  if (!IsNamedKey(GetKey())) return;
  if (auto* client = dynamic_cast<CWorldClient*>(GetWorld()))
    client->RevealFootPrints(m_Position, info.SightRange(client->GetNightFactor()));
}

// The loaded flag stops a second reload, so the half hears of it only after a real one.
int CUnit::ReloadFigure() {
  if (m_Flags & kObjFigureLoaded) return 1;
  CObject3D::ReloadFigure();
  if (half) half->OnFigureReloaded();
  return 1;
}

void CUnit::ApplyEffectScale() {
  CMapObject::ApplyEffectScale();
  if (half) half->OnFigureChanged();
}

void CUnit::UpdateStateFlags() {
  if (half) half->UpdateStateFlags();
}

void CUnit::ResetVisualParams() { SetVisualParams(m_BaseVisual); }

int CUnit::ReceiveAttack(void* a, void* b, void* c) { return half ? half->ReceiveAttack(a, b, c) : 0; }

int CUnit::RecalcParams() {
  CMapObject::RecalcParams();
  if (half) half->RecalcCombatValues();
  return 1;
}

int CUnit::OnEffectsChanged(int scaleChanged) { return half ? half->OnEffectsChanged(scaleChanged) : 0; }

// Both records are filled as locals first, so an unknown prototype returns 0 with the unit's stats
// and summary untouched.
int CUnit::BuildParamsFromPrototype(const char* prototypeName) {
  SMapObjectParams objectParams{};
  SUnitParams unitParams{};  // what Reset keeps starts at zero: saves repeat byte for byte
  unitParams.Reset();
  if (!CMapObjectManager::BuildParams(&objectParams, &unitParams, prototypeName)) return 0;
  SetStatsFrom(objectParams);
  unitParams.BuildInfo(this, info);
  return 1;
}

// The pointer must lead to an SUnitParams, as the cast cannot check it. Without a server half the
// call does nothing.
void CUnit::SetUnitParams(const void* record) {
  if (CUnitServer* server = GetServer()) server->SetUnitParams(*static_cast<const SUnitParams*>(record));
}

void CUnit::RecalcSpeed() {
  if (half) half->RecalcSpeed();
}

void CUnit::SetFlag24(int on) { SetFlag(m_Flags, kUnitFlag24, on != 0); }

// Asks m_Half, the map object's half, and not the unit half in `half`; the two are attached
// separately.
int CUnit::IsDestroyed() { return m_Half ? m_Half->IsDestroyed() : 0; }

void CUnit::ForgetObjects(const CGoneObjects& gone) {
  if (half) half->OnObjectGone(gone);
}

void CUnit::OnEnvironmentChanged() {
  if (half) half->CallSenseFactors();
}

void CUnit::OnHitPointsChanged() {
  if (half) half->RebuildWounds();
}

// The scaled maximum is worked out first because the current hit points are derived from it. Both
// are cut towards zero: 57.9 is stored as 57.
void CUnit::RecalcCombatValues(const SUnitParams& params) {
  params.BuildInfo(this, info);
  const float m = EffectScale(this, params.MaxHitPoints());
  m_Stats.maxHitPoints = int16_t(plat::TruncToInt(m));
  m_Stats.hitPoints = int16_t(plat::TruncToInt(params.CurrentHitPoints(m)));
}

// ---------------------------------------------------------------------------
// Replication

int CUnit::WriteUpdate() {
  // The map object writes its own channels first. Each block below runs only if Select hands out
  // its channel, and its bytes must match the block of the same number in ApplyUnitChannels.
  CMapObject::WriteUpdate();
  if (CUpdateHistory* h = m_History.Select(4)) {
    h->WriteRaw(&info, sizeof(info));
    h->EndUpdate();
  }
  if (CUpdateHistory* h = m_History.Select(5)) {
    // Eleven codes of 4 bytes: entries 0 to 3 are the weapons, 4 to 10 the equipment slots. An
    // empty slot sends -1.
    int32_t codes[11];
    for (int i = 0; i < kWeaponSlots; ++i) codes[i] = PackedItemType(weapons[size_t(i)].Get());
    for (int i = 0; i < kEquipmentSlots; ++i) codes[4 + i] = PackedItemType(equipment[size_t(i)].Get());
    // A hidden helmet is sent as an empty slot while the item stays equipped here.
    if (m_Flags & kUnitHelmetHidden) codes[4] = -1;
    uint8_t bytes[44];
    PutWords(bytes, codes, 11);
    h->WriteRaw(bytes, sizeof(bytes));
    h->EndUpdate();
    if (CUnitServer* server = GetServer()) server->InventoryChanged();
  }
  if (CUpdateHistory* h = m_History.Select(6)) {
    const int32_t values[3] = {moveMode, orderedMoveMode, activeWeapon};
    uint8_t bytes[12];
    PutWords(bytes, values, 3);
    h->WriteRaw(bytes, sizeof(bytes));
    h->EndUpdate();
  }
  if (CUpdateHistory* h = m_History.Select(7)) {
    // Two signed 3-bit fields and two flags in one byte. For animTimeMode 1, moveTimeMode -1, dead
    // -1 and walking 0 this gives 1 + 56 + 64 = 121; the reader gets 1 from the low bits, 7 and so
    // -1 from the next three, and dead from bit 6.
    const uint8_t bits = uint8_t((animTimeMode & 7) | (moveTimeMode & 7) << 3 | (dead & 1) << 6 | (walking & 1) << 7);
    h->WriteRaw(&bits, 1);
    h->EndUpdate();
  }
  if (CUpdateHistory* h = m_History.Select(8)) {
    uint8_t bytes[7] = {animId, animLoop, 0, 0, 0, 0, animFlags};
    CSave::ToLittle(animStart, bytes + 2);
    h->WriteRaw(bytes, sizeof(bytes));
    h->EndUpdate();
  }
  if (CUpdateHistory* h = m_History.Select(9)) {
    h->WriteString(name.c_str());
    h->EndUpdate();
  }
  if (CUpdateHistory* h = m_History.Select(10)) {
    // A unit without a route still sends an empty one, so the channel has the same layout in both
    // cases.
    if (const SUnitRoute* route = GetRoute())
      route->Write(*h);
    else
      SUnitRoute().Write(*h);
    h->EndUpdate();
  }
  if (CUpdateHistory* h = m_History.Select(11)) {
    uint8_t bytes[9];
    // The receiver gets the mask with the filter already applied: sides 0110 under a filter of
    // 0100 arrive as 0100. Byte 4 holds the side and bytes 5 to 8 the player's id, -1 for none.
    CSave::ToLittle(hostileSides & hostileFilter, bytes);
    bytes[4] = uint8_t(side);
    CSave::ToLittle(player ? player->GetId() : -1, bytes + 5);
    h->WriteRaw(bytes, sizeof(bytes));
    h->EndUpdate();
  }
  if (CUpdateHistory* h = m_History.Select(12)) {
    uint8_t bytes[20];
    for (int i = 0; i < 5; ++i) CSave::ToLittle(statusValues[i], bytes + 4 * i);
    h->WriteRaw(bytes, sizeof(bytes));
    h->EndUpdate();
  }
  if (CUpdateHistory* h = m_History.Select(13)) {
    uint8_t bytes[4];
    CSave::ToLittle(swarm, bytes);
    h->WriteRaw(bytes, sizeof(bytes));
    h->EndUpdate();
  }
  return 1;
}

int CUnit::ApplyUpdate(int flag) {
  // The block's channels, and the hit fraction before channels 0-3 change it
  // (a hit in channels 0 and 4 together must still show its loss).
  const uint16_t mask = m_History.DirtyMask();
  const float oldFraction = Fraction(m_Stats.hitPoints, m_Stats.maxHitPoints);
  int result = CMapObject::ApplyUpdate(flag);
  if (!ApplyUnitChannels(flag, oldFraction)) result = 0;
  // Told last, when the unit's own channels are in place too.
  if ((mask & (1u << 3)) && m_Half) m_Half->OnEffectsUpdated(flag == 0);
  return result;
}

// Applies channels 4 to 13 in rising order, and the order matters: channel 8 uses the animTimeMode
// that channel 7 brought, and channel 10 the move mode and moveTimeMode of channels 6 and 7. A
// flag of 0 takes the state over without showing hits. One bad channel makes the result 0, but the
// remaining ones are still applied.
int CUnit::ApplyUnitChannels(int flag, float oldFraction) {
  int result = 1;
  // Whether the channel was read to its end has to be asked before EndUpdate closes it.
  auto end = [&](CUpdateHistory* h) {
    if (!ChannelConsumed()) result = 0;
    h->EndUpdate();
  };
  bool inventoryArrived = false, weaponSwitched = false;
  int32_t codes[11];
  std::fill(std::begin(codes), std::end(codes), -1);

  if (CUpdateHistory* h = m_History.Select(4)) {
    // The parts' old fractions are kept because the copy into info overwrites them, and the loss
    // is the difference.
    float oldParts[kBodyParts];
    for (int i = 0; i < kBodyParts; ++i) oldParts[i] = Fraction(info.parts[i].hitPoints, info.parts[i].maxHitPoints);
    uint8_t bytes[sizeof(SUnitInfo)];
    h->ReadRaw(bytes, sizeof(bytes));
    end(h);
    std::memcpy(&info, bytes, sizeof(info));
    bool anyPart = false;
    if (flag != 0 && !dead)
      for (int i = 0; i < kBodyParts; ++i) {
        const float now = Fraction(info.parts[i].hitPoints, info.parts[i].maxHitPoints);
        // The small threshold keeps rounding noise from showing as a hit. A part going from 20 of
        // 40 to 10 of 40 reports 0.25; a healed part reports a negative value.
        if (std::fabs(oldParts[i] - now) > 0.0001f) {
          if (half) half->OnBodyPartHit(i, oldParts[i] - now, info.flags);
          anyPart = true;
        }
      }
    if ((anyPart || flag == 0) && half) half->RebuildWounds();
    const float newFraction = Fraction(m_Stats.hitPoints, m_Stats.maxHitPoints);
    if (flag != 0 && (oldFraction > newFraction || (info.flags & 0x10))) {
      // The loss is turned back into points with the new maximum: from 100 of 200 to 90 of 200 it
      // is 200 x 0.05 = 10. Bit 0x10 of the flags shows the number even when nothing was lost.
      const int32_t amount = plat::RoundToInt(float(m_Stats.maxHitPoints) * (oldFraction - newFraction));
      if (m_Half) m_Half->ShowHitNumbers(amount, info.flags & 7);
      if ((info.flags & 4) && half) half->Flash();
    }
  }
  if (CUpdateHistory* h = m_History.Select(5)) {
    uint8_t bytes[44];
    h->ReadRaw(bytes, sizeof(bytes));
    end(h);
    GetWords(bytes, codes, 11);
    // The receiver keeps no items of its own here; it only needs the codes. Dressing the half
    // waits until channel 6 has been read, so that it sees the new active weapon.
    DropAllItems();
    inventoryArrived = true;
  }
  if (CUpdateHistory* h = m_History.Select(6)) {
    uint8_t bytes[12];
    h->ReadRaw(bytes, sizeof(bytes));
    end(h);
    int32_t values[3];
    GetWords(bytes, values, 3);
    moveMode = values[0];
    orderedMoveMode = values[1];
    // A host's slot outside the four weapons is none.
    const int32_t slot = values[2] >= -1 && values[2] < kWeaponSlots ? values[2] : -1;
    if (slot != activeWeapon) {
      // During this call activeWeapon still holds the previous slot.
      if (half) half->SelectWeapon(slot);
      activeWeapon = slot;
      weaponSwitched = true;
    }
    weaponToDraw = activeWeapon;
  }
  if (CUpdateHistory* h = m_History.Select(7)) {
    uint8_t bits = 0;
    h->ReadRaw(&bits, 1);
    end(h);
    animTimeMode = SignExtend3(bits);
    moveTimeMode = SignExtend3(bits >> 3);
    dead = (bits & 0x40) ? -1 : 0;
    walking = (bits & 0x80) ? -1 : 0;
  }
  if (CUpdateHistory* h = m_History.Select(8)) {
    uint8_t bytes[7];
    h->ReadRaw(bytes, sizeof(bytes));
    end(h);
    animId = bytes[0];
    animLoop = bytes[1];
    animStart = CSave::FromLittle<int32_t>(bytes + 2);
    animFlags = bytes[6];
    // In this mode the start is moved one back. The subtraction is done unsigned because the
    // lowest int32 value would overflow as a signed one.
    if (animTimeMode == 1) animStart = int32_t(uint32_t(animStart) - 1u);
    CWorldBase* world = GetWorld();
    if (half) half->RestartAnimationChannel(float(world ? world->m_FrameNumber : 0));
  }
  if (CUpdateHistory* h = m_History.Select(9)) {
    const CString text = h->ReadString();
    end(h);
    if (text != name) name = text;
  }
  if (CUpdateHistory* h = m_History.Select(10)) {
    SUnitRoute scratch;
    SUnitRoute* route = GetRoute();
    // Without a route of its own the unit reads into a scratch one, so the channel's bytes are
    // still consumed and EndUpdate finds it finished.
    if (!(route ? route : &scratch)->Read(*h, ApplySource())) result = 0;
    end(h);
    if (route) {
      // The shift has to come before RestartWalk, which sets the walker up from the route as it
      // stands.
      if (moveTimeMode == 1) route->ShiftTime(-1);
      RestartWalk();
      if (half) half->OnOrderArrived();
    }
  }
  if (CUpdateHistory* h = m_History.Select(11)) {
    uint8_t bytes[9];
    h->ReadRaw(bytes, sizeof(bytes));
    end(h);
    hostileSides = CSave::FromLittle<uint32_t>(bytes);
    side = bytes[4];
    const int32_t playerId = CSave::FromLittle<int32_t>(bytes + 5);
    // An id of -1 takes the unit from its player, with the same steps as Detach.
    if (playerId == -1) {
      if (player) {
        CPlayer* old = player;
        player = nullptr;
        old->RemoveUnit(this);
        MarkChanged(11);
        if (half) half->OnPlayerChanged(nullptr);
      }
    } else if (!player || player->GetId() != playerId) {
      // Only the client's own player takes units; any other id changes nothing.
      CWorldBase* world = GetWorld();
      CPlayer* local = world ? world->m_OwnPlayer : nullptr;
      if (local && (local->GetId() == playerId || local->allUnits)) SetPlayer(local);
    }
  }
  if (CUpdateHistory* h = m_History.Select(12)) {
    uint8_t bytes[20];
    h->ReadRaw(bytes, sizeof(bytes));
    end(h);
    for (int i = 0; i < 5; ++i) statusValues[i] = CSave::FromLittle<float>(bytes + 4 * i);
  }
  if (CUpdateHistory* h = m_History.Select(13)) {
    uint8_t bytes[4];
    h->ReadRaw(bytes, sizeof(bytes));
    end(h);
    swarm = CSave::FromLittle<int32_t>(bytes);
  }
  if ((inventoryArrived || weaponSwitched) && half) {
    // Codes go to the half only when channel 5 came; after a mere weapon switch it keeps those it
    // has and just selects again.
    if (inventoryArrived) {
      half->SetArmourCodes(codes + 4, kEquipmentSlots);
      half->SetWeaponCodes(codes, kWeaponSlots);
    }
    half->SelectWeapon(activeWeapon);
    half->InventoryChanged();
  }
  return result;
}

// ---------------------------------------------------------------------------
// Full state

int32_t CUnit::PlayerNumber() const {
  // The number is the player's place in the manager's instance list, not its id: the first player
  // gives 0, the second 1. The result is -1 without a player, without a world or when the player
  // is not in the list.
  CWorld* world = m_Manager ? m_Manager->GetAttachedWorld() : nullptr;
  CBaseManager* players = world ? static_cast<CBaseManager*>(world->GetPlayerManager()) : nullptr;
  if (!player || !players) return -1;
  int32_t index = 0;
  for (CGameBase* p : players->GetInstanceList()) {
    if (p == player) return index;
    ++index;
  }
  return -1;
}

// Gives null outside a server world, so a unit loaded there ends up without a player.
CPlayer* CUnit::FindSavedPlayer(int32_t number) const {
  CWorldBase* world = GetWorld();
  if (!world || world->GetClassId() != CWorldServer::kClassId) return nullptr;
  return dynamic_cast<CPlayer*>(static_cast<CWorldServer*>(world)->FindPlayer(number));
}

// The items must be in the item manager before a unit is loaded; a key that is not found, or that
// belongs to something other than an item, leaves the slot empty.
CItem* CUnit::FindItem(int32_t key) const {
  if (key == -1) return nullptr;
  CWorld* world = m_Manager ? m_Manager->GetAttachedWorld() : nullptr;
  CBaseManager* items = world ? static_cast<CBaseManager*>(world->GetItemManager()) : nullptr;
  return items ? dynamic_cast<CItem*>(items->Find(key)) : nullptr;
}

void CUnit::Save(CSave& stream) {
  CMapObject::Save(stream);
  // Nothing in the stream tells whether a half was saved, so Load needs the unit to have a
  // matching half attached beforehand.
  if (half) half->Save(stream);
  stream.WriteString(name);
  stream.Write<uint32_t>(hostileSides);
  stream.Write<int32_t>(PlayerNumber());
  stream.Write<int32_t>(side);
  stream.Write<uint8_t>(animId);
  stream.Write<uint8_t>(animLoop);
  for (int32_t v :
       {animStart, animTimeMode, moveTimeMode, moveMode, orderedMoveMode, activeWeapon, weaponToDraw, dead, walking})
    stream.Write<int32_t>(v);
  walker.Save(stream);
  stream.Write<float>(heightOffset);
  stream.Write<int32_t>(moveLayer);
  stream.Write<float>(size);
  // The active weapon is written a second time. Load reads both and keeps this one, so neither may
  // be removed without changing the format.
  stream.Write<int32_t>(activeWeapon);
  for (const auto* slots : {&weapons, &quickItems, &spells, &equipment})
    for (const CItemPtr& item : *slots) stream.Write<int32_t>(ItemKey(item.Get()));
  for (float v : statusValues) stream.Write<float>(v);
  stream.Write<uint32_t>(hostileFilter);
  stream.Write<int32_t>(int32_t(questItems.size()));
  for (const CItemPtr& item : questItems) stream.Write<int32_t>(ItemKey(item.Get()));
  stream.Write<float>(outerRadius);
  // The format of the stream's version, as Load reads it.
  if (stream.version > 72) stream.Write<int32_t>(swarm);
  if (stream.version > 76) {
    // A prototype index out of range saves an empty name.
    const SUnitPrototype* prototype = GetPrototype();
    stream.WriteString(prototype ? prototype->name : CString());
  }
  if (stream.version > 105) {
    const SUnitPrototype* voice = GetPlayerPrototype();
    stream.WriteString(voice ? voice->name : CString());
  }
}

int CUnit::Load(CSave& stream) {
  if (!CMapObject::Load(stream)) return 0;
  if (half && !half->Load(stream)) return 0;
  m_Flags &= ~kUnitSpeaking;
  stream.ReadCStringInto(name);
  stream.Read(hostileSides);
  CPlayer* savedPlayer = FindSavedPlayer(stream.Read<int32_t>());
  stream.Read(side);
  stream.Read(animId);
  stream.Read(animLoop);
  for (int32_t* v : {&animStart, &animTimeMode, &moveTimeMode, &moveMode, &orderedMoveMode, &activeWeapon,
                     &weaponToDraw, &dead, &walking})
    stream.Read(*v);
  if (!walker.Load(stream)) return 0;
  stream.Read(heightOffset);
  stream.Read(moveLayer);
  stream.Read(size);
  // The summary is not in the stream. It is emptied here and worked out again by RecalcParams,
  // which runs after the items and status values have been read.
  info.Reset();
  stream.Read(activeWeapon);
  for (auto* slots : {&weapons, &quickItems, &spells, &equipment})
    for (CItemPtr& slot : *slots) slot = FindItem(stream.Read<int32_t>());
  for (float& v : statusValues) stream.Read(v);
  RecalcParams();
  if (savedPlayer != player) SetPlayer(savedPlayer);
  stream.Read(hostileFilter);
  const int32_t count = stream.Read<int32_t>();
  // The count is checked against a limit and against the bytes left, 4 for each key, before the
  // list is built.
  if (!SavedCountFits(stream, count, kMaxQuestItems, 4)) return 0;
  questItems.clear();
  for (int32_t i = 0; i < count; ++i) questItems.emplace_back(FindItem(stream.Read<int32_t>()));
  stream.Read(outerRadius);
  if (stream.version > 72) stream.Read(swarm);
  if (stream.version > 76) {
    const CString prototypeName = stream.ReadCString();
    // Prototypes are stored by name and looked up again, so the saved game does not depend on
    // their order in the database. A stream of version 80 carries one name, used for body and
    // voice alike; from version 106 the voice has its own.
    SetUserWord(g_unitDatabase.PrototypeIndex(prototypeName.c_str()));
    if (stream.version > 105)
      soundPrototype = g_unitDatabase.PrototypeIndex(stream.ReadCString().c_str());
    else
      soundPrototype = g_unitDatabase.PrototypeIndex(prototypeName.c_str());
  }
  return stream.ok ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Inventory

void CUnit::ClearSlot(CItemPtr& slot) {
  if (!slot) return;
  slot.Release();
  MarkChanged(5);
}

// Takes the first free slot and returns its index. An item already held is not added twice and
// gives 1; full slots give -1. The channel is marked only when a slot was filled.
int CUnit::AddToSlots(std::vector<CItemPtr>& slots, CItem* item) {
  for (const CItemPtr& slot : slots)
    if (slot.Get() == item) return 1;
  for (size_t i = 0; i < slots.size(); ++i)
    if (!slots[i]) {
      slots[i] = item;
      MarkChanged(5);
      return int(i);
    }
  return -1;
}

int CUnit::AddWeapon(CItem* item) { return item ? AddToSlots(weapons, item) : 0; }
int CUnit::AddQuickItem(CItem* item) { return item ? AddToSlots(quickItems, item) : 0; }
int CUnit::AddSpell(CItem* item) { return AddToSlots(spells, item); }

void CUnit::RemoveWeapon(int i) {
  if (i >= 0 && i < kWeaponSlots) ClearSlot(weapons[size_t(i)]);
}

void CUnit::RemoveQuickItem(int i) {
  if (i >= 0 && i < kQuickSlots) ClearSlot(quickItems[size_t(i)]);
}

CItem* CUnit::GetEquipped(int i) const { return i >= 0 && i < kEquipmentSlots ? equipment[size_t(i)].Get() : nullptr; }

// The returned pointer holds its own reference, so the item outlives the release of its slot. The
// half recomputes the armour after the slot is empty. Channel 4 is marked beside 5 because the
// summary travels there.
CItemPtr CUnit::UnequipSlot(int i) {
  if (i < 0 || i >= kEquipmentSlots) return CItemPtr();
  CItemPtr item = equipment[size_t(i)];
  if (item) {
    equipment[size_t(i)].Release();
    if (half) half->ArmourRecompute(item->GetArmorSlot());
  }
  MarkChanged(5);
  MarkChanged(4);
  return item;
}

// The item itself names the slot it goes to, and what lay there is handed back for the caller to
// store. The result is empty when the slot was free and also when the item was refused as null,
// broken or without a valid slot.
CItemPtr CUnit::EquipArmor(CItem* item) {
  if (!item || IsBroken(item)) return CItemPtr();
  const int32_t slot = item->GetArmorSlot();
  if (slot < 0 || slot >= kEquipmentSlots) return CItemPtr();
  CItemPtr old = equipment[size_t(slot)];
  equipment[size_t(slot)] = item;
  if (half) half->ArmourPut(PackedItemType(item));
  MarkChanged(5);
  return old;
}

void CUnit::SetHiddenFlag(int show) {
  // The flag means hidden, so the argument is reversed: 0 sets it. Channel 5 is marked because
  // WriteUpdate leaves the helmet out of the codes.
  SetFlag(m_Flags, kUnitHelmetHidden, !show);
  MarkChanged(5);
}

void CUnit::CollectInventoryKeys(int32_t out[11]) const {
  for (int i = 0; i < kWeaponSlots; ++i) out[i] = ItemKey(weapons[size_t(i)].Get());
  for (int i = 0; i < kEquipmentSlots; ++i) out[4 + i] = ItemKey(equipment[size_t(i)].Get());
}

// Hands over item keys, whereas GetSelectState hands over type codes through the same two calls.
void CUnit::SendInventoryToHalf() {
  if (!half) return;
  int32_t keys[11];
  CollectInventoryKeys(keys);
  half->SetArmourCodes(keys + 4, kEquipmentSlots);
  half->SetWeaponCodes(keys, kWeaponSlots);
}

// Quest items are not weighed.
float CUnit::TotalWeight() const {
  float total = 0;
  for (const auto* slots : {&weapons, &quickItems, &spells, &equipment})
    for (const CItemPtr& item : *slots)
      if (item) total += item->m_Weight;
  return total;
}

void CUnit::AddQuestItem(CItem* item) {
  if (!item) return;
  questItems.emplace_back(item);
  MarkChanged(5);
}

void CUnit::RemoveQuestItem(int i) {
  if (i < 0 || size_t(i) >= questItems.size()) return;
  questItems.erase(questItems.begin() + i);
}

namespace {

// Checks against the list's real size, since it also serves a personage's lists, whose lengths are
// not fixed here.
CItem* Slot(const std::vector<CItemPtr>& slots, int i) {
  return i >= 0 && size_t(i) < slots.size() ? slots[size_t(i)].Get() : nullptr;
}

}  // namespace

// A client's unit carries no slots: a hero's are its personage's in the
// player's party; null for any other unit.
const CPersonage* CUnit::ClientHero() const { return player ? player->m_Party.FindPersonageByUnit(GetKey()) : nullptr; }

// Decides where the getters below look: a client copy reads its hero's personage, any other unit
// its own slots.
bool CUnit::IsClientCopy() const { return half && half->GetClassId() == CUnitClientSpecific::kClassId; }

CItem* CUnit::GetWeapon(int i) const {
  if (!IsClientCopy()) return Slot(weapons, i);
  const CPersonage* hero = ClientHero();
  return hero ? Slot(hero->weapons, i) : nullptr;
}

CItem* CUnit::GetQuickItem(int i) const {
  if (!IsClientCopy()) return Slot(quickItems, i);
  const CPersonage* hero = ClientHero();
  CItem* item = hero ? Slot(hero->quickItems, i) : nullptr;
  // An item counts only while some of it is left.
  return item && item->m_Count > 0 ? item : nullptr;
}

CItem* CUnit::GetSpell(int i) const {
  if (!IsClientCopy()) return Slot(spells, i);
  const CPersonage* hero = ClientHero();
  return hero ? Slot(hero->spells, i) : nullptr;
}

CGameBase* CUnit::GetSpellItem(int i) const {
  CItem* item = GetSpell(i);
  return item ? item->GetSpell() : nullptr;
}

// Quest items go first, in order; after them a random filled quick slot. Weapons, equipment and
// spells are never taken.
CItemPtr CUnit::TakeStealableItem() {
  if (!questItems.empty()) {
    CItemPtr first = questItems.front();
    questItems.erase(questItems.begin());
    MarkChanged(5);
    return first;
  }
  std::vector<int> filled;
  for (int i = 0; i < kQuickSlots; ++i)
    if (quickItems[size_t(i)]) filled.push_back(i);
  if (filled.empty()) return CItemPtr();
  // One roll serves both lines below, so the slot emptied is the one whose item is returned. With
  // slots 1 and 4 filled, a roll of 7 gives 7 % 2 = 1 and so slot 4. The empty case has returned
  // already, or the remainder would divide by zero.
  const uint32_t roll = IsaacNext(g_IsaacState);
  CItemPtr taken = quickItems[size_t(filled[roll % filled.size()])];
  quickItems[size_t(filled[roll % filled.size()])].Release();
  MarkChanged(5);
  return taken;
}

// Only gives up the unit's references; nothing is placed in the world or handed to the player.
// ArmourCleared comes after the equipment slots have been emptied one by one.
void CUnit::DropAllItems() {
  for (CItemPtr& slot : weapons) ClearSlot(slot);
  for (int i = 0; i < kEquipmentSlots; ++i)
    if (equipment[size_t(i)]) UnequipSlot(i);
  if (half) half->ArmourCleared();
  for (CItemPtr& slot : quickItems) ClearSlot(slot);
  for (CItemPtr& slot : spells) ClearSlot(slot);
  questItems.clear();
}

// Moves worn-out items from the slots to the player's store, which is why a unit without a player
// keeps them.
void CUnit::RemoveBrokenItems() {
  if (!player) return;
  std::vector<CItemPtr> removed;
  for (int i = 0; i < kEquipmentSlots; ++i)
    if (IsBroken(equipment[size_t(i)].Get())) removed.push_back(UnequipSlot(i));
  bool weaponGone = false;
  // Runs from the last slot down because erasing moves the later weapons forward. With slots 1 and
  // 3 broken in A, b, C, d, first d goes and then b, leaving A, C and two empty slots. The empty
  // entry added at the end keeps the number of slots constant.
  for (int slot = kWeaponSlots - 1; slot >= 0; --slot) {
    if (!IsBroken(weapons[size_t(slot)].Get())) continue;
    player->ReportBrokenWeapon(GetKey(), slot);
    removed.push_back(weapons[size_t(slot)]);
    weapons.erase(weapons.begin() + slot);
    weapons.emplace_back();
    weaponGone = true;
    MarkChanged(6);
  }
  // The weapons may have moved to other slots, so the half's selection is dropped.
  if (weaponGone && half) half->SelectWeapon(-1);
  if (removed.empty()) return;
  std::vector<CItem*> given;
  // The raw pointers stay valid because `removed` holds the references until AddObjects has
  // returned.
  for (const CItemPtr& item : removed) given.push_back(item.Get());
  player->AddObjects(given, 0);
  MarkChanged(5);
}

// Fills both lists with plain pointers, which last only as long as the unit or someone else holds
// the items. A carried spell goes into the second list, without a link to its item's place in the
// first.
void CUnit::CollectItems(std::vector<CItem*>& list, std::vector<CGameBase*>& attached) const {
  list.clear();
  attached.clear();
  auto add = [&](const CItemPtr& item) {
    if (!item) return;
    list.push_back(item.Get());
    if (CGameBase* spell = item->GetSpell()) attached.push_back(spell);
  };
  for (const auto* slots : {&weapons, &equipment, &quickItems, &spells, &questItems})
    for (const CItemPtr& item : *slots) add(item);
}

// Answers 0 when the spell can be cast, 1 for too little mana, 3 for no spell in the slot and 4
// while spell effect 32 is on the unit. With a ratio of 0.5 and a cost of 10, 5 mana is enough and
// 4 is not.
int CUnit::CanCastSpell(int i) const {
  const CItem* spell = i >= 0 && i < kSpellSlots ? GetSpell(i) : nullptr;
  if (!spell) return 3;
  if (HasSpellEffect(32)) return 4;
  // The server charges cost x 25 / intelligence; the summary carries the
  // intelligence, so the spell panel answers as the server will.
  if (float(m_Stats.mana) < info.LevelRatio() * SpellCost(*spell)) return 1;
  return 0;
}

// Answers 0, 1 or 3 in the sense of CanCastSpell. Only shape class 5 needs a charge that covers
// the spell's cost; class 8 needs just to be there.
int CUnit::CanUseQuickItem(int i) const {
  const CItem* item = GetQuickItem(i);
  const int32_t shapeClass = item ? item->GetShapeClass() : 0;
  if (!item || item->GetClassId() != CItemQuick::kClassId || (shapeClass != 5 && shapeClass != 8)) return 3;
  if (shapeClass == 5 && item->m_Charge < SpellCost(*item)) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Sides and player

void CUnit::SetPlayer(CPlayer* newPlayer) {
  if (newPlayer == player) return;
  CPlayer* old = player;
  // The new player is set before either player is told, so a nested call to SetPlayer with the
  // same player returns at once instead of going round in a circle.
  player = newPlayer;
  if (old) old->RemoveUnit(this);
  if (newPlayer) newPlayer->AddUnit(this);
  MarkChanged(11);
  if (half) half->OnPlayerChanged(newPlayer);
  if (CUnitServer* server = GetServer()) server->RefileReach();
}

void CUnit::SetSide(int32_t value) {
  side = value;
  m_Flags |= kObjArmed;
  if (half) MarkChanged(11);
}

// Replaces the whole mask and makes the half sense afresh; AddEnemyMask only adds bits, leaves the
// senses alone and does nothing when the bits are already there.
void CUnit::SetEnemyMask(uint32_t mask) {
  hostileSides = mask;
  if (half) half->ResetSenses();
  m_Flags |= kObjArmed;
  MarkChanged(11);
}

void CUnit::AddEnemyMask(uint32_t bits) {
  if ((hostileSides | bits) == hostileSides) return;
  hostileSides |= bits;
  m_Flags |= kObjArmed;
  MarkChanged(11);
}

// The filter leaves hostileSides whole and is applied when channel 11 is written, so widening it
// later brings the masked sides back.
void CUnit::SetDiplomacyMask(uint32_t mask) {
  hostileFilter = mask;
  MarkChanged(11);
}

void CUnit::SetSwarm(int32_t on) {
  swarm = on;
  MarkChanged(13);
}

// ---------------------------------------------------------------------------
// State

void CUnit::SetAnimation(uint8_t id, uint8_t loop, int32_t start, uint8_t flags) {
  animId = id;
  animLoop = loop;
  animStart = start;
  animFlags = flags;
  MarkChanged(8);
}

namespace {

// An unchanged value marks nothing, so setters called at each step cause no needless updates.
void SetMarked(CUnit& unit, int32_t& field, int32_t value, int channel) {
  if (field == value) return;
  field = value;
  unit.MarkChanged(channel);
}

}  // namespace

void CUnit::GetSelectState() {
  // The client half dresses the figure from the items' appearance codes, as a
  // host's update would.
  CUnitSpecific* look = GetUnitHalf();
  if (!look) return;
  int32_t codes[kWeaponSlots + kEquipmentSlots];
  for (int i = 0; i < kWeaponSlots; ++i) codes[i] = PackedItemType(weapons[size_t(i)].Get());
  for (int i = 0; i < kEquipmentSlots; ++i) codes[kWeaponSlots + i] = PackedItemType(equipment[size_t(i)].Get());
  // The same order as at the end of ApplyUnitChannels: armour, weapons, selection, then the notice
  // that the inventory changed.
  look->SetArmourCodes(codes + kWeaponSlots, kEquipmentSlots);
  look->SetWeaponCodes(codes, kWeaponSlots);
  look->SelectWeapon(activeWeapon);
  look->InventoryChanged();
}

void CUnit::SetActionState(int32_t mode) { SetMarked(*this, animTimeMode, mode, 7); }
void CUnit::SetMoving(int32_t held) { SetMarked(*this, moveTimeMode, held, 7); }
void CUnit::SetDead(int32_t value) { SetMarked(*this, dead, value, 7); }
void CUnit::SetWalking(int32_t value) { SetMarked(*this, walking, value, 7); }

void CUnit::SetMoveModes(int32_t mode, int32_t ordered) {
  moveMode = mode;
  orderedMoveMode = ordered;
  MarkChanged(6);
}

// ---------------------------------------------------------------------------
// Prototypes

const SUnitPrototype* CUnit::GetPrototype() const { return g_unitDatabase.GetPrototype(GetUserWord()); }

const SUnitPrototype* CUnit::GetPlayerPrototype() const { return g_unitDatabase.GetPrototype(soundPrototype); }

const SUnitKind* CUnit::GetKindRecord() const {
  const SUnitPrototype* prototype = GetPrototype();
  return prototype ? g_unitDatabase.GetKind(prototype->kindIndex) : nullptr;
}

void CUnit::CopyAnimationSpeeds(const SUnitKind& kind) {
  // The kind record holds the speeds as raw little-endian bytes, so they are converted one by one;
  // the size check fails the build if the two arrays drift apart.
  static_assert(sizeof(kind.value36) == sizeof(animationSpeeds));
  for (int i = 0; i < 6; ++i) animationSpeeds[i] = FromLittle<float>(kind.value36 + 4 * i);
}

// Sets the voice prototype alone. The prototype that GetPrototype returns comes from the user word
// and stays as it is.
void CUnit::SetPrototypeByName(const char* prototypeName) {
  soundPrototype = g_unitDatabase.PrototypeIndex(prototypeName ? prototypeName : "");
}

void CUnit::SetPrototype(const SUnitPrototype* prototype) {
  soundPrototype = prototype ? g_unitDatabase.PrototypeIndex(prototype->name.c_str()) : -1;
}

// A unit with a named key asks its half and has level 0 without one; others have the fixed level
// of their prototype.
int32_t CUnit::GetLevel() {
  if (IsNamedKey(GetKey())) return half ? half->GetLevel() : 0;
  const SUnitPrototype* prototype = GetPrototype();
  return prototype ? prototype->level : 0;
}

// ---------------------------------------------------------------------------
// Movement and geometry

float CUnit::GetModeSpeed(int32_t mode) const {
  // Both factors are scaled from 255: a speed of 255 means 10, and a mode factor of 255 doubles
  // the base. A speed of 51 gives a base of 2, and with a mode factor of 255 the result is 4. An
  // unknown mode returns the base unscaled.
  const float base = float(info.speed) * 10.0f / 255.0f;
  int factor;
  switch (mode) {
    case 0: factor = 3; break;  // crawl
    case 1: factor = 2; break;  // sneak
    case 2:
    case 4: factor = 1; break;  // walk
    case 3: factor = 0; break;  // run
    default: return base;
  }
  return float(info.modeFactor[factor]) * base * 2.0f / 255.0f;
}

// In modes 2 and 4 the unit turns at its running speed; in the others it turns at the speed it
// moves. The setting then scales the turn alone.
void CUnit::GetStanceFactors(float& move, float& turn) const {
  move = GetModeSpeed(moveMode);
  turn = moveMode == 2 || moveMode == 4 ? GetModeSpeed(3) : move;
  turn *= g_AISettings.rotateSpeedMult;
}

float CUnit::GetStanceFactor() {
  float move, turn;
  GetStanceFactors(move, turn);
  return move;
}

// Does nothing without a route, and leaves channel 10 unmarked; RestartWalk is the one that marks
// it.
void CUnit::RestartWalkWithSpeeds(float move, float turn) {
  SUnitRoute* route = GetRoute();
  if (!route) return;
  route->ForgetTarget(GetKey());
  // The order walked is the order as the clients read it.
  route->SnapToWire();
  walker.segmentIndex = -1;
  walker.speedFactor = move;
  walker.turnFactor = turn;
  walker.Reset(*route);
}

void CUnit::RestartWalk() {
  float move, turn;
  GetStanceFactors(move, turn);
  RestartWalkWithSpeeds(move, turn);
  if (GetRoute()) MarkChanged(10);
}

SWalkerState CUnit::EvaluateWalk(float time) {
  const SUnitRoute* route = GetRoute();
  if (!route) return SWalkerState();
  return walker.EvaluateOrder(m_Manager ? m_Manager->GetAttachedWorld() : nullptr, *route, time);
}

float CUnit::GetWalkHeight(float x, float y) {
  CWorldBase* world = GetWorld();
  if (!world) return 0.0f;
  // The height offset counts only when legsMatter is 2. Other units stand on the cell's walk
  // height, whatever offset has been stored.
  if (info.legsMatter == 2) return world->GetWalkHeight(x, y) + heightOffset;
  return world->GetCellWalkHeight(x, y);
}

void CUnit::PlaceOnGround(float dz) {
  // Stored first, because GetWalkHeight reads it on the next line.
  heightOffset = dz;
  PlacePosition({m_Position.x, m_Position.y, GetWalkHeight(m_Position.x, m_Position.y)});
}

// With half.z 1 and centre.z 1, flag 2 set gives 1.8, nine tenths of the box height; without it
// the result is 0.7 + 1 = 1.7.
float CUnit::GetFullHeight() const {
  if (m_Bounds.flags & 2) return 1.8f * m_Bounds.half.z;
  return 0.7f * m_Bounds.half.z + m_Bounds.centre.z;
}

// For a full height of 2 the eyes are at 0.4 when crawling or dead, at 1.4 when sneaking and at 2
// otherwise.
float CUnit::GetEyeHeight() const {
  const float h = GetFullHeight();
  if (moveMode == 0 || dead) return h * 0.2f;
  if (moveMode == 1) return h * 0.7f;
  return h;
}

float CUnit::GetBodyHeight() const { return 2.0f * m_Bounds.half.z; }

Vec3 CUnit::GetEyePoint() {
  return {m_Position.x, m_Position.y, GetWalkHeight(m_Position.x, m_Position.y) + GetEyeHeight()};
}

// Gives where the unit will be at the given time, but only for one alive on a path route and not
// flagged for plain targeting; the rest answer with where they are.
void CUnit::GetTargetPoint(Vec3& out, float time) {
  if (dead) {
    GetPosition(out);
    return;
  }
  const SUnitRoute* route = GetRoute();
  if (!route || route->type != SUnitRoute::kPath || (m_Flags & kUnitPlainTarget)) {
    out = m_Position;
    return;
  }
  const SWalkerState state = EvaluateWalk(time);
  // The walker's coordinates are twice the world's, so 21, 40 becomes 10.5, 20. The height is the
  // unit's present one.
  out = {state.position.x * 0.5f, state.position.y * 0.5f, m_Position.z};
}

// For a dead unit whose animation is of kind 7 the position moves from the standing point to the
// body, by half the box along the fall. Otherwise it is m_Position.
void CUnit::GetPosition(Vec3& out) {
  out = m_Position;
  if (!dead) return;
  const uint8_t* record = GetAnimation(animId);
  if (!record || SAdbRecord{record}.Kind() != 7) return;
  // The body lies along its fall: the record's index bits 0-1 give the way.
  const Vec3 facing = ObjectFacing(*this);
  const Vec3 axisY = {-facing.x, -facing.y, -facing.z};
  const Vec3 axisX = m_Orientation.GetAxisX();
  const float L = m_Bounds.half.y, W = m_Bounds.half.x;
  Vec3 offset;
  // Way 0 is along the facing, 1 against it, 2 and 3 along plus and minus the X axis. Facing 0, 1,
  // 0 with a half length of 1, way 0 has axisY 0, -1, 0 and so an offset of 0, 1, 0.
  switch (SAdbRecord{record}.Index() & 3) {
    case 0: offset = {-L * axisY.x, -L * axisY.y, -L * axisY.z}; break;
    case 1: offset = {L * axisY.x, L * axisY.y, L * axisY.z}; break;
    case 2: offset = {W * axisX.x, W * axisX.y, W * axisX.z}; break;
    default: offset = {-W * axisX.x, -W * axisX.y, -W * axisX.z}; break;
  }
  const Vec3 shifted = {m_Position.x + offset.x, m_Position.y + offset.y, m_Position.z + offset.z};
  CWorldBase* world = GetWorld();
  // On the server the shifted point is used only where the AI map's test answers true; failing
  // that, the unit's own position stands. Clients skip the test.
  if (world && world->GetClassId() == CWorldServer::kClassId &&
      !static_cast<CWorldServer*>(world)->m_AIMap.IsLockedBy(3, shifted))
    return;
  out = shifted;
}

// On the server this is simply the unit's position. On a client a hero uses its "rh3" part, and
// other units the weapon node, or the centre of their bounds when there is none.
Vec3 CUnit::GetHandPosition() {
  CWorldBase* world = GetWorld();
  if (!world || world->IsServer()) return m_Position;
  if (GetKind() == kCodeHero) {
    if (CFigure* hand = FindPartByName("rh3")) return GetPartPosition(*hand);
    return m_Position;
  }
  // The node the client half holds the weapon by, turned with the unit.
  if (Vec3 offset; IsClientCopy() && static_cast<CUnitClientSpecific*>(half.Get())->GetWeaponAttachPoint(offset)) {
    Vec3 turned;
    m_Orientation.Rotate(turned, offset);
    return {m_Position.x + turned.x, m_Position.y + turned.y, m_Position.z + turned.z};
  }
  return {m_Position.x + m_Bounds.centre.x, m_Position.y + m_Bounds.centre.y, m_Position.z + m_Bounds.centre.z};
}

namespace {

// The unit's height (the z extent of its nodes' or parts' boxes) when the
// figure is blended with `third` as the third visual parameter; 0 when no
// figure data is found.
float FigureHeightFor(const CUnit& unit, float third) {
  CWorldBase* world = unit.GetWorld();
  CFigureManager* figures = world ? world->GetFigureManager() : nullptr;
  if (!figures) return 0.0f;
  CStringArray names = unit.m_NodeNames;
  // A unit without node names is measured by the names of its parts.
  if (names.empty())
    for (const CFigure* part : unit.m_Parts) names.push_back(part->m_Name);
  CModelResourceEntry* model = figures->GetModel(unit.m_FigureName.c_str());
  float low = 0, high = 0;
  bool any = false;
  for (const CString& name : names) {
    SBoundingVolume volume;
    if (!figures->GetFigureBounds(volume, model, unit.m_FigureName.c_str(), name.c_str(), unit.m_Visual[0],
                                  unit.m_Visual[1], third))
      continue;
    // The first box found sets both limits, so a figure that does not touch zero is measured
    // right: a box from 1 to 3 gives 2, not 3.
    low = any ? std::min(low, volume.BoxMin().z) : volume.BoxMin().z;
    high = any ? std::max(high, volume.BoxMax().z) : volume.BoxMax().z;
    any = true;
  }
  return any ? high - low : 0.0f;
}

}  // namespace

// The two heights differ in the third visual parameter alone, so the ratio shows how much that one
// stretches the figure. A missing, zero or non-finite height gives 1, which leaves sizes as they
// are.
float CUnit::GetScaleRatio() const {
  const float base = FigureHeightFor(*this, m_BaseVisual[2]);
  const float now = FigureHeightFor(*this, m_Visual[2]);
  if (!(base > 0.0f) || !(now > 0.0f)) return 1.0f;
  const float ratio = now / base;
  return std::isfinite(ratio) ? ratio : 1.0f;
}

// Without a player the limit grows with x: 5 gives 25. A capped player unit stops growing at 10,
// so x = 20 gives 40, and for other player units the limit is too large to matter.
float CUnit::RangeLimit(float x) const {
  if (!player) return 3.0f * x + 10.0f;
  if (m_Flags & kUnitRouteCapped) return 3.0f * std::min(10.0f, x) + 10.0f;
  return 1000000.0f;
}

const uint8_t* CUnit::GetAnimation(int index) { return GetAdbRecord(index); }

// Looks for ever more general records. For 0x48005 it tries that code, then 0x48000 with the low
// 15 bits cleared; since bits 15 to 17 hold 1 it goes on to 0x40000 and 0x50000. Only then, and
// only if the caller allows a fallback, is 0x48000 looked up by the exact search.
const uint8_t* CUnit::FindAnimation(uint32_t code, int fallback) {
  if (GetKind() < kCodeHero || GetKind() > kCodeUnit2) return nullptr;
  if (const uint8_t* found = PickAdbRecord(code)) return found;
  const uint8_t* remembered = PickAdbRecord(code & ~0x7FFFu);
  if (!remembered && ((code >> 15) & 7) == 1) {
    const uint32_t bare = code & ~0x3FFFFu;
    if (const uint8_t* found = PickAdbRecord(bare)) return found;
    remembered = PickAdbRecord(bare | 0x10000u);
  }
  if (remembered) return remembered;
  return fallback ? PickAdbRecordExact(code & ~0x7FFFu) : nullptr;
}

float CUnit::GetAnimationSpeed(const uint8_t* record) const {
  if (!record) return 1.0f;
  switch (SAdbRecord{record}.Kind()) {
    case 2: return animationSpeeds[0];
    case 3: return animationSpeeds[1];
    case 8: return animationSpeeds[2];
    case 7: return animationSpeeds[3];
    // Heroes take this speed from the AI settings, other units from their kind record like the
    // rest.
    case 9: return GetKind() == kCodeHero ? g_AISettings.humanCrossAnimationSpeed : animationSpeeds[4];
    case 1: return animationSpeeds[5];
    default: return 1.0f;
  }
}

int CUnit::IsPartShown(CFigure* part) {
  // The armour test is a figure part's: an animation record that names no
  // part hides nothing, or a hero in any armour would find no animation.
  if (GetKind() != kCodeHero || !part) return 1;
  uint32_t mask = 0;
  if (half && half->WearsLowerArmour()) mask |= 16;
  if (half && half->WearsUpperArmour()) mask |= 32;
  // The part must carry the bits of all armour worn. Wearing both halves gives a mask of 48, which
  // hides a part marked 16 alone; without armour the mask is 0 and no part is hidden.
  return (part->m_Flags & mask) == mask ? 1 : 0;
}

// Uses the full diagonal of the body part's box on the ground plane, so 0.6 by 0.8 gives 1. It is
// 0 when neither body part is found.
float CUnit::GetBodyRadius() {
  CFigure* part = FindPartByName("bd");
  if (!part) part = FindPartByName("chest");
  if (!part) return 0.0f;
  const float sx = part->m_Volume.max.x - part->m_Volume.min.x;
  const float sy = part->m_Volume.max.y - part->m_Volume.min.y;
  float radius = std::sqrt(sx * sx + sy * sy);
  if (GetKind() == kCodeUnit1 && m_FigureName == "unmosp") radius *= 2.0f;
  return radius;
}

void CUnit::UpdateMoveLayerAndRadius() {
  if (half) half->CallSenseFactors();
  CUnitServer* server = GetServer();
  if (!server) {
    // Without a server half there are no parameters to work from, so fixed values serve.
    size = 0.75f;
    moveLayer = info.legsMatter == 2 ? 0 : 3;
    return;
  }
  const SUnitParams& p = server->params;
  moveLayer = orderedMoveMode == 0 ? p.reserved106 : orderedMoveMode == 1 ? p.zoneValueB : p.zoneValueA;
  // With a larger half extent of 0.5, x is 0.45, the size 0.5 and the outer radius 0.65 for a
  // player's unit or 0.45 for another. The outer radius is capped at 2.
  const float x = 0.9f * std::max(m_Bounds.half.x, m_Bounds.half.y);
  size = x + 0.05f;
  outerRadius = std::min(player ? x + 0.2f : x, 2.0f);
  const SUnitPrototype* prototype = GetPrototype();
  if (moveLayer == 0 && prototype && prototype->mobility > 1.5f) outerRadius = 0.01f;
}

// True when this unit stands behind the other, that is, when the other faces away from it to
// within 60 degrees. With this unit at 0, 0 and the other at 0, 2 facing 0, 1, the product is 1,
// and -1 is below -0.5. Units without a player and weapons of class 5 or 6 never qualify.
bool CUnit::IsFacing(const CUnit& other) const {
  if (!player) return false;
  Vec3 d = {other.m_Position.x - m_Position.x, other.m_Position.y - m_Position.y, other.m_Position.z - m_Position.z};
  const float length = VectorLength(d);
  if (length > 0) d.Scale(1.0f / length);
  const CItem* weapon = GetWeapon(activeWeapon);
  if (weapon && (weapon->GetWeaponClass() == 5 || weapon->GetWeaponClass() == 6)) return false;
  const Vec3 facing = ObjectFacing(other);  // the other's Y axis is its negated facing
  return -(d.x * facing.x + d.y * facing.y + d.z * facing.z) < -0.5f;
}

// ---------------------------------------------------------------------------

namespace {

// Copies a scene stream into a figure stream of the same layout.
template <class To, class From>
void CopyStream(CFigStream<To>& to, const CAArray<From>& from) {
  // The bytes are taken over as they are. The check covers the element size only, so whoever
  // changes one of the two types must keep the order of the fields equal by hand.
  static_assert(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<From>);
  to.Use(reinterpret_cast<const uint8_t*>(from.GetData()), from.GetSize(), false);
}

// Copies blocks of four into the figure's 16 floats a block.
void CopyBlocks(CAArray<float>& to, const CAArray<SPositionBlock>& from) {
  // A block is 16 floats, so 3 blocks make 48. An empty array skips the copy, as its data pointer
  // may be null.
  to.SetSize(from.GetSize() * int32_t(fig::kBlockFloats));
  if (from.GetSize() > 0) std::memcpy(to.GetData(), from.GetData(), sizeof(SPositionBlock) * size_t(from.GetSize()));
}

// A figure of a scene's mesh, owning copies of the prepared streams (the
// fake figure may be loaded again while the figure is still held): its name,
// codes, bounds, blocks and topology, with one diffuse and one specular
// colour per normal slot for the lighting to write.
CFigure* MakeSceneFigure(const CFakeFigure& fake) {
  auto* figure = new CFigureLoaded;
  figure->m_Name = fake.m_Name;
  SFigMesh& mesh = figure->Mesh();
  mesh.Clear();
  mesh.surfaceKind = fake.m_TextureType;
  mesh.surfaceParam = fake.m_MaterialType;
  mesh.volume = fake.m_Bounds;
  CopyBlocks(mesh.positions, fake.m_PositionBlocks);
  CopyBlocks(mesh.normals, fake.m_NormalBlocks);
  CopyStream(mesh.texCoords, fake.m_TexCoords);
  CopyStream(mesh.corners, fake.m_Corners);
  CopyStream(mesh.pairs, fake.m_LightingPairs);
  CopyStream(mesh.indices, fake.m_Indices);
  for (CAArray<uint32_t>* colours : {&mesh.diffuse, &mesh.specular}) {
    // A block holds four normals: 3 blocks need 12 colours in each array. They start at zero.
    colours->SetSize(4 * mesh.NormalBlockCount());
    for (int32_t i = 0; i < colours->GetSize(); ++i) (*colours)[i] = 0;
  }
  figure->TakeMesh();
  return figure;
}

}  // namespace

CFakeUnit::CFakeUnit() { m_Scene.owner = this; }

CFakeUnit::~CFakeUnit() { ReleaseFigures(); }

int CFakeUnit::Create() {
  m_Scene.ClearForUnit();
  m_Scene.owner = this;
  return CUnit::Create();
}

void CFakeUnit::Destroy() {
  m_Scene.Clear();
  m_Tracks.clear();
  CUnit::Destroy();
  ReleaseFigures();
}

void CFakeUnit::ReleaseFigures() {
  // The scene's nodes hold their own references; they go with the tree.
  m_Scene.Clear();
  for (CFigure* figure : m_Figures) {
    // A figure still listed among the parts is detached before its reference goes, or the part
    // list could be left pointing at a deleted figure.
    if (std::find(m_Parts.begin(), m_Parts.end(), figure) != m_Parts.end()) DetachPart(figure);
    figure->Release();
    // A figure no manager made belongs to the unit.
    if (figure->GetRefCount() <= 0 && figure->GetManager() == nullptr) delete figure;
  }
  m_Figures.clear();
}

// The old scene is dropped before the new one is read, so a failed load shows a message, returns 0
// and leaves the unit without figures.
int CFakeUnit::LoadScene(const char* scenePath, const char* mappingPath) {
  m_Tracks.clear();
  m_Materials.clear();
  ReleaseFigures();
  m_FakeFigures.clear();
  const CString path = scenePath ? scenePath : "";
  // A scene file larger than this holds far more than any model draws.
  constexpr size_t kMaxSceneBytes = size_t(64) << 20;
  std::vector<uint8_t> bytes;
  const CWorldBase* world = GetWorld();
  const bool warn = world && (world->m_Flags & (1u << 16)) != 0;
  SSceneModel model;
  if (!plat::ReadWholeFile(path, bytes, kMaxSceneBytes) ||
      !BuildSceneModel(bytes.data(), bytes.size(), path, mappingPath, warn, model)) {
    const CString text = "Can't open file " + path + ".\n";
    plat::ShowMessageBox(text.c_str(), "", plat::kMbOk | plat::kMbIconError);
    return 0;
  }
  m_FakeFigures = std::move(model.scene.figures);
  m_Materials = std::move(model.scene.materials);
  m_Tracks = std::move(model.tracks);
  m_TextureNames = std::move(model.textureNames);
  m_TextureMaterials = std::move(model.textureMaterials);
  m_Scene.root = std::move(model.tree.root);
  m_Scene.nodes = std::move(model.tree.nodes);

  // A texture named with ".bmp" is the picture's name without it.
  for (STextureNameRespect& texture : m_TextureNames)
    if (texture.name.size() >= 4 && EqualNoCase(texture.name.substr(texture.name.size() - 4).c_str(), ".bmp"))
      texture.name.resize(texture.name.size() - 4);

  for (const auto& fake : m_FakeFigures) {
    CFigure* figure = MakeSceneFigure(*fake);
    // m_Figures holds a counted reference of its own, which ReleaseFigures gives back.
    figure->AddRef();
    m_Figures.push_back(figure);
    AddPart(figure);
  }
  ApplySceneTextures();
  // The figures are in the order of m_FakeFigures, one for each. They must be attached to the tree
  // before the pose is reset.
  m_Scene.AttachFigures(m_Figures);
  m_Scene.ResetPose();
  PlacePosition({0, 0, 2000});
  return 1;
}

// Writes a texture's name into the kept texture of its type and into each material paired with
// that type. The local `half` is the 3D object's half and hides the unit half of the same name.
void CFakeUnit::ApplySceneTextures() {
  // Only a client half textures; the server's draws nothing.
  auto* half = dynamic_cast<CObject3DClientSpecific*>(GetHalf3D());
  if (!half) return;
  CWorldBase* world = GetWorld();
  CMaterialManager* materials = world ? world->GetMaterialManager() : nullptr;
  for (const STextureNameRespect& texture : m_TextureNames) {
    if (CTexture* kept = half->GetTexture(texture.textureType)) kept->SetName(texture.name.c_str());
    for (const STextureMaterialRespect& pair : m_TextureMaterials) {
      if (pair.textureType != texture.textureType) continue;
      CMaterial* material = half->GetMaterial(pair.textureType, pair.materialType);
      if (!material) continue;
      material->m_Name = texture.name;
      if (materials) materials->ApplyMaterialDesc(material, pair.materialType);
    }
  }
}

// Does what LoadScene does and then gives the figures their drawing halves. A figure for which no
// half could be made is kept without one, and the result is still 1.
int CFakeUnit::LoadModel(const char* scenePath, const char* mappingPath) {
  if (!LoadScene(scenePath, mappingPath)) return 0;
  // Each figure is drawn through a half of its own from the world's makers.
  CWorldBase* world = GetWorld();
  CBaseManager* halves = world ? world->GetSpecificManager() : nullptr;
  for (CFigure* figure : m_Figures) {
    CGameBase* made = halves ? halves->CreateObject(CFigureClientSpecific::kKind, kKeyNone) : nullptr;
    if (auto* half = dynamic_cast<CFigureSpecific*>(made)) figure->Set3DClientSpecific(half);
  }
  return 1;
}
