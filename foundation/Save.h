#pragma once
// The byte-stream interface that every object state, packet, save game and
// rule database passes through, with the generic operations built on it.
#include <cstdint>
#include <string_view>

#include "foundation/LittleEndian.h"
#include "foundation/Types.h"

template <class T>
concept SaveScalar = StreamScalar<T>;

class CSave {
 public:
  // A fresh stream claims the newest format so every versioned field is present.
  static constexpr int32_t kFreshVersion = 2000000000;

  uint8_t mode = 0;  // 1 while read as the source of CopyFrom or a chunk search
  uint8_t ok = 1;    // cleared by a read that runs past the end
  int32_t version = kFreshVersion;

  CSave() = default;
  virtual ~CSave() = default;

  // Slot order matters to derived streams; keep it.
  virtual uint32_t Read(void* buffer, uint32_t n) = 0;
  virtual void Write(const void* buffer, uint32_t n) = 0;
  virtual void Seek(uint32_t position) = 0;
  virtual uint32_t GetSize() = 0;
  virtual uint32_t GetPosition() = 0;
  virtual void Clear() = 0;
  virtual void CopyFrom(CSave& source);

  // Typed little-endian fields: Write<int32_t>(v), Read<float>(), Read(v).
  template <SaveScalar T>
  void Write(T value) {
    uint8_t bytes[sizeof(T)];
    ToLittle(value, bytes);
    Write(bytes, sizeof(T));
  }
  // Returns whether the whole value was there; a short read leaves the missing bytes 0.
  template <SaveScalar T>
  bool Read(T& value) {
    uint8_t bytes[sizeof(T)] = {};
    uint32_t got = Read(bytes, sizeof(T));
    value = FromLittle<T>(bytes);
    return got == sizeof(T);
  }
  template <SaveScalar T>
  T Read() {
    T value;
    Read(value);
    return value;
  }

  template <SaveScalar T>
  static void ToLittle(T value, uint8_t* out) {
    ::ToLittle(value, out);
  }
  template <SaveScalar T>
  static T FromLittle(const uint8_t* in) {
    return ::FromLittle<T>(in);
  }

  // Header: int32 tag, int32 version; both set the stream's version.
  void WriteHeader(int32_t tag, int32_t formatVersion);
  // False on a different tag or a version outside [lowest, highest].
  bool ReadCheckedHeader(int32_t tag, int32_t highest, int32_t lowest);

  // Strings are stored as their characters and a terminating zero.
  void WriteString(std::string_view text);
  // Reads up to size bytes or through the first zero; the last byte is always 0.
  // The rest of a longer string stays unread.
  void ReadString(char* buffer, int size);
  CString ReadCString();
  void ReadCStringInto(CString& text);

  // Byte-wise difference of two streams of equal size, written into this
  // stream: groups of (equal count, changed count, changed bytes).
  void WriteDiff(CSave& base, CSave& changed);
  // Rebuilds the changed stream into this one from its base and a difference
  // read from the difference's current position. 0 when the difference does
  // not describe exactly the base's size.
  int ApplyDiff(CSave& base, CSave& difference);

 protected:
  CSave(const CSave&) = default;
  CSave& operator=(const CSave&) = default;
};

// Chunk search over a stream of chunks: int32 tag, int32 size that counts its
// 8 header bytes, then the body.
class CSaveChunk {
 public:
  explicit CSaveChunk(CSave& source) : m_Source(source) {}
  // True with the body of the first chunk carrying the tag in target (rewound);
  // false with target cleared. A damaged size ends the search.
  bool Find(int32_t tag, CSave& target);

 private:
  CSave& m_Source;
};

// Check of a received fixed-size text field: false on a non-printable
// character or a terminator before minLength; true on a terminator at
// minLength or later, or maxLength characters without one.
bool IsPrintableString(const char* text, int maxLength, int minLength);
