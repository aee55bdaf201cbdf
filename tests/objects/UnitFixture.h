#pragma once
// Shared by the tests of units and of what walks them: the fixture unit's
// stance, items made in code and the comparison of a server unit with its
// client copy, channel by channel.
//
// The fixture stance: speed byte 1 and the mode factors run 3, walk 255,
// sneak 128, crawl 64 give a walking unit a speed factor of 0.0784 grid
// units per step and a turn factor of 0.0923 radians per step
// (RotateSpeedMult 100).
#include <cstring>
#include <deque>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "objects/Unit.h"
#include "objects/UnitClient.h"
#include "objects/UnitDatabase.h"
#include "rules/Item.h"
#include "rules/Spell.h"
#include "tests/objects/UnitRulesTestUtil.h"
#include "tools/RuleDatabaseWriter.h"
#include "tools/SampleRuleDatabases.h"

inline void SetFixtureStance(SUnitInfo& info) {
  info.speed = 1;
  info.modeFactor[0] = 3;
  info.modeFactor[1] = 255;
  info.modeFactor[2] = 128;
  info.modeFactor[3] = 64;
}

// The human record with the fixture stance once recalculated.
inline SUnitParams FixtureRecord() {
  SUnitParams p = HumanRecord();
  p.legsMatter = 0;
  p.speedBase = 1.0f / 25.5f;
  const float bytes[4] = {3, 255, 128, 64};
  for (int i = 0; i < 4; ++i) p.modeFactor[i] = bytes[i] / 127.5f;
  return p;
}

// Reads a rule database's written bytes into `target` through its own
// serialise routine.
template <class Database>
void ReadWrittenDatabase(Database& target, const std::vector<uint8_t>& bytes) {
  CMemorySave memory;
  memory.Write(bytes.data(), uint32_t(bytes.size()));
  memory.Seek(0);
  CTagStream stream;
  stream.Open(memory, true);
  target.Serialize(stream);
  stream.Close();
}

// A database of one unit kind of the model and one prototype of it, with
// its hair and skin numbers (the numbers that name its face).
inline CUnitDatabase OneHeroUnits(const char* model, const char* prototype, int32_t hair, int32_t skin) {
  CUnitDatabase units;
  SUnitKind& kind = units.kinds.emplace_back();
  kind.name = std::string("kind of ") + prototype;
  kind.figureName = model;
  SUnitPrototype& hero = units.prototypes.emplace_back();
  hero.name = prototype;
  hero.kindName = kind.name;
  hero.hairNumber = hair;
  hero.skinNumber = skin;
  return units;
}

// A database of one heroine: kind "human female" (figure "unhufe") and the
// prototype "Human Heroine" with skin (face) 3 and hair (head) 1.
inline CUnitDatabase HeroineUnits() {
  CUnitDatabase units = OneHeroUnits("unhufe", "Human Heroine", 1, 3);
  units.kinds[0].name = "human female";
  units.prototypes[0].kindName = "human female";
  return units;
}

// g_unitDatabase read from the writer's bytes of a database (the sample's:
// prototypes 0 "Human Hero" and 1 "Beast"), emptied again at the end.
class CUnitDatabaseScope {
 public:
  explicit CUnitDatabaseScope(CUnitDatabase source = SampleUnits()) {
    g_unitDatabase.Clear();
    ReadWrittenDatabase(g_unitDatabase, WriteUnitDatabase(source));
    g_unitDatabase.Link();
  }
  ~CUnitDatabaseScope() { g_unitDatabase.Clear(); }
};

// A new item of the kind's class (loot for an unknown kind).
inline CItem* NewItemOfKind(int32_t kind) {
  CItem* item;
  switch (kind) {
    case kItemKindWeapon: item = new CItemWeapon; break;
    case kItemKindArmor: item = new CItemArmor; break;
    case kItemKindQuick: item = new CItemQuick; break;
    case kItemKindSpell: item = new CItemSpell; break;
    case kItemKindQuest: item = new CItemQuest; break;
    default: item = new CItemLoot; break;
  }
  item->m_Kind = kind;
  return item;
}

// Items made in code, kept alive as long as the units that hold them. An
// armour's slot is its shape's class (CItemFixture: shape i is slot i).
class CItemShelf {
 public:
  CItem* Make(int32_t kind, uint16_t shape, uint16_t material, float durability = 10.0f) {
    items.emplace_back(NewItemOfKind(kind));
    CItem* item = items.back().get();
    item->SetTypeWord(uint32_t(shape) << 16 | material);
    item->m_Durability = item->m_MaxDurability = durability;
    item->m_Weight = 1.0f;
    return item;
  }
  // Gives the item a spell of that mana cost.
  void AttachSpell(CItem& item, float cost) {
    spells.push_back(std::make_unique<CSpell>());
    spells.back()->m_ManaCost = cost;
    item.m_Spell = spells.back().get();
  }
  std::deque<std::unique_ptr<CSpell>> spells;  // before the items that hold them
  std::deque<std::unique_ptr<CItem>> items;
};

// A blow of 10 general damage on the whole body with the given hit result.
inline SUnitAttack GeneralBlow(float hitResult) {
  SUnitAttack record;
  SUnitStrikePlan::ResetAttack(record);
  record.damageShare[6] = 1;
  record.damage = 10;
  record.bodyPart = 6;
  record.backstabPower = 1;
  record.hitResult = hitResult;
  return record;
}

inline int32_t SignExtended3(int32_t v) { return (v & 4) ? (v & 7) - 8 : (v & 7); }

// What a client copy of the unit must hold after the updates of channels
// 4-13, as text; empty when it does.
inline std::string UnitDifferences(const CUnit& s, const CUnit& k) {
  std::ostringstream out;
  if (std::memcmp(&s.info, &k.info, sizeof(s.info)) != 0) out << "info; ";
  auto* half = dynamic_cast<const CUnitClientSpecific*>(k.GetUnitHalf());
  if (!half) return out.str() + "no client half; ";
  for (int i = 0; i < CUnit::kWeaponSlots; ++i)
    if (half->weaponCodes[i] != PackedItemType(s.weapons[size_t(i)].Get())) out << "weapon code " << i << "; ";
  for (int i = 0; i < CUnit::kEquipmentSlots; ++i) {
    const int32_t code = i == 0 && (s.m_Flags & kUnitHelmetHidden) ? -1 : PackedItemType(s.equipment[size_t(i)].Get());
    if (half->armourCodes[i] != code) out << "armour code " << i << "; ";
  }
  if (s.moveMode != k.moveMode || s.orderedMoveMode != k.orderedMoveMode) out << "modes; ";
  if (s.activeWeapon != k.activeWeapon || k.weaponToDraw != k.activeWeapon) out << "weapon slot; ";
  if (SignExtended3(s.animTimeMode) != k.animTimeMode || SignExtended3(s.moveTimeMode) != k.moveTimeMode)
    out << "time modes; ";
  if (((s.dead & 1) ? -1 : 0) != k.dead || ((s.walking & 1) ? -1 : 0) != k.walking) out << "dead or walking; ";
  const int32_t start = k.animTimeMode == 1 ? s.animStart - 1 : s.animStart;
  if (s.animId != k.animId || s.animLoop != k.animLoop || s.animFlags != k.animFlags || start != k.animStart)
    out << "animation; ";
  if (s.name != k.name) out << "name; ";
  // The order as the wire carries it.
  SUnitRoute sent;
  if (s.GetRoute()) sent.CopyOrder(*s.GetRoute());
  sent.SnapToWire();
  const SUnitRoute* a = s.GetRoute() ? &sent : nullptr;
  const SUnitRoute* b = k.GetRoute();
  if (!a || !b) {
    out << "route record; ";
  } else {
    if (a->type != b->type || a->point[0] != b->point[0] || a->point[1] != b->point[1] || a->angle != b->angle ||
        a->startTime != b->startTime || a->valueA != b->valueA || a->valueB != b->valueB || a->valueC != b->valueC)
      out << "order; ";
    if (a->route != b->route) out << "order cells; ";
  }
  if ((s.hostileSides & s.hostileFilter) != k.hostileSides || (s.side & 255) != k.side) out << "sides; ";
  if ((s.player ? s.player->GetId() : -1) != (k.player ? k.player->GetId() : -1)) out << "player; ";
  if (std::memcmp(s.statusValues, k.statusValues, sizeof(s.statusValues)) != 0) out << "status; ";
  if (s.swarm != k.swarm) out << "swarm; ";
  return out.str();
}
