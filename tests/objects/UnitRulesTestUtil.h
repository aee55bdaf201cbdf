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
#include "objects/UnitStandIns.h"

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
    unit.half = &server;
  }
  ~SUnitFixture() { unit.SetHalf(nullptr); }
  SMapObjectParams& Derived() { return objectHalf.params; }

  CMapObjectServer objectHalf;
  CUnitServer server;
  CUnit unit;
};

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
