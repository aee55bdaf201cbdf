#pragma once
// The lever rule database ("Levers.ldb"): per lever figure, where a unit
// stands to work the lever, how long a switch takes and which sounds it plays.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Types.h"
#include "objects/RuleArchive.h"

class CTagStream;

// One lever kind; the tags are those of its record block in the file.
struct SLeverInfo {
  CString figureName;         // 0: the key
  float offsets[4] = {};      // 1: two 2-D offsets from the lever's centre
  int32_t positionCount = 0;  // 2: how many offsets are used
  float positionScale = 0;    // 3: offset length factor at the far state
  uint32_t switchTime = 0;    // 4: server steps of a switch
  CString soundA;             // 5
  CString switchSound;        // 6: played when the lever changes position
  CString soundC;             // 7

  void Serialize(CTagStream& stream);
};

class CLeverDatabase {
 public:
  static constexpr uint8_t kSection = 1;
  static constexpr int32_t kDefaultSwitchTime = 10;  // of a lever without a record

  // Reads "Levers.ldb" of folder + "database.res"; 1, or a fatal error.
  int Load(const CString& folder);
  // Reads a section into the records (when the stream has it) and rebuilds
  // the name map; a later record of a name wins.
  void Read(CTagStream& stream, uint8_t section);
  // Writes the records as a section.
  void Write(CTagStream& stream, uint8_t section);
  // The record of a figure name (exact text), or null.
  const SLeverInfo* Find(const char* figureName) const;

  std::vector<SLeverInfo>& Records() { return m_Levers; }
  const std::vector<SLeverInfo>& Records() const { return m_Levers; }

 private:
  std::vector<SLeverInfo> m_Levers;
  CRecordNameMap m_ByName;
};

extern CLeverDatabase g_leverDatabase;
