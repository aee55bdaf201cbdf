#pragma once
// Writer of the spell database ("spells.sdb"): the record lists go through
// the database's own serialise routines in write mode.
#include <cstdint>
#include <vector>

#include "rules/SpellDatabase.h"

class CSpellDbWriter {
 public:
  std::vector<SSpellPrototype> prototypes;
  std::vector<SSpellRune> runes;
  std::vector<SSpellTemplate> scrollTemplates;
  std::vector<SSpellTemplate> armorTemplates;
  std::vector<SSpellTemplate> weaponTemplates;

  // A prototype with its name, key and the values most tests set.
  SSpellPrototype& AddPrototype(const CString& name, const CString& key);
  // A rune of a code of up to three letters.
  SSpellRune& AddRune(const CString& name, const CString& code, float factor);

  // The bytes of the entry.
  std::vector<uint8_t> Build() const;
};
