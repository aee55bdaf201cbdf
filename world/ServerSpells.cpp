// Spells, items and corpses in the server world: the choice of a chain
// spell's targets, the items stepped by the world, and the items left on
// corpses for the player who searches them.
#include <algorithm>

#include "net/ChatServer.h"
#include "net/Player.h"
#include "objects/MapObject.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "rules/Item.h"
#include "rules/ItemManager.h"
#include "rules/Spell.h"
#include "world/WorldServer.h"

// Takes the candidates by value, so the caller's list stays as it was. Each round removes one
// candidate before testing it, so a refused one is not tried twice and the loop must end. Only a
// cast lowers the count: with count 2 and the nearest of three refused, the other two can still be
// struck. A rule left unset passes everyone.
void ChooseSpellTargets(std::vector<CMapObject*> candidates, CMapObject* target, const Vec3& targetPoint, int32_t count,
                        const SSpellTargeting& rules) {
  if (target && target->GetClassId() == CWorldBase::kUnitClassId) {
    auto it = std::find(candidates.begin(), candidates.end(), target);
    if (it != candidates.end()) candidates.erase(it);
    // Removing and reinserting puts the target first without listing it twice, and lets a unit
    // outside the collected radius still be tried.
    candidates.insert(candidates.begin(), target);
  }
  while (count > 0 && !candidates.empty()) {
    // Dead candidates met on the way are dropped; the given target first,
    // else the nearest to the target point (the earliest on equal distance).
    ptrdiff_t chosen = -1;
    float best = 0;
    for (size_t i = 0; i < candidates.size();) {
      CMapObject* c = candidates[i];
      if (rules.isDead && rules.isDead(c)) {
        // The next candidate slides into place i, so i must not advance. The chosen index stays
        // valid because it is lower than i.
        candidates.erase(candidates.begin() + ptrdiff_t(i));
        continue;
      }
      if (c == target) {
        chosen = ptrdiff_t(i);
        break;
      }
      const float dx = c->m_Position.x - targetPoint.x, dy = c->m_Position.y - targetPoint.y,
                  dz = c->m_Position.z - targetPoint.z;
      // Squared distance is enough for ordering: offsets 3, 4, 0 give 25 and beat 6, 0, 0 with 36.
      const float d = dx * dx + dy * dy + dz * dz;
      if (chosen < 0 || d < best) {
        chosen = ptrdiff_t(i);
        best = d;
      }
      ++i;
    }
    // Nothing is chosen only when the candidates that remained were all dead.
    if (chosen < 0) break;
    CMapObject* c = candidates[size_t(chosen)];
    candidates.erase(candidates.begin() + chosen);
    if (rules.mayStrike && !rules.mayStrike(c)) continue;
    if (rules.hasSight && !rules.hasSight(c)) continue;
    if (rules.accepts && !rules.accepts(c)) continue;
    if (rules.castOnce) rules.castOnce(c, c->m_Position);
    --count;
  }
}

// ---------------------------------------------------------------------------
// Casting

namespace {

// For these kinds CastSpellOnce turns the target on the caster and arms both; a cast of another
// kind leaves their relations alone.
bool IsHostileKind(int kind) {
  return kind == 19 || kind == 25 || kind == 30 || kind == 32 || kind == 34 || kind == 38;
}

}  // namespace

void CWorldServer::CastSpell(CSpell* spell, CMapObject* caster, const Vec3& source, CMapObject* target,
                             const Vec3& targetPoint, int32_t extra) {
  if (!spell) return;
  // Outside game zones only casts without a caster (scripts, traps, torches) take effect.
  if (m_ZoneMode != kZoneGame && caster) return;
  const int kind = spell->GetPrototypeIndex();
  if (kind == 21 || kind == 27 || kind == 36) return;
  const uint32_t flags = spell->m_SpellFlags;
  // Only the low 16 flag bits and a target count above 1 lead to the search for targets. Flags of
  // 0x20000 with count 1 mask to zero, so that spell is cast once as given.
  if ((flags & 0xFFFF) == 0 && spell->m_TargetCount <= 1) {
    CastSpellOnce(spell, caster, source, target, targetPoint, extra);
    return;
  }
  int32_t count = spell->m_TargetCount;
  // This first cast goes to the given ground point and uses up one of the count: a count of 3
  // leaves 2 for the search, and a count of 1 leaves none.
  if ((flags & 0x20000000) && !(flags & 0x20000)) {
    CastSpellOnce(spell, caster, source, target, targetPoint, extra);
    --count;
  }
  std::vector<CUnit*> found;
  // The radius is measured around the caster, or the source without one, while ChooseSpellTargets
  // ranks by distance to the target point.
  m_AIMap.Objects().CollectObjectsInRadius(caster ? caster->m_Position : source, found, spell->m_Range);
  std::vector<CMapObject*> candidates(found.begin(), found.end());

  auto* casterUnit = dynamic_cast<CUnit*>(caster);
  // The rules capture locals by reference, which holds because ChooseSpellTargets finishes with
  // them before this method returns.
  SSpellTargeting rules;
  rules.isDead = [](CMapObject* o) { return o->IsDead() != 0; };
  // A player's hero strikes only what its player's group holds; another
  // caster what its AI sees, or units of sides allied with its own.
  CPlayer* owner = casterUnit ? casterUnit->GetPlayer() : nullptr;
  std::vector<CMapObject*> group;
  // An owner without a server player leaves the group empty, and mayStrike then refuses every
  // candidate.
  if (IServerPlayer* server = owner ? ServerPlayerOf(owner) : nullptr) server->GetObjectGroup(group);
  CUnitServer* casterServer = casterUnit ? casterUnit->GetServer() : nullptr;
  rules.mayStrike = [&](CMapObject* o) {
    if (!caster) return true;
    if (owner) return std::find(group.begin(), group.end(), o) != group.end();
    if (casterServer && casterServer->ai.m_Senses.Sees(o)) return true;
    const auto* unit = dynamic_cast<CUnit*>(o);
    // A caster that is not a unit has neither senses nor a side here, so it ends with false for
    // each candidate.
    return casterUnit && unit && m_Diplomacy.Get(casterUnit->side, unit->side) == CDiplomacy::kAllied;
  };
  // A spell that needs a free line reaches only what the caster's eye (the
  // source point for a caster-less cast) can see.
  const Vec3 eye = casterUnit ? caster->m_Position : caster ? caster->GetEyePoint() : source;
  rules.hasSight = [&](CMapObject* o) {
    return CUnitServer::LineOfFire(this, spell, casterUnit, eye, o, o->m_Position);
  };
  rules.accepts = [spell, caster](CMapObject* o) { return spell->CanAffect(caster, o); };
  // The object's position is passed as well as the object, because CastSpellOnce drops the target
  // under flag 0x20000000 and then has only the point to aim at.
  rules.castOnce = [&](CMapObject* o, const Vec3& point) { CastSpellOnce(spell, caster, source, o, point, extra); };
  ChooseSpellTargets(std::move(candidates), target, targetPoint, count, rules);
}

void CWorldServer::CastSpellOnce(CSpell* spell, CMapObject* caster, const Vec3& source, CMapObject* target,
                                 const Vec3& targetPoint, int32_t extra) {
  if (!spell) return;
  // Dropping the target also skips the hostility steps below, since they need a target unit.
  if (spell->m_SpellFlags & 0x20000000) target = nullptr;  // the ground point only
  Vec3 point = target ? target->m_Position : targetPoint;
  // The height is taken from the ground, not from the target or the given point: ground at 12.0
  // gives 12.3.
  point.z = GetGroundHeight(point.x, point.y) + 0.3f;
  const Vec3 from = caster ? caster->m_Position : source;
  CPtr<CEffectSpell> effect = new CEffectSpell;
  effect->Init(this, spell, caster, from, target, point, extra);
  // The first update runs at once. An effect that ends in it is never listed; one that goes on is
  // stepped by StepSpellEffects.
  if (effect->Update()) m_SpellEffects.push_back(effect);

  auto* targetUnit = dynamic_cast<CUnit*>(target);
  if (!targetUnit || !caster || !IsHostileKind(spell->GetPrototypeIndex())) return;
  // The target turns on the caster, and unless their sides are allied it and
  // its player's units count the caster's side hostile from now on.
  if (CUnitServer* server = targetUnit->GetServer()) server->ai.SetTarget(caster);
  if (auto* casterUnit = dynamic_cast<CUnit*>(caster))
    CUnitServer::ApplyHostility(m_Diplomacy, *casterUnit, *targetUnit);
  caster->m_Flags |= kObjArmed;
  target->m_Flags |= kObjArmed;
}

void CWorldServer::StepSpellEffects() {
  for (auto it = m_SpellEffects.begin(); it != m_SpellEffects.end();) {
    // A false result ends the effect, and erasing its entry drops the reference held since
    // CastSpellOnce.
    if ((*it)->Update())
      ++it;
    else
      it = m_SpellEffects.erase(it);
  }
}

void CWorldServer::ForgetInSpellEffects(const CGoneObjects& gone) {
  // A spell effect whose target left ends at once; its caster is forgotten.
  for (auto it = m_SpellEffects.begin(); it != m_SpellEffects.end();) {
    bool goesOn = true;
    // The call stands before goesOn so that it is made for every gone object. The other way round,
    // the first false would stop the effect from hearing of the rest.
    for (CMapObject* object : gone.InOrder()) goesOn = (*it)->OnObjectRemoved(object) && goesOn;
    if (goesOn)
      ++it;
    else
      it = m_SpellEffects.erase(it);
  }
}

// ---------------------------------------------------------------------------
// Stepped items

CItem* CWorldServer::CreateItem(CItem* description) {
  CItem* item = CWorldBase::CreateItem(description);
  if (!item) return nullptr;
  item->m_Charge = description->m_Charge;
  // Only an item below its full charge needs stepping: 4 of 10 is listed, 10 of 10 is not.
  if (item->m_MaxCharge > item->m_Charge) AddSteppedItem(item);
  return item;
}

CItem* CWorldServer::CreateItemByName(const char* name) {
  return m_ItemManager && name ? m_ItemManager->CreateItem(name) : nullptr;
}

CItem* CWorldServer::CreateSpellScroll(const char* spellText) {
  return m_ItemManager && spellText ? m_ItemManager->CreateSpellScroll(spellText, m_SpellManager) : nullptr;
}

void CWorldServer::AddSteppedItem(CItem* item) {
  // An item is listed once at most, so the one reference taken here is matched by the one release
  // in StepItems or ReleaseSteppedItems.
  if (!item || std::find(m_SteppedItems.begin(), m_SteppedItems.end(), item) != m_SteppedItems.end()) return;
  item->AddRef();
  m_SteppedItems.push_back(item);
}

void CWorldServer::NotifyItemChanged(CItem* item, CUnit* holder) {
  if (!item || !holder) return;
  // A second notice for an item already waiting is dropped, even with a different holder; the
  // first holder stands until TellChangedItems empties the list.
  for (const SChangedItem& changed : m_ChangedItems)
    if (changed.item == item->GetKey()) return;
  // Keys are kept instead of pointers, so an item that is gone by the time of TellChangedItems is
  // simply not found.
  m_ChangedItems.push_back({item->GetKey(), holder->GetKey()});
}

void CWorldServer::TellChangedItems() {
  std::vector<SChangedItem> changed;
  // Swapping first leaves the member list empty, so a notice raised during the walk waits for the
  // next call.
  changed.swap(m_ChangedItems);
  for (const SChangedItem& entry : changed) {
    auto* item = m_ItemManager ? dynamic_cast<CItem*>(m_ItemManager->Find(entry.item)) : nullptr;
    if (!item) continue;
    // An item that lost charge after leaving the stepped list gets back on it here.
    if (item->m_MaxCharge > item->m_Charge) AddSteppedItem(item);
    CUnit* unit = GetUnit(entry.holder);
    CItem* copy = PartyCopyOf(unit, item);
    if (!copy) continue;
    copy->m_Charge = item->m_Charge;
    unit->GetPlayer()->TrackItem(copy);
  }
}

void CWorldServer::StepItems() {
  // An item's step may add items: walk a copy, keep those that go on.
  std::vector<CItem*> items = m_SteppedItems;
  std::vector<CItem*> ended;
  for (CItem* item : items)
    if (!item->Segment()) ended.push_back(item);
  for (CItem* item : ended) {
    // The item is looked up again because the steps may have changed the list; releasing one no
    // longer listed would give up a reference the list does not hold.
    auto it = std::find(m_SteppedItems.begin(), m_SteppedItems.end(), item);
    if (it == m_SteppedItems.end()) continue;
    m_SteppedItems.erase(it);
    item->Release();
  }
}

void CWorldServer::ReleaseSteppedItems() {
  m_ChangedItems.clear();
  std::vector<CItem*> items;
  // The member list is emptied before the releases, so nothing they set off can meet a released
  // item in it.
  items.swap(m_SteppedItems);
  for (CItem* item : items) item->Release();
}

// ---------------------------------------------------------------------------
// Corpse items

int32_t CWorldServer::PlayerIndexOfHero(int32_t heroId) const {
  // The result -1 stands for no player, and the corpse records use it as open to every searcher.
  if (!g_pChatServer || !g_pChatServer->IsLive()) return -1;
  const CChatPerson* person = g_pChatServer->FindPersonByHeroKey(heroId);
  return person ? person->m_PersonNumber : -1;
}

void CWorldServer::AddCorpseItems(int32_t unitId, int32_t money, const std::vector<CItem*>& items) {
  SCorpseItems record;
  record.unitId = unitId;
  // The index is fixed when the record is made and is not looked up again later.
  record.playerIndex = PlayerIndexOfHero(unitId);
  record.money = money;
  for (CItem* item : items) {
    if (!item) continue;
    // The record holds its own reference to each item until ClearCorpseItems gives it back.
    item->AddRef();
    record.items.push_back(item);
  }
  m_CorpseItems.push_back(std::move(record));
}

bool CWorldServer::HasCorpseItems(int32_t corpseId, int32_t searcherId) const {
  const int32_t index = PlayerIndexOfHero(searcherId);
  for (const SCorpseItems& record : m_CorpseItems)
    if (record.unitId == corpseId && (record.playerIndex == index || record.playerIndex == -1)) return true;
  return false;
}

void CWorldServer::FindCorpsesOf(int32_t heroId, std::vector<CMapObject*>& corpses) const {
  const int32_t index = PlayerIndexOfHero(heroId);
  corpses.clear();
  for (const SCorpseItems& record : m_CorpseItems) {
    if (record.playerIndex != index && record.playerIndex != -1) continue;
    // A corpse no longer in the world is passed over. Records are not merged, so a unit with two
    // matching records is listed twice.
    if (CMapObject* unit = FindObject(record.unitId)) corpses.push_back(unit);
  }
}

void CWorldServer::ClearCorpseItems() {
  std::list<SCorpseItems> records;
  records.swap(m_CorpseItems);
  for (SCorpseItems& record : records)
    for (CItem* item : record.items) item->Release();
}
