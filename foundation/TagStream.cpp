/*
 * Builds and reads trees of tagged fields in memory and exchanges them with a CSave as three
 * top-level fields: root data, object table and object records. The last entry of m_Blocks is the
 * block that field calls work on, with its offset into m_Buffer. A writing pass collects root
 * fields and lists referenced objects; Close then writes the root and serialises the listed
 * objects. For reading, Open creates the objects, fills them from their records and only then
 * loads the root for the caller.
 */
#include "foundation/TagStream.h"

#include <bit>
#include <cstring>
#include <string>
#include <typeindex>

#include "foundation/MemorySave.h"
#include "foundation/Save.h"

static_assert(std::endian::native == std::endian::little, "fields hold little-endian records");

namespace {

// Header of a field holding n bytes: tag and a 1-byte length 2n when 2n < 256,
// else tag and a 4-byte length 2n + 1 (the low bit tells the width).
constexpr uint32_t kLargestHeader = 5;

// 127 is the largest short length: 2 * 127 = 254 fits in a byte, 2 * 128 = 256 does not.
uint32_t HeaderSize(uint32_t n) { return n < 128 ? 2 : 5; }

void PutHeader(uint8_t* at, uint8_t tag, uint32_t n) {
  at[0] = tag;
  if (n < 128) {
    at[1] = static_cast<uint8_t>(2 * n);
  } else {
    // For n = 300, v = 601 = 0x259, stored as 59 02 00 00; the reader sees the low bit set and
    // gets 601 >> 1 = 300. n must stay below 2^31 or v wraps.
    uint32_t v = 2 * n + 1;
    at[1] = static_cast<uint8_t>(v);
    at[2] = static_cast<uint8_t>(v >> 8);
    at[3] = static_cast<uint8_t>(v >> 16);
    at[4] = static_cast<uint8_t>(v >> 24);
  }
}

void PutInt32(std::vector<uint8_t>& out, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

int32_t GetInt32(const uint8_t* at) {
  return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                              static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
}

struct SRegistry {
  std::unordered_map<std::type_index, int32_t> ids;
  std::unordered_map<int32_t, CTagStream::Factory> factories;
};

// Built on the first call, so classes can be registered from static initialisers in any order.
SRegistry& Registry() {
  static SRegistry registry;
  return registry;
}

}  // namespace

// ---------------------------------------------------------------------------
// Class registry

void CTagStream::RegisterClass(const std::type_info& type, int32_t classId, Factory factory) {
  SRegistry& registry = Registry();
  registry.ids[std::type_index(type)] = classId;
  registry.factories[classId] = factory;
}

void CTagStream::UnregisterClass(int32_t classId) {
  SRegistry& registry = Registry();
  registry.factories.erase(classId);
  for (auto it = registry.ids.begin(); it != registry.ids.end();) {
    if (it->second == classId)
      it = registry.ids.erase(it);
    else
      ++it;
  }
}

int32_t CTagStream::GetClassId(const CFundament& object) {
  SRegistry& registry = Registry();
  auto it = registry.ids.find(std::type_index(typeid(object)));
  return it == registry.ids.end() ? -1 : it->second;
}

CFundament* CTagStream::CreateObject(int32_t classId) {
  SRegistry& registry = Registry();
  auto it = registry.factories.find(classId);
  return it == registry.factories.end() || !it->second ? nullptr : it->second();
}

// ---------------------------------------------------------------------------

CTagStream::~CTagStream() {
  // Only a reading pass owns the objects in m_List; in a writing pass they remain the caller's.
  if (m_Open && m_Reading) DeleteUnclaimed();
}

// The root entry is put back at once because field calls use m_Blocks.back() unchecked. m_List is
// emptied without deleting, so a reading pass must call DeleteUnclaimed first.
void CTagStream::ResetState() {
  m_Table.clear();
  m_Buffer.clear();
  m_Blocks.assign(1, SBlock{255, 0, 0, 1});
  m_Numbers.clear();
  m_Objects.clear();
  m_List.clear();
  m_Claimed.clear();
}

void CTagStream::DeleteUnclaimed() {
  for (CFundament* object : m_List)
    if (object && !m_Claimed.count(object)) delete object;
  m_List.clear();
  m_Claimed.clear();
}

bool CTagStream::NextField(uint64_t& p, uint64_t end, uint8_t& tag, SFieldView& field) const {
  if (end > m_Buffer.size()) end = m_Buffer.size();
  if (p >= end) return false;
  // A field that would run past its block ends the scan; a reader is told.
  auto damaged = [&](uint64_t n) {
    if (m_Reading && m_Damage.empty())
      m_Damage = "the field at byte " + std::to_string(p) + " (" +
                 (n ? std::to_string(n) + " bytes" : CString("its header")) + ") runs past the end of its block";
    return false;
  };
  if (end - p < 2) return damaged(0);
  const uint8_t* at = m_Buffer.data() + p;
  uint64_t header = 2;
  uint64_t n = at[1] >> 1;
  if (at[1] & 1) {
    if (end - p < 5) return damaged(0);
    header = 5;
    n = static_cast<uint32_t>(GetInt32(at + 1)) >> 1;
  }
  // The header is known to fit, so the subtraction cannot wrap. With p = 10, end = 20 and a 2-byte
  // header, 8 bytes of data are accepted and 9 are reported as damage.
  if (n > end - p - header) return damaged(n);
  tag = at[0];
  field.offset = static_cast<uint32_t>(p + header);
  field.length = static_cast<uint32_t>(n);
  p += header + n;
  return true;
}

bool CTagStream::FindField(const SBlock& block, uint8_t tag, int occurrence, SFieldView& field) const {
  uint64_t p = block.offset;
  uint64_t end = static_cast<uint64_t>(block.offset) + block.length;
  int seen = 0;
  // After occurrence 4 was found, a search for 5 starts behind it with seen = 4. An earlier
  // occurrence or another tag is searched from the block's start.
  if (m_Reading && block.foundOccurrence > 0 && block.foundTag == tag && occurrence >= block.foundOccurrence) {
    if (occurrence == block.foundOccurrence) {
      field = block.found;
      return true;
    }
    p = block.foundNext;
    seen = block.foundOccurrence;
  }
  uint8_t found = 0;
  while (NextField(p, end, found, field)) {
    if (found == tag && ++seen == occurrence) {
      if (m_Reading) {
        block.foundTag = tag;
        block.foundOccurrence = occurrence;
        block.foundNext = p;
        block.found = field;
      }
      return true;
    }
  }
  return false;
}

int CTagStream::CountTags(uint8_t tag) const {
  const SBlock& block = m_Blocks.back();
  uint64_t p = block.offset;
  uint64_t end = static_cast<uint64_t>(block.offset) + block.length;
  int count = 0;
  uint8_t found = 0;
  SFieldView field{};
  while (NextField(p, end, found, field))
    if (found == tag) ++count;
  return count;
}

// While writing, the innermost block ends where m_Buffer ends, so a field is added by growing the
// buffer. Only this block's length changes; its parent's follows in EndBlock.
void CTagStream::AppendField(uint8_t tag, const void* data, uint32_t n) {
  SBlock& block = m_Blocks.back();
  std::size_t at = static_cast<std::size_t>(block.offset) + block.length;
  uint32_t header = HeaderSize(n);
  m_Buffer.resize(at + header + n);
  PutHeader(m_Buffer.data() + at, tag, n);
  if (n) std::memcpy(m_Buffer.data() + at + header, data, n);
  block.length += header + n;
}

// ---------------------------------------------------------------------------
// Fields

void CTagStream::SerializeField(uint8_t tag, void* data, int n) {
  if (n < 0 || (n > 0 && data == nullptr)) return;
  if (!m_Reading) {
    AppendField(tag, data, static_cast<uint32_t>(n));
    return;
  }
  if (n == 0) return;
  SFieldView field{};
  // Reading 8 bytes from a stored 4-byte field copies 4 and zeroes 4; reading 4 from a stored 8
  // takes the first 4. An absent field leaves take at 0, so all n bytes become zero.
  uint32_t take = 0;
  if (FindField(m_Blocks.back(), tag, m_Blocks.back().occurrence, field))
    take = field.length < static_cast<uint32_t>(n) ? field.length : static_cast<uint32_t>(n);
  if (take) std::memcpy(data, m_Buffer.data() + field.offset, take);
  // A shorter stored field reads as its bytes followed by zeros.
  std::memset(static_cast<uint8_t*>(data) + take, 0, static_cast<std::size_t>(n) - take);
}

int CTagStream::GetFieldLength(uint8_t tag) const {
  SFieldView field{};
  if (!m_Reading || !FindField(m_Blocks.back(), tag, m_Blocks.back().occurrence, field)) return -1;
  return static_cast<int>(field.length);
}

// The terminator is stored too, so "abc" takes 4 bytes and an empty text 1. Reading stops at the
// first zero or, without one, at the field's end, so a text with a zero inside comes back cut.
void CTagStream::SerializeString(uint8_t tag, CString& text) {
  if (!m_Reading) {
    AppendField(tag, text.c_str(), static_cast<uint32_t>(text.size() + 1));
    return;
  }
  text.clear();
  SFieldView field{};
  if (!FindField(m_Blocks.back(), tag, m_Blocks.back().occurrence, field)) return;
  const char* begin = reinterpret_cast<const char*>(m_Buffer.data() + field.offset);
  const void* zero = std::memchr(begin, 0, field.length);
  std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - begin) : field.length;
  text.assign(begin, length);
}

// Stored as a block with the byte count in field 1 and the bytes in field 2. Reading takes the
// smaller of count and field length; a count of 0 or less gives an empty stream. If the block is
// absent, the stream is left as it was.
void CTagStream::SerializeMemorySave(uint8_t tag, CMemorySave& stream) {
  if (!m_Reading) {
    stream.FlushBits();
    uint32_t size = stream.GetSize();
    BeginBlock(tag);
    int32_t count = static_cast<int32_t>(size);
    SerializeField(1, &count, 4);
    AppendField(2, stream.GetBuffer(), size);
    EndBlock();
    return;
  }
  if (!BeginBlock(tag)) return;
  int32_t count = 0;
  SerializeField(1, &count, 4);
  SFieldView field{};
  uint32_t take = 0;
  if (count > 0 && FindField(m_Blocks.back(), 2, m_Blocks.back().occurrence, field))
    take = field.length < static_cast<uint32_t>(count) ? field.length : static_cast<uint32_t>(count);
  stream.Clear();
  if (take) stream.Write(m_Buffer.data() + field.offset, take);
  stream.Seek(0);
  EndBlock();
}

// ---------------------------------------------------------------------------
// Blocks

bool CTagStream::BeginBlock(uint8_t tag) {
  SBlock& parent = m_Blocks.back();
  if (!m_Reading) {
    // Room for the largest header; EndBlock moves the data down when a
    // smaller one suffices.
    uint32_t offset = parent.offset + parent.length + kLargestHeader;
    m_Buffer.resize(offset);
    m_Blocks.push_back(SBlock{tag, offset, 0, 1});
    return true;
  }
  SFieldView field{};
  if (!FindField(parent, tag, parent.occurrence, field)) return false;
  // The child starts at occurrence 1. The parent's occurrence does not move, so the caller must
  // advance it to reach the next block of the same tag.
  m_Blocks.push_back(SBlock{tag, field.offset, field.length, 1});
  return true;
}

void CTagStream::EndBlock() {
  if (m_Blocks.size() < 2) return;
  SBlock child = m_Blocks.back();
  m_Blocks.pop_back();
  if (m_Reading) return;
  SBlock& parent = m_Blocks.back();
  // Say the parent's data ends at 10, so the child's began at 15. For 20 bytes a 2-byte header is
  // enough: they move down to 12, the parent now ends at 32 and the buffer is cut there.
  uint32_t at = parent.offset + parent.length;
  uint32_t header = HeaderSize(child.length);
  if (header != kLargestHeader && child.length)
    std::memmove(m_Buffer.data() + at + header, m_Buffer.data() + child.offset, child.length);
  PutHeader(m_Buffer.data() + at, child.tag, child.length);
  parent.length += header + child.length;
  m_Buffer.resize(static_cast<std::size_t>(parent.offset) + parent.length);
}

// ---------------------------------------------------------------------------
// Objects by reference

void CTagStream::WriteObjectRef(uint8_t tag, CFundament* object) {
  if (m_Reading) return;
  int32_t number = 0;
  if (object) {
    auto it = m_Numbers.find(object);
    if (it != m_Numbers.end()) {
      number = it->second;
    } else {
      // Numbers are list positions from 1, and Close derives them again as i + 1, so the list may
      // only be appended to. The object is serialised in Close and has to stay alive until then.
      m_List.push_back(object);
      number = static_cast<int32_t>(m_List.size());
      m_Numbers.emplace(object, number);
    }
  }
  SerializeField(tag, &number, 4);
}

CFundament* CTagStream::ReadObjectRef(uint8_t tag) {
  if (!m_Reading) return nullptr;
  int32_t number = 0;
  SerializeField(tag, &number, 4);
  // 0 is never a key in m_Objects, so a null or absent reference gives null. Repeated references
  // return the same pointer.
  auto it = m_Objects.find(number);
  if (it == m_Objects.end() || !it->second) return nullptr;
  m_Claimed.insert(it->second);
  return it->second;
}

// ---------------------------------------------------------------------------
// Passes

bool CTagStream::LoadTopLevelField(CSave& source, uint8_t tag, std::vector<uint8_t>& out) {
  out.clear();
  // Each search starts at the beginning, so the top-level fields may stand in any order. A match
  // above the size limit is passed over like another tag.
  source.Seek(0);
  for (;;) {
    uint64_t size = source.GetSize();
    uint64_t position = source.GetPosition();
    if (position > size || size - position < 2) return false;
    uint8_t header[5] = {};
    if (source.Read(header, 2) != 2) return false;
    uint32_t n = header[1] >> 1;
    if (header[1] & 1) {
      if (source.Read(header + 2, 3) != 3) return false;
      n = static_cast<uint32_t>(GetInt32(header + 1)) >> 1;
    }
    position = source.GetPosition();
    // A field that cannot be read whole ends the search, and so does a
    // source that a short read has already marked bad.
    if (!source.ok || position > size || n > size - position) return false;
    if (header[0] == tag && n <= kMaxTopLevelField) {
      out.resize(n);
      if (n && source.Read(out.data(), n) != n) {
        out.clear();
        return false;
      }
      return true;
    }
    source.Seek(static_cast<uint32_t>(position + n));
  }
}

CString CTagStream::CheckTopLevelFields(CSave& source) {
  source.Seek(0);
  const uint64_t size = source.GetSize();
  // A failed header read leaves n at 0, but position still grows by at least 2 a turn, so the loop
  // ends.
  for (uint64_t position = 0; position < size;) {
    uint8_t header[5] = {};
    const uint64_t left = size - position;
    uint32_t headerSize = 2;
    uint64_t n = 0;
    if (left >= 2 && source.Read(header, 2) == 2) {
      n = header[1] >> 1;
      if (header[1] & 1) {
        headerSize = 5;
        n = left >= 5 && source.Read(header + 2, 3) == 3 ? static_cast<uint32_t>(GetInt32(header + 1)) >> 1 : 0;
      }
    }
    if (left < headerSize || n > left - headerSize)
      return "the top-level field at byte " + std::to_string(position) + " runs past the end of the data";
    position += headerSize + n;
    source.Seek(static_cast<uint32_t>(position));
  }
  return CString();
}

void CTagStream::WriteTopLevelField(CSave& destination, uint8_t tag, const uint8_t* data, uint32_t n) {
  uint8_t header[kLargestHeader];
  PutHeader(header, tag, n);
  destination.Write(header, HeaderSize(n));
  if (n) destination.Write(data, n);
}

void CTagStream::Open(CSave& source, bool reading, int32_t version) {
  if (m_Open && m_Reading) DeleteUnclaimed();
  ResetState();
  m_Reading = reading;
  m_Open = true;
  m_Damage.clear();
  if (!reading) {
    m_Version = version;
    return;
  }

  // Damage found here takes precedence, since NextField keeps an existing text. A field that fails
  // to load leaves its vector empty, and reading goes on without it.
  m_Damage = CheckTopLevelFields(source);
  LoadTopLevelField(source, kTagObjectTable, m_Table);
  LoadTopLevelField(source, kTagObjects, m_Buffer);
  m_Blocks[0].length = static_cast<uint32_t>(m_Buffer.size());

  // A row is 8 bytes, class id then number: a 20-byte table gives two objects and its last 4 bytes
  // are ignored. All objects are created before any record is read, so records can refer to each
  // other in any order. A class that cannot be created adds a null to m_List.
  for (std::size_t p = 0; p + 8 <= m_Table.size() && m_List.size() < static_cast<std::size_t>(kMaxObjects); p += 8) {
    int32_t classId = GetInt32(m_Table.data() + p);
    int32_t number = GetInt32(m_Table.data() + p + 4);
    CFundament* object = CreateObject(classId);
    m_List.push_back(object);
    if (number != 0) m_Objects[number] = object;
  }

  // The version sits beside the object records and is read before them, so Serialize routines can
  // already ask for it. A missing field gives version 0.
  if (version == 1) {
    int32_t stored = 0;
    SerializeField(kTagVersion, &stored, 4);
    m_Version = stored;
  } else {
    m_Version = version;
  }

  // The object records: tag-1 blocks of the root, each holding field 0 (the
  // object's number) and a tag-1 block with the object's own fields. One
  // scan of the root keeps this linear in the number of records.
  uint64_t p = 0;
  uint8_t tag = 0;
  SFieldView record{};
  while (NextField(p, m_Blocks[0].length, tag, record)) {
    if (tag != kTagRoot) continue;
    m_Blocks.push_back(SBlock{kTagRoot, record.offset, record.length, 1});
    int32_t number = 0;
    SerializeField(0, &number, 4);
    auto it = m_Objects.find(number);
    // Records with number 0, an unlisted number or no created object are skipped. References read
    // inside Serialize claim their objects before the caller has read anything.
    if (number != 0 && it != m_Objects.end() && it->second && BeginBlock(kTagRoot)) {
      it->second->Serialize(*this);
    }
    // A Serialize that leaves blocks open must not shift the walk.
    m_Blocks.resize(1);
  }

  // The fresh root block also drops the remembered field position, which belonged to the object
  // records that m_Buffer held until now.
  m_Blocks.assign(1, SBlock{255, 0, 0, 1});
  LoadTopLevelField(source, kTagRoot, m_Buffer);
  m_Blocks[0].length = static_cast<uint32_t>(m_Buffer.size());
}

void CTagStream::Close() {
  if (m_Open && m_Reading) DeleteUnclaimed();
  ResetState();
  m_Open = false;
}

void CTagStream::Close(CSave& destination) {
  if (!m_Open || m_Reading) {
    Close();
    return;
  }
  while (m_Blocks.size() > 1) EndBlock();

  // The root goes out first because m_Buffer is then reused for the object records; the zero
  // length makes them start at byte 0.
  WriteTopLevelField(destination, kTagRoot, m_Buffer.data(), m_Blocks[0].length);
  m_Buffer.clear();
  m_Blocks[0].length = 0;

  // Serialising an object may reference further objects: they join the list.
  for (std::size_t i = 0; i < m_List.size(); ++i) {
    CFundament* object = m_List[i];
    int32_t number = static_cast<int32_t>(i + 1);
    PutInt32(m_Table, GetClassId(*object));
    PutInt32(m_Table, number);
    BeginBlock(kTagRoot);
    SerializeField(0, &number, 4);
    BeginBlock(kTagRoot);
    // Three blocks are open here: the root, the record and the object's own. Any that Serialize
    // leaves open beyond these are closed before the two EndBlock calls.
    object->Serialize(*this);
    while (m_Blocks.size() > 3) EndBlock();
    EndBlock();
    EndBlock();
  }
  int32_t version = m_Version;
  SerializeField(kTagVersion, &version, 4);
  WriteTopLevelField(destination, kTagObjectTable, m_Table.data(), static_cast<uint32_t>(m_Table.size()));
  WriteTopLevelField(destination, kTagObjects, m_Buffer.data(), m_Blocks[0].length);
  ResetState();
  m_Open = false;
}
