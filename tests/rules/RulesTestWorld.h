#pragma once
// A world with its managers and constructors and no ground, and the reading
// of written rule databases into the global ones, for the rules' tests,
// benchmarks and fuzz targets.
#include <cstdint>
#include <vector>

#include "foundation/MemorySave.h"
#include "rules/ItemDatabase.h"
#include "rules/SpellDatabase.h"
#include "tools/SampleRules.h"
#include "world/WorldBase.h"

class CRulesTestWorld : public CWorldBase {
 public:
  const char* GetClassName() const override { return "CRulesTestWorld"; }
  int GetClassId() const override { return 0; }
  float GetCellHeight(float, float) override { return 0; }
  float GetGroundHeight(float, float) override { return 0; }
  float GetCellWalkHeight(float, float) override { return 0; }
  float GetWalkHeight(float, float) override { return 0; }
};

// A rewound stream holding the bytes.
inline CMemorySave ImageOf(const std::vector<uint8_t>& bytes) {
  CMemorySave image;
  if (!bytes.empty()) image.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  image.Seek(0);
  return image;
}

// Reads the bytes as the spell (item) database, which starts empty.
inline void ReadSpells(const std::vector<uint8_t>& bytes) {
  CMemorySave image = ImageOf(bytes);
  g_SpellDatabase.Reset();
  g_SpellDatabase.Read(image);
}

inline void ReadItems(const std::vector<uint8_t>& bytes) {
  CMemorySave image = ImageOf(bytes);
  g_ItemDatabase.Reset();
  g_ItemDatabase.Read(image);
}

// The sample content's databases with a second prototype ("fireball", every
// rune kind allowed) and runes "a", "d", "fe" and "ic".
inline void ReadSampleRuleDatabases() {
  CSpellDbWriter spells = SampleSpells();
  SSpellPrototype& fire = spells.AddPrototype("Fireball", "fireball");
  for (uint8_t& limit : fire.runeLimits) limit = 1;
  fire.baseArea = 3;
  spells.AddRune("Area", "a", 1);
  spells.AddRune("Duration", "d", -1);
  spells.AddRune("Hostile", "fe", 0);
  spells.AddRune("Call", "ic", 0);
  ReadSpells(spells.Build());
  ReadItems(SampleItems().Build());
}

// The sample databases for the length of a scope, emptied again at its end.
class CSampleRulesScope {
 public:
  CSampleRulesScope() { ReadSampleRuleDatabases(); }
  ~CSampleRulesScope() {
    g_ItemDatabase.Reset();
    g_SpellDatabase.Reset();
  }
  CSampleRulesScope(const CSampleRulesScope&) = delete;
  CSampleRulesScope& operator=(const CSampleRulesScope&) = delete;
};
