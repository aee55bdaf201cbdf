/*
 * Collects spell records in lists; Build copies them into a temporary database, whose own Write
 * produces the bytes.
 */
#include "tools/SpellDbWriter.h"

#include <cstring>

#include "foundation/MemorySave.h"

SSpellPrototype& CSpellDbWriter::AddPrototype(const CString& name, const CString& key) {
  // The reference is good only until the next prototype is added, which may move the list.
  SSpellPrototype& p = prototypes.emplace_back();
  p.name = name;
  p.key = key;
  return p;
}

SSpellRune& CSpellDbWriter::AddRune(const CString& name, const CString& code, float factor) {
  SSpellRune& r = runes.emplace_back();
  r.name = name;
  // Longer codes are cut to three bytes; shorter ones leave the rest of r.code as it was.
  std::memcpy(r.code, code.data(), code.size() < 3 ? code.size() : 3);
  r.factor = factor;
  return r;
}

std::vector<uint8_t> CSpellDbWriter::Build() const {
  CSpellDatabase db;
  db.m_Prototypes = prototypes;
  db.m_Runes = runes;
  db.m_ScrollTemplates = scrollTemplates;
  db.m_ArmorTemplates = armorTemplates;
  db.m_WeaponTemplates = weaponTemplates;
  CMemorySave image;
  db.Write(image);
  return std::vector<uint8_t>(image.GetBuffer(), image.GetBuffer() + image.GetSize());
}
