/*
 * Stores integers, floats and strings under a registry path of the current user. Create makes the
 * key and then keeps only its path and an open flag, so each setter or getter builds a full path
 * through SubPath and hands it to the platform layer for that one call. A getter accepts a value
 * only with the type, and for numbers the size, that its matching setter writes. While nothing is
 * open, setters return 0 and getters give the default.
 */
#include "foundation/RegistryKey.h"

#include <cstring>

#include "platform/Registry.h"

int CRegistryKey::Create(uint32_t root, const char* path) {
  Close();
  if (root != kRegistryCurrentUser || !path || !plat::RegCreateKey(path)) return 0;
  m_Path = path;
  m_Open = true;
  return 1;
}

void CRegistryKey::Close() {
  m_Open = false;
  m_Path.clear();
}

// A null or empty subkey means the held key itself; with "A" held, "B" gives "A\B".
CString CRegistryKey::SubPath(const char* subkey) const {
  if (!subkey || !*subkey) return m_Path;
  return m_Path + "\\" + subkey;
}

int CRegistryKey::SetInt(const char* subkey, const char* name, int32_t value) {
  if (!m_Open || !name) return 0;
  const CString path = SubPath(subkey);
  uint8_t bytes[4];
  // Least significant byte first on any host: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  return plat::RegCreateKey(path) && plat::RegSetValue(path, name, plat::kRegDword, bytes, 4) ? 1 : 0;
}

int32_t CRegistryKey::GetInt(const char* subkey, const char* name, int32_t defaultValue) const {
  plat::RegValueData v;
  if (!m_Open || !name || !plat::RegGetValue(SubPath(subkey), name, v) || v.type != plat::kRegDword ||
      v.bytes.size() != 4)
    return defaultValue;
  // The top byte is widened to unsigned first, because 0x80 or more shifted by 24 does not fit an
  // int.
  return static_cast<int32_t>(v.bytes[0] | (v.bytes[1] << 8) | (v.bytes[2] << 16) |
                              (static_cast<uint32_t>(v.bytes[3]) << 24));
}

int CRegistryKey::SetFloat(const char* subkey, const char* name, float value) {
  if (!m_Open || !name) return 0;
  const CString path = SubPath(subkey);
  uint32_t bits;
  // Copies the bit pattern, not the number: 1.0f becomes 0x3F800000, stored as 00 00 80 3F.
  std::memcpy(&bits, &value, 4);
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  return plat::RegCreateKey(path) && plat::RegSetValue(path, name, plat::kRegBinary, bytes, 4) ? 1 : 0;
}

float CRegistryKey::GetFloat(const char* subkey, const char* name, float defaultValue) const {
  plat::RegValueData v;
  if (!m_Open || !name || !plat::RegGetValue(SubPath(subkey), name, v) || v.type != plat::kRegBinary ||
      v.bytes.size() != 4)
    return defaultValue;
  const uint32_t bits = v.bytes[0] | (v.bytes[1] << 8) | (v.bytes[2] << 16) | (static_cast<uint32_t>(v.bytes[3]) << 24);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

int CRegistryKey::SetString(const char* subkey, const char* name, const CString& value) {
  if (!m_Open || !name) return 0;
  const CString path = SubPath(subkey);
  return plat::RegCreateKey(path) && plat::RegSetValue(path, name, plat::kRegString, value.c_str(), value.size() + 1)
             ? 1
             : 0;
}

CString CRegistryKey::GetString(const char* subkey, const char* name, const CString& defaultValue) const {
  plat::RegValueData v;
  if (!m_Open || !name || !plat::RegGetValue(SubPath(subkey), name, v) || v.type != plat::kRegString)
    return defaultValue;
  // A string value without bytes was still found, so it gives an empty string, not the default.
  if (v.bytes.empty()) return CString();
  // Up to the first zero; a value stored without one is taken whole.
  const char* text = reinterpret_cast<const char*>(v.bytes.data());
  const void* zero = std::memchr(text, 0, v.bytes.size());
  return CString(text, zero ? static_cast<const char*>(zero) - text : v.bytes.size());
}
