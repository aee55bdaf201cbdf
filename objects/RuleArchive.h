#pragma once
// The rule databases (perks, units, levers, phrases) are entries of a rule
// archive ("database.res", or "databaseLMP.res" in a network game), each a
// tagged block stream. Their loaders share the reading of an entry and the
// walk over a table block of tag-1 records.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "foundation/Types.h"

// The entry's bytes in `out` (fresh version, rewound). An archive that cannot
// be opened is fatal with "Can't open database file \"<path>\"\n"; a missing
// entry is fatal with `missingEntryText`.
void ReadRuleArchiveEntry(const CString& archivePath, const char* entryName, const char* missingEntryText,
                          CMemorySave& out);
// Reads the entry as above and hands it to `read`, which answers what its
// streams found damaged (CTagStream::GetDamage). An empty or damaged entry
// is named on the console; the game goes on with what was read.
void ReadRuleDatabase(const CString& archivePath, const char* entryName, const char* missingEntryText,
                      const std::function<CString(CMemorySave& bytes)>& read);

// Reads or writes a table block (a vector or deque of records): one tag-1 block per record, each through
// `serialize(stream, record)` (the record's own Serialize by default).
// Reading replaces the records with as many fresh (value-initialised) ones as
// the block holds and answers whether the block was there; an absent block
// leaves the records as they are.
template <class Table, class Serializer>
bool SerializeRecordTable(CTagStream& stream, uint8_t tag, Table& records, Serializer serialize) {
  if (!stream.BeginBlock(tag)) return false;
  if (stream.IsReading()) {
    const int count = stream.CountTags(1);
    records.assign(static_cast<size_t>(count), typename Table::value_type{});
  }
  int k = 0;
  for (auto& record : records) {
    stream.SetOccurrence(++k);
    if (stream.BeginBlock(1)) {
      serialize(stream, record);
      stream.EndBlock();
    }
  }
  stream.SetOccurrence(1);
  stream.EndBlock();
  return true;
}
template <class Table>
bool SerializeRecordTable(CTagStream& stream, uint8_t tag, Table& records) {
  return SerializeRecordTable(stream, tag, records, [](CTagStream& s, auto& record) { record.Serialize(s); });
}

// A list of strings: a block of tag-1 string fields, one per entry.
void SerializeStringList(CTagStream& stream, uint8_t tag, CStringArray& list);

// The exact name map of a table of records: a later record of a name wins.
// It holds indices, so the table may grow without invalidating it.
class CRecordNameMap {
 public:
  template <class Table, class Record = typename Table::value_type>
  void Build(const Table& table, CString Record::*key = &Record::name) {
    m_Map.clear();
    for (size_t i = 0; i < table.size(); ++i) m_Map[table[i].*key] = i;
  }
  void Clear() { m_Map.clear(); }
  // -1 for an unknown name or null.
  int32_t IndexOf(const char* name) const { return name ? IndexOf(std::string(name)) : -1; }
  // The whole name, a zero byte inside included.
  int32_t IndexOf(const std::string& name) const {
    auto it = m_Map.find(name);
    return it == m_Map.end() ? -1 : int32_t(it->second);
  }
  template <class Record>
  static const Record* At(const std::vector<Record>& table, int32_t index) {
    return index >= 0 && size_t(index) < table.size() ? &table[size_t(index)] : nullptr;
  }
  template <class Record>
  const Record* Find(const std::vector<Record>& table, const char* name) const {
    return At(table, IndexOf(name));
  }

 private:
  std::unordered_map<std::string, size_t> m_Map;
};
