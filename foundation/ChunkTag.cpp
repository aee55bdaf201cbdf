/*
 * Reads and writes a tree of chunks through the root's file, moving forward except when EndWrite
 * goes back to fill in a size. A reader calls ReadHeader, takes values through ReadRaw and leaves
 * the rest to SkipRest; ReadChildren runs that cycle for a whole level. A writer either puts child
 * chunks between BeginWrite and EndWrite, or writes a leaf whose size is known beforehand. File
 * position and the counts must move together, because the room for the next header is worked out
 * from the counts.
 */
#include "foundation/ChunkTag.h"

#include <cstring>
#include <vector>

#include "foundation/LittleEndian.h"
#include "foundation/ScrambledBuffer.h"

namespace {

uint32_t U32(const uint8_t* p) { return FromLittle<uint32_t>(p); }
void PutU32(uint8_t* p, uint32_t v) { ToLittle(v, p); }

}  // namespace

bool CChunkTag::IsDamaged() const {
  const CChunkTag* root = this;
  while (root->m_Parent) root = root->m_Parent;
  return root->m_Damaged;
}

void CChunkTag::MarkDamaged() {
  CChunkTag* root = this;
  while (root->m_Parent) root = root->m_Parent;
  root->m_Damaged = true;
}

int32_t CChunkTag::Advance(int32_t n) {
  for (CChunkTag* t = m_Parent; t; t = t->m_Parent) t->m_Count += n;
  m_Count += n;
  return m_Count;
}

int64_t CChunkTag::RoomInParent() {
  if (m_Parent) return m_Parent->m_Size > m_Parent->m_Count ? m_Parent->m_Size - m_Parent->m_Count : 0;
  plat::File* file = GetFile();
  if (!file) return 0;
  const int64_t left = file->GetSize() - file->GetPosition();
  return left > 0 ? left : 0;
}

bool CChunkTag::ReadHeader() {
  // A count of exactly 8 means that only the previous chunk's header was read. A chunk read in
  // part is not skipped here; SkipRest has to finish it before the next header.
  if (m_Count == kChunkHeaderSize && m_Size != kChunkHeaderSize) SkipContent();
  plat::File* file = GetFile();
  // Measured after the skip, which uses up room in the parent, and before this header is counted,
  // so it compares with a size that includes the header.
  const int64_t room = RoomInParent();
  uint8_t header[kChunkHeaderSize];
  if (!file || room < kChunkHeaderSize || file->Read(header, sizeof header) != sizeof header) {
    m_Id = 0;
    m_Size = m_Count = 0;
    MarkDamaged();
    return false;
  }
  m_Id = U32(header);
  const uint32_t size = U32(header + 4);
  m_Count = 0;
  Advance(kChunkHeaderSize);
  // With 12 bytes of room, sizes 8 to 12 pass and 13 is refused. A refused chunk gets size 8, so
  // LeftInChunk is 0 and later values read as zeros.
  if (size < static_cast<uint32_t>(kChunkHeaderSize) || size > static_cast<uint64_t>(room)) {
    // Smaller than its header or running past its parent: the walk ends here.
    m_Size = kChunkHeaderSize;
    MarkDamaged();
    return false;
  }
  m_Size = static_cast<int32_t>(size);
  return true;
}

bool CChunkTag::SkipContent() {
  if (m_Count != kChunkHeaderSize || m_Size == kChunkHeaderSize) return false;
  plat::File* file = GetFile();
  const int32_t n = m_Size - kChunkHeaderSize;
  if (!file || n < 0 || file->Seek(n, plat::SeekFrom::kCurrent) < 0) {
    MarkDamaged();
    return false;
  }
  Advance(n);
  return true;
}

bool CChunkTag::SkipRest() {
  const int32_t n = LeftInChunk();
  if (n == 0) return true;
  plat::File* file = GetFile();
  if (!file || file->Seek(n, plat::SeekFrom::kCurrent) < 0) {
    MarkDamaged();
    return false;
  }
  Advance(n);
  return true;
}

void CChunkTag::ReadChildren() {
  if (!m_Parent) return;
  // Each header read counts 8 bytes in the parent, so the loop ends. One to seven stray bytes at
  // the parent's end fail in ReadHeader and mark the tree damaged.
  while (!IsDamaged() && m_Parent->m_Count < m_Parent->m_Size) {
    if (!ReadHeader()) break;
    OnChunk();
    if (IsDamaged()) break;
    SkipRest();
  }
}

int32_t CChunkTag::ReadRaw(void* buffer, int32_t n) {
  if (n <= 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const int32_t want = n < LeftInChunk() ? n : LeftInChunk();
  plat::File* file = GetFile();
  int32_t got = 0;
  if (file && want > 0) got = static_cast<int32_t>(file->Read(out, static_cast<size_t>(want)));
  // Asking for more than the chunk holds is no damage: ReadInt with only the bytes 34 12 (hex)
  // left gives 0x1234.
  if (got < n) {
    std::memset(out + got, 0, static_cast<size_t>(n - got));
    if (got < want) MarkDamaged();  // the file ended inside the chunk
  }
  Advance(got);
  return got;
}

int32_t CChunkTag::ReadInt() {
  uint8_t b[4];
  ReadRaw(b, 4);
  return static_cast<int32_t>(U32(b));
}

float CChunkTag::ReadFloat() {
  uint8_t b[4];
  ReadRaw(b, 4);
  return FromLittle<float>(b);
}

uint8_t CChunkTag::ReadByte() {
  uint8_t b = 0;
  ReadRaw(&b, 1);
  return b;
}

Vec3 CChunkTag::ReadVector() {
  Vec3 v;
  v.x = ReadFloat();
  v.y = ReadFloat();
  v.z = ReadFloat();
  return v;
}

CQuaternion CChunkTag::ReadQuaternion() {
  uint8_t b[16];
  // A short value is replaced whole, not filled in part, though its bytes are still consumed.
  if (ReadRaw(b, 16) < 16) return CQuaternion(1.0f, 0.0f, 0.0f, 0.0f);
  return CQuaternion(FromLittle<float>(b), FromLittle<float>(b + 4), FromLittle<float>(b + 8),
                     FromLittle<float>(b + 12));
}

CString CChunkTag::ReadString() {
  // The header checks bound the chunk by its parent and the file, so this
  // allocation is bounded by the bytes that are really there.
  std::vector<char> bytes(static_cast<size_t>(LeftInChunk()));
  const int32_t got = ReadRaw(bytes.data(), static_cast<int32_t>(bytes.size()));
  if (got <= 0) return CString();
  const char* zero = static_cast<const char*>(std::memchr(bytes.data(), 0, static_cast<size_t>(got)));
  return CString(bytes.data(), zero ? static_cast<size_t>(zero - bytes.data()) : static_cast<size_t>(got));
}

CString CChunkTag::ReadScrambledString() {
  std::vector<uint8_t> bytes(static_cast<size_t>(LeftInChunk()));
  const int32_t got = ReadRaw(bytes.data(), static_cast<int32_t>(bytes.size()));
  CString text;
  CScrambledBuffer::ReadString(bytes.data(), static_cast<size_t>(got), text);
  return text;
}

void CChunkTag::ReadStringList(CStringArray& out) {
  out.clear();
  // Unsigned, so a negative count becomes huge and is cut down below.
  uint32_t count = static_cast<uint32_t>(ReadInt());
  // Every element takes at least its 8-byte header.
  const uint32_t most = static_cast<uint32_t>(LeftInChunk()) / kChunkHeaderSize;
  if (count > most) {
    count = most;
    MarkDamaged();
  }
  for (uint32_t i = 0; i < count; ++i) {
    // With this tag as parent, each element is held inside the list. ReadString consumes the whole
    // element even past a zero byte, so the next header lines up.
    CChunkTag element(this);
    if (!element.ReadHeader()) break;
    out.push_back(element.ReadString());
  }
}

// ---------------------------------------------------------------------------
// Writing

bool CChunkTag::WriteBytes(const void* data, size_t n) {
  // Leaves the counts alone, which lets EndWrite rewrite a size without counting it twice.
  plat::File* file = GetFile();
  if (!file || file->Write(data, n) != n) {
    MarkDamaged();
    return false;
  }
  return true;
}

void CChunkTag::BeginWrite(uint32_t id) {
  plat::File* file = GetFile();
  m_Id = id;
  m_SizePosition = file ? static_cast<int32_t>(file->GetPosition() + 4) : 0;
  uint8_t header[kChunkHeaderSize];
  PutU32(header, id);
  PutU32(header + 4, static_cast<uint32_t>(m_Size));  // placeholder
  WriteBytes(header, sizeof header);
  m_Count = 0;
  Advance(kChunkHeaderSize);
}

void CChunkTag::EndWrite() {
  plat::File* file = GetFile();
  if (!file) return MarkDamaged();
  const int64_t end = file->GetPosition();
  uint8_t size[4];
  // m_Count covers the header and everything counted below it: a single int chunk inside gives 8 +
  // 12 = 20.
  PutU32(size, static_cast<uint32_t>(m_Count));
  // The last seek returns to the end, so that the next chunk does not overwrite this one.
  if (file->Seek(m_SizePosition) != m_SizePosition || !WriteBytes(size, 4) || file->Seek(end) != end) MarkDamaged();
  m_Size = m_Count;
}

void CChunkTag::WriteHeader(uint32_t id, int32_t n) {
  uint8_t header[kChunkHeaderSize];
  PutU32(header, id);
  PutU32(header + 4, static_cast<uint32_t>(n + kChunkHeaderSize));
  WriteBytes(header, sizeof header);
  // The content is counted before it is written, so the caller must write exactly n bytes and not
  // advance for them again.
  Advance(n + kChunkHeaderSize);
}

void CChunkTag::WriteDataChunk(uint32_t id, const void* bytes, int32_t n) {
  WriteHeader(id, n);
  if (n > 0) WriteBytes(bytes, static_cast<size_t>(n));
}

void CChunkTag::WriteIntChunk(uint32_t id, int32_t value) {
  uint8_t b[4];
  PutU32(b, static_cast<uint32_t>(value));
  WriteDataChunk(id, b, 4);
}

void CChunkTag::WriteByteChunk(uint32_t id, uint8_t value) { WriteDataChunk(id, &value, 1); }

void CChunkTag::WriteVectorChunk(uint32_t id, float x, float y, float z) {
  uint8_t b[12];
  const float v[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) ToLittle(v[i], b + 4 * i);
  WriteDataChunk(id, b, 12);
}

void CChunkTag::WriteQuaternionChunk(uint32_t id, const CQuaternion& q) {
  uint8_t b[16];
  const float v[4] = {q.w, q.x, q.y, q.z};
  for (int i = 0; i < 4; ++i) ToLittle(v[i], b + 4 * i);
  WriteDataChunk(id, b, 16);
}

void CChunkTag::WriteCStringChunk(uint32_t id, const CString& string) {
  // No terminator is stored; the chunk's size ends the text.
  WriteDataChunk(id, string.data(), static_cast<int32_t>(string.size()));
}

void CChunkTag::WriteStringListChunk(uint32_t id, const CStringArray& strings) {
  // The strings "ab" and "c" give 4 + 10 + 9 = 23 content bytes, 31 with the list's header.
  int32_t content = 4;
  for (const CString& s : strings) content += kChunkHeaderSize + static_cast<int32_t>(s.size());
  WriteHeader(id, content);
  uint8_t count[4];
  PutU32(count, static_cast<uint32_t>(strings.size()));
  WriteBytes(count, 4);
  // The elements are inside the list's chunk, already counted by its header.
  for (const CString& s : strings) {
    uint8_t header[kChunkHeaderSize];
    PutU32(header, id);
    PutU32(header + 4, static_cast<uint32_t>(s.size()) + kChunkHeaderSize);
    WriteBytes(header, sizeof header);
    if (!s.empty()) WriteBytes(s.data(), s.size());
  }
}

// Clears the state of an earlier file, damage included, so the object can be reused. With size 0,
// a child tag finds no room to read until ReadHeader has run on the root itself.
bool CChunkFile::Open(const char* path, plat::OpenMode mode) {
  m_File.Close();
  m_Id = 0;
  m_Count = m_Size = 0;
  m_Damaged = false;
  return path && m_File.Open(path, mode);
}
