#include "foundation/ObjectSet.h"

#include <cstring>

namespace {

// Shared program-wide, grown as needed, freed at exit.
CAArray<uintptr_t>& Scratch() {
  static CAArray<uintptr_t> scratch;
  return scratch;
}

}  // namespace

uintptr_t* ObjectSetScratch(int count) {
  CAArray<uintptr_t>& scratch = Scratch();
  if (scratch.GetSize() < 2 * count) scratch.SetSize(2 * count);
  return scratch.GetData();
}

int SortUniqueAddresses(uintptr_t* values, int count) {
  if (count < 2) return count;
  // The values may already live in the scratch buffer's first half.
  uintptr_t* scratch = ObjectSetScratch(count);
  uintptr_t* spare = values == scratch ? scratch + count : scratch;
  uintptr_t* from = values;
  uintptr_t* to = spare;
  for (unsigned shift = 0; shift < sizeof(uintptr_t) * 8; shift += 8) {
    int counts[256] = {};
    for (int i = 0; i < count; ++i) ++counts[(from[i] >> shift) & 0xff];
    // A byte that every value shares leaves the order as it is.
    if (counts[(from[0] >> shift) & 0xff] == count) continue;
    int start = 0;
    for (int& c : counts) {
      int n = c;
      c = start;
      start += n;
    }
    for (int i = 0; i < count; ++i) to[counts[(from[i] >> shift) & 0xff]++] = from[i];
    uintptr_t* swap = from;
    from = to;
    to = swap;
  }
  if (from != values) std::memcpy(values, from, static_cast<std::size_t>(count) * sizeof(uintptr_t));
  int unique = 1;
  for (int i = 1; i < count; ++i)
    if (values[i] != values[unique - 1]) values[unique++] = values[i];
  return unique;
}
