#pragma once
// STAND-IN: the camp's skills and perks sheet until the item panels' perks
// sheet lands. It keeps what the camp relies on: one snapshot row per hero,
// pending raises found against the row, their experience cost, and commit or
// revert of the current hero or of every changed one. It draws nothing and
// offers no buttons.
#include <cstdint>
#include <vector>

#include "interface/ItemDescription.h"
#include "interface/ItemScreen.h"
#include "objects/UnitParams.h"

class CParty;

class CCampPerks : public CI3DItemObject {
 public:
  struct SRow {
    uint8_t skill[kSkills] = {};
    uint8_t combatSkill[kCombatSkills] = {};
    uint8_t perkLevel[kPerkSlots] = {};
    float experience = 0, experienceSpent = 0, experiencePool = 0;
  };

  CCampPerks(CI3DItemScreen* screen, CParty* party) : CI3DItemObject(screen, kPanelEquipment), m_pParty(party) {}

  void Build() override;
  // One row per hero of the party, each a snapshot of its hero.
  void BuildRows();
  void SetPersonage(int32_t index) { m_Hero = index; }
  // Commit takes a new snapshot, revert writes the row back; for the current
  // hero, or with `all` for every hero whose raises are pending.
  void Refresh(bool commit, bool all);
  bool HasPendingRaises() const;
  // The experience the hero could spend before the pending raises.
  int32_t SnapshotExperience() const;
  // The experience the pending raises cost.
  int32_t PendingCost() const;
  SStatHover PerkAt(int32_t, int32_t) const { return {}; }

  CParty* m_pParty;
  int32_t m_Hero = 0;
  std::vector<SRow> m_Rows;

 private:
  bool Changed(int32_t hero) const;
  void Snapshot(int32_t hero);
  void Restore(int32_t hero);
};
