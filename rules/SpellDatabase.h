#pragma once
// The spell database: spell prototypes (the base spells), runes (modifiers
// that change a prototype's values) and three tables of spell templates, read
// from "spells.sdb" of the rule archive. One global instance lives for the
// whole program; the rule archive's reload replaces every table.
#include <cstdint>
#include <vector>

#include "foundation/Types.h"
#include "rules/RecordTable.h"

class CTagStream;
class CSave;

// One base spell.
struct SSpellPrototype {
  CString name;  // display name
  CString key;   // the name-map key, used by spell texts
  CString text;
  float basePrice = 0;
  int32_t school = 0;
  int32_t skill = 0;  // 0 ... 7
  float baseManaCost = 0;
  int32_t baseRuneValue = 0;
  float speed = 0;
  float baseRange = 0;
  float baseArea = 0;
  float baseEffectValue = 0;
  int32_t areaKind = 0;  // 117 and 116 set spell flags 0x10000000 and 0x20000000
  int32_t baseTargetCount = 0;
  int32_t baseDuration = 0;  // server steps
  uint8_t value14[4] = {};   // copied into the spell
  uint8_t value15[4] = {};
  int32_t baseComplexity = 0;
  std::vector<int32_t> list16;
  std::vector<int32_t> list17;
  int32_t figureNumber = 0;  // "spell%04d", "prototype%04d"
  float lightColour[3] = {};
  float lightRadius = 0;
  float lightRiseDivisor = 0;
  // Per rune kind r, t, a, e, d: whether and how a rune of that kind may be added.
  uint8_t runeLimits[5] = {};
  int32_t shopMask = 0;  // bit (shop number - 1): the shop sells it

  // A spell that may take effect runes has an effect value: descriptions show
  // its strength as a number, other spells a word.
  bool ShowsStrength() const { return runeLimits[3] != 0; }

  void Serialize(CTagStream& stream);
};

// One modifier.
struct SSpellRune {
  CString name;
  char code[4] = {};  // up to three letters and a zero: kind, sub-kind
  float price = 0;
  uint8_t value3[4] = {};
  float manaCost = 0;
  float factor = 0;  // weight of the kind's effect
  int32_t complexity = 0;
  CString text;
  int32_t shopMask = 0;

  // The code as text: its bytes up to the first zero, never past the four.
  CString GetCode() const;
  char GetKind() const { return code[0]; }
  // The code's four bytes as one little-endian number ("ic" is 25449).
  int32_t GetCodeValue() const;
  void Serialize(CTagStream& stream);
};

// A pattern of a spell that the shop and the item code build.
struct SSpellTemplate {
  CString prototype;
  CStringArray requiredRunes;
  CStringArray optionalRunes;
  CString repeatedRune;
  int32_t shopMask = 0;

  void Serialize(CTagStream& stream);
};

class CSpellDatabase {
 public:
  // Spell texts put a rune's index + 1 in one byte.
  static constexpr int kMaxPrototypes = 255;
  static constexpr int kMaxRunes = 255;

  // Empties every table and both name maps.
  void Reset();
  // Prototypes (block 1) and runes (block 2); reading replaces both tables
  // and rebuilds the name maps. Fatal on too many records or a bad skill.
  void SerializeSpells(CTagStream& stream);
  // The scroll, armour and weapon enchantment templates (blocks 3, 4, 5).
  void SerializeTemplates(CTagStream& stream);
  // Reads a whole "spells.sdb" image: the spells, then the templates through
  // a second reader over the same stream. Answers what the readers found
  // damaged (empty when nothing).
  CString Read(CSave& image);
  // Writes all five blocks as one tagged block stream.
  void Write(CSave& image);
  // Rebuilds both name maps from the tables; later records win.
  void RebuildMaps();

  // By key (prototypes) or code (runes), ignoring ASCII case; null or -1.
  const SSpellPrototype* FindPrototype(const CString& key) const;
  const SSpellRune* FindRune(const CString& code) const;
  int GetPrototypeIndex(const CString& key) const;
  int GetRuneIndex(const CString& code) const;
  // The key of the first prototype (code of the first rune) whose display
  // name equals the text ignoring case; empty when none does.
  CString FindKeyByName(const CString& name) const;
  CString FindCodeByName(const CString& name) const;
  // Record at an index, or null.
  const SSpellPrototype* GetPrototype(int index) const;
  const SSpellRune* GetRune(int index) const;

  int GetPrototypeCount() const { return static_cast<int>(m_Prototypes.size()); }
  int GetRuneCount() const { return static_cast<int>(m_Runes.size()); }

  std::vector<SSpellPrototype> m_Prototypes;
  std::vector<SSpellRune> m_Runes;
  std::vector<SSpellTemplate> m_ScrollTemplates;
  std::vector<SSpellTemplate> m_ArmorTemplates;
  std::vector<SSpellTemplate> m_WeaponTemplates;

 private:
  CNameIndex m_PrototypeMap;
  CNameIndex m_RuneMap;
};

extern CSpellDatabase g_SpellDatabase;

// The names of all prototypes (runes) of the global database, in order.
void ListSpellPrototypeNames(CStringArray& names);
void ListSpellModifierNames(CStringArray& names);
// Records of the global database by index; null when out of range.
const SSpellPrototype* GetSpellPrototypeByIndex(int index);
const SSpellRune* GetSpellRune(int index);
// Record at an index of any rune table; null when out of range.
const SSpellRune* RuneTableAt(const std::vector<SSpellRune>& table, int index);
