#pragma once
// Writer of keyed configuration files (.reg), the counterpart of CRegFile:
// the same name hash and chain rules, so that every value written is found by
// the reader. Sections and keys keep the order in which they were first set.
#include <cstdint>
#include <string>
#include <vector>

class CRegWriter {
 public:
  // Each setter replaces a key of the same name (ignoring ASCII case) in the
  // section, which is made on first use. False (nothing changed) when a name,
  // string or array is longer than the format's 16-bit lengths allow, or when
  // a section or key table would pass 65535 entries.
  bool SetInt(const std::string& section, const std::string& key, int32_t value);
  bool SetFloat(const std::string& section, const std::string& key, float value);
  bool SetString(const std::string& section, const std::string& key, const std::string& value);
  bool SetIntArray(const std::string& section, const std::string& key, const std::vector<int32_t>& values);
  bool SetFloatArray(const std::string& section, const std::string& key, const std::vector<float>& values);
  bool SetStringArray(const std::string& section, const std::string& key, const std::vector<std::string>& values);
  // Makes a section without keys.
  bool AddSection(const std::string& section);

  std::vector<uint8_t> Build() const;
  // Writes the image to a content path (new file, then rename).
  bool WriteFile(const std::string& path) const;

 private:
  struct SKey {
    std::string name;
    uint8_t type = 0;
    std::vector<uint8_t> value;  // encoded as stored
  };
  struct SSection {
    std::string name;
    std::vector<SKey> keys;
  };
  SSection* Section(const std::string& name);
  bool Set(const std::string& section, const std::string& key, uint8_t type, std::vector<uint8_t> value);

  std::vector<SSection> m_Sections;
};
