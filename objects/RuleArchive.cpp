/*
 * Copies one archive entry into memory and hands it to a database's own reader, then reports an
 * empty or damaged entry on the console. SerializeStringList is the helper those readers use for
 * lists of strings inside a record.
 */
#include "objects/RuleArchive.h"

#include <ostream>

#include "foundation/FatalError.h"
#include "foundation/LogChannels.h"
#include "foundation/MappedResource.h"
#include "platform/Files.h"

void ReadRuleArchiveEntry(const CString& archivePath, const char* entryName, const char* missingEntryText,
                          CMemorySave& out) {
  {
    // The archive reader's own failure is fatal with a text of its own; a
    // missing archive has the databases' text.
    plat::File probe;
    if (!probe.Open(archivePath, plat::OpenMode::kRead))
      FatalError("Can't open database file \"%s\"\n", archivePath.c_str());
  }
  CMappedResource archive;
  archive.OpenResource(archivePath.c_str(), 0);
  int size = 0;
  void* entry = archive.GetEntry(entryName, &size);
  // The text goes through "%s", so a percent sign in it is printed as it stands.
  if (!entry) FatalError("%s", missingEntryText);
  out.Clear();
  out.version = CSave::kFreshVersion;
  out.ok = 1;
  // The bytes are copied, so `out` stays usable after the archive is closed below.
  if (size > 0) out.Write(entry, static_cast<uint32_t>(size));
  out.Seek(0);
  archive.CloseFile(entry);
  archive.Close();
}

void ReadRuleDatabase(const CString& archivePath, const char* entryName, const char* missingEntryText,
                      const std::function<CString(CMemorySave& bytes)>& read) {
  CMemorySave bytes;
  ReadRuleArchiveEntry(archivePath, entryName, missingEntryText, bytes);
  // Taken before `read` runs, since the callback may change the buffer.
  const bool empty = bytes.GetSize() == 0;
  const CString damage = read(bytes);
  if (empty)
    LogChannel(kLogConsole) << "The rule database \"" << entryName << "\" of \"" << archivePath
                            << "\" is empty: its tables are empty" << std::endl;
  else if (!damage.empty())
    LogChannel(kLogConsole) << "The rule database \"" << entryName << "\" of \"" << archivePath
                            << "\" is damaged: " << damage << "; what comes before it is read" << std::endl;
}

void SerializeStringList(CTagStream& stream, uint8_t tag, CStringArray& list) {
  // A missing block empties the list, whereas SerializeRecordTable leaves its table alone.
  if (!stream.BeginBlock(tag)) {
    list.clear();
    return;
  }
  if (stream.IsReading()) list.assign(static_cast<size_t>(stream.CountTags(1)), CString());
  int k = 0;
  for (CString& text : list) {
    // Occurrences count from 1: three strings are the tag-1 fields 1, 2 and 3. The count goes back
    // to 1 before the block ends.
    stream.SetOccurrence(++k);
    stream.SerializeString(1, text);
  }
  stream.SetOccurrence(1);
  stream.EndBlock();
}
