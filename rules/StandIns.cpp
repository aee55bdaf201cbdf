/*
 * Keeps the one shared pointer through which unit questions are answered; it is never null,
 * because installing null selects the default object.
 */
#include "rules/StandIns.h"

namespace {

const CSpellTargetUnits g_DefaultUnits;
const CSpellTargetUnits* g_Units = &g_DefaultUnits;

}  // namespace

CSpellTargetUnits::~CSpellTargetUnits() = default;

bool CSpellTargetUnits::IsEnemyOf(const CGameBase&, const CGameBase&) const { return false; }

CString CSpellTargetUnits::GetModelName(const CGameBase&) const { return CString(); }

const CSpellTargetUnits* SetSpellTargetUnits(const CSpellTargetUnits* units) {
  const CSpellTargetUnits* previous = g_Units;
  g_Units = units ? units : &g_DefaultUnits;
  // Null stands for the default, so passing the result back restores the earlier state.
  return previous == &g_DefaultUnits ? nullptr : previous;
}

const CSpellTargetUnits& SpellTargetUnits() { return *g_Units; }
