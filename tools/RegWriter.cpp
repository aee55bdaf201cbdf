/*
 * Collects typed values under section and key names and encodes them as the binary image of a
 * keyed configuration file. The typed setters turn a value into its stored bytes at once and hand
 * them to Set, which finds or makes the section and replaces or appends the key. Build then writes
 * the sections and keys in order of first use, behind hash tables laid out by PlaceInChains.
 * Limits are checked while values are added, so Build can narrow counts and name lengths to 16
 * bits without testing them again.
 */
#include "tools/RegWriter.h"

#include "foundation/RegFile.h"
#include "platform/Files.h"
#include "tools/ByteWriter.h"
#include "tools/ResWriter.h"

namespace {

constexpr size_t kMax16 = 0xFFFF;

// Folds only A to Z, so "Key" equals "KEY", while bytes other than ASCII letters must match
// exactly.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// A 16-bit byte count, then the text. The caller checks the size first, as the cast would turn
// 65536 into 0.
void PutShortString(CByteWriter& w, const std::string& s) {
  w.PutU16(static_cast<uint16_t>(s.size()));
  w.PutText(s);
}

}  // namespace

// Finds the section or appends it. The search comes before the limits, so a full table still
// answers for the sections it has. The pointer leads into m_Sections and holds only until another
// section is appended.
CRegWriter::SSection* CRegWriter::Section(const std::string& name) {
  for (SSection& s : m_Sections)
    if (SameName(s.name, name)) return &s;
  if (name.size() > kMax16 || m_Sections.size() >= kMax16) return nullptr;
  m_Sections.push_back(SSection{name, {}});
  return &m_Sections.back();
}

bool CRegWriter::AddSection(const std::string& section) { return Section(section) != nullptr; }

bool CRegWriter::Set(const std::string& section, const std::string& key, uint8_t type, std::vector<uint8_t> value) {
  // Tested before Section is called, because that call may append: a refused key then leaves no
  // new empty section behind.
  if (key.size() > kMax16) return false;
  SSection* s = Section(section);
  if (!s) return false;
  for (SKey& k : s->keys)
    if (SameName(k.name, key)) {
      k.type = type;
      k.value = std::move(value);
      return true;
    }
  // Only a section that existed before this call can be full, so this refusal changes nothing
  // either.
  if (s->keys.size() >= kMax16) return false;
  s->keys.push_back(SKey{key, type, std::move(value)});
  return true;
}

bool CRegWriter::SetInt(const std::string& section, const std::string& key, int32_t value) {
  CByteWriter w;
  w.PutI32(value);
  return Set(section, key, kRegInt, std::move(w.Bytes()));
}

bool CRegWriter::SetFloat(const std::string& section, const std::string& key, float value) {
  CByteWriter w;
  w.PutFloat(value);
  return Set(section, key, kRegFloat, std::move(w.Bytes()));
}

bool CRegWriter::SetString(const std::string& section, const std::string& key, const std::string& value) {
  if (value.size() > kMax16) return false;
  CByteWriter w;
  PutShortString(w, value);
  return Set(section, key, kRegString, std::move(w.Bytes()));
}

bool CRegWriter::SetIntArray(const std::string& section, const std::string& key, const std::vector<int32_t>& values) {
  if (values.size() > kMax16) return false;
  CByteWriter w;
  w.PutU16(static_cast<uint16_t>(values.size()));
  for (int32_t v : values) w.PutI32(v);
  return Set(section, key, kRegIntArray, std::move(w.Bytes()));
}

bool CRegWriter::SetFloatArray(const std::string& section, const std::string& key, const std::vector<float>& values) {
  if (values.size() > kMax16) return false;
  CByteWriter w;
  w.PutU16(static_cast<uint16_t>(values.size()));
  for (float v : values) w.PutFloat(v);
  return Set(section, key, kRegFloatArray, std::move(w.Bytes()));
}

bool CRegWriter::SetStringArray(const std::string& section, const std::string& key,
                                const std::vector<std::string>& values) {
  if (values.size() > kMax16) return false;
  CByteWriter w;
  w.PutU16(static_cast<uint16_t>(values.size()));
  for (const std::string& v : values) {
    // Leaves before Set is reached, so the half-built value is dropped and a key of that name
    // keeps its old one.
    if (v.size() > kMax16) return false;
    PutShortString(w, v);
  }
  return Set(section, key, kRegStringArray, std::move(w.Bytes()));
}

std::vector<uint8_t> CRegWriter::Build() const {
  const size_t sectionCount = m_Sections.size();
  std::vector<uint32_t> homes(sectionCount);
  // Without sections the loop does not run and the modulo never divides by zero; the key loop
  // below relies on the same.
  for (size_t i = 0; i < sectionCount; ++i)
    homes[i] = RegHashName(m_Sections[i].name.data(), m_Sections[i].name.size()) % static_cast<uint32_t>(sectionCount);
  std::vector<int> slot, next;
  PlaceInChains(homes, slot, next);

  CByteWriter w;
  w.PutU32(kRegFileMagic);
  w.PutU16(static_cast<uint16_t>(sectionCount));
  const size_t sectionTable = w.Size();
  for (size_t s = 0; s < sectionCount; ++s) {
    w.PutU16(next[s] < 0 ? kRegChainEnd : static_cast<uint16_t>(next[s]));
    w.PutI32(0);  // section offset, filled in below
  }
  std::vector<size_t> sectionOffset(sectionCount);
  for (size_t i = 0; i < sectionCount; ++i) {
    const SSection& sec = m_Sections[i];
    const size_t start = w.Size();
    sectionOffset[i] = start;
    const size_t keyCount = sec.keys.size();
    std::vector<uint32_t> keyHomes(keyCount);
    for (size_t k = 0; k < keyCount; ++k)
      keyHomes[k] = RegHashName(sec.keys[k].name.data(), sec.keys[k].name.size()) % static_cast<uint32_t>(keyCount);
    std::vector<int> keySlot, keyNext;
    PlaceInChains(keyHomes, keySlot, keyNext);
    w.PutU16(static_cast<uint16_t>(keyCount));
    w.PutU16(static_cast<uint16_t>(sec.name.size()));
    w.PutText(sec.name);
    const size_t keyTable = w.Size();
    for (size_t s = 0; s < keyCount; ++s) {
      w.PutU16(keyNext[s] < 0 ? kRegChainEnd : static_cast<uint16_t>(keyNext[s]));
      w.PutI32(0);
    }
    std::vector<size_t> keyOffset(keyCount);
    for (size_t k = 0; k < keyCount; ++k) {
      // Key offsets count from the start of their section, section offsets from the start of the
      // image.
      keyOffset[k] = w.Size() - start;
      const SKey& key = sec.keys[k];
      w.PutU8(key.type);
      w.PutU16(static_cast<uint16_t>(key.name.size()));
      w.PutText(key.name);
      w.PutBytes(key.value.data(), key.value.size());
    }
    // The records lie in order of first use but the table in slot order, so keySlot leads from a
    // slot to its record.
    for (size_t s = 0; s < keyCount; ++s)
      w.PatchU32(keyTable + 6 * s + 2, static_cast<uint32_t>(keyOffset[static_cast<size_t>(keySlot[s])]));
  }
  // A slot takes 6 bytes, a 16-bit link and then the offset. The table starts at byte 6, after the
  // magic and the count, so the offset of slot 2 is patched at 6 + 12 + 2 = 20.
  for (size_t s = 0; s < sectionCount; ++s)
    w.PatchU32(sectionTable + 6 * s + 2, static_cast<uint32_t>(sectionOffset[static_cast<size_t>(slot[s])]));
  return std::move(w.Bytes());
}

bool CRegWriter::WriteFile(const std::string& path) const {
  const std::vector<uint8_t> image = Build();
  return plat::WriteWholeFile(path, image.data(), image.size());
}
