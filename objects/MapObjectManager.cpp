/*
 * Makes map objects by type code, fits them with an animation system and halves, and fills units
 * from the prototypes of the units database. Making an object and filling it are separate steps:
 * CreateObject builds the parts, then ApplyPrototype writes the rule values and visuals, and
 * CreateUnitKit hands out items and spells. The record builders share FillFromPrototype, which
 * writes base values and, for records outside an object, current values too. An unknown prototype
 * name leads to default values in BuildParams and ApplyPrototype, but to a fatal error where
 * RequirePrototype does the lookup. The last two methods search a figure's table in the archive
 * opened by Create.
 */
#include "objects/MapObjectManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "ai/AISettings.h"
#include "foundation/FatalError.h"
#include "foundation/StringUtils.h"
#include "objects/MapObject.h"
#include "objects/MapObjectHalves.h"
#include "objects/LeverObject.h"
#include "objects/StaticObjects.h"
#include "objects/PerkDatabase.h"
#include "objects/Unit.h"
#include "objects/TorchObject.h"
#include "objects/Traps.h"
#include "objects/UnitDatabase.h"
#include "platform/Crt.h"
#include "rules/ItemManager.h"
#include "world/WorldBase.h"
#include "render/FigureManager.h"

// A virtual call made in a destructor binds to this class's own version, so this runs
// CMapObjectManager::Destroy and through it the resource manager's.
CMapObjectManager::~CMapObjectManager() { Destroy(); }

int CMapObjectManager::Create() {
  if (!CResourceManager::Create()) return 0;
  // The rule archive; without one the objects have no .adb tables.
  OpenArchive((g_ResourcesPath + "database.res").c_str());
  // The result of OpenArchive is not looked at, so a missing archive does not make Create fail;
  // only the base class can.
  return 1;
}

// Running out of memory is turned into null, so a caller sees the same result as for an unknown
// code. Several codes share a class: the hero and both unit codes all give a CUnit, and what sets
// them apart later is their kind.
CGameBase* CMapObjectManager::CreateByKind(int32_t code) {
  try {
    switch (code) {
      case kCodeTree: return new CTree;
      case kCodeBuilding: return new CBuilding;
      case kCodeStone: return new CStone;
      case kCodeStuff: return new CStuffObject;
      case kCodeHero:
      case kCodeUnit1:
      case kCodeUnit2: return new CUnit;
      case kCodeFakeUnit: return new CFakeUnit;
      case kCodeTorch: return new CTorchObject;
      case kCodeMagicTrap: return new CMagicTrapObject;
      case kCodeLever: return new CLeverObject;
      case kCodeTrap: return new CTrapObject;
      default: return nullptr;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int32_t CMapObjectManager::FurtherHalfOf(int32_t code) {
  if (code == kCodeHero || code == kCodeUnit1 || code == kCodeUnit2 || code == kCodeFakeUnit) return kHalfUnit;
  if (code == kCodeTorch) return kHalfTorch;
  return 0;
}

// An object that is not a CObject3D, or a null result, is handed back as it came from the base
// class. The figure manager and the specific manager are checked separately, so an object can get
// an animation system without halves, or halves without an animation system, and with no attached
// world it gets neither.
CGameBase* CMapObjectManager::CreateObject(int32_t code, int32_t key) {
  CGameBase* made = CBaseManager::CreateObject(code, key);
  auto* object = dynamic_cast<CObject3D*>(made);
  if (!object) return made;
  CWorld* world = GetAttachedWorld();
  if (CFigureManager* figures = world ? world->GetFigureManager() : nullptr) {
    auto* system = dynamic_cast<CAnimationSystem2*>(figures->CreateObject(CFigureManager::kAnimationSystemKind, -1));
    object->SetAnimationSystem(system);
  }
  if (CBaseManager* halves = world ? world->GetSpecificManager() : nullptr) {
    // The 3D half goes on first, then the map-object half, then the one further half if
    // FurtherHalfOf names one. A tree therefore gets two attach calls and a torch three.
    object->AttachHalf(halves->CreateObject(kHalf3D, -1));
    object->AttachHalf(halves->CreateObject(kHalfMapObject, -1));
    if (const int32_t further = FurtherHalfOf(code)) object->AttachHalf(halves->CreateObject(further, -1));
  }
  return object;
}

CMapObject* CMapObjectManager::CreateMapObject(int32_t code, int32_t key) {
  // The cast gives null both when nothing was made and when the object made is not a map object.
  return dynamic_cast<CMapObject*>(CreateObject(code, key));
}

// Touches neither the flags nor regenTicks, so a caller that wants those at a known value must set
// them first, as ResetToDefaultParams does by starting from a zeroed record.
void CMapObjectManager::FillDefaultParams(SMapObjectParams& p) {
  p.hitPoints = p.maxHitPoints = 1000.0f;
  p.mana = p.maxMana = 1000.0f;
  p.hitPointRegen = p.manaRegen = 10.0f;
  for (auto& protection : p.protection) protection.base = protection.current = 100.0f;
}

// Writes the base values of the attributes, speed and rate but not their current values, and
// leaves other fields as they were. ResetToDefaultParams calls Reset beforehand for that reason.
// Every body part ends up intact at 100 of 100 hit points with its armour layers empty.
void CMapObjectManager::FillDefaultParams(SUnitParams& u) {
  u.strengthBase = u.dexterityBase = u.intelligenceBase = 50.0f;
  for (float& f : u.modeFactor) f = 0.13333334f;
  u.experience = u.experienceSpent = 0;
  u.speedBase = 0.2f;
  u.rateBase = 1.0f;
  u.carryLimit = 0;
  u.legsMatter = 0;
  for (SSensePair& pair : u.senseA) pair = {100.0f, 100.0f};
  for (SSensePair& pair : u.senseB) pair = {100.0f, 100.0f};
  for (SUnitBodyPart& part : u.parts) {
    part.kind = 1;
    part.crippleMask = 0;
    part.state = kPartIntact;
    part.hitPoints = part.maxHitPoints = 100.0f;
    for (SArmourLayer& layer : part.layer) {
      layer.flags = 0;
      std::fill(std::begin(layer.protection), std::end(layer.protection), 0.0f);
      layer.state = 0;
    }
  }
}

// The class id decides which record is replaced: a unit gets new unit values only, and its object
// values are not written here. The effects notification comes after the new record is in place, so
// it acts on the defaults and not on the old values.
void CMapObjectManager::ResetToDefaultParams(CMapObject& object) {
  if (object.GetClassId() == CUnit::kClassId) {
    SUnitParams unit{};
    unit.Reset();
    FillDefaultParams(unit);
    object.SetUnitParams(&unit);
  } else {
    SMapObjectParams params{};
    params.Clear();
    FillDefaultParams(params);
    object.SetParams(params);
  }
  object.OnEffectsChanged(0);
  object.SetUserWord(0);
}

// ---------------------------------------------------------------------------
// Prototypes

namespace {

// A null name is looked up, and printed in the error, as an empty one, so no null pointer reaches
// the lookup or the format string.
const SUnitPrototype* RequirePrototype(const char* name) {
  const SUnitPrototype* prototype = g_unitDatabase.FindPrototype(name ? name : "");
  if (!prototype) FatalError("Can't find prototype \"%s\".\n", name ? name : "");
  return prototype;
}

uint8_t RoundedSkill(float value) { return uint8_t(plat::RoundToInt(value)); }

// Fills the records from the prototype, its kind and character records (each
// may be missing: a missing kind reads as zeros). With `both`, every base
// set also sets its current value.
void FillFromPrototype(const SUnitPrototype& prototype, SMapObjectParams* d, SUnitParams& u, bool both) {
  static const SUnitKind kNoKind;
  static const SUnitPartType kNoPartType;
  const SUnitKind* found = g_unitDatabase.GetKind(prototype.kindIndex);
  const SUnitKind& kind = found ? *found : kNoKind;
  const SUnitStats* character = g_unitDatabase.FindStats(prototype.name.c_str());

  if (d) {
    d->hitPoints = d->maxHitPoints = prototype.firstPool;
    d->hitPointRegen = kind.hitPointRegen;
    d->mana = d->maxMana = prototype.secondPool;
    d->manaRegen = kind.manaRegen;
    // Base and current start out equal. A kind protection of 40 with a prototype factor of 1.5
    // gives 60 for both.
    for (int t = 0; t < kDamageTypes; ++t)
      d->protection[t].base = d->protection[t].current = kind.protection[t] * prototype.protectionFactor;
  }
  u.storedMaxHitPoints = prototype.firstPool;
  // Sets a base value, and its current value only when `both` is true. Otherwise the current value
  // keeps what the caller's Reset left there.
  auto base = [both](float& baseValue, float& current, float value) {
    baseValue = value;
    if (both) current = value;
  };
  if (character) {
    base(u.strengthBase, u.strength, character->attributes[0]);
    base(u.dexterityBase, u.dexterity, character->attributes[1]);
    base(u.intelligenceBase, u.intelligence, character->attributes[2]);
  } else {
    // Without a character record the attributes are derived from the two pools: a first pool of 90
    // gives strength 30 and a second pool of 60 gives dexterity 20, while intelligence is fixed at
    // 25.
    base(u.strengthBase, u.strength, prototype.firstPool / 3.0f);
    base(u.dexterityBase, u.dexterity, prototype.secondPool / 3.0f);
    base(u.intelligenceBase, u.intelligence, 25.0f);
  }
  base(u.speedBase, u.speed, prototype.speed);
  // Reads dexterityBase, so it must stay below the attribute block. A character with dexterity 40
  // gets a rate of 20; without a character record the rate is 15.
  base(u.rateBase, u.rate, character ? u.dexterityBase * 0.5f : 15.0f);
  // Copies the four bytes unchanged, with no numeric conversion between the two field types.
  std::memcpy(u.reserved140, &prototype.afterDamage, 4);
  std::copy(std::begin(kind.modeFactor), std::end(kind.modeFactor), u.modeFactor);
  for (int i = 0; i < 6; ++i) {
    base(u.senseA[i].base, u.senseA[i].current, prototype.senseA[i]);
    base(u.senseB[i].base, u.senseB[i].current, prototype.senseB[i]);
  }
  // Stores the cosine of half the view angle, which can be compared directly with the dot product
  // of two unit vectors. A view angle of 120 degrees gives cos 60, or 0.5; a wider angle gives a
  // smaller number.
  u.namedMark = float(std::cos(double(kind.viewAngle) * 0.5 * 3.14159265358979 / 180.0));
  std::memcpy(u.reserved72, &prototype.afterNamedMark, 4);
  const float rightAngle = std::cos(90.0f * 3.14159265f / 180.0f);
  std::memcpy(u.reserved72 + 4, &rightAngle, 4);
  u.legsMatter = kind.legsMatter;
  if (character) {
    std::copy(std::begin(character->skillsA), std::end(character->skillsA), u.combatSkill);
    std::copy(std::begin(character->skillsB), std::end(character->skillsB), u.skill);
  } else {
    // The general default goes into every slot first and the special slots are overwritten
    // afterwards, so the fills have to come before the single assignments.
    std::fill(std::begin(u.combatSkill), std::end(u.combatSkill), RoundedSkill(float(prototype.skillDefaults[0])));
    std::fill(std::begin(u.skill), std::end(u.skill), RoundedSkill(float(prototype.skillDefaults[0])));
    u.combatSkill[0] = u.combatSkill[1] = RoundedSkill(float(prototype.skillDefaults[1]));
    u.combatSkill[2] = RoundedSkill(float(prototype.skillDefaults[2]));
    // These three are cut off and not rounded like the others: 7.9 becomes 7. They land in skill
    // slots 3 to 5.
    for (int i = 0; i < 3; ++i) u.skill[3 + i] = uint8_t(plat::TruncToInt(prototype.skillFloats[i]));
  }
  u.zoneValue = kind.afterLegs;
  // Keeps the low 16 bits of the word as a signed number: 0x00020005 gives 5, and a low half of
  // 0x8000 or more comes out negative.
  u.zoneValueA = int16_t(kind.layerWord & 0xFFFF);
  u.zoneValueB = u.zoneValueC = int16_t(kind.layerWord2 & 0xFFFF);
  for (int i = 0; i < kBodyParts; ++i) {
    const SUnitBodyPartEntry& entry = kind.bodyParts[i];
    SUnitBodyPart& part = u.parts[i];
    // A weight of exactly zero marks a part this kind does not have. Its other fields are skipped
    // and stay as the caller's Reset left them, so code that reads parts has to look at the state
    // first.
    if (entry.weight == 0.0f) {
      part.state = kPartAbsent;
      continue;
    }
    const SUnitPartType* type = g_unitDatabase.GetPartType(entry.partTypeIndex);
    const SUnitPartType& partType = type ? *type : kNoPartType;
    part.kind = partType.partKind;
    part.crippleMask = uint32_t(partType.crippleMask);
    part.weight = entry.weight;
    part.share = entry.share;
    for (SArmourLayer& layer : part.layer) {
      layer.flags = 0;
      layer.state = 0;
    }
    // The part is marked intact, but its hit points are not set in this loop; BuildUnitParams
    // calls RestoreBodyParts afterwards.
    part.state = kPartIntact;
  }
  std::copy(std::begin(prototype.naturalAttack), std::end(prototype.naturalAttack), u.naturalAttack);
  u.naturalDamageMin = prototype.naturalDamageMin;
  u.naturalDamageRange = prototype.naturalDamageRange;
  u.naturalAttackKind = prototype.naturalAttackKind;
  std::copy(std::begin(kind.damageShare), std::end(kind.damageShare), u.naturalDamageShare);

  u.experienceSpent = 0;
  // The experience of a level (the inverse of the level rule).
  auto addLevel = [&u](int32_t level) {
    // The experience grows as a power of the level. With a modifier of 100 and a base of 2, level
    // 3 adds 100 * 8 = 800. Level 0 or below adds nothing.
    if (level > 0)
      u.AddExperience(g_AISettings.considerModifier * std::pow(g_AISettings.considerLogBase, float(level)));
  };
  if (!character && both) {
    // A record outside any object (a hero's) has no stored hit points to fall
    // back on: without a character record it takes the prototype's level, or
    // its maximum hit points would be 0.
    addLevel(prototype.level);
    u.experienceSpent = u.experience;
  }
  if (character) {
    addLevel(character->level);
    // Perk names that the perk database does not know are passed over silently. The level's
    // experience is added before the perks are taken.
    for (const CString& perkName : character->perkNames)
      if (const SPerk* perk = g_perkDatabase.FindByName(perkName.c_str())) u.TakePerk(g_perkDatabase, *perk);
    // Set after the perks, so the spent total equals the whole experience whatever taking them did
    // to it, and the unit starts with none left to spend.
    u.experienceSpent = u.experience;
  }
}

}  // namespace

// The two paths treat null records differently. For an unknown name, whichever record is given
// gets defaults, without being cleared first. For a known one both are required, and the check
// comes before any write, so a 0 result leaves the records untouched.
int CMapObjectManager::BuildParams(SMapObjectParams* d, SUnitParams* u, const char* prototypeName) {
  const SUnitPrototype* prototype = g_unitDatabase.FindPrototype(prototypeName ? prototypeName : "");
  if (!prototype) {
    if (d) FillDefaultParams(*d);
    if (u) FillDefaultParams(*u);
    return 1;
  }
  if (!d || !u) return 0;
  d->Clear();
  u->Reset();
  FillFromPrototype(*prototype, d, *u, false);
  return 1;
}

void CMapObjectManager::BuildUnitParams(SUnitParams& u, const char* prototypeName) {
  const SUnitPrototype* prototype = RequirePrototype(prototypeName);
  u.Reset();
  FillFromPrototype(*prototype, nullptr, u, true);
  // The recalculation runs on both sides of RestoreBodyParts: once so the parts are restored from
  // derived values, and again so the final values reflect the restored parts. Keep the three calls
  // in this order.
  u.RecalculateBare(1.0f);
  u.RestoreBodyParts();
  u.RecalculateBare(1.0f);
}

int CMapObjectManager::ApplyPrototype(CMapObject& object, const char* prototypeName) {
  const SUnitPrototype* prototype = g_unitDatabase.FindPrototype(prototypeName ? prototypeName : "");
  if (!prototype) {
    // Returns early, so the object's data word is the 0 written by the reset and the index
    // assignment at the end is not reached.
    ResetToDefaultParams(object);
    return 1;
  }
  if (auto* unit = object.GetClassId() == CUnit::kClassId ? dynamic_cast<CUnit*>(&object) : nullptr) {
    SMapObjectParams d{};
    SUnitParams u{};
    u.Reset();
    BuildParams(&d, &u, prototypeName);
    // The flag bits are set after BuildParams because it resets both records, and before the
    // records are handed to the unit.
    d.flags |= 1;
    u.reserved0 |= 1;
    unit->SetParams(d);
    unit->SetUnitParams(&u);
    // The prototype's own kind: the unit's data word names it only below.
    const SUnitKind* kind = g_unitDatabase.GetKind(prototype->kindIndex);
    // The figure offset is negated on the second axis: an offset of 0.5 in the kind moves the unit
    // by -0.5. A missing kind means no shift.
    unit->m_Offset = {0, kind ? -kind->figureOffset : 0.0f, 0};
    unit->SetVisualParams(prototype->visual);
    unit->SetBaseVisual(prototype->visual);
    unit->ResetVisualParams();
    unit->SetPrototype(prototype);
  }
  object.SetUserWord(g_unitDatabase.PrototypeIndex(prototype->name.c_str()));
  return 1;
}

int CMapObjectManager::CreateUnitKit(CMapObject& object, const char* prototypeName) {
  // The prototype is looked up before the object's class is checked, so an unknown name is fatal
  // even for an object that is not a unit and would get nothing.
  const SUnitPrototype* prototype = RequirePrototype(prototypeName);
  auto* unit = object.GetClassId() == CUnit::kClassId ? dynamic_cast<CUnit*>(&object) : nullptr;
  CWorld* world = GetAttachedWorld();
  CItemManager* items = world ? world->GetItemManager() : nullptr;
  if (!unit) return 1;
  // No item manager counts as a failed creation, so it ends in the same fatal error as an unknown
  // item name. `what` serves only the message.
  auto make = [&](const CString& name, const char* what) -> CItem* {
    CItem* item = items ? items->CreateItem(name) : nullptr;
    if (!item) FatalError("Can't create %s \"%s\" for unit \"%s\".\n", what, name.c_str(), prototypeName);
    return item;
  };
  if (object.GetKind() == kCodeHero) {
    for (const CString& name : prototype->armourList) unit->EquipArmor(make(name, "armor"));
    const CString* weapons[2] = {&prototype->firstWeapon, &prototype->secondWeapon};
    for (int i = 0; i < 2; ++i) {
      const CString& name = *weapons[i];
      // An empty name and the word "none" both mean that this weapon place is unused, which is not
      // an error.
      if (name.empty() || name == "none") continue;
      const int slot = unit->AddWeapon(make(name, "weapon"));
      // Only the first weapon can become the active one, and only if AddWeapon found it a slot.
      // With the first place unused, the second weapon is added but activeWeapon is left alone.
      if (i == 0 && slot != -1) unit->activeWeapon = slot;
    }
  }
  for (const CString& name : prototype->spellList) {
    // Reading the world here is sound because a non-null item manager can only have come from a
    // non-null world.
    CItem* scroll = items ? items->CreateSpellScroll(name, world->GetSpellManager()) : nullptr;
    if (!scroll) FatalError("Can't create spell \"%s\" for unit \"%s\".\n", name.c_str(), prototypeName);
    unit->AddSpell(scroll);
  }
  return 1;
}

int32_t CMapObjectManager::GetUnitTypeCode(const char* prototypeName) {
  return g_unitDatabase.GetUnitKindByName(prototypeName ? prototypeName : "");
}

// The caller's lists and names are replaced, not added to. The weapon names are passed on as
// stored, so they may be empty or "none", which CreateUnitKit treats as no weapon.
void CMapObjectManager::GetPrototypeLists(const char* prototypeName, CStringArray& armour, CString& weapon1,
                                          CString& weapon2, CStringArray& spells) {
  const SUnitPrototype* prototype = RequirePrototype(prototypeName);
  armour = prototype->armourList;
  weapon1 = prototype->firstWeapon;
  weapon2 = prototype->secondWeapon;
  spells = prototype->spellList;
}

namespace {

// The entry name is the figure name plus ".adb", so "bat" is looked up as "bat.adb". The entry and
// its size go through CAdbTable::Check, and the callers take a null from it as having no table.
const CAdbTable* FetchAdb(CBaseManager& manager, const char* figureName) {
  int size = 0;
  void* entry = manager.GetEntry((CString(figureName ? figureName : "") + ".adb").c_str(), &size);
  return CAdbTable::Check(entry, size);
}

}  // namespace

// Searches in table order, so when several records match, the earliest one wins. Null means either
// no table or no match; the caller cannot tell which.
const uint8_t* CMapObjectManager::FindAdbRecordByFlags(const char* figureName, uint32_t flags) {
  const CAdbTable* table = FetchAdb(*this, figureName);
  if (!table) return nullptr;
  for (int i = 0; i < table->Count(); ++i)
    if (AdbFlagsMatch(table->Record(i).Flags(), flags)) return table->Record(i).data;
  return nullptr;
}

const uint8_t* CMapObjectManager::FindAdbRecordByName(const char* figureName, const char* recordName) {
  const CAdbTable* table = FetchAdb(*this, figureName);
  if (!table || !recordName) return nullptr;
  for (int i = 0; i < table->Count(); ++i)
    if (EqualNoCase(table->Record(i).Name().c_str(), recordName)) return table->Record(i).data;
  return nullptr;
}
