/*
 * Tests how raw system and processor records become flags, names and version text. Most checks
 * pass made-up records to Collect, so they do not depend on the machine. The last test reads the
 * global record instead and makes loose checks that suit different hosts.
 */
#include "foundation/SysInfo.h"

#include <gtest/gtest.h>

namespace {

plat::SProcessorInfo Cpu(bool cpuid, bool mmx, bool sse) {
  plat::SProcessorInfo c;
  c.hasCpuid = cpuid;
  c.mmx = mmx;
  c.sse = sse;
  return c;
}

// The service pack text is fixed, and the family test expects it back unchanged.
plat::SOsVersion Os(int32_t id, uint32_t major, uint32_t minor, uint32_t build) {
  plat::SOsVersion v;
  v.platformId = id;
  v.major = major;
  v.minor = minor;
  v.build = build;
  v.servicePack = "Service Pack 1";
  return v;
}

}  // namespace

TEST(SysInfoTest, ProcessorFlags) {
  CSysInfo info;
  info.Collect(Os(2, 5, 0, 2195), {}, Cpu(true, false, false));
  // The MMX flag is expected although the record says false, while the SSE flag follows the
  // record.
  EXPECT_EQ(info.GetFlags() & (CSysInfo::kFlagMmx | CSysInfo::kFlagSse), CSysInfo::kFlagMmx);
  info.Collect(Os(2, 5, 0, 2195), {}, Cpu(true, true, true));
  EXPECT_TRUE(info.GetFlags() & CSysInfo::kFlagSse);
  // The same object had SSE set by the call before, so this also shows that Collect clears old
  // flags.
  info.Collect(Os(2, 5, 0, 2195), {}, Cpu(false, true, true));  // no identification instruction
  EXPECT_EQ(info.GetFlags() & (CSysInfo::kFlagMmx | CSysInfo::kFlagSse), CSysInfo::kFlagMmx);
}

TEST(SysInfoTest, SystemFamilies) {
  // For the first three families the build number sits in the low 16 bits: 0x12340007 counts as 7.
  // The NT row uses its build whole.
  struct {
    plat::SOsVersion os;
    const char* name;
    const char* version;
    uint32_t flag;
  } cases[] = {
      {Os(0, 3, 11, 0x12340007), "Windows 3.11/Win32s", "3.11.7", CSysInfo::kFlagWin32s},
      {Os(1, 4, 10, 0x040A07CE), "Windows 98", "", CSysInfo::kFlagWin98},  // build 1998
      {Os(1, 4, 0, 0x040003B6), "Windows 95", "", CSysInfo::kFlagWin95},
      {Os(2, 5, 1, 2600), "Windows NT", "5.1.2600", CSysInfo::kFlagWinNT},
      {Os(7, 1, 2, 3), "UNKNOWN OS", "UNKNOWN VERSION", 0},
  };
  for (const auto& c : cases) {
    CSysInfo info;
    info.Collect(c.os, {}, Cpu(true, true, false));
    EXPECT_EQ(info.GetOsName(), c.name);
    EXPECT_EQ(info.GetOsVersion(), c.version) << c.name;
    // The mask drops the processor flags, so the family flag is compared alone.
    EXPECT_EQ(info.GetFlags() & 0x1E0, c.flag) << c.name;
    EXPECT_EQ(info.GetServicePack(), "Service Pack 1");
  }
  // For a platform outside the known families the name comes from the record itself, and no family
  // flag is set.
  plat::SOsVersion host = Os(plat::SOsVersion::kPlatformOther, 6, 1, 0);
  host.name = "Linux";
  CSysInfo info;
  info.Collect(host, {}, Cpu(true, true, true));
  EXPECT_EQ(info.GetOsName(), "Linux");
  EXPECT_EQ(info.GetOsVersion(), "6.1.0");
  EXPECT_EQ(info.GetFlags() & 0x1E0, 0u);
}

TEST(SysInfoTest, TheGlobalRecordDescribesThisHost) {
  // Nothing here calls Collect, so the global must already be filled.
  EXPECT_STREQ(g_SysInfo.GetClassName(), "CSysInfo");
  EXPECT_EQ(g_SysInfo.GetClassId(), 13);
  EXPECT_TRUE(g_SysInfo.GetFlags() & CSysInfo::kFlagMmx);
  EXPECT_FALSE(g_SysInfo.GetOsName().empty());
  EXPECT_GT(g_SysInfo.GetMemoryStatus().totalPhysical, 0u);
}
