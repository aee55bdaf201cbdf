#pragma once
// Fixtures of the unit rule tests: a human record of six parts, a perk
// database of every slot, a unit with its halves, and the RPG log.
#include <string>

#include "ai/AISettings.h"
#include "foundation/GameSettings.h"
#include "foundation/LogChannels.h"
#include "objects/MapObjectHalves.h"
#include "objects/PerkDatabase.h"
#include "objects/UnitParams.h"
#include "net/Player.h"
#include "objects/Unit.h"
#include "rules/ItemDatabase.h"

// Collects what reaches the console from every channel while it lives.
class CLogCapture {
 public:
  CLogCapture() : m_Mask(g_LogFilterMask) {
    g_LogFilterMask = -1;
    m_Previous = SetConsolePrintSink([this](const CString& text) { text_ += text; });
  }
  ~CLogCapture() {
    SetConsolePrintSink(m_Previous);
    g_LogFilterMask = m_Mask;
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  int32_t m_Mask;
  ConsolePrintSink m_Previous;
};

// Head, body, two hands and two legs; body weight 1 so that the body's
// maximum is the unit's; strength 25, 50 experience: 30 hit points.
inline SUnitParams HumanRecord() {
  SUnitParams p;
  std::memset(static_cast<void*>(&p), 0, sizeof p);
  p.Reset();
  const int32_t kinds[kBodyParts] = {0, 1, 2, 2, 3, 3};
  const float weights[kBodyParts] = {0.5f, 1.0f, 0.5f, 0.5f, 0.75f, 0.75f};
  const float shares[kBodyParts] = {0.1f, 0.4f, 0.1f, 0.1f, 0.15f, 0.15f};
  for (int i = 0; i < kBodyParts; ++i) {
    p.parts[i].kind = kinds[i];
    p.parts[i].state = kPartIntact;
    p.parts[i].weight = weights[i];
    p.parts[i].share = shares[i];
  }
  p.experience = 50;
  p.strengthBase = p.strength = 25;
  p.dexterityBase = p.dexterity = 25;
  p.intelligenceBase = p.intelligence = 25;
  p.speedBase = 2;
  p.legsMatter = 1;
  for (float& f : p.modeFactor) f = 1;
  p.storedMaxHitPoints = 40;
  p.ScaleParts(30);
  for (SUnitBodyPart& part : p.parts) part.hitPoints = part.maxHitPoints;
  return p;
}

// g_perkDatabase with groups "str" (s), "dex" (d), "int" (i), "luck" and
// three records per slot named "p<slot>.<level>", bonus 10 x level, cost
// 10 x level, available, in exclusive group 100 + slot. Restored (emptied)
// when it goes.
class CPerkFixture {
 public:
  CPerkFixture() {
    CPerkDatabase& db = g_perkDatabase;
    db.groups.clear();
    db.perks.clear();
    for (const char* first : {"strength", "dexterity", "intelligence", "luck"}) {
      SPerkGroup group;
      group.name = first;
      group.names = {first, "more"};
      db.groups.push_back(group);
    }
    for (int slot = 0; slot < kPerkSlots; ++slot)
      for (int level = 1; level <= 3; ++level) {
        SPerk perk;
        perk.name = "p" + std::to_string(slot) + "." + std::to_string(level);
        perk.bonus = uint32_t(10 * level);
        perk.cost = 10 * level;
        perk.available = 1;
        perk.exclusiveGroup = 100 + slot;
        perk.requiredSkill = SPerk::kNoSkill;
        db.perks.push_back(perk);
      }
  }
  ~CPerkFixture() {
    g_perkDatabase.groups.clear();
    g_perkDatabase.perks.clear();
  }
  SPerk& Perk(int slot, int level) { return g_perkDatabase.perks[size_t(3 * slot + level - 1)]; }
};

// A unit on the server: the map-object server half holds its rule values,
// the unit server half receives its events.
struct SUnitFixture {
  SUnitFixture(bool named = true) {
    unit.m_Key = named ? 1000000123 : 77;
    unit.SetHalf(&objectHalf);
    unit.SetHalf(&server);
  }
  ~SUnitFixture() {
    unit.SetHalf(static_cast<CMapObjectSpecific*>(nullptr));
    unit.SetHalf(static_cast<CUnitSpecific*>(nullptr));
  }
  SMapObjectParams& Derived() { return objectHalf.params; }

  CPlayer player;  // for the tests that give the unit one
  CMapObjectServer objectHalf;
  CUnitServer server;
  CUnit unit;
};

// g_ItemDatabase with armour shape i of slot i (0 to 6), two weapon shapes:
// 0 a bow (class 5, skill bonuses 3 and 4), 1 an axe (class 1, skill bonuses
// 2 and 3), and eight plain materials. Emptied when it goes.
class CItemFixture {
 public:
  CItemFixture() {
    g_ItemDatabase.Reset();
    for (int i = 0; i < 8; ++i) g_ItemDatabase.materials.records.emplace_back().id = i;
    for (int slot = 0; slot < 7; ++slot) {
      SIDBArmorShape& armour = g_ItemDatabase.armors.records.emplace_back();
      armour.name = "armour" + std::to_string(slot);
      armour.shapeClass = slot;
    }
    const int32_t classes[2] = {5, 1};
    const uint8_t bonuses[2][2] = {{3, 4}, {2, 3}};
    for (int i = 0; i < 2; ++i) {
      SIDBWeaponShape& weapon = g_ItemDatabase.weapons.records.emplace_back();
      weapon.name = "weapon" + std::to_string(i);
      weapon.shapeClass = classes[i];
      weapon.skillBonus[0] = bonuses[i][0];
      weapon.skillBonus[1] = bonuses[i][1];
    }
  }
  ~CItemFixture() { g_ItemDatabase.Reset(); }
};

// An armour of the slot, a weapon of the shape of CItemFixture.
inline void MakeArmour(CItemArmor& item, int slot) {
  item.m_Kind = kItemKindArmor;
  item.SetTypeWord(static_cast<uint32_t>(slot) << 16);
}
inline void MakeWeapon(CItemWeapon& item, int shape) {
  item.m_Kind = kItemKindWeapon;
  item.SetTypeWord(static_cast<uint32_t>(shape) << 16);
}

// A settings change undone at the end of the scope.
class CDifficultyScope {
 public:
  explicit CDifficultyScope(int level) : m_Saved(g_GameSettings.m_CurrentDifficulty), m_Settings(g_AISettings) {
    g_GameSettings.m_CurrentDifficulty = level;
  }
  ~CDifficultyScope() {
    g_GameSettings.m_CurrentDifficulty = m_Saved;
    g_AISettings = m_Settings;
  }

 private:
  int32_t m_Saved;
  SAISettings m_Settings;
};
