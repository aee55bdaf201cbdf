/*
 * Reads or writes a list of 32-bit integers as numbered tag-1 fields of one block, putting the
 * occurrence back to 1 before closing.
 */
#include "rules/TagLists.h"

void SerializeIntList(CTagStream& stream, uint8_t tag, std::vector<int32_t>& values) {
  if (!stream.BeginBlock(tag)) {
    values.clear();
    return;
  }
  if (stream.IsReading()) values.assign(static_cast<size_t>(stream.CountTags(1)), 0);
  for (size_t i = 0; i < values.size(); ++i) {
    stream.SetOccurrence(static_cast<int>(i) + 1);
    stream.Serialize(1, values[i]);
  }
  stream.SetOccurrence(1);
  stream.EndBlock();
}
