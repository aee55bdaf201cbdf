#pragma once
// Chunk files: a tree of chunks, each an 8-byte header (uint32 id, uint32 size
// of the whole chunk, header included) followed by child chunks or a leaf
// value. A CChunkTag is the cursor over one level; every byte read or written
// through a tag is counted in it and in all its ancestors, so each level knows
// how much of its chunk has gone by. CChunkFile is the root that owns the file.
//
// A damaged tree never makes a walk run away: a chunk smaller than its header
// or larger than what is left of its parent (or of the file) ends the walk and
// marks the tree damaged; values never read past their chunk, and string and
// list sizes are bounded by the bytes that are left.
#include <cstdint>
#include <string>

#include "foundation/Quaternion.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "platform/Files.h"

constexpr int kChunkHeaderSize = 8;

class CChunkTag {
 public:
  explicit CChunkTag(CChunkTag* parent = nullptr) : m_Parent(parent) {}
  virtual ~CChunkTag() = default;
  CChunkTag(const CChunkTag&) = delete;
  CChunkTag& operator=(const CChunkTag&) = delete;

  // Called for each child chunk that ReadChildren meets; derived records
  // dispatch on the id here. A handler reads a chunk wholly or not at all.
  virtual void OnChunk() {}
  // The file of the root; null without one.
  virtual plat::File* GetFile() { return m_Parent ? m_Parent->GetFile() : nullptr; }

  uint32_t GetId() const { return m_Id; }
  int32_t GetCount() const { return m_Count; }
  int32_t GetSize() const { return m_Size; }
  CChunkTag* GetParent() const { return m_Parent; }
  // Records that read or write themselves as one chunk are made before they
  // know the chunk that holds them.
  void SetParent(CChunkTag* parent) { m_Parent = parent; }
  // True once a read met a damaged tree or the file ended early, or a write
  // failed; shared by the whole tree.
  bool IsDamaged() const;

  // Adds n to the count of this tag and of every ancestor; the new count.
  int32_t Advance(int32_t n);

  // Reading. ReadHeader first skips the previous chunk's content when it was
  // not touched; false at the end of the file or at a damaged header.
  bool ReadHeader();
  bool SkipContent();
  // Seeks over whatever is left of the current chunk, touched or not; false
  // when the file ends first.
  bool SkipRest();
  // For a tag whose parent is the chunk being read: header, OnChunk, then
  // skip what OnChunk left of the chunk (all of it or a rest), until the
  // parent is consumed; so a handler that stops early never makes the next
  // header come from inside the chunk.
  void ReadChildren();
  int32_t ReadInt();
  float ReadFloat();
  uint8_t ReadByte();
  Vec3 ReadVector();
  // (1, 0, 0, 0) when the chunk holds fewer than 16 more bytes.
  CQuaternion ReadQuaternion();
  // Bytes read (at most what is left of the chunk); the rest of the buffer is zeroed.
  int32_t ReadRaw(void* buffer, int32_t n);
  // The rest of the chunk up to its first zero byte.
  CString ReadString();
  CString ReadScrambledString();
  // Empties `out`, then reads a count and that many string chunks.
  void ReadStringList(CStringArray& out);

  // Writing.
  void BeginWrite(uint32_t id);
  void EndWrite();
  // A header for n content bytes that the caller writes directly to the file.
  void WriteHeader(uint32_t id, int32_t n);
  void WriteIntChunk(uint32_t id, int32_t value);
  void WriteByteChunk(uint32_t id, uint8_t value);
  void WriteVectorChunk(uint32_t id, float x, float y, float z);
  void WriteQuaternionChunk(uint32_t id, const CQuaternion& q);
  void WriteDataChunk(uint32_t id, const void* bytes, int32_t n);
  void WriteCStringChunk(uint32_t id, const CString& string);
  void WriteStringListChunk(uint32_t id, const CStringArray& strings);

 protected:
  void MarkDamaged();
  // Bytes that a new child chunk of this tag's parent may still take: what is
  // left of the parent, or of the file for a tag without one.
  int64_t RoomInParent();
  // Bytes left in the current chunk.
  int32_t LeftInChunk() const { return m_Size > m_Count ? m_Size - m_Count : 0; }
  bool WriteBytes(const void* data, size_t n);

  uint32_t m_Id = 0;
  int32_t m_Count = 0;
  int32_t m_Size = 0;
  int32_t m_SizePosition = 0;
  CChunkTag* m_Parent = nullptr;
  bool m_Damaged = false;  // kept on the root
};

// The root of a chunk tree, owning its file.
class CChunkFile : public CChunkTag {
 public:
  CChunkFile() = default;
  ~CChunkFile() override { m_File.Close(); }

  // Opens a content path; true when it opened.
  bool Open(const char* path, plat::OpenMode mode = plat::OpenMode::kRead);
  void Close() { m_File.Close(); }
  plat::File* GetFile() override { return m_File.IsOpen() ? &m_File : nullptr; }

 private:
  plat::File m_File;
};
