/*
 * Stores a string list in a save and reads it back, checking the count before sizing the list by
 * it.
 */
#include "objects/StringArray.h"

#include "foundation/Save.h"
#include "objects/UnitRoute.h"

void SaveStringArray(CSave& stream, const CStringArray& strings) {
  stream.Write<int32_t>(int32_t(strings.size()));
  for (const CString& text : strings) stream.WriteString(text);
}

int LoadStringArray(CSave& stream, CStringArray& strings, int32_t limit) {
  strings.clear();
  const int32_t count = stream.Read<int32_t>();
  if (!SavedCountFits(stream, count, limit, 1)) return 0;
  strings.resize(size_t(count));
  for (CString& text : strings) stream.ReadCStringInto(text);
  // After a short read the list still has `count` entries.
  return stream.ok ? 1 : 0;
}
