/*
 * Asks the processor, the kernel and the user database for facts about the host. The queries share
 * no state and can run in any order; a failed one leaves defaults or an empty string instead of
 * reporting an error.
 */
#include "platform/SysInfo.h"

#include <pwd.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace plat {

SProcessorInfo QueryProcessor() {
  SProcessorInfo info;
#if defined(__i386__) || defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Returns 0 when leaf 1 is not supported, and the feature flags then stay false.
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    info.hasCpuid = true;
    info.mmx = (d >> 23) & 1;
    info.sse = (d >> 25) & 1;
  }
#endif
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  info.processorCount = n > 0 ? static_cast<uint32_t>(n) : 1;
  long page = sysconf(_SC_PAGESIZE);
  info.pageSize = page > 0 ? static_cast<uint32_t>(page) : 4096;
  return info;
}

SMemoryStatus QueryMemoryStatus() {
  SMemoryStatus m;
  struct sysinfo si;
  if (sysinfo(&si) == 0) {
    // The kernel counts memory in blocks of mem_unit bytes. The counts are widened to 64 bits
    // before multiplying, so large sizes do not overflow where long has 32 bits.
    uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    m.totalPhysical = static_cast<uint64_t>(si.totalram) * unit;
    m.availablePhysical = (static_cast<uint64_t>(si.freeram) + si.bufferram) * unit;
    m.totalVirtual = (static_cast<uint64_t>(si.totalram) + si.totalswap) * unit;
    m.availableVirtual = (static_cast<uint64_t>(si.freeram) + si.bufferram + si.freeswap) * unit;
  }
  return m;
}

SOsVersion QueryOsVersion() {
  SOsVersion v;
  struct utsname u;
  if (uname(&u) == 0) {
    v.name = u.sysname;
    v.release = u.release;
    // "6.1.0-13-amd64" -> 6, 1, 0
    const char* p = u.release;
    char* end = nullptr;
    uint32_t parts[3] = {};
    for (int i = 0; i < 3 && *p; ++i) {
      unsigned long n = std::strtoul(p, &end, 10);
      if (end == p) break;
      parts[i] = static_cast<uint32_t>(n);
      p = end;
      // Parsing stops at the first number not followed by a dot: "6.1-rc2" gives 6, 1 and 0.
      if (*p != '.') break;
      ++p;
    }
    v.major = parts[0];
    v.minor = parts[1];
    v.build = parts[2];
  }
  return v;
}

std::string QueryComputerName(size_t maxChars) {
  char buf[256] = {};
  // One byte less than the zeroed buffer, so a cut name still ends in zero.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  std::string name = buf;
  if (name.size() > maxChars) name.resize(maxChars);
  return name;
}

std::string QueryUserName(size_t maxChars) {
  std::string name;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* result = nullptr;
  // The name lies in buf, so it is copied; USER is only the fallback.
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_name)
    name = result->pw_name;
  if (name.empty()) {
    if (const char* env = std::getenv("USER")) name = env;
  }
  if (name.size() > maxChars) name.resize(maxChars);
  return name;
}

}  // namespace plat
