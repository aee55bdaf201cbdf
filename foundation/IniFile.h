#pragma once
// Plain-text initialisation files (config\movie.ini, the lights files):
// sections and keys match without regard to case.
#include "foundation/AArray.h"
#include "foundation/Types.h"

class CIniFile {
 public:
  CIniFile() = default;
  explicit CIniFile(const CString& path) : m_Path(path) {}
  void SetPath(const CString& path) { m_Path = path; }
  const CString& GetPath() const { return m_Path; }

  // The value, at most 1023 characters, or the default.
  CString ReadString(const char* section, const char* key, const char* defaultValue) const;
  // Appends the value's pieces between separators, each trimmed; 0 with `out`
  // unchanged when the value is empty.
  int ReadList(const char* section, const char* key, char separator, CStringArray& out) const;
  // The comma-separated pieces as decimal numbers (no number gives 0); 0 with
  // `out` unchanged when the value is empty.
  int ReadIntList(const char* section, const char* key, CAArray<int>& out) const;
  // Empties `out`, then one entry per line of the section (read through a
  // 20480-byte buffer): the trimmed text before the first '=', or the whole
  // line. 1 when the section has a line.
  int ReadSectionKeys(const char* section, CStringArray& out) const;

 private:
  CString m_Path;
};
