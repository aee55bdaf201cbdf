#pragma once
// Lists of the spell and item databases' tagged block streams, beside the
// tables and string lists that every rule database shares (objects/RuleArchive.h).
#include <cstdint>
#include <vector>

#include "foundation/FatalError.h"
#include "foundation/TagStream.h"
#include "objects/RuleArchive.h"

// A list of 4-byte values: a block of tag-1 fields, one per value. Reading
// an absent block empties the list.
template <class T>
void SerializeScalarList(CTagStream& stream, uint8_t tag, std::vector<T>& values) {
  static_assert(sizeof(T) == 4, "list elements are 4-byte fields");
  if (!stream.BeginBlock(tag)) {
    values.clear();
    return;
  }
  if (stream.IsReading()) values.assign(static_cast<size_t>(stream.CountTags(1)), T{});
  for (size_t i = 0; i < values.size(); ++i) {
    stream.SetOccurrence(static_cast<int>(i) + 1);
    stream.Serialize(1, values[i]);
  }
  stream.SetOccurrence(1);
  stream.EndBlock();
}
inline void SerializeIntList(CTagStream& stream, uint8_t tag, std::vector<int32_t>& values) {
  SerializeScalarList(stream, tag, values);
}

// A table of records (SerializeRecordTable) of at most `maxRecords` records:
// more on reading is fatal, naming the database and the table, before any
// record is read.
template <class T>
bool SerializeBoundedTable(CTagStream& stream, uint8_t tag, std::vector<T>& records, int maxRecords,
                           const char* database, const char* table) {
  if (stream.IsReading() && stream.BeginBlock(tag)) {
    const int count = stream.CountTags(1);
    stream.EndBlock();
    if (count > maxRecords)
      FatalError("%s: table \"%s\" holds %d records; at most %d are allowed.\n", database, table, count, maxRecords);
  }
  return SerializeRecordTable(stream, tag, records);
}
