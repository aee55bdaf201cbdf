// The unit server's slots: which item or spell a slot of a use or cast gives,
// whether the unit may use it and whether it has the charge or mana.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/BaseManager.h"
#include "foundation/LogChannels.h"
#include "net/Player.h"
#include "objects/LockInfo.h"
#include "objects/MapObjectHalves.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "rules/Item.h"
#include "rules/Spell.h"
#include "rules/SpellDatabase.h"
#include "world/WorldServer.h"

namespace {

// The cast is sound because the class id is compared first; a null object gives null.
CUnit* AsUnit(CMapObject* object) {
  return object && object->GetClassId() == CUnit::kClassId ? static_cast<CUnit*>(object) : nullptr;
}

// Spell flag of a spell cast again and again while its item is worn.
constexpr uint32_t kContinuousSpell = 0x20000;

// A negative slot names quick item (slot with its top bit cleared).
int32_t QuickIndex(int32_t slot) { return int32_t(uint32_t(slot) & 0x7FFFFFFFu); }

// An item of the key among what the player holds: its items and its units'
// quest items.
CItem* HeldItem(const CPlayer& player, int32_t key) {
  // An item whose own key is kKeyNone would compare equal, so that value is turned away before the
  // search.
  if (key == kKeyNone) return nullptr;
  return player.FindHeldItem([](const CItem* item, int32_t value) { return item && item->GetKey() == value; }, key);
}

}  // namespace

// Quick items are named by slots from 0x80000000 up: slot 0x80000001 has index 1. Slot -1 has
// index 0x7FFFFFFF, which is past the last quick slot, so it gives null and can stand for "no
// slot".
CItem* CUnitServer::QuickItem(int32_t slot) const {
  if (!owner || slot >= 0) return nullptr;
  const int32_t i = QuickIndex(slot);
  return i < CUnit::kQuickSlots ? owner->GetQuickItem(i) : nullptr;
}

// The sign of the slot picks the store: zero and up reads the unit's spell slots, below zero its
// quick items. Both hold items, and the result is the spell the item carries, or null when the
// slot is empty or out of range.
CSpell* CUnitServer::SlotItem(int32_t slot) const {
  if (!owner) return nullptr;
  if (slot >= 0) {
    CItem* item = slot < CUnit::kSpellSlots ? owner->GetSpell(slot) : nullptr;
    return item ? item->GetSpell() : nullptr;
  }
  CItem* item = QuickItem(slot);
  return item ? item->GetSpell() : nullptr;
}

// Takes only objects whose class is exactly CItemQuick and whose shape class is 5 or 8. HasCharges
// and ExecuteUse build on this test, so a quick item of another kind has no charge to use there.
CItem* CUnitServer::ThrowableItem(int32_t slot) const {
  CItem* item = QuickItem(slot);
  if (!item || item->GetClassId() != CItemQuick::kClassId) return nullptr;
  const int32_t shapeClass = item->GetShapeClass();
  return shapeClass == 5 || shapeClass == 8 ? item : nullptr;
}

// Narrower than ThrowableItem in shape, as class 5 does not pass, but it does not look at the
// item's class id.
bool CUnitServer::IsThrowableSlot(int32_t slot) const {
  CItem* item = QuickItem(slot);
  return item && item->GetShapeClass() == 8;
}

// The skill test applies only to spell slots of a player's unit. Quick items, and units without a
// player, need no more than an owner that is free of kUnitNoCast.
bool CUnitServer::CanUseSlot(const CSpell* spell, bool spellSlot) const {
  if (!owner || (owner->m_Flags & kUnitNoCast)) return false;
  if (spellSlot && owner->HasPlayer()) {
    const SSpellPrototype* prototype = spell ? spell->GetPrototype() : nullptr;
    if (!prototype) return false;
    if (!HasSkillAtLeast(prototype->skill, spell->m_Complexity)) return false;
  }
  return true;
}

// The skill is rounded before the comparison, halves away from zero: 49.5 meets a demand of 50,
// 49.4 does not.
bool CUnitServer::HasSkillAtLeast(int32_t type, int32_t value) const {
  return std::round(params.GetSkill(type)) >= float(value);
}

bool CUnitServer::MayUseSlot(int32_t slot) const {
  const bool spellSlot = slot >= 0;
  // Slots beyond the unit's give nothing to use.
  if (spellSlot ? slot >= CUnit::kSpellSlots : QuickIndex(slot) >= CUnit::kQuickSlots) return false;
  CSpell* spell = SlotItem(slot);
  if (!spell) return false;
  return CanUseSlot(spell, spellSlot);
}

// Quick items pay with their own charge and spell slots with the unit's mana. Shape class 8 passes
// whatever its charge is; shape class 5 must hold at least the spell's mana cost. A unit without a
// player can cast from any slot that gives a spell.
bool CUnitServer::HasCharges(int32_t slot) const {
  if (slot < 0) {
    CItem* item = ThrowableItem(slot);
    CSpell* spell = item ? item->GetSpell() : nullptr;
    if (!spell) return false;
    return item->GetShapeClass() != 5 || item->m_Charge >= spell->m_ManaCost;
  }
  CSpell* spell = SlotItem(slot);
  if (!spell) return false;
  if (!owner || !owner->HasPlayer()) return true;
  const SMapObjectParams* derived = Derived();
  const float mana = derived ? derived->mana : 0.0f;
  // The cost scales with the level ratio: at a ratio of 0.5 a spell of cost 20 needs 10 mana.
  // ExecuteUse takes the same product, so keep the two in step.
  return params.LevelRatio() * spell->m_ManaCost <= mana;
}

// Throws a quick item that has a count left. The cast comes before ConsumeItem because the spell
// is reached through the item being used up; without a server world nothing is cast or consumed.
void CUnitServer::ThrowItem(int32_t slot, CMapObject* target, const Vec3& point) {
  CItem* item = slot < 0 && owner ? owner->GetQuickItem(QuickIndex(slot)) : nullptr;
  CSpell* spell = item && item->m_Count > 0 ? SlotItem(slot) : nullptr;
  CWorldServer* world = ServerWorld();
  if (!spell || !world) return;
  world->CastSpell(spell, owner, owner->m_Position, target, point, 0);
  world->ConsumeItem(owner, item);
}

// Does not check that the charge covers the amount; ExecuteUse and ContinuousSpellsStep test that
// before they call.
void CUnitServer::ConsumeCharge(CItem* item, float amount) {
  if (!item) return;
  item->m_Charge -= amount;
  // The party's copy is set to the new charge and not reduced by itself, so the two are equal
  // again even if they differed before.
  if (CItem* copy = CWorldServer::PartyCopyOf(owner, item)) copy->m_Charge = item->m_Charge;
  // The step tells the player's client, and the item recharges.
  if (CWorldServer* world = ServerWorld()) world->NotifyItemChanged(item, owner);
}

// A negative amount spends mana. The result stays between 0 and maxMana: 5 mana with an amount of
// -8 ends at 0. maxMana must not be negative, since std::clamp needs an ordered range.
void CUnitServer::AddMana(float amount) {
  SMapObjectParams* derived = Derived();
  if (!derived || !owner) return;
  derived->mana = std::clamp(derived->mana + amount, 0.0f, derived->maxMana);
  owner->MarkChanged(0);
}

void CUnitServer::MakeNoise(float times) {
  CWorldServer* world = ServerWorld();
  if (!world || !owner) return;
  // 26 is the delay, in senses steps, before a listener takes the noise, as
  // for a footstep.
  world->m_AIMap.Hearing().PropagateSound(owner, times * params.senseB[kSenseNoise].current, 26, nullptr);
}

// Carries out the use or cast in the order: finds the spell, takes its price, casts it and makes
// noise. Setting order.param to -1 marks the order as spent, because that slot resolves to no item
// and a second call returns at once.
void CUnitServer::ExecuteUse() {
  CSpell* spell = SlotItem(order.param);
  // SlotItem gives null when there is no owner, so past this line the owner can be used without a
  // test.
  if (!spell) return;
  CMapObject* target = order.target.Get();
  // A target that still exists is aimed at where it stands now; the ordered point serves only when
  // there is none.
  const Vec3 point = target ? target->m_Position : order.point;
  if (order.param < 0) {
    CItem* item = ThrowableItem(order.param);
    // A charge equal to the cost is enough. A failed test still spends the order, so it is not
    // tried again.
    if (!item || item->m_Charge < spell->m_ManaCost) {
      order.param = -1;
      return;
    }
    ConsumeCharge(item, spell->m_ManaCost);
  } else if (owner->HasPlayer()) {
    AddMana(-params.LevelRatio() * spell->m_ManaCost);
  }
  if (CWorldServer* world = ServerWorld()) world->CastSpell(spell, owner, owner->m_Position, target, point, 0);
  // Spells of school 1 are silent, and so is a spell without a prototype.
  if (const SSpellPrototype* prototype = spell->GetPrototype(); prototype && prototype->school != 1) MakeNoise(2.0f);
  order.param = -1;
}

// For a unit with a named key, the best single bonus among its quick items is added, not their
// sum: bonuses of 5 and 12 add 12. The search starts from 0, so a negative bonus takes nothing
// away.
float CUnitServer::SpecialSkill(int32_t index) const {
  float value = float(params.GetSkillByte(index));
  if (owner && IsNamedKey(owner->GetKey())) {
    int32_t best = 0;
    for (int i = 0; i < CUnit::kQuickSlots; ++i)
      if (const CItem* item = owner->GetQuickItem(i)) best = std::max(best, item->GetSkillBonus(index));
    value += float(best);
  }
  return value;
}

// The order's param picks the skill. Loot and tame are settled first and return; science and steal
// go on to use the skill values of both sides.
void CUnitServer::UseSkill(CMapObject* target) {
  if (!target || !owner) return;
  CWorldServer* world = ServerWorld();
  CUnit* victim = AsUnit(target);
  if (order.param == kSkillLoot) {
    if (victim) {
      // The loot is handed over before the body is removed from the world.
      if (owner->player && world) world->LootCorpse(victim, owner->player);
      if (world) world->RemoveObject(target->GetKey());
      MakeNoise(1.5f);
    }
    return;
  }
  const float skill = SpecialSkill(0);
  if (order.param == kSkillTame) {
    CUnitServer* other = victim ? victim->GetServer() : nullptr;
    // The other unit's server judges the attempt and changes that unit; a result of 0 is reported
    // to the player as event 22.
    if (!other || !other->TameStep(owner, skill)) SendPlayerEvent(22);
    return;
  }
  const CUnitServer* other = victim ? victim->GetServer() : nullptr;
  const float targetSkill = other ? other->SpecialSkill(0) : 0.0f;
  if (IsLogChannelShown(kLogAI))
    LogChannel(kLogAI) << "Unit" << owner->GetKey() << " is using skill "
                       << (order.param == kSkillScience ? "science"
                           : order.param == kSkillSteal ? "stealing"
                                                        : "unknown")
                       << " his_skill = " << skill << " target_skill = " << targetSkill << std::endl;
  if (order.param == kSkillScience) {
    SLockInfo opener{1, 0, 0};
    // An item that carries a key record (a quest item) opens as that record.
    // The key comes from the player's order, so a unit of a player opens only
    // with what its player holds.
    const CItem* key = owner->player ? HeldItem(*owner->player, order.value) : FindItemByKey(order.value);
    if (key && IsQuestBoundItem(key)) {
      const SItemQuestIds ids = key->GetQuestIds();
      opener = {uint32_t(ids.values[0]), ids.values[1], ids.values[2]};
    }
    // The rounded skill is added to the level of either opener, the default or the key's record,
    // so a key and skill work together. A skill of 12.4 adds 12.
    opener.level += int32_t(std::round(skill));
    if (!target->TryUnlock(&opener, 0)) SendPlayerEvent(17);
    return;
  }
  if (order.param != kSkillSteal || !victim) return;
  // A tie goes to the victim: 30 against 30 fails and makes the two hostile. This comes before the
  // test for a player's unit, so a failed try on one still provokes it.
  if (targetSkill >= skill) {
    ApplyHostility(*owner, *victim);
    return;
  }
  if (victim->player) return;
  // The counted pointer keeps the item alive between leaving the victim and reaching the player.
  CItemPtr item = victim->TakeStealableItem();
  if (item) {
    if (IsLogChannelShown(kLogAI)) LogChannel(kLogAI) << "Item has been stolen from" << std::endl;
    if (owner->player) owner->player->AddObjects({item.Get()}, 0);
    return;
  }
  // With nothing to steal, the victim is opened through LootCorpse instead, and event 34 is sent
  // if that is not possible.
  if (owner->player && !(world && world->LootCorpse(victim, owner->player))) SendPlayerEvent(34);
}

// Each successful call moves the taming one stage on: 0 clears the tamer's side from the diplomacy
// mask, 1 changes the unit's side, 2 gives it to the tamer's player. Returns 1 on success and 0
// when the unit resists, which a unit that has a player does every time.
int CUnitServer::TameStep(CUnit* tamer, float tamerSkill) {
  if (!owner || !tamer) return 0;
  if (owner->player) {
    ResistTaming(tamer);
    return 0;
  }
  // Resistance grows by 10 a stage: at stage 2 with a skill of 15 it is 35, and a tamer with
  // exactly 35 fails.
  const float resist = float(tameStage) * 10.0f + SpecialSkill(2);
  if (!(tamerSkill > resist)) {
    ResistTaming(tamer);
    return 0;
  }
  switch (tameStage) {
    case 0:
      // Turns off the one bit of the tamer's side: side 3 leaves all bits but bit 3. The mask by
      // 31 keeps the shift within the word.
      owner->SetDiplomacyMask(~(1u << (uint32_t(tamer->side) & 31)));
      tameStage = 1;
      break;
    case 1:
      // The side must be saved before SetSide, as EndTaming gives it back from here.
      savedSide = owner->side;
      owner->SetSide(tamer->side);
      tameStage = 2;
      break;
    case 2:
      if (tamer->player) {
        // A player keeps one tamed unit: the one tamed before leaves it.
        tamer->player->DropMarkedUnits([](CUnit& unit) {
          CUnitServer* server = unit.GetServer();
          return server && server->GetTameStage() > 0;
        });
        owner->SetSide(tamer->side);
        // The player is set after the drop above: this unit is already past stage 0 and would
        // match that test itself if it were the player's by then. The side is set again because
        // this tamer may be of another side than the one at stage 1.
        owner->SetPlayer(tamer->player);
        ai.AddMotivation(new CUMTamed);
        ai.m_Senses.m_Corpses.clear();
        ai.m_Senses.m_FreshCorpses.clear();
        tameStage = 3;
      }
      break;
    default: break;
  }
  tamerSide = tamer->side;
  ai.StopAction();
  CommandStop();
  return 1;
}

// A failed try by the side that is taming undoes all its progress; one by another side leaves the
// stage alone. Hostility follows in both cases, after EndTaming has given back the unit's own
// side.
void CUnitServer::ResistTaming(CUnit* tamer) {
  if (tameStage > 0 && tamerSide == tamer->side) EndTaming();
  ApplyHostility(*tamer, *owner);
}

void CUnitServer::EndTaming() {
  if (tameStage <= 0) return;
  ai.RemoveMotivationOfType(kMotTamed);
  owner->SetPlayer(nullptr);
  owner->SetDiplomacyMask(0xFFFFFFFFu);
  // Only stage 2 and later have changed the side, so at stage 1 savedSide may hold an old value
  // and is not used.
  if (tameStage >= 2 && savedSide >= 0) owner->SetSide(savedSide);
  tameStage = 0;
}

void CUnitServer::UseQuickItem() {
  CItem* item = owner ? owner->GetQuickItem(QuickIndex(order.param)) : nullptr;
  if (!item || item->GetShapeClass() != 2) return;
  // Holds a count on the item, so it outlives its removal from the quick slot until it has been
  // applied.
  CItemPtr kept = item;
  owner->RemoveQuickItem(QuickIndex(order.param));
  if (CWorldServer* world = ServerWorld()) world->ApplyItemAtUnit(item, owner);
}

int CUnitServer::Heal(float amount) {
  SMapObjectParams* derived = Derived();
  if (!derived || !owner) return 0;
  const float before = derived->hitPoints;
  params.HealObject(*derived, amount);
  // The gain is measured and not assumed: a heal that leaves the hit points as they were sends no
  // change and returns 0.
  if (derived->hitPoints == before) return 0;
  OnEffectsChanged(0);
  owner->MarkChanged(0);
  owner->MarkChanged(4);
  if (IsLogChannelShown(kLogAI)) LogChannel(kLogAI) << "Unit " << owner->GetKey() << " was healed" << std::endl;
  return 1;
}

void CUnitServer::AddExperience(float amount) {
  if (!owner) return;
  params.GainExperience(owner, amount);
  OnEffectsChanged(0);
}

// Brings contSpells in line with what the unit wears. The marks are cleared, each item still worn
// is marked or added, and unmarked entries are erased, so an entry that stays keeps its countdown.
void CUnitServer::CollectContinuousSpells() {
  if (!owner) return;
  std::vector<CItem*> items;
  std::vector<CGameBase*> attached;
  owner->CollectItems(items, attached);
  CItem* inHand = WeaponInHand();
  for (SContSpellInfo& entry : contSpells) entry.seen = 0;
  for (CItem* item : items) {
    // A weapon counts only while it is in hand; other items count wherever CollectItems finds
    // them.
    if (!item || (item->GetClassId() == CItemWeapon::kClassId && item != inHand)) continue;
    const CSpell* spell = item->GetSpell();
    if (!spell || !(spell->m_SpellFlags & kContinuousSpell)) continue;
    auto found = std::find_if(contSpells.begin(), contSpells.end(),
                              [&](const SContSpellInfo& e) { return e.item.Get() == item; });
    if (found != contSpells.end()) {
      found->seen = 1;
    } else {
      SContSpellInfo& entry = contSpells.emplace_back();
      entry.item = item;
      entry.seen = 1;
    }
  }
  contSpells.erase(
      std::remove_if(contSpells.begin(), contSpells.end(), [](const SContSpellInfo& e) { return !e.seen; }),
      contSpells.end());
}

void CUnitServer::ContinuousSpellsStep() {
  SMapObjectParams* derived = Derived();
  CWorldServer* world = ServerWorld();
  bool healed = false;
  for (SContSpellInfo& entry : contSpells) {
    if (entry.countdown > 0) {
      --entry.countdown;
      continue;
    }
    CItem* item = entry.item.Get();
    CSpell* spell = item ? item->GetSpell() : nullptr;
    // The charge must exceed the cost, so an item with exactly the cost left does not cast. Its
    // countdown stays at 0 and it is tried again in the next step.
    if (!spell || !(item->m_Charge > spell->m_ManaCost)) continue;
    // A spell with prototype 0x18 is cast only while hit points are below the maximum, and by one
    // item a step. The others pay nothing and get their chance in a later step.
    if (spell->GetPrototypeIndex() == 0x18) {
      if (healed || !derived || !(derived->hitPoints < derived->maxHitPoints)) continue;
      healed = true;
    }
    ConsumeCharge(item, spell->m_ManaCost);
    if (world) world->CastSpell(spell, owner, owner->m_Position, owner, owner->m_Position, 1);
    const int32_t duration = spell->m_Effect.remaining;
    // The spell is renewed before it runs out: a duration of 10 sets 7, so seven steps count down
    // and the eighth casts again. Durations below 4 would leave nothing to count, so they use 8.
    entry.countdown = duration < 4 ? 8 : duration - 3;
  }
}
