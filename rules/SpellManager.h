#pragma once
// CSpellManager: every world's keyed owner of spells and spell containers. It
// makes them by kind code and builds spells from a prototype and runes, or
// from a spell text: a prototype key, optionally followed by "{", rune codes
// separated by ";" and "}" ("heal{ab;rc}").
//
// Builders hand out a holder: the creation's reference goes with it, so a
// spell that nobody keeps goes back to the manager.
#include <cstdint>
#include <vector>

#include "foundation/ResourceManager.h"
#include "foundation/SmartPtr.h"
#include "rules/Spell.h"

class CSpellManager : public CResourceManager {
 public:
  static constexpr int kClassId = 51;

  CSpellManager() = default;
  ~CSpellManager() override;

  int Create() override;
  void Destroy() override;
  const char* GetClassName() const override { return "CSpellManager"; }
  int GetClassId() const override { return kClassId; }
  const char* GetResourceName() const override { return "spells"; }
  CGameBase* CreateByKind(int32_t kind) override { return NewSpellOfKind(kind); }

  // Reads "spells.sdb" of the archive folder + file into the global spell
  // database. Every failure is fatal.
  static void LoadSpells(const char* folder, const char* file);
  // A new CSpell (12290) or CSpellContainer (12291); null for other kinds.
  static CGameBase* NewSpellOfKind(int32_t kind);

  CSmartPtr<CSpellContainer> CreateContainer();
  // A new spell with its defaults.
  CSmartPtr<CSpell> CreateEmptySpell();
  // The spell built by the world's spell constructor from the prototype and
  // at most eight runes (refused runes are skipped). No constructor or no
  // prototype is fatal.
  CSmartPtr<CSpell> CreateSpell(const SSpellPrototype* prototype, const std::vector<const SSpellRune*>& runes);
  // The spell of a spell text; null for an empty text or an unknown key
  // (texts come from scripts, items and typed lines: a bad one fails the
  // cast, never the program). Unknown and refused rune codes are skipped.
  CSmartPtr<CSpell> CreateSpellFromString(const CString& text);
};

// Splits a spell text into its prototype key and rune codes.
void ParseSpellText(const CString& text, CString& key, CStringArray& codes);
