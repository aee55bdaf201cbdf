#pragma once
// What every table of the rule databases offers: a record by index, checked
// as unsigned so that a negative index from a save or a peer is refused, and
// a name index that ignores ASCII case, in which a later record of the same
// name replaces an earlier one.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Types.h"
#include "platform/AsciiCase.h"

template <class T>
const T* RecordAt(const std::vector<T>& table, int index) {
  return static_cast<uint32_t>(index) < table.size() ? &table[static_cast<size_t>(index)] : nullptr;
}

class CNameIndex {
 public:
  void Clear() { m_Map.clear(); }
  void Set(const CString& name, int index) { m_Map[plat::FoldAscii(name)] = index; }
  // The index of the name, or -1.
  int Find(const CString& name) const {
    auto it = m_Map.find(plat::FoldAscii(name));
    return it == m_Map.end() ? -1 : it->second;
  }

 private:
  std::unordered_map<std::string, int> m_Map;
};
