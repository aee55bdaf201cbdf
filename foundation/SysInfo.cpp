/*
 * Fills one global record of the host while static objects are being constructed. Create queries
 * the platform layer and hands three results to Collect, which turns them into names, a version
 * text and flag bits; the computer and user names are stored afterwards. Collect clears the family
 * bits and the version text first, so a second run keeps nothing stale of them.
 */
#include "foundation/SysInfo.h"

#include <cstdio>

CSysInfo g_SysInfo;

namespace {

CString Version3(uint32_t major, uint32_t minor, uint32_t build) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%u.%u.%u", major, minor, build);
  return buf;
}

}  // namespace

int CSysInfo::Create() {
  Collect(plat::QueryOsVersion(), plat::QueryMemoryStatus(), plat::QueryProcessor());
  m_ComputerName = plat::QueryComputerName(15);
  m_UserName = plat::QueryUserName(256);
  return 1;
}

void CSysInfo::Collect(const plat::SOsVersion& os, const plat::SMemoryStatus& memory, const plat::SProcessorInfo& cpu) {
  const uint32_t familyFlags = kFlagWin32s | kFlagWin95 | kFlagWin98 | kFlagWinNT;
  m_Version = os;
  m_OsVersion.clear();
  m_Flags &= ~familyFlags;
  switch (os.platformId) {
    case 0: m_OsName = "Windows 3.11/Win32s"; break;
    case 1: m_OsName = "Windows 95/98"; break;
    case 2: m_OsName = "Windows NT"; break;
    default: break;
  }
  m_Memory = memory;
  m_Processor = cpu;

  // SSE follows the processor record, but the MMX bit is set after this branch whatever the record
  // says.
  if (cpu.hasCpuid) {
    m_Flags = cpu.mmx ? (m_Flags | kFlagMmx) : (m_Flags & ~kFlagMmx);
    m_Flags = cpu.sse ? (m_Flags | kFlagSse) : (m_Flags & ~kFlagSse);
  } else {
    m_Flags &= ~(kFlagMmx | kFlagSse);
  }
  m_Flags |= kFlagMmx;

  // On Windows 95/98 only the low word is the build number: 0x040A07CE gives 0x07CE = 1998, above
  // 1997, so Windows 98. That family leaves the version text empty.
  uint32_t build16 = os.build & 0xFFFF;
  switch (os.platformId) {
    case 0:
      m_OsName = "Windows 3.11/Win32s";
      m_OsVersion = Version3(os.major, os.minor, build16);
      m_Flags |= kFlagWin32s;
      break;
    case 1:
      if (build16 > 1997) {
        m_OsName = "Windows 98";
        m_Flags |= kFlagWin98;
      } else {
        m_OsName = "Windows 95";
        m_Flags |= kFlagWin95;
      }
      break;
    case 2:
      m_OsName = "Windows NT";
      m_OsVersion = Version3(os.major, os.minor, os.build);
      m_Flags |= kFlagWinNT;
      break;
    case plat::SOsVersion::kPlatformOther:
      // A host outside the Windows family names itself; none of the family bits apply.
      m_OsName = os.name.empty() ? "UNKNOWN OS" : os.name;
      m_OsVersion = Version3(os.major, os.minor, os.build);
      m_Flags &= ~familyFlags;
      break;
    default:
      m_OsName = "UNKNOWN OS";
      m_OsVersion = "UNKNOWN VERSION";
      m_Flags &= ~familyFlags;
      break;
  }
  m_ServicePack = os.servicePack;
}
