#pragma once
// Keyed configuration files (.reg): sections of typed values under key names,
// with hashed lookup of both.
//
// Layout (little-endian, no padding):
//   magic 0x45AB3EFB, uint16 S, then S section-table entries of 6 bytes
//   (uint16 next, 0xFFFF ends the chain; int32 file offset of the section).
//   Section: uint16 K, uint16 name length L, the name, then K key-table
//   entries of 6 bytes (uint16 next; int32 offset of the key from the section).
//   Key: uint8 type, uint16 name length M, the name, then the value:
//     0 int32 | 1 float32 | 2 uint16 n + n bytes
//     0x80/0x81 uint16 count + count int32/float32 | 0x82 uint16 count + strings
// The chain of hash h starts at table entry h. A name hashes to the sum of its
// bytes, ASCII letters lower-cased, each taken as a signed 8-bit value.
//
// Every offset, length and count is checked against the image before it is
// used; a damaged image finds nothing where it is damaged.
#include <cstddef>
#include <cstdint>

#include "foundation/AArray.h"
#include "foundation/MappedFile.h"
#include "foundation/Types.h"

constexpr uint32_t kRegFileMagic = 0x45AB3EFB;
constexpr uint16_t kRegChainEnd = 0xFFFF;

enum ERegValueType : int {
  kRegInt = 0,
  kRegFloat = 1,
  kRegString = 2,
  kRegArrayBit = 0x80,
  kRegIntArray = 0x80,
  kRegFloatArray = 0x81,
  kRegStringArray = 0x82,
};

// The chain hash of a section or key name (before the modulo).
uint32_t RegHashName(const char* name, size_t length);

class CRegFile {
 public:
  CRegFile() = default;
  ~CRegFile() { Close(); }
  CRegFile(const CRegFile&) = delete;
  CRegFile& operator=(const CRegFile&) = delete;

  // Maps the file read-only; 1 when it is a keyed file, else 0 (unmapped).
  int Open(const char* path);
  // Uses an image of `size` bytes without copying; it must outlive this use.
  int Attach(const void* image, size_t size);
  // Unmaps an opened file (never an attached image) and forgets the image.
  void Close();

  // The value of a key of the asked type, or null. With a null key: the
  // section record. `scalar` (when given) tells whether the value found is a
  // single value; `available` the bytes from the result to the image's end.
  const uint8_t* FindValue(const char* section, const char* key, int type, int* scalar,
                           size_t* available = nullptr) const;

  int GetInt(const char* section, const char* key, int defaultValue) const;
  float GetFloat(const char* section, const char* key, float defaultValue) const;
  CString GetString(const char* section, const char* key, const CString& defaultValue) const;
  // `length` holds the buffer size on entry and the string's length on return.
  void GetStringBuf(const char* section, const char* key, char* buffer, int* length, const char* defaultValue) const;
  int GetIntArray(const char* section, const char* key, CAArray<int>& out) const;
  int GetFloatArray(const char* section, const char* key, CAArray<float>& out) const;
  int GetStringArray(const char* section, const char* key, CStringArray& out) const;
  int GetSectionNames(CStringArray& out) const;

  bool IsOpen() const { return m_Image != nullptr; }
  // Walks every section, key and value of the image: 1 when all lie within
  // it; else 0 with the first fault in `why` (when given). Lookups in a
  // damaged image find nothing where it is damaged; a reader that needs the
  // whole file (a cut one loses its last sections) asks this first.
  int Check(CString* why) const;

 private:
  // Offset of the section record of table entry `index`, or -1 when damaged.
  int64_t SectionAt(int index, const char** name, size_t* nameLength) const;

  int m_Attached = 0;
  CMappedFile m_File;
  const uint8_t* m_Image = nullptr;
  size_t m_Size = 0;
};
