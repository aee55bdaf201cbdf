#pragma once
// What the host tells about itself: processor features, memory, system name
// and version, computer and user names.
#include <cstdint>
#include <string>

namespace plat {

struct SProcessorInfo {
  bool hasCpuid = false;  // the identification instruction is available
  bool mmx = false;       // leaf 1, EDX bit 23
  bool sse = false;       // leaf 1, EDX bit 25
  uint32_t processorCount = 0;
  uint32_t pageSize = 0;
};

struct SMemoryStatus {
  uint64_t totalPhysical = 0;
  uint64_t availablePhysical = 0;
  uint64_t totalVirtual = 0;  // physical memory and swap
  uint64_t availableVirtual = 0;
};

// The host's system version. `platformId` follows the Windows numbering
// (0 Win32s, 1 Windows 9x, 2 NT family); every other host reports
// kPlatformOther and describes itself in `name` and `release`.
struct SOsVersion {
  static constexpr int32_t kPlatformOther = 100;
  int32_t platformId = kPlatformOther;
  uint32_t major = 0, minor = 0, build = 0;
  std::string servicePack;
  std::string name;     // "Linux"
  std::string release;  // "6.1.0-13-amd64"
};

SProcessorInfo QueryProcessor();
SMemoryStatus QueryMemoryStatus();
SOsVersion QueryOsVersion();
// The host name, at most maxChars characters.
std::string QueryComputerName(size_t maxChars);
// The name of the user running the program, at most maxChars characters.
std::string QueryUserName(size_t maxChars);

}  // namespace plat
