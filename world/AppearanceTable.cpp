/*
 * Reads and writes the appearance table as two counted lists, units first and then heroes. Both
 * lists share one record layout, and the unit flag adds the figure and body part names. ReadRecord
 * and WriteRecord must keep the same field order and widths, since the stream carries no field
 * tags.
 */
#include "world/AppearanceTable.h"

#include "foundation/Save.h"

namespace {

uint32_t Left(CSave& stream) { return stream.GetSize() - stream.GetPosition(); }

bool ReadIds(CSave& stream, std::vector<int32_t>& ids) {
  int32_t count = 0;
  // The count is checked before the resize, so a false count cannot ask for a huge list. With 16
  // bytes left at most 4 ids fit, and a count of 5 is refused.
  if (!stream.Read(count) || count < 0 || uint32_t(count) > Left(stream) / 4) return false;
  ids.resize(size_t(count));
  for (int32_t& id : ids)
    if (!stream.Read(id)) return false;
  return true;
}

void WriteIds(CSave& stream, const std::vector<int32_t>& ids) {
  stream.Write<int32_t>(int32_t(ids.size()));
  for (int32_t id : ids) stream.Write<int32_t>(id);
}

bool ReadRecord(CSave& stream, SAppearance& record, bool unit) {
  if (!stream.Read(record.unitType) || !ReadIds(stream, record.equipment) || !ReadIds(stream, record.weapons) ||
      !stream.Read(record.weaponInHand) || !stream.Read(record.portrait))
    return false;
  if (!unit) return true;
  for (int32_t& v : record.figure)
    if (!stream.Read(v)) return false;
  int32_t count = 0;
  if (!stream.Read(count) || count < 0 || uint32_t(count) > Left(stream)) return false;
  record.bodyParts.resize(size_t(count));
  for (CString& name : record.bodyParts) {
    if (Left(stream) == 0) return false;
    stream.ReadCStringInto(name);
  }
  // The string read gives no result of its own here, so the stream's ok flag decides.
  return stream.ok != 0;
}

void WriteRecord(CSave& stream, const SAppearance& record, bool unit) {
  stream.Write<uint16_t>(record.unitType);
  WriteIds(stream, record.equipment);
  WriteIds(stream, record.weapons);
  stream.Write<uint8_t>(record.weaponInHand);
  stream.Write<int32_t>(record.portrait);
  if (!unit) return;
  for (int32_t v : record.figure) stream.Write<int32_t>(v);
  stream.Write<int32_t>(int32_t(record.bodyParts.size()));
  for (const CString& name : record.bodyParts) stream.WriteString(name);
}

// The smallest records: a hero of 15 bytes, a unit of 31.
bool ReadList(CSave& stream, std::vector<SAppearance>& list, bool unit) {
  int32_t count = 0;
  // With empty lists a hero takes 2 + 4 + 4 + 1 + 4 = 15 bytes; a unit adds 12 for the figure and
  // 4 for the name count, which makes 31.
  if (!stream.Read(count) || count < 0 || uint32_t(count) > Left(stream) / (unit ? 31u : 15u)) return false;
  list.resize(size_t(count));
  for (SAppearance& record : list)
    if (!ReadRecord(stream, record, unit)) return false;
  return true;
}

}  // namespace

CAppearanceTable::~CAppearanceTable() = default;

bool CAppearanceTable::Read(CSave& stream) {
  if (ReadList(stream, units, true) && ReadList(stream, heroes, false)) return true;
  // Either list may be partly filled by now, so both are emptied and a failed read leaves no half
  // table.
  units.clear();
  heroes.clear();
  return false;
}

void CAppearanceTable::Write(CSave& stream) const {
  stream.Write<int32_t>(int32_t(units.size()));
  for (const SAppearance& record : units) WriteRecord(stream, record, true);
  stream.Write<int32_t>(int32_t(heroes.size()));
  for (const SAppearance& record : heroes) WriteRecord(stream, record, false);
}
