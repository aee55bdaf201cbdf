/*
 * Keeps the perk rules in memory and answers lookups in them. Load has ReadRuleDatabase fetch the
 * archive entry; the callback empties both tables, then Serialize fills them from the tagged
 * stream. Lookups go by position, address or name over the perks vector, so the pointers they give
 * hold only until that vector is changed or loaded again.
 */
#include "objects/PerkDatabase.h"

#include <functional>
#include <ostream>

#include "foundation/LogChannels.h"
#include "foundation/StringUtils.h"
#include "foundation/TagStream.h"
#include "objects/RuleArchive.h"

CPerkDatabase g_perkDatabase;

void SPerkGroup::Serialize(CTagStream& stream) {
  stream.SerializeString(0, key);
  stream.SerializeString(1, name);
  stream.Serialize(2, value);
  SerializeStringList(stream, 10, names);
}

void SPerk::Serialize(CTagStream& stream) {
  stream.SerializeString(0, key);
  stream.SerializeString(1, name);
  stream.Serialize(2, value);
  stream.SerializeString(10, requiredPerk);
  stream.Serialize(23, exclusiveGroup);
  stream.SerializeString(11, requiredSkillName);
  stream.Serialize(12, requiredSkill);
  stream.Serialize(13, param13);
  stream.Serialize(14, requiredSkillLevel);
  stream.Serialize(15, minStrength);
  stream.Serialize(16, minDexterity);
  stream.Serialize(17, minIntelligence);
  stream.Serialize(18, cost);
  stream.Serialize(19, bonus);
  stream.Serialize(20, param20);
  stream.Serialize(21, param21);
  stream.Serialize(22, available);
}

void CPerkDatabase::Serialize(CTagStream& stream) {
  SerializeRecordTable(stream, kGroupSection, groups);
  SerializeRecordTable(stream, kPerkSection, perks);
}

// The search for unknown required perks waits until the whole table is read, because a perk may
// require a record that stands after it. A bad name is only logged: the record stays and the
// result is still 1.
int CPerkDatabase::Load(const CString& folder, const CString& archiveName) {
  ReadRuleDatabase(folder + archiveName, "perks.pdb", "Can't open perks database\n", [this](CMemorySave& bytes) {
    // Each table is what the file holds: nothing when its block is missing.
    groups.clear();
    perks.clear();
    CTagStream stream;
    stream.Open(bytes, true);
    Serialize(stream);
    stream.Close();
    return stream.GetDamage();
  });
  // Such a record can be taken only by a unit without slot 0 (the rules
  // read the missing index as slot 0, level 0); the data should not hold it.
  for (const SPerk& perk : perks)
    if (!perk.requiredPerk.empty() && perk.requiredPerk != "none" && IndexByName(perk.requiredPerk.c_str()) < 0)
      LogChannel(kLogRPG) << "perk \"" << perk.name << "\" requires the unknown perk \"" << perk.requiredPerk << "\""
                          << std::endl;
  return 1;
}

int32_t CPerkDatabase::IndexOf(const SPerk* perk) const {
  // std::less orders pointers into unrelated arrays too, where a plain < has no specified result.
  // Only an address inside the table reaches the subtraction: the third record gives 2, the
  // address just past the last gives -1.
  const std::less<const SPerk*> before;
  if (!perk || perks.empty() || before(perk, perks.data()) || !before(perk, perks.data() + perks.size())) return -1;
  return int32_t(perk - perks.data());
}

const SPerk* CPerkDatabase::FindByName(const char* name) const {
  const int32_t index = IndexByName(name);
  return index < 0 ? nullptr : &perks[size_t(index)];
}

int32_t CPerkDatabase::IndexByName(const char* name) const {
  if (!name) return -1;
  // The scan runs from the front, so of two names that differ only in case the lower index wins.
  for (size_t i = 0; i < perks.size(); ++i)
    if (EqualNoCase(perks[i].name.c_str(), name)) return int32_t(i);
  return -1;
}

const SPerk* CPerkDatabase::At(int32_t index) const {
  return index >= 0 && size_t(index) < perks.size() ? &perks[size_t(index)] : nullptr;
}
