// Keyed-file images from outside: every lookup and listing must end in a
// value, a default or an empty result, never a crash, hang or read out of
// bounds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <cstring>

#include "foundation/RegFile.h"
#include "fuzz/FuzzSeeds.h"
#include "tools/RegWriter.h"

// Keyed files of the writer, with every kind of value.
void FuzzSeeds(CFuzzSeeds& seeds) {
  CRegWriter reg;
  reg.SetInt("RPG", "MaxLevel", 40);
  reg.SetFloat("RPG", "k1", 2.5f);
  reg.SetString("a", "Key", "value");
  reg.SetIntArray("a", "list", {1, 2, 3});
  reg.SetFloatArray("RPG", "a", {0.5f, 1.5f});
  reg.SetStringArray("b", "list", {"x", "", "zz"});
  reg.AddSection("empty");
  seeds.Add("keyed", reg.Build());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that the sanitizer sees every byte read past it.
  std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(image.get(), data, size);
  CRegFile reg;
  if (!reg.Attach(image.get(), size)) return 0;
  FuzzAccepted("keyed");
  CStringArray sections;
  reg.GetSectionNames(sections);
  if (sections.size() > 64) sections.resize(64);
  sections.push_back("RPG");
  for (const CString& section : sections) {
    for (const char* key : {"a", "k1", "Key", "MaxLevel", "list", ""}) {
      reg.GetInt(section.c_str(), key, 0);
      reg.GetFloat(section.c_str(), key, 0.0f);
      reg.GetString(section.c_str(), key, "");
      char buffer[16];
      int length = sizeof buffer;
      reg.GetStringBuf(section.c_str(), key, buffer, &length, "default");
      CAArray<int> ints;
      reg.GetIntArray(section.c_str(), key, ints);
      CAArray<float> floats;
      reg.GetFloatArray(section.c_str(), key, floats);
      CStringArray strings;
      reg.GetStringArray(section.c_str(), key, strings);
    }
  }
  return 0;
}
