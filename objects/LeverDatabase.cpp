/*
 * Loads lever records and finds them by figure name. Load opens the archive entry as a tag stream
 * for Read, which fills the table and the name index that Find uses; Write shares the table
 * routine with Read.
 */
#include "objects/LeverDatabase.h"

#include "foundation/TagStream.h"
#include "objects/RuleArchive.h"

CLeverDatabase g_leverDatabase;

void SLeverInfo::Serialize(CTagStream& stream) {
  stream.SerializeString(0, figureName);
  // Stored as one raw block of four floats, 16 bytes.
  stream.SerializeField(1, offsets, sizeof offsets);
  stream.Serialize(2, positionCount);
  stream.Serialize(3, positionScale);
  stream.Serialize(4, switchTime);
  stream.SerializeString(5, soundA);
  stream.SerializeString(6, switchSound);
  stream.SerializeString(7, soundC);
}

int CLeverDatabase::Load(const CString& folder) {
  CMemorySave bytes;
  ReadRuleArchiveEntry(folder + "database.res", "Levers.ldb", "Can't open Levers database\n", bytes);
  CTagStream stream;
  stream.Open(bytes, true);
  Read(stream, kSection);
  stream.Close();
  return 1;
}

void CLeverDatabase::Read(CTagStream& stream, uint8_t section) {
  SerializeRecordTable(stream, section, m_Levers);
  // The index is built from the new records, so it must follow the table read.
  m_ByName.Build(m_Levers, &SLeverInfo::figureName);
}

void CLeverDatabase::Write(CTagStream& stream, uint8_t section) { SerializeRecordTable(stream, section, m_Levers); }

const SLeverInfo* CLeverDatabase::Find(const char* figureName) const { return m_ByName.Find(m_Levers, figureName); }
