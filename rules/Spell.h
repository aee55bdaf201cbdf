#pragma once
// CSpell: the values of one built spell (a prototype of the spell database
// changed by up to eight runes) and the effect record it lays on its target.
// CSpellContainer: where a spell is built; it keeps the prototype and the
// runes added so far and rebuilds its spell after every change.
#include <cstdint>
#include <vector>

#include "foundation/GameBase.h"
#include "foundation/SmartPtr.h"
#include "objects/SpellEffect.h"

class CSpellManager;
struct SSpellPrototype;
struct SSpellRune;

class CSpell : public CGameBase {
 public:
  static constexpr int kClassId = 79;
  static constexpr int32_t kKind = 12290;
  static constexpr int kMaxRunes = 8;
  // Bytes of the saved state (the type word travels in the manager's entry).
  static constexpr uint32_t kSaveSize = 62;

  // Spell flags.
  static constexpr uint32_t kFriendlyOnly = 0x1;
  static constexpr uint32_t kHostileOnly = 0x2;
  static constexpr uint32_t kNotHumans = 0x4;            // "unhuma", "unhufe"
  static constexpr uint32_t kNotMogo = 0x8;              // "unmogo"
  static constexpr uint32_t kNotOrcs = 0x10;             // "unorma", "unorfe"
  static constexpr uint32_t kNotMoli = 0x20;             // "unmoli"
  static constexpr uint32_t kRuneIT = 0x10000;           // an "it" rune
  static constexpr uint32_t kRuneIC = 0x20000;           // an "ic" rune
  static constexpr uint32_t kAreaNoShow = 0x10000000;    // area kind 117: descriptions show no area
  static constexpr uint32_t kAreaNoTarget = 0x20000000;  // area kind 116: the target object is dropped

  CSpell();
  ~CSpell() override;

  // Clears speed through complexity (complexity 1) and the runes; keeps the
  // type word and the effect record.
  int Create() override;
  void Destroy() override;
  // From another spell: see CopySpell. Anything else copies nothing.
  void CopyFrom(const CGameBase& other) override;
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  const char* GetClassName() const override { return "CSpell"; }
  int GetClassId() const override { return kClassId; }

  // Destroys this spell, then takes the source's effect record, values, runes
  // (up to the first 0) and type word.
  void CopySpell(const CSpell& source);
  // A new spell of the manager that copies the source; null without a manager.
  static CSmartPtr<CSpell> CopyPrototype(const CSpell& source, CSpellManager* manager);

  // The type word: the prototype index in the high 16 bits.
  uint32_t GetTypeWord() const { return static_cast<uint32_t>(m_UserWord); }
  void SetTypeWord(uint32_t word) { m_UserWord = static_cast<int32_t>(word); }
  int GetPrototypeIndex() const { return static_cast<int>(GetTypeWord() >> 16); }
  // The prototype of the global database, or null.
  const SSpellPrototype* GetPrototype() const;
  int GetRuneCount() const;
  // The damage type under which the effect value counts: 3, 4, 5 or 6.
  int GetDamageType() const;
  // Whether the spell is aimed at a target (the battle screen's spell buttons).
  bool IsTargetedKind() const;
  bool HasIRune() const;
  // Whether the spell may affect the target, cast by the caster (either may be null).
  bool CanAffect(const CGameBase* caster, const CGameBase* target) const;
  // Whether both spells have the same type word and runes.
  bool HasSameBuild(const CSpell& other) const;

  CSpellEffect m_Effect;
  float m_Speed = 0;
  float m_Range = 0;
  int32_t m_TargetCount = 0;
  uint32_t m_SpellFlags = 0;
  float m_ManaCost = 0;
  int32_t m_RuneValue = 0;
  float m_Price = 0;
  uint8_t m_Value14[4] = {};
  int32_t m_Complexity = 1;
  uint8_t m_Runes[kMaxRunes] = {};  // rune index + 1; 0 ends the list early

 private:
  void ClearValues();
};

class CSpellContainer : public CGameBase {
 public:
  static constexpr int kClassId = 26;
  static constexpr int32_t kKind = 12291;

  CSpellContainer() = default;
  ~CSpellContainer() override;

  int Create() override;
  void Destroy() override;
  CString GetName() const override { return m_Text; }
  const char* GetClassName() const override { return "CSpellContainer"; }
  int GetClassId() const override { return kClassId; }

  // Whether the prototype's rune limits allow a rune of this kind.
  bool CanAddRune(const SSpellRune* rune) const;
  // Appends the rune; no rune is fatal.
  void AddRune(const SSpellRune* rune);
  // Makes the spell from the prototype and the runes.
  void Rebuild();

  const SSpellPrototype* m_Prototype = nullptr;
  std::vector<const SSpellRune*> m_RuneList;
  std::vector<uint8_t> m_RuneString;  // rune index + 1 per rune, sorted
  CSpell m_Spell;
  CString m_Text;
};
