/*
 * Reads an initialisation file through the platform's profile calls and caches nothing: each read
 * passes m_Path again, so SetPath takes effect on the next one. ReadIntList builds on ReadList and
 * that on ReadString, so the 1024-byte buffer bounds lists too.
 */
#include "foundation/IniFile.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/StringUtils.h"
#include "platform/Ini.h"

CString CIniFile::ReadString(const char* section, const char* key, const char* defaultValue) const {
  char buffer[1024];
  const size_t n = plat::ReadProfileString(section, key, defaultValue, buffer, sizeof buffer, m_Path.c_str());
  return CString(buffer, n);
}

int CIniFile::ReadList(const char* section, const char* key, char separator, CStringArray& out) const {
  const CString value = ReadString(section, key, "");
  // The default is empty as well, so a missing key and an empty value look the same here.
  if (value.empty()) return 0;
  CStringArray pieces;
  SplitString(value, pieces, separator);
  out.insert(out.end(), pieces.begin(), pieces.end());
  return 1;
}

int CIniFile::ReadIntList(const char* section, const char* key, CAArray<int>& out) const {
  CStringArray pieces;
  if (!ReadList(section, key, ',', pieces)) return 0;
  // Unlike ReadList, this replaces what the array held: "5,x,3000000000" becomes 5, 0, 2147483647.
  out.SetSize(static_cast<int>(pieces.size()), -1);
  for (size_t i = 0; i < pieces.size(); ++i) {
    // The C library's conversion, held to 32 bits as the game's long was.
    long long v = std::strtoll(pieces[i].c_str(), nullptr, 10);
    if (v > std::numeric_limits<int>::max()) v = std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) v = std::numeric_limits<int>::min();
    out[static_cast<int>(i)] = static_cast<int>(v);
  }
  return 1;
}

int CIniFile::ReadSectionKeys(const char* section, CStringArray& out) const {
  out.clear();
  std::vector<char> buffer(20480);
  plat::ReadProfileSection(section, buffer.data(), buffer.size(), m_Path.c_str());
  // The lines lie end to end, each with its zero, and an empty one ends the list. For "a=1" and
  // "b=2" pos goes 0, 4, 8 and stops there.
  for (size_t pos = 0; pos < buffer.size() && buffer[pos] != 0;) {
    const size_t length = std::strlen(&buffer[pos]);
    CString line(&buffer[pos], length);
    const size_t eq = line.find('=');
    if (eq != CString::npos) {
      line.resize(eq);
      TrimLeftSpaces(line);
      TrimRightSpaces(line);
    }
    out.push_back(std::move(line));
    pos += length + 1;
  }
  return out.empty() ? 0 : 1;
}
