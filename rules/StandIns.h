#pragma once
// STAND-INS. What the rules ask of classes that other parts of the game own
// and have not built yet. Replace a stand-in (delete it here) when its real
// class lands:
//   CSpellTargetUnits: CUnit::IsEnemyOf and the map object's model name, which
//                      CSpell::CanAffect asks of units (objects/, the unit)
#include "foundation/GameBase.h"
#include "foundation/Types.h"

// STAND-IN for the unit's hostility test and model name. The installed
// instance answers for every unit; the default one knows no enemies and no
// model names. Tests install their own.
class CSpellTargetUnits {
 public:
  virtual ~CSpellTargetUnits();
  // CUnit::IsEnemyOf: whether `unit` regards `other`'s side as an enemy.
  virtual bool IsEnemyOf(const CGameBase& unit, const CGameBase& other) const;
  // The map object's model name ("unhuma", "unmogo" ...).
  virtual CString GetModelName(const CGameBase& unit) const;
};

// Installs `units` (null: the default) and returns the one it replaces.
const CSpellTargetUnits* SetSpellTargetUnits(const CSpellTargetUnits* units);
const CSpellTargetUnits& SpellTargetUnits();
