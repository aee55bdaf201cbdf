#pragma once
// The quest database: the campaign's quests and briefings by name. A quest
// carries its reward, its zone, its sort order and the map places it marks;
// a briefing is the reward and consequences (items given and taken, quests
// and zones opened or completed, experience and money) that the world applies
// when a briefing is received, rejected or completed. Both tables load from
// "quests.qdb" of the rule archive at start-up; a mission's "quest.reg" adds
// one quest and its three briefings.
//
// Records are never removed and keep their addresses while records are
// appended (callers hold them across zone loads); only a reload of
// quests.qdb replaces them.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "foundation/Types.h"
#include "objects/RuleArchive.h"

class CTagStream;
class CRegFile;

struct SQuestRecord {
  CString name;                    // 0
  float exp = 0;                   // 1: experience reward
  int32_t reserved = 0;            // 2: carried through unchanged
  float money = 0;                 // 5
  int32_t zoneIndex = 0;           // 3
  int32_t order = 0;               // 6: sort key of the quest lists
  std::vector<float> questPlaces;  // 7: (x, y) pairs; always an even count
  CString text;                    // 4: carried through unchanged

  void Serialize(CTagStream& stream);
};

struct SBriefingRecord {
  CString name;                 // 0
  float exp = 0;                // 1
  float money = 0;              // 2
  CStringArray giveItems;       // 3
  CStringArray removeItems;     // 5
  CStringArray giveQuests;      // 6
  CStringArray completeQuests;  // 7
  CStringArray availableZones;  // 8
  CStringArray completeZones;   // 9
  CString text;                 // 4: carried through unchanged
  int32_t value = 0;            // 10: carried through unchanged

  void Serialize(CTagStream& stream);
};

class CQuestDatabase {
 public:
  static constexpr uint8_t kQuestTable = 1;
  static constexpr uint8_t kBriefingTable = 2;

  // One routine per table, reading or writing as the stream is. Reading an
  // absent table keeps its records; a table read replaces them.
  void SerializeQuests(CTagStream& stream);
  void SerializeBriefings(CTagStream& stream);
  // Both tables in file order.
  void Serialize(CTagStream& stream);
  // Reads a whole quests.qdb image.
  void Read(CSave& image);
  void Clear();

  // By exact name; a later record of a name wins. Null when absent.
  const SQuestRecord* FindQuest(const char* name) const;
  const SBriefingRecord* FindBriefing(const char* name) const;
  // Appends a copy unless a record of that name is already there; answers
  // whether it was added.
  bool AddQuest(const SQuestRecord& quest);
  bool AddBriefing(const SBriefingRecord& briefing);

  // Reads one quest and the three briefings of a keyed file and adds each
  // record whose name is new.
  void AddRecordsFrom(const CRegFile& file);

  // Tables in order. Writers fill them directly; readers go through the
  // operations above, which keep the name maps.
  std::deque<SQuestRecord> m_Quests;
  std::deque<SBriefingRecord> m_Briefings;

 private:
  CRecordNameMap m_QuestNames;
  CRecordNameMap m_BriefingNames;
};

extern CQuestDatabase g_QuestDatabase;

// Reads "quests.qdb" of folder + "database.res" into the global tables. A
// missing archive or entry is fatal. Returns true.
bool LoadQuestDatabase(const char* folder);

// Adds a mission's quest and briefings to the global tables from a
// "quest.reg" keyed file: by path (a path that ends with a separator names
// a map folder, whose "quest.reg" is read; false when it cannot be opened), or from
// an image in memory (false when it is not a keyed file). Either way false
// changes nothing; the file may come from a host and never ends the program.
bool ReadQuestRecords(const char* path);
bool ReadQuestRecords(const void* image, size_t size);
