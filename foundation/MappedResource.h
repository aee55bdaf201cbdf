#pragma once
// Resource archives (.res): a flat set of named entries behind a hashed
// directory.
//
// File layout (little-endian, no padding):
//   header     magic 0x019CE23C, int32 entry count N, int32 directory offset,
//              int32 names-block size
//   directory  N records of 22 bytes: int32 next (chain, -1 ends), int32 data
//              size, int32 data offset, int32 unused, uint16 name length,
//              int32 name offset within the names block
//   names      directly after the directory, names back to back, no terminators
// A name hashes to the sum of its bytes with ASCII letters lower-cased; its
// chain starts at record (hash mod N) and follows `next`.
//
// Everything read from a file is checked before use: the header against the
// file size, every chain step against N (a chain walks at most N records), and
// every name and data range against the names block and the file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Types.h"
#include "platform/Files.h"

constexpr uint32_t kResourceMagic = 0x019CE23C;
constexpr int kResourceHeaderSize = 16;
constexpr int kResourceRecordSize = 22;
// Longer names are refused by the reader's listing and by the writers.
constexpr int kResourceMaxNameLength = 1023;

// The chain hash of an archive entry name: bytes taken unsigned, ASCII letters
// folded to lower case (only ASCII, whatever the code page, so that a name is
// found the same way under every "Font CharSet").
uint32_t ResHashName(const char* name, size_t length);
// Byte-wise equality ignoring the case of ASCII letters.
bool ResNamesEqual(const char* a, const char* b, size_t length);

// One directory record, decoded.
struct SResDirEntry {
  int32_t next = -1;
  int32_t size = 0;
  int32_t offset = 0;
  int32_t reserved = 0;
  uint16_t nameLength = 0;
  int32_t nameOffset = 0;
};

// The directory of one archive and the lookup of an entry by name.
class CResourceBase {
 public:
  CResourceBase() = default;
  virtual ~CResourceBase() = default;
  CResourceBase(const CResourceBase&) = delete;
  CResourceBase& operator=(const CResourceBase&) = delete;

  // Directory index of the entry, or -1 (also for an empty or closed archive
  // and for a damaged chain). Uses the name index when the archive has one,
  // which gives the same answer as the chain walk.
  int FindEntry(const char* name) const;
  // The lookup by the archive's own hash chains.
  int FindEntryByChain(const char* name) const;
  bool HasNameIndex() const { return !m_Index.empty(); }
  int GetEntryCount() const { return m_Directory ? m_Count : 0; }
  // Decodes record `index`; false outside 0 .. N-1.
  bool GetRecord(int index, SResDirEntry& out) const;
  // The name of record `index` when it lies inside the names block, else null.
  const char* GetRecordName(int index, size_t* length) const;

 protected:
  // Checks a header against the bytes that hold the whole archive.
  static bool HeaderFits(int32_t count, int32_t dirOffset, int32_t namesSize, uint64_t fileSize);
  // True when the record's data lies inside the archive.
  bool DataFits(const SResDirEntry& e) const;
  // Builds the name index of a read-only archive: for each name, the record
  // its chain walk finds. Damaged chains are followed exactly as a lookup
  // follows them; an archive whose chains take too long to walk keeps the
  // chain lookup.
  void BuildNameIndex();
  void DropNameIndex() { m_Index.clear(); }

  uint32_t m_Magic = 0;
  int32_t m_Count = 0;
  int32_t m_DirOffset = 0;
  int32_t m_NamesSize = 0;
  const uint8_t* m_Directory = nullptr;
  const char* m_Names = nullptr;
  uint64_t m_ArchiveSize = 0;  // bytes of the file or image, for the range checks

 private:
  // Open addressing: the folded name's hash and its record (-1: empty slot).
  struct SIndexSlot {
    uint32_t hash = 0;
    int32_t record = -1;
  };
  const SIndexSlot* FindSlot(const char* name, size_t length, uint32_t hash) const;
  std::vector<SIndexSlot> m_Index;
};

// An archive read through ordinary file reads; each entry asked for is read
// into a cached block shared by its users and counted by use. A writable
// archive writes a block back into the file at its last give-back.
class CMappedResource : public CResourceBase {
 public:
  CMappedResource() = default;
  ~CMappedResource() override;

  // 1 on success. A file that cannot be opened or read, or that is not an
  // archive, is a fatal error.
  virtual int OpenResource(const char* path, int writable);
  // Uses an archive image of `size` bytes in memory without copying; 1 when it
  // is a well-formed archive, otherwise a fatal error.
  virtual int AttachImage(const void* image, size_t size);
  // Whether AttachImage would take the image (no error is raised): for
  // archives from outside, which must be refused rather than be fatal.
  static bool IsArchiveImage(const void* image, size_t size);
  virtual void Close();
  virtual void Flush();
  // The entry's data (its size through `size` when not null), or null.
  virtual void* GetEntry(const char* name, int* size);
  virtual bool HasEntry(const char* name);
  // Gives a block back; false for a block this archive did not hand out.
  virtual bool CloseFile(void* block);
  // Drops every cached block without writing anything back.
  virtual void FreeCache();

  // Empties `list` and appends, in directory order, every entry name that
  // matches `pattern` (all names when it is null). See ResMatchPattern.
  void ListEntryNames(CStringArray& list, const char* pattern) const;

  bool IsOpen() const { return m_Directory != nullptr; }

 protected:
  // Takes header, directory and names from an image without copying, after
  // checking them; fatal when it is no archive. Closes nothing.
  int AttachView(const uint8_t* image, size_t size);

  struct SCacheRecord {
    CString name;
    std::unique_ptr<uint8_t[]> block;
    int32_t size = 0;
    int32_t useCount = 0;
    int32_t offset = 0;
  };

  plat::File m_File;
  const uint8_t* m_Image = nullptr;
  int m_Writable = 0;
  std::unordered_map<const void*, SCacheRecord*> m_BlocksByAddress;
  std::unordered_map<std::string, std::unique_ptr<SCacheRecord>> m_BlocksByName;
  std::vector<uint8_t> m_DirectoryBuffer;  // owned copies for a file-backed archive
  std::vector<char> m_NamesBuffer;
};

// The path-splitting pattern match of the archive listing: name and pattern
// are split into drive, directory, file name and extension; '*' takes the
// rest of a part, '?' one character, letters match without regard to ASCII
// case; an empty pattern part takes any name part, except that an empty file
// name pattern takes only an empty file name.
bool ResMatchPattern(const char* pattern, const char* name);
