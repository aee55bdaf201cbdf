/*
 * Loads, writes and searches the spell tables. The same Serialize functions serve both directions,
 * and the stream decides which one runs. Reading the spells ends by rebuilding two maps from key
 * or code to table index; lookups by key or code go through these maps, while lookups by display
 * name scan the tables. Code that changes the prototype or rune table directly must call
 * RebuildMaps afterwards, or the maps answer with old indices.
 */
#include "rules/SpellDatabase.h"

#include <cstring>

#include "foundation/FatalError.h"
#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "platform/AsciiCase.h"
#include "rules/TagLists.h"

CSpellDatabase g_SpellDatabase;

namespace {

constexpr const char* kDatabaseName = "spells.sdb";

}  // namespace

// ---------------------------------------------------------------------------
// Records

void SSpellPrototype::Serialize(CTagStream& s) {
  // The first argument is the field's number in the stream and not its position: 19 stands between
  // 4 and 5 here. A changed number no longer matches data that is already written.
  s.SerializeString(0, name);
  s.SerializeString(1, key);
  s.SerializeString(2, text);
  s.Serialize(3, basePrice);
  s.Serialize(4, school);
  s.Serialize(19, skill);
  s.Serialize(5, baseManaCost);
  s.Serialize(6, baseRuneValue);
  s.Serialize(7, speed);
  s.Serialize(8, baseRange);
  s.Serialize(9, baseArea);
  s.Serialize(10, baseEffectValue);
  s.Serialize(11, areaKind);
  s.Serialize(12, baseTargetCount);
  s.Serialize(13, baseDuration);
  s.Serialize(14, value14);
  s.Serialize(15, value15);
  s.Serialize(21, baseComplexity);
  SerializeIntList(s, 16, list16);
  SerializeIntList(s, 17, list17);
  s.Serialize(18, figureNumber);
  s.Serialize(23, lightColour[0]);
  s.Serialize(24, lightColour[1]);
  s.Serialize(25, lightColour[2]);
  s.Serialize(26, lightRadius);
  s.Serialize(27, lightRiseDivisor);
  s.Serialize(20, runeLimits);
  s.Serialize(22, shopMask);
}

CString SSpellRune::GetCode() const { return CString(code, strnlen(code, sizeof code)); }

int32_t SSpellRune::GetCodeValue() const {
  // Read as unsigned bytes, because a plain char may be signed and a byte above 127 would then
  // spread ones into the higher bits. For "ic" the sum is 105 + 99 * 256 = 25449.
  const auto* b = reinterpret_cast<const uint8_t*>(code);
  return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

void SSpellRune::Serialize(CTagStream& s) {
  s.SerializeString(0, name);
  s.Serialize(1, code);
  s.Serialize(2, price);
  s.Serialize(3, value3);
  s.Serialize(4, manaCost);
  s.Serialize(5, factor);
  s.Serialize(6, complexity);
  s.SerializeString(7, text);
  s.Serialize(8, shopMask);
}

void SSpellTemplate::Serialize(CTagStream& s) {
  s.SerializeString(1, prototype);
  SerializeStringList(s, 2, requiredRunes);
  SerializeStringList(s, 3, optionalRunes);
  s.SerializeString(4, repeatedRune);
  s.Serialize(5, shopMask);
}

// ---------------------------------------------------------------------------
// Tables

void CSpellDatabase::Reset() { *this = CSpellDatabase(); }

void CSpellDatabase::SerializeSpells(CTagStream& s) {
  // Only reading empties the tables; writing takes its records from them.
  if (s.IsReading()) {
    m_Prototypes.clear();
    m_Runes.clear();
  }
  SerializeBoundedTable(s, 1, m_Prototypes, kMaxPrototypes, kDatabaseName, "prototypes");
  SerializeBoundedTable(s, 2, m_Runes, kMaxRunes, kDatabaseName, "runes");
  // Writing stops here, since the skill check and the maps matter only for records that have just
  // come in.
  if (!s.IsReading()) return;
  for (size_t i = 0; i < m_Prototypes.size(); ++i) {
    const SSpellPrototype& p = m_Prototypes[i];
    if (p.skill < 0 || p.skill > 7)
      FatalError("%s: prototype \"%s\" (record %d) has skill %d; skills are 0 to 7.\n", kDatabaseName, p.key.c_str(),
                 static_cast<int>(i), static_cast<int>(p.skill));
  }
  // Must follow the table reads: the maps store positions in the tables, and those of the previous
  // load are void now.
  RebuildMaps();
}

void CSpellDatabase::SerializeTemplates(CTagStream& s) {
  // Table t goes to block 3 + t, so the order of this array fixes the file layout: scrolls 3,
  // armour 4, weapons 5. The names below must keep the same order to make error messages fit.
  std::vector<SSpellTemplate>* tables[] = {&m_ScrollTemplates, &m_ArmorTemplates, &m_WeaponTemplates};
  const char* names[] = {"scroll templates", "armour templates", "weapon templates"};
  for (int t = 0; t < 3; ++t) {
    if (s.IsReading()) tables[t]->clear();
    SerializeBoundedTable(s, static_cast<uint8_t>(3 + t), *tables[t], 65535, kDatabaseName, names[t]);
  }
}

CString CSpellDatabase::Read(CSave& image) {
  CTagStream spells;
  spells.Open(image, true);
  SerializeSpells(spells);
  spells.Close();
  CTagStream templates;
  templates.Open(image, true);
  SerializeTemplates(templates);
  templates.Close();
  // When both passes found damage, only the spells' report is returned; the templates' report
  // appears only if the spells had none.
  return spells.GetDamage().empty() ? templates.GetDamage() : spells.GetDamage();
}

// One stream carries both groups here, although Read takes them in two passes. That works because
// their block numbers do not overlap: 1 and 2 for spells, 3 to 5 for templates.
void CSpellDatabase::Write(CSave& image) {
  CTagStream s;
  s.Open(image, false);
  SerializeSpells(s);
  SerializeTemplates(s);
  s.Close(image);
}

void CSpellDatabase::RebuildMaps() {
  m_PrototypeMap.Clear();
  m_RuneMap.Clear();
  for (size_t i = 0; i < m_Prototypes.size(); ++i) m_PrototypeMap.Set(m_Prototypes[i].key, static_cast<int>(i));
  for (size_t i = 0; i < m_Runes.size(); ++i) m_RuneMap.Set(m_Runes[i].GetCode(), static_cast<int>(i));
}

// ---------------------------------------------------------------------------
// Lookups

const SSpellPrototype* CSpellDatabase::FindPrototype(const CString& key) const {
  // An unknown key gives index -1, which GetPrototype turns into null, so no check is needed in
  // between.
  return GetPrototype(GetPrototypeIndex(key));
}

const SSpellRune* CSpellDatabase::FindRune(const CString& code) const { return GetRune(GetRuneIndex(code)); }

int CSpellDatabase::GetPrototypeIndex(const CString& key) const { return m_PrototypeMap.Find(key); }

int CSpellDatabase::GetRuneIndex(const CString& code) const { return m_RuneMap.Find(code); }

CString CSpellDatabase::FindKeyByName(const CString& name) const {
  // Scans from the front, so among equal display names the lowest index wins. The key map does the
  // opposite: with two records of the same key, the later one replaces the earlier.
  for (const SSpellPrototype& p : m_Prototypes)
    if (plat::EqualFoldedAscii(p.name, name)) return p.key;
  return CString();
}

CString CSpellDatabase::FindCodeByName(const CString& name) const {
  for (const SSpellRune& r : m_Runes)
    if (plat::EqualFoldedAscii(r.name, name)) return r.GetCode();
  return CString();
}

const SSpellPrototype* CSpellDatabase::GetPrototype(int index) const { return RecordAt(m_Prototypes, index); }

const SSpellRune* CSpellDatabase::GetRune(int index) const { return RuneTableAt(m_Runes, index); }

const SSpellRune* RuneTableAt(const std::vector<SSpellRune>& table, int index) { return RecordAt(table, index); }

void ListSpellPrototypeNames(CStringArray& names) {
  // Cleared first so that a name's position in the list equals its prototype's index and can be
  // passed to GetSpellPrototypeByIndex.
  names.clear();
  for (const SSpellPrototype& p : g_SpellDatabase.m_Prototypes) names.push_back(p.name);
}

void ListSpellModifierNames(CStringArray& names) {
  // The same holds here: position i in the list is the rune that GetSpellRune(i) returns.
  names.clear();
  for (const SSpellRune& r : g_SpellDatabase.m_Runes) names.push_back(r.name);
}

const SSpellPrototype* GetSpellPrototypeByIndex(int index) { return g_SpellDatabase.GetPrototype(index); }

const SSpellRune* GetSpellRune(int index) { return g_SpellDatabase.GetRune(index); }
