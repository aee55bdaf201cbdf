#pragma once
// A key of the per-user settings store, and typed values in sub-keys of it.
// Every operation opens (or creates) the sub-key for that one call.
#include <cstdint>

#include "foundation/Types.h"

// The one root the store has: the current user's keys.
constexpr uint32_t kRegistryCurrentUser = 0x80000001u;

class CRegistryKey {
 public:
  CRegistryKey() = default;
  ~CRegistryKey() { Close(); }

  // Closes the held key, then creates or opens root\path. 1, or 0 with no key
  // held (also for a root other than the current user's).
  int Create(uint32_t root, const char* path);
  void Close();
  bool IsOpen() const { return m_Open; }

  // Setters create the sub-key when needed and return 1 or 0; getters give
  // the default for a missing key or value or one of another type.
  int SetInt(const char* subkey, const char* name, int32_t value);
  int32_t GetInt(const char* subkey, const char* name, int32_t defaultValue) const;
  int SetFloat(const char* subkey, const char* name, float value);
  float GetFloat(const char* subkey, const char* name, float defaultValue) const;
  int SetString(const char* subkey, const char* name, const CString& value);
  CString GetString(const char* subkey, const char* name, const CString& defaultValue) const;

 private:
  CString SubPath(const char* subkey) const;

  bool m_Open = false;
  CString m_Path;  // the held key
};
