#include "foundation/MappedResource.h"

#include <cstring>
#include <string_view>

#include "foundation/LittleEndian.h"
#include "foundation/FatalError.h"

namespace {

// Stands for the directory and names of an open archive without entries, so
// that "open" is always "directory not null".
const uint8_t kEmptyBlock[1] = {0};

int32_t ReadInt32(const uint8_t* p) { return FromLittle<int32_t>(p); }

inline unsigned char AsciiLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace

uint32_t ResHashName(const char* name, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += AsciiLower(static_cast<unsigned char>(name[i]));
  return sum;
}

bool ResNamesEqual(const char* a, const char* b, size_t length) {
  // From the end: names in one chain tend to share their folder and differ
  // near the end, so a mismatch shows sooner.
  for (size_t i = length; i-- > 0;)
    if (AsciiLower(static_cast<unsigned char>(a[i])) != AsciiLower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// ---------------------------------------------------------------------------
// CResourceBase

bool CResourceBase::HeaderFits(int32_t count, int32_t dirOffset, int32_t namesSize, uint64_t fileSize) {
  if (count < 0 || dirOffset < 0 || namesSize < 0) return false;
  uint64_t end = static_cast<uint64_t>(dirOffset) + static_cast<uint64_t>(count) * kResourceRecordSize +
                 static_cast<uint64_t>(namesSize);
  return end <= fileSize;
}

bool CResourceBase::GetRecord(int index, SResDirEntry& out) const {
  if (!m_Directory || index < 0 || index >= m_Count) return false;
  const uint8_t* p = m_Directory + static_cast<size_t>(index) * kResourceRecordSize;
  out.next = ReadInt32(p);
  out.size = ReadInt32(p + 4);
  out.offset = ReadInt32(p + 8);
  out.reserved = ReadInt32(p + 12);
  out.nameLength = FromLittle<uint16_t>(p + 16);
  out.nameOffset = ReadInt32(p + 18);
  return true;
}

const char* CResourceBase::GetRecordName(int index, size_t* length) const {
  SResDirEntry e;
  if (!GetRecord(index, e) || e.nameOffset < 0 ||
      static_cast<int64_t>(e.nameOffset) + e.nameLength > static_cast<int64_t>(m_NamesSize))
    return nullptr;
  if (length) *length = e.nameLength;
  return m_Names + e.nameOffset;
}

bool CResourceBase::DataFits(const SResDirEntry& e) const {
  return e.offset >= 0 && e.size >= 0 &&
         static_cast<uint64_t>(e.offset) + static_cast<uint64_t>(e.size) <= m_ArchiveSize;
}

namespace {

// FNV-1a over the folded bytes: spreads names that share a folder.
uint32_t IndexHash(const char* name, size_t length) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < length; ++i) h = (h ^ AsciiLower(static_cast<unsigned char>(name[i]))) * 16777619u;
  return h;
}

}  // namespace

const CResourceBase::SIndexSlot* CResourceBase::FindSlot(const char* name, size_t length, uint32_t hash) const {
  const size_t mask = m_Index.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const SIndexSlot& slot = m_Index[i];
    if (slot.record < 0) return &slot;
    if (slot.hash != hash) continue;
    size_t storedLength = 0;
    const char* stored = GetRecordName(slot.record, &storedLength);
    if (stored && storedLength == length && ResNamesEqual(stored, name, length)) return &slot;
  }
}

void CResourceBase::BuildNameIndex() {
  m_Index.clear();
  if (!m_Directory || m_Count <= 0) return;
  const uint32_t n = static_cast<uint32_t>(m_Count);
  // Each record's home chain (-1 for a name outside the names block), and how
  // many records each chain still has to meet: a walk stops after its last.
  std::vector<int32_t> home(n, -1), waiting(n, 0);
  std::vector<uint32_t> hashes(n);
  for (uint32_t i = 0; i < n; ++i) {
    size_t length = 0;
    if (const char* name = GetRecordName(static_cast<int>(i), &length)) {
      // Both hashes in one pass over the name.
      uint32_t sum = 0, h = 2166136261u;
      for (size_t k = 0; k < length; ++k) {
        const unsigned char c = AsciiLower(static_cast<unsigned char>(name[k]));
        sum += c;
        h = (h ^ c) * 16777619u;
      }
      home[i] = static_cast<int32_t>(sum % n);
      hashes[i] = h;
      ++waiting[static_cast<size_t>(home[i])];
    }
  }
  size_t slots = 16;
  while (slots < 2 * n) slots *= 2;
  m_Index.assign(slots, SIndexSlot());
  // Well-formed chains visit each record about once; damaged ones that would
  // make this walk long keep the chain lookup.
  int64_t budget = 16 * static_cast<int64_t>(n) + 1024;
  for (uint32_t bucket = 0; bucket < n; ++bucket) {
    int index = static_cast<int>(bucket);
    for (int steps = 0; steps < m_Count && waiting[bucket] > 0; ++steps) {
      if (--budget < 0) {
        m_Index.clear();
        return;
      }
      // A lookup from this chain only ever asks for names that hash to it;
      // the first record of a name on its chain is the one found.
      if (home[static_cast<size_t>(index)] == static_cast<int32_t>(bucket)) {
        // Met once: a cycle may bring it round again.
        home[static_cast<size_t>(index)] = -1;
        --waiting[bucket];
        size_t length = 0;
        const char* name = GetRecordName(index, &length);
        const uint32_t hash = hashes[static_cast<size_t>(index)];
        SIndexSlot* slot = const_cast<SIndexSlot*>(FindSlot(name, length, hash));
        if (slot->record < 0) {
          slot->hash = hash;
          slot->record = index;
        }
      }
      const int32_t next = ReadInt32(m_Directory + static_cast<size_t>(index) * kResourceRecordSize);
      if (next < 0 || next >= m_Count) break;
      index = next;
    }
  }
}

int CResourceBase::FindEntry(const char* name) const {
  if (m_Index.empty() || !name) return FindEntryByChain(name);
  const size_t length = std::strlen(name);
  return FindSlot(name, length, IndexHash(name, length))->record;
}

int CResourceBase::FindEntryByChain(const char* name) const {
  if (!m_Directory || !name || m_Count <= 0) return -1;
  size_t length = std::strlen(name);
  int index = static_cast<int>(ResHashName(name, length) % static_cast<uint32_t>(m_Count));
  // Every record lies on at most one well-formed chain, so N steps visit it
  // all; a longer walk can only be a cycle.
  for (int steps = 0; steps < m_Count; ++steps) {
    // Only the length and the link are needed for most records of a chain.
    const uint8_t* record = m_Directory + static_cast<size_t>(index) * kResourceRecordSize;
    if (FromLittle<uint16_t>(record + 16) == length) {
      const char* stored = GetRecordName(index, nullptr);
      if (stored && ResNamesEqual(stored, name, length)) return index;
    }
    const int32_t next = ReadInt32(record);
    if (next < 0 || next >= m_Count) return -1;
    index = next;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// CMappedResource

CMappedResource::~CMappedResource() { CMappedResource::Close(); }

int CMappedResource::OpenResource(const char* path, int writable) {
  Close();
  m_Writable = writable;
  const std::string where = path ? path : "";
  auto unreadable = [&]() {
    Close();
    return FatalError("%s", ("CMappedResource::OpenResource()\nUnable to read file \"" + where + "\"").c_str());
  };
  if (!m_File.Open(where, writable ? plat::OpenMode::kReadWrite : plat::OpenMode::kRead))
    return FatalError("%s", ("CMappedResource::OpenResource()\nUnable to open file \"" + where + "\"").c_str());

  uint8_t header[kResourceHeaderSize];
  if (m_File.Seek(0) != 0 || m_File.Read(header, sizeof header) != sizeof header) return unreadable();
  const uint32_t magic = static_cast<uint32_t>(ReadInt32(header));
  const int32_t count = ReadInt32(header + 4), dirOffset = ReadInt32(header + 8), namesSize = ReadInt32(header + 12);
  if (magic != kResourceMagic) {
    Close();
    return FatalError("%s", ("Wrong format resource file \"" + where + "\"").c_str());
  }
  const int64_t fileSize = m_File.GetSize();
  if (fileSize < 0 || !HeaderFits(count, dirOffset, namesSize, static_cast<uint64_t>(fileSize))) {
    Close();
    return FatalError("%s", ("CMappedResource::OpenResource()\nDamaged resource file \"" + where + "\"").c_str());
  }

  const size_t dirBytes = static_cast<size_t>(count) * kResourceRecordSize;
  m_DirectoryBuffer.resize(dirBytes);
  m_NamesBuffer.resize(static_cast<size_t>(namesSize));
  if (m_File.Seek(dirOffset) != dirOffset || m_File.Read(m_DirectoryBuffer.data(), dirBytes) != dirBytes ||
      m_File.Read(m_NamesBuffer.data(), m_NamesBuffer.size()) != m_NamesBuffer.size())
    return unreadable();

  m_Magic = magic;
  m_Count = count;
  m_DirOffset = dirOffset;
  m_NamesSize = namesSize;
  m_ArchiveSize = static_cast<uint64_t>(fileSize);
  m_Directory = dirBytes ? m_DirectoryBuffer.data() : kEmptyBlock;
  m_Names = namesSize ? m_NamesBuffer.data() : reinterpret_cast<const char*>(kEmptyBlock);
  if (!m_Writable) BuildNameIndex();
  return 1;
}

int CMappedResource::AttachImage(const void* image, size_t size) {
  Close();
  m_Writable = 0;
  return AttachView(static_cast<const uint8_t*>(image), size);
}

bool CMappedResource::IsArchiveImage(const void* image, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(image);
  if (!p || size < kResourceHeaderSize || static_cast<uint32_t>(ReadInt32(p)) != kResourceMagic) return false;
  return HeaderFits(ReadInt32(p + 4), ReadInt32(p + 8), ReadInt32(p + 12), size);
}

int CMappedResource::AttachView(const uint8_t* p, size_t size) {
  if (!p || size < kResourceHeaderSize || static_cast<uint32_t>(ReadInt32(p)) != kResourceMagic)
    return FatalError("Wrong format resource\n");
  const int32_t count = ReadInt32(p + 4), dirOffset = ReadInt32(p + 8), namesSize = ReadInt32(p + 12);
  if (!HeaderFits(count, dirOffset, namesSize, size)) return FatalError("Damaged resource image\n");
  m_Magic = kResourceMagic;
  m_Count = count;
  m_DirOffset = dirOffset;
  m_NamesSize = namesSize;
  m_ArchiveSize = size;
  m_Image = p;
  m_Directory = p + dirOffset;
  m_Names = reinterpret_cast<const char*>(m_Directory + static_cast<size_t>(count) * kResourceRecordSize);
  // A writable archive keeps the chain lookup.
  if (!m_Writable) BuildNameIndex();
  return 1;
}

void CMappedResource::Close() {
  FreeCache();
  DropNameIndex();
  m_File.Close();
  m_DirectoryBuffer.clear();
  m_DirectoryBuffer.shrink_to_fit();
  m_NamesBuffer.clear();
  m_NamesBuffer.shrink_to_fit();
  m_Directory = nullptr;
  m_Names = nullptr;
  m_Image = nullptr;
  m_Magic = 0;
  m_Count = 0;
  m_DirOffset = 0;
  m_NamesSize = 0;
  m_ArchiveSize = 0;
}

void CMappedResource::Flush() {}

void* CMappedResource::GetEntry(const char* name, int* size) {
  if (!m_Directory || !m_Names || !name) return nullptr;
  auto cached = m_BlocksByName.find(name);
  if (cached != m_BlocksByName.end()) {
    SCacheRecord& r = *cached->second;
    ++r.useCount;
    if (size) *size = r.size;
    return r.block.get();
  }
  SResDirEntry e;
  if (!GetRecord(FindEntry(name), e) || !DataFits(e)) return nullptr;
  if (m_Image) {
    if (size) *size = e.size;
    return const_cast<uint8_t*>(m_Image + e.offset);
  }
  auto record = std::make_unique<SCacheRecord>();
  record->name = name;
  record->useCount = 1;
  record->size = e.size;
  record->offset = e.offset;
  // One byte at least, so that every block has an address of its own.
  record->block.reset(new uint8_t[e.size > 0 ? static_cast<size_t>(e.size) : 1]);
  if (m_File.Seek(e.offset) != e.offset ||
      m_File.Read(record->block.get(), static_cast<size_t>(e.size)) != static_cast<size_t>(e.size))
    return nullptr;
  if (size) *size = e.size;
  void* block = record->block.get();
  m_BlocksByAddress[block] = record.get();
  m_BlocksByName[record->name] = std::move(record);
  return block;
}

bool CMappedResource::HasEntry(const char* name) { return FindEntry(name) >= 0; }

bool CMappedResource::CloseFile(void* block) {
  if (m_Image) return true;
  if (!block) return false;
  auto found = m_BlocksByAddress.find(block);
  if (found == m_BlocksByAddress.end()) return false;
  SCacheRecord* r = found->second;
  if (--r->useCount > 0) return true;
  bool written = true;
  if (m_Writable) {
    // Every last give-back of a writable archive writes, changed or not; an
    // entry never changes its size or place.
    written = m_File.Seek(r->offset) == r->offset &&
              m_File.Write(r->block.get(), static_cast<size_t>(r->size)) == static_cast<size_t>(r->size);
  }
  const std::string name = r->name;
  m_BlocksByAddress.erase(found);
  m_BlocksByName.erase(name);
  if (!written) FatalError("%s", ("CMappedResource::CloseFile()\nUnable to write file \"" + name + "\"").c_str());
  return true;
}

void CMappedResource::FreeCache() {
  if (m_Image) return;
  m_BlocksByAddress.clear();
  m_BlocksByName.clear();
}

void CMappedResource::ListEntryNames(CStringArray& list, const char* pattern) const {
  list.clear();
  for (int i = 0; i < GetEntryCount(); ++i) {
    size_t length = 0;
    const char* stored = GetRecordName(i, &length);
    // Names that do not fit the game's 1024-byte name buffer are not listed.
    if (!stored || length > static_cast<size_t>(kResourceMaxNameLength)) continue;
    std::string name(stored, length);
    if (!pattern || ResMatchPattern(pattern, name.c_str())) list.push_back(std::move(name));
  }
}

// ---------------------------------------------------------------------------
// Listing patterns

namespace {

struct SPathParts {
  std::string_view drive, dir, fname, ext;
};

// Drive up to a colon, directory up to the last slash or backslash, extension
// from the last dot of what follows.
SPathParts SplitPath(std::string_view s) {
  SPathParts p;
  if (s.size() >= 2 && s[1] == ':') {
    p.drive = s.substr(0, 2);
    s.remove_prefix(2);
  }
  size_t slash = s.find_last_of("/\\");
  if (slash != std::string_view::npos) {
    p.dir = s.substr(0, slash + 1);
    s.remove_prefix(slash + 1);
  }
  size_t dot = s.find_last_of('.');
  if (dot != std::string_view::npos) {
    p.ext = s.substr(dot);
    s = s.substr(0, dot);
  }
  p.fname = s;
  return p;
}

bool MatchPart(std::string_view pattern, std::string_view name, bool isFileName) {
  if (pattern.empty()) return !isFileName || name.empty();
  size_t i = 0;
  for (; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '*') return true;
    if (i >= name.size()) {
      // The name part ended first: only wildcards may remain.
      for (; i < pattern.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != '*') return false;
      return true;
    }
    if (c == '?') continue;
    if (!ResNamesEqual(&pattern[i], &name[i], 1)) return false;
  }
  return i >= name.size();
}

}  // namespace

bool ResMatchPattern(const char* pattern, const char* name) {
  if (!pattern) return true;
  if (!name) return false;
  const SPathParts p = SplitPath(pattern), n = SplitPath(name);
  return MatchPart(p.drive, n.drive, false) && MatchPart(p.dir, n.dir, false) && MatchPart(p.fname, n.fname, true) &&
         MatchPart(p.ext, n.ext, false);
}
