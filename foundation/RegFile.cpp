/*
 * Looks up typed values by section and key name in a read-only binary image. Open takes the image
 * from a file's view and Attach from the caller's memory; both set m_Image and m_Size, on which
 * the readers depend. The getters go through FindValue, which follows hash chains in the section
 * table and then in the section's key table, and returns a pointer to the value with the bytes
 * left in the image. Each getter checks that count before decoding, and falls back to its default
 * or an empty array. Check instead walks the tables entry by entry.
 */
#include "foundation/RegFile.h"

#include <cstring>
#include <limits>
#include <string>

#include "foundation/LittleEndian.h"

namespace {

uint16_t U16(const uint8_t* p) { return FromLittle<uint16_t>(p); }
uint32_t U32(const uint8_t* p) { return FromLittle<uint32_t>(p); }
int32_t I32(const uint8_t* p) { return FromLittle<int32_t>(p); }
float F32(const uint8_t* p) { return FromLittle<float>(p); }

// Folds A to Z only, whatever the locale. Hashing and comparing both use it, so names that compare
// equal also start at the same table entry.
inline unsigned char AsciiLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

bool NamesEqual(const uint8_t* stored, size_t storedLength, const char* name, size_t length) {
  if (storedLength != length) return false;
  for (size_t i = 0; i < length; ++i)
    if (AsciiLower(stored[i]) != AsciiLower(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Truncation toward zero as the game's float-to-int conversion does it; values
// it cannot represent give the processor's "indefinite" integer.
int TruncateToInt(float f) {
  // The lower bound is the next float below -2147483648, so that value itself still converts. The
  // test is written negated so that NaN, which fails every comparison, also takes this return.
  if (!(f > -2147483904.0f && f < 2147483648.0f)) return std::numeric_limits<int>::min();
  return static_cast<int>(f);
}

// Reads a uint16-prefixed string at p (with `left` bytes readable).
bool ReadShortString(const uint8_t*& p, size_t& left, CString& out) {
  if (left < 2) return false;
  const size_t n = U16(p);
  // Comparing against what is left, rather than advancing p first, keeps the pointer inside the
  // image. On failure p and left are unchanged; on success both move past the string, so calls can
  // be chained.
  if (left - 2 < n) return false;
  out.assign(reinterpret_cast<const char*>(p + 2), n);
  p += 2 + n;
  left -= 2 + n;
  return true;
}

}  // namespace

// Sums the lower-cased bytes as signed values, so byte 0xE9 adds -23 and not 233; the sum wraps at
// 32 bits. "Ab" gives 97 + 98 = 195, which in a table of 10 entries starts the search at entry 5.
uint32_t RegHashName(const char* name, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i)
    sum += static_cast<uint32_t>(
        static_cast<int32_t>(static_cast<int8_t>(AsciiLower(static_cast<unsigned char>(name[i])))));
  return sum;
}

int CRegFile::Open(const char* path) {
  Close();
  if (!m_File.Open(path, 0)) return 0;
  m_Image = m_File.GetView();
  m_Size = m_File.GetSize();
  // Six bytes hold the magic and the section count. The size is tested first because U32 reads
  // four bytes.
  if (m_Size < 6 || U32(m_Image) != kRegFileMagic) {
    Close();
    return 0;
  }
  return 1;
}

// The image is not copied: the caller must keep it in place until Close or the next Open or
// Attach.
int CRegFile::Attach(const void* image, size_t size) {
  Close();
  const uint8_t* p = static_cast<const uint8_t*>(image);
  if (!p || size < 6 || U32(p) != kRegFileMagic) return 0;
  m_Attached = 1;
  m_Image = p;
  m_Size = size;
  return 1;
}

void CRegFile::Close() {
  // An attached image belongs to the caller, so only a file opened here is closed.
  if (!m_Attached) m_File.Close();
  m_Attached = 0;
  m_Image = nullptr;
  m_Size = 0;
}

// Returns the offset of the section's record, or -1 when the record or its name runs past the end.
// The caller must already have checked that the table holds index. The name points into the image
// and has no terminator.
int64_t CRegFile::SectionAt(int index, const char** name, size_t* nameLength) const {
  const uint8_t* entry = m_Image + 6 + static_cast<size_t>(index) * 6;
  const int32_t offset = I32(entry + 2);
  // A section record starts with a 2-byte key count and a 2-byte name length. These four bytes
  // must fit before the length can be read, and the sums are 64-bit so that they cannot wrap.
  if (offset < 0 || static_cast<uint64_t>(offset) + 4 > m_Size) return -1;
  const size_t length = U16(m_Image + offset + 2);
  if (static_cast<uint64_t>(offset) + 4 + length > m_Size) return -1;
  *name = reinterpret_cast<const char*>(m_Image + offset + 4);
  *nameLength = length;
  return offset;
}

// Returns the first byte of the value, or null. available counts the bytes to the end of the
// image, not the size of the value, so callers must still check that the value fits. scalar tells
// an array reader that a single value was found.
const uint8_t* CRegFile::FindValue(const char* section, const char* key, int type, int* scalar,
                                   size_t* available) const {
  if (!m_Image || !section) return nullptr;
  const uint16_t sectionCount = U16(m_Image + 4);
  if (sectionCount == 0 || 6 + static_cast<uint64_t>(sectionCount) * 6 > m_Size) return nullptr;

  // The section: a chain visits at most S entries, so a cycle ends the search.
  const size_t sectionLength = std::strlen(section);
  int index = static_cast<int>(RegHashName(section, sectionLength) % sectionCount);
  int64_t sec = -1;
  size_t secNameLength = 0;
  for (int steps = 0; steps < sectionCount; ++steps) {
    const char* name = nullptr;
    size_t length = 0;
    const int64_t at = SectionAt(index, &name, &length);
    if (at >= 0 && NamesEqual(reinterpret_cast<const uint8_t*>(name), length, section, sectionLength)) {
      sec = at;
      secNameLength = length;
      break;
    }
    // An entry whose record is out of bounds or has another name is passed over, but its link is
    // still followed.
    const uint16_t next = U16(m_Image + 6 + static_cast<size_t>(index) * 6);
    if (next >= sectionCount) return nullptr;  // 0xFFFF, or a link out of the table
    index = next;
  }
  if (sec < 0) return nullptr;
  // Without a key the result is the section's own record, starting at its key count.
  if (!key) {
    if (available) *available = m_Size - static_cast<size_t>(sec);
    return m_Image + sec;
  }

  // The key, within the section's table.
  const uint8_t* secRecord = m_Image + sec;
  const uint16_t keyCount = U16(secRecord);
  const uint64_t tableAt = static_cast<uint64_t>(sec) + 4 + secNameLength;
  if (keyCount == 0 || tableAt + static_cast<uint64_t>(keyCount) * 6 > m_Size) return nullptr;
  const uint8_t* table = m_Image + tableAt;
  const size_t keyLength = std::strlen(key);
  index = static_cast<int>(RegHashName(key, keyLength) % keyCount);
  for (int steps = 0; steps < keyCount; ++steps) {
    const uint8_t* entry = table + static_cast<size_t>(index) * 6;
    const int32_t rel = I32(entry + 2);
    // Key offsets count from the start of the section record, not of the image. The cast to
    // unsigned stops a negative offset from being sign-extended into the sum; the next test
    // rejects it.
    const uint64_t at = static_cast<uint64_t>(sec) + static_cast<uint64_t>(static_cast<uint32_t>(rel));
    if (rel >= 0 && at + 3 <= m_Size) {
      const uint8_t* record = m_Image + at;
      const size_t length = U16(record + 1);
      if (at + 3 + length <= m_Size && NamesEqual(record + 3, length, key, keyLength)) {
        if (scalar) *scalar = (type & kRegArrayBit) ? 0 : 1;
        const int stored = record[0];
        // The first record with the right name decides. Its type must equal the requested one, or
        // be that type without the array bit, as when an int array is asked for and one int is
        // stored. A different type ends the search, which is why GetInt and GetFloat search twice.
        if (stored != type) {
          if (stored != (type & ~kRegArrayBit)) return nullptr;
          if (scalar) *scalar = 1;
        }
        if (available) *available = m_Size - static_cast<size_t>(at + 3 + length);
        return record + 3 + length;
      }
    }
    const uint16_t next = U16(entry);
    if (next >= keyCount) return nullptr;
    index = next;
  }
  return nullptr;
}

int CRegFile::GetInt(const char* section, const char* key, int defaultValue) const {
  size_t left = 0;
  if (const uint8_t* v = FindValue(section, key, kRegInt, nullptr, &left); v && left >= 4) return I32(v);
  // A stored float also serves, cut toward zero: 3.9 gives 3.
  if (const uint8_t* v = FindValue(section, key, kRegFloat, nullptr, &left); v && left >= 4)
    return TruncateToInt(F32(v));
  return defaultValue;
}

float CRegFile::GetFloat(const char* section, const char* key, float defaultValue) const {
  size_t left = 0;
  if (const uint8_t* v = FindValue(section, key, kRegFloat, nullptr, &left); v && left >= 4) return F32(v);
  // Integers beyond 2^24 may be rounded here: 16777217 becomes 16777216.
  if (const uint8_t* v = FindValue(section, key, kRegInt, nullptr, &left); v && left >= 4)
    return static_cast<float>(I32(v));
  return defaultValue;
}

CString CRegFile::GetString(const char* section, const char* key, const CString& defaultValue) const {
  size_t left = 0;
  CString out;
  // A stored string of length 0 counts as found, so it is returned in place of the default.
  if (const uint8_t* v = FindValue(section, key, kRegString, nullptr, &left); v && ReadShortString(v, left, out))
    return out;
  return defaultValue;
}

// On entry length holds the size of buffer, on return the length of the text in it. With size 4,
// "hello" becomes "hel" and length 3. A zero byte inside the stored string ends the counted text
// early.
void CRegFile::GetStringBuf(const char* section, const char* key, char* buffer, int* length,
                            const char* defaultValue) const {
  if (!length) return;
  const int size = *length;
  if (!buffer || size <= 0) {
    *length = 0;
    return;
  }
  size_t left = 0;
  CString value;
  const uint8_t* v = FindValue(section, key, kRegString, nullptr, &left);
  if (!v || !ReadShortString(v, left, value)) value = defaultValue ? defaultValue : "";
  // Cut to the buffer and always terminated, the default as well.
  const size_t n = value.size() < static_cast<size_t>(size - 1) ? value.size() : static_cast<size_t>(size - 1);
  std::memcpy(buffer, value.data(), n);
  buffer[n] = 0;
  *length = static_cast<int>(std::strlen(buffer));
}

namespace {

// Reads a numeric array value (or one scalar) of 4-byte elements.
template <class T, class Convert>
int ReadNumberArray(const uint8_t* v, size_t left, int scalar, CAArray<T>& out, Convert convert) {
  size_t count = 1;
  // An array starts with a 2-byte element count; a lone scalar has none and is read as one
  // element.
  if (!scalar) {
    if (left < 2) return 0;
    count = U16(v);
    v += 2;
    left -= 2;
  }
  // Tested before out is resized, so a count that the image cannot hold allocates nothing.
  if (left / 4 < count) return 0;
  out.SetSize(static_cast<int>(count), -1);
  for (size_t i = 0; i < count; ++i) out[static_cast<int>(i)] = convert(v + 4 * i);
  return 1;
}

}  // namespace

// Returns 1 for a stored array of no elements as well; 0 means that it was not found or does not
// fit. Floats are not converted here as they are in GetInt.
int CRegFile::GetIntArray(const char* section, const char* key, CAArray<int>& out) const {
  int scalar = 0;
  size_t left = 0;
  const uint8_t* v = FindValue(section, key, kRegIntArray, &scalar, &left);
  if (v && ReadNumberArray(v, left, scalar, out, I32)) return 1;
  out.SetSize(0, -1);
  return 0;
}

int CRegFile::GetFloatArray(const char* section, const char* key, CAArray<float>& out) const {
  int scalar = 0;
  size_t left = 0;
  const uint8_t* v = FindValue(section, key, kRegFloatArray, &scalar, &left);
  if (v && ReadNumberArray(v, left, scalar, out, F32)) return 1;
  out.SetSize(0, -1);
  return 0;
}

int CRegFile::GetStringArray(const char* section, const char* key, CStringArray& out) const {
  int scalar = 0;
  size_t left = 0;
  const uint8_t* v = FindValue(section, key, kRegStringArray, &scalar, &left);
  // Strings are gathered here and moved to out only when the last one has been read, so a partly
  // read list never reaches the caller.
  CStringArray strings;
  bool ok = v != nullptr;
  if (ok) {
    size_t count = 1;
    if (!scalar) {
      ok = left >= 2;
      if (ok) {
        count = U16(v);
        v += 2;
        left -= 2;
      }
    }
    // Each string takes at least its 2-byte length, which bounds the count.
    ok = ok && count <= left / 2;
    if (ok) strings.reserve(count);
    for (size_t i = 0; ok && i < count; ++i) {
      CString s;
      ok = ReadShortString(v, left, s);
      strings.push_back(std::move(s));
    }
  }
  if (!ok) {
    out.clear();
    return 0;
  }
  out = std::move(strings);
  return 1;
}

// Returns 1 when each record and value lies within the image, or 0 with the first fault described
// in why, which may be null. It goes through the tables by position, so entries that no chain
// reaches are checked too. The chain links are not examined.
int CRegFile::Check(CString* why) const {
  auto fault = [why](const CString& text) {
    if (why) *why = text;
    return 0;
  };
  if (!m_Image) return fault("no keyed file is open");
  const uint16_t sectionCount = U16(m_Image + 4);
  if (6 + uint64_t(sectionCount) * 6 > m_Size) return fault("its section table runs past its end");
  for (int i = 0; i < sectionCount; ++i) {
    const char* name = nullptr;
    size_t nameLength = 0;
    const int64_t sec = SectionAt(i, &name, &nameLength);
    const CString section = "section " + std::to_string(i);
    if (sec < 0) return fault(section + " lies past its end");
    const uint16_t keyCount = U16(m_Image + sec);
    const uint64_t tableAt = uint64_t(sec) + 4 + nameLength;
    if (tableAt + uint64_t(keyCount) * 6 > m_Size) return fault(section + "'s key table runs past its end");
    for (int k = 0; k < keyCount; ++k) {
      const int32_t rel = I32(m_Image + tableAt + size_t(k) * 6 + 2);
      const uint64_t at = uint64_t(sec) + uint64_t(uint32_t(rel));
      const CString key = section + ", key " + std::to_string(k);
      // The order matters: the sign, then the three fixed bytes, and only then the name length
      // stored in them. After this test v cannot lie past the end, so left cannot wrap below zero.
      if (rel < 0 || at + 3 > m_Size || at + 3 + U16(m_Image + at + 1) > m_Size)
        return fault(key + " lies past its end");
      const int type = m_Image[at];
      const uint8_t* v = m_Image + at + 3 + U16(m_Image + at + 1);
      size_t left = m_Size - size_t(v - m_Image);
      bool whole = true;
      if (type == kRegInt || type == kRegFloat) {
        whole = left >= 4;
      } else if (type == kRegString) {
        CString text;
        whole = ReadShortString(v, left, text);
      } else if (type == kRegIntArray || type == kRegFloatArray || type == kRegStringArray) {
        whole = left >= 2;
        const size_t count = whole ? U16(v) : 0;
        v += whole ? 2 : 0;
        left -= whole ? 2 : 0;
        // Numbers have a fixed size, so one division settles the whole array. Strings have to be
        // walked, since each gives its own length.
        if (type != kRegStringArray) whole = whole && left / 4 >= count;
        CString text;
        for (size_t n = 0; whole && type == kRegStringArray && n < count; ++n) whole = ReadShortString(v, left, text);
      } else {
        return fault(key + " is of no known type");
      }
      if (!whole) return fault(key + "'s value runs past its end");
    }
  }
  return 1;
}

// Names come in table order, and sections whose record is out of bounds are left out. The result
// is 1 even when no image is open; out is then empty.
int CRegFile::GetSectionNames(CStringArray& out) const {
  out.clear();
  if (!m_Image) return 1;
  const uint16_t sectionCount = U16(m_Image + 4);
  if (6 + static_cast<uint64_t>(sectionCount) * 6 > m_Size) return 1;
  for (int i = 0; i < sectionCount; ++i) {
    const char* name = nullptr;
    size_t length = 0;
    if (SectionAt(i, &name, &length) >= 0) out.emplace_back(name, length);
  }
  return 1;
}
