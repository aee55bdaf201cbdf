#pragma once
// The perk rule database ("perks.pdb"): the perk groups (one per skill) and
// three records per perk slot, one per level. A unit stores only a level byte
// per slot and looks everything else up here.
#include <cstdint>
#include <vector>

#include "foundation/Types.h"

class CTagStream;

// One skill; the tags are those of its record block in the file.
struct SPerkGroup {
  CString key;         // 0
  CString name;        // 1
  int32_t value = 0;   // 2
  CStringArray names;  // 10: the first letter of the first names the attribute (d, i, s)

  void Serialize(CTagStream& stream);
};

// One level of one perk slot: record i is slot i / 3, level i % 3 + 1.
struct SPerk {
  static constexpr int32_t kNoSkill = 2147483647;

  CString key;                      // 0
  CString name;                     // 1: looked up without regard to case
  int32_t value = 0;                // 2
  CString requiredPerk;             // 10: a record's name, or empty or "none"
  int32_t exclusiveGroup = 0;       // 23
  CString requiredSkillName;        // 11: empty or "none" when no skill is required
  int32_t requiredSkill = 0;        // 12: skill index, kNoSkill for none
  int32_t param13 = 0;              // 13
  uint32_t requiredSkillLevel = 0;  // 14
  float minStrength = 0;            // 15
  float minDexterity = 0;           // 16
  float minIntelligence = 0;        // 17
  int32_t cost = 0;                 // 18: the cost base of this level
  uint32_t bonus = 0;               // 19: the effect value of this level
  int32_t param20 = 0;              // 20
  int32_t param21 = 0;              // 21
  uint8_t available = 0;            // 22: 0 never

  void Serialize(CTagStream& stream);
};

class CPerkDatabase {
 public:
  static constexpr int kSlots = 36;
  static constexpr uint8_t kGroupSection = 1;
  static constexpr uint8_t kPerkSection = 2;

  // Reads "perks.pdb" of folder + archiveName; 1, or a fatal error. A
  // record whose required perk names no record is logged on the RPG channel.
  int Load(const CString& folder, const CString& archiveName);
  // Both sections, reading or writing as the stream is.
  void Serialize(CTagStream& stream);

  // The index of a record of this database, -1 for another address.
  int32_t IndexOf(const SPerk* perk) const;
  // The first record whose name equals `name` without regard to case, or null.
  const SPerk* FindByName(const char* name) const;
  int32_t IndexByName(const char* name) const;
  // Record i, or null.
  const SPerk* At(int32_t index) const;

  std::vector<SPerkGroup> groups;
  std::vector<SPerk> perks;
};

extern CPerkDatabase g_perkDatabase;
