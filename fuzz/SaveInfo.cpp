// Save folders from outside: a folder whose description and picture files
// are arbitrary bytes, read as the save list reads them. The first two bytes
// give the description's length; the rest is the picture.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/MemorySave.h"
#include "fuzz/FuzzSeeds.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "screens/SaveFolders.h"
#include "world/WorldBase.h"

namespace {

// Packs the two files into one input, with the description's length first, low byte first: 300
// bytes give 44 and 1. The entry point decodes it the same way, so the two must change together.
std::vector<uint8_t> Input(const std::vector<uint8_t>& info, const std::vector<uint8_t>& shot) {
  std::vector<uint8_t> bytes{uint8_t(info.size()), uint8_t(info.size() >> 8)};
  bytes.insert(bytes.end(), info.begin(), info.end());
  bytes.insert(bytes.end(), shot.begin(), shot.end());
  return bytes;
}

// Writes the full description once, then patches the version byte at offset 4 and cuts the tail to
// fit.
std::vector<uint8_t> Info(int32_t version) {
  SSaveEntry entry;
  entry.gameHours = 12.25f;
  entry.ostelName = "zediv";
  entry.zoneName = "gz1g";
  entry.saveTime = 1700000000;
  entry.displayName = "At the gate";
  CMemorySave stream;
  entry.WriteInfo(stream);
  std::vector<uint8_t> bytes(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
  bytes[4] = uint8_t(version);
  // The cuts run from the end backwards: version 2 loses the 11 letters of the name and one byte
  // more, version 1 those 12 and another 4.
  if (version < 3) bytes.resize(bytes.size() - entry.displayName.size() - 1);
  if (version < 2) bytes.resize(bytes.size() - 4);
  return bytes;
}

}  // namespace

// Descriptions of each version, with a whole picture and with none.
void FuzzSeeds(CFuzzSeeds& seeds) {
  const std::vector<uint8_t> shot =
      PackSaveShot(std::vector<uint16_t>(size_t(kSaveShotWidth) * kSaveShotHeight, 0x7BEF));
  seeds.Add("info", Input(Info(3), shot));
  seeds.Add("info", Input(Info(2), {}));
  seeds.Add("info", Input(Info(1), {}));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 256 * 1024) return 0;
  // Made once per process; each run overwrites both files in it.
  static const plat::TempFolder folder("fuzz-saves");
  g_WorkPath = folder.GetPath();
  static const bool made = plat::MakeFolder(folder / "saves") && plat::MakeFolder(folder / "saves/f");
  if (!made) abort();
  // A length beyond the input is clamped: 10 bytes claiming 500 give a description of 8 and an
  // empty picture.
  const size_t infoSize = std::min<size_t>(size - 2, size_t(data[0] | data[1] << 8));
  if (!plat::WriteWholeFile(folder / "saves/f/info.sav", data + 2, infoSize) ||
      !plat::WriteWholeFile(folder / "saves/f/shot.sav", data + 2 + infoSize, size - 2 - infoSize))
    abort();
  SSaveEntry entry;
  const bool read = ReadSaveInfo("f", entry);
  // Checked even after a failed read, which may have filled part of the entry.
  if (entry.ostelName.size() > SSaveEntry::kMaxName || entry.zoneName.size() > SSaveEntry::kMaxName ||
      entry.displayName.size() > SSaveEntry::kMaxName)
    abort();
  std::vector<uint16_t> pixels;
  const bool shown = ReadSaveShot("f", pixels);
  // The picture's result depends on its size alone, not on the description; surplus bytes are
  // accepted.
  if (shown != (size - 2 - infoSize >= kSaveShotBytes)) abort();
  if (read) FuzzAccepted("info");
  return 0;
}
