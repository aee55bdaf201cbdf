/*
 * Keeps one row of skill, perk and experience values per hero and finds raises by comparing the
 * hero's live params with that row. BuildRows must fill the rows before raises are made, since a
 * row taken later would already contain them. A commit copies the live values into the row, a
 * revert copies the row over them, and after either one Changed answers false.
 */
#include "screens/CampPerks.h"

#include <cstring>

#include "net/Party.h"

namespace {

CCampPerks::SRow RowOf(const SUnitParams& p) {
  CCampPerks::SRow row;
  std::memcpy(row.skill, p.skill, sizeof row.skill);
  std::memcpy(row.combatSkill, p.combatSkill, sizeof row.combatSkill);
  std::memcpy(row.perkLevel, p.perkLevel, sizeof row.perkLevel);
  row.experience = p.experience;
  row.experienceSpent = p.experienceSpent;
  row.experiencePool = p.experiencePool;
  return row;
}

}  // namespace

void CCampPerks::Build() {
  m_LayoutRect = {200, 100, 600, 500};
  BuildRows();
}

void CCampPerks::BuildRows() {
  m_Rows.clear();
  if (!m_pParty) return;
  for (const CPersonage& hero : m_pParty->m_Personages) m_Rows.push_back(RowOf(hero.params));
}

bool CCampPerks::Changed(int32_t hero) const {
  // Both sizes are checked because the party can grow or shrink after the rows were built; a hero
  // without a row counts as unchanged.
  if (!m_pParty || hero < 0 || size_t(hero) >= m_Rows.size() || size_t(hero) >= m_pParty->m_Personages.size())
    return false;
  const SRow now = RowOf(m_pParty->m_Personages[size_t(hero)].params);
  const SRow& row = m_Rows[size_t(hero)];
  return std::memcmp(now.skill, row.skill, sizeof row.skill) != 0 ||
         std::memcmp(now.combatSkill, row.combatSkill, sizeof row.combatSkill) != 0 ||
         std::memcmp(now.perkLevel, row.perkLevel, sizeof row.perkLevel) != 0 || now.experience != row.experience ||
         now.experienceSpent != row.experienceSpent || now.experiencePool != row.experiencePool;
}

void CCampPerks::Snapshot(int32_t hero) {
  if (!m_pParty || hero < 0 || size_t(hero) >= m_pParty->m_Personages.size()) return;
  // Rows opened up in between are zero until they get their own snapshot.
  if (size_t(hero) >= m_Rows.size()) m_Rows.resize(size_t(hero) + 1);
  m_Rows[size_t(hero)] = RowOf(m_pParty->m_Personages[size_t(hero)].params);
}

void CCampPerks::Restore(int32_t hero) {
  if (!m_pParty || hero < 0 || size_t(hero) >= m_Rows.size() || size_t(hero) >= m_pParty->m_Personages.size()) return;
  SUnitParams& p = m_pParty->m_Personages[size_t(hero)].params;
  const SRow& row = m_Rows[size_t(hero)];
  std::memcpy(p.skill, row.skill, sizeof row.skill);
  std::memcpy(p.combatSkill, row.combatSkill, sizeof row.combatSkill);
  std::memcpy(p.perkLevel, row.perkLevel, sizeof row.perkLevel);
  p.experience = row.experience;
  p.experienceSpent = row.experienceSpent;
  p.experiencePool = row.experiencePool;
}

void CCampPerks::Refresh(bool commit, bool all) {
  const int32_t heroes = m_pParty ? int32_t(m_pParty->m_Personages.size()) : 0;
  // Without `all` the range is just m_Hero, and Snapshot and Restore do the bounds checks; with
  // it, unchanged heroes are skipped.
  for (int32_t h = all ? 0 : m_Hero; h < (all ? heroes : m_Hero + 1); ++h) {
    if (all && !Changed(h)) continue;
    if (commit)
      Snapshot(h);
    else
      Restore(h);
  }
}

bool CCampPerks::HasPendingRaises() const { return Changed(m_Hero); }

int32_t CCampPerks::SnapshotExperience() const {
  if (m_Hero < 0 || size_t(m_Hero) >= m_Rows.size()) return 0;
  const SRow& row = m_Rows[size_t(m_Hero)];
  // With a pool of 100, experience 50 and 30 spent, the result is 120.
  return int32_t(row.experiencePool + row.experience - row.experienceSpent);
}

int32_t CCampPerks::PendingCost() const {
  if (!m_pParty || m_Hero < 0 || size_t(m_Hero) >= m_Rows.size() || size_t(m_Hero) >= m_pParty->m_Personages.size())
    return 0;
  // If the row holds 30 spent and the hero now has 80, the pending raises cost 50.
  return int32_t(m_pParty->m_Personages[size_t(m_Hero)].params.experienceSpent -
                 m_Rows[size_t(m_Hero)].experienceSpent);
}
