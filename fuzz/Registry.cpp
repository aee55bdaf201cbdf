// The settings store's file from outside (a damaged or hand-edited
// "registry.txt"): the parser keeps the lines it can read, every lookup
// answers, and a change written back reads back. The store lives in a
// temporary folder of this process.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSeeds.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/TempFolder.h"

namespace {

const char* const kKeys[] = {"Fuzz", "Fuzz\\Sub", "Software\\Tessaryn"};
const char* const kNames[] = {"n", "b", "s", "x", ""};

// The store of this process: $XDG_CONFIG_HOME set before the first use.
const std::string& StorePath() {
  static const std::string path = [] {
    static const auto* folder = new plat::TempFolder("fuzz-reg");  // lives until the process ends
    setenv("XDG_CONFIG_HOME", folder->GetPath().c_str(), 1);
    plat::SetRegLockWaitMs(100);
    const std::string store = plat::RegStorePath();
    plat::MakeFolder(store.substr(0, store.rfind('/')));
    return store;
  }();
  return path;
}

}  // namespace

// Stores written by the store itself: keys with a value of every type.
void FuzzSeeds(CFuzzSeeds& seeds) {
  const std::string& path = StorePath();
  plat::DeleteFile(path);
  const uint32_t number = 42;
  const uint8_t blob[] = {0, 0x80, 0x3F, 0x25, 0x5D};
  if (!plat::RegCreateKey("Fuzz\\Sub") || !plat::RegSetValue("Fuzz", "n", plat::kRegDword, &number, 4) ||
      !plat::RegSetValue("Fuzz\\Sub", "b", plat::kRegBinary, blob, sizeof blob) ||
      !plat::RegSetValue("Fuzz\\Sub", "s", plat::kRegString, "a \"quoted\" %]\n text", 20) ||
      !plat::RegSetValue("Fuzz", "x", 7, "a\0b\0", 5))
    abort();
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(path, bytes)) abort();
  seeds.Add("store", std::move(bytes));
  plat::DeleteFile(path);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string& path = StorePath();
  if (!plat::WriteWholeFile(path, data, size)) abort();
  bool found = false;
  for (const char* key : kKeys) {
    plat::RegKeyExists(key);
    for (const char* name : kNames) {
      plat::RegValueData value;
      found = plat::RegGetValue(key, name, value) || found;
    }
  }
  if (found) FuzzAccepted("store");
  // A change is written back whole and reads back.
  const uint32_t number = uint32_t(size);
  if (plat::RegCreateKey("Fuzz\\New") && plat::RegSetValue("Fuzz\\New", "n", plat::kRegDword, &number, 4)) {
    plat::RegValueData back;
    if (!plat::RegGetValue("Fuzz\\New", "n", back) || back.bytes.size() != 4 ||
        std::memcmp(back.bytes.data(), &number, 4) != 0)
      abort();
  }
  plat::RegDeleteKey("Fuzz");
  return 0;
}
