#pragma once
// The rule databases (perks, units, levers, phrases) are entries of a rule
// archive ("database.res", or "databaseLMP.res" in a network game), each a
// tagged block stream. Their loaders share the reading of an entry and the
// walk over a table block of tag-1 records.
#include <cstdint>
#include <vector>

#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "foundation/Types.h"

// The entry's bytes in `out` (fresh version, rewound). An archive that cannot
// be opened is fatal with "Can't open database file \"<path>\"\n"; a missing
// entry is fatal with `missingEntryText`.
void ReadRuleArchiveEntry(const CString& archivePath, const char* entryName, const char* missingEntryText,
                          CMemorySave& out);

// Reads or writes a table block: one tag-1 block per record, each through the
// record's own Serialize. Reading replaces the records with as many fresh
// (value-initialised) ones as the block holds and answers whether the block
// was there; an absent block leaves the records as they are.
template <class Record>
bool SerializeRecordTable(CTagStream& stream, uint8_t tag, std::vector<Record>& records) {
  if (!stream.BeginBlock(tag)) return false;
  if (stream.IsReading()) {
    const int count = stream.CountTags(1);
    records.assign(static_cast<size_t>(count), Record{});
  }
  int k = 0;
  for (Record& record : records) {
    stream.SetOccurrence(++k);
    if (stream.BeginBlock(1)) {
      record.Serialize(stream);
      stream.EndBlock();
    }
  }
  stream.SetOccurrence(1);
  stream.EndBlock();
  return true;
}

// A list of strings: a block of tag-1 string fields, one per entry.
void SerializeStringList(CTagStream& stream, uint8_t tag, CStringArray& list);
