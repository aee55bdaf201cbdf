/*
 * Queries the host's processor, memory, operating system and names, and checks mainly bounds that
 * hold across machines, such as available memory not exceeding the total; the processor feature
 * flags are asserted only on 64-bit x86.
 */
#include "platform/SysInfo.h"

#include <gtest/gtest.h>

TEST(SysInfoTest, ReportsTheHost) {
  plat::SProcessorInfo cpu = plat::QueryProcessor();
  EXPECT_GE(cpu.processorCount, 1u);
  EXPECT_GT(cpu.pageSize, 0u);
#if defined(__x86_64__)
  EXPECT_TRUE(cpu.hasCpuid);
  EXPECT_TRUE(cpu.mmx);  // every 64-bit x86 has both
  EXPECT_TRUE(cpu.sse);
#endif
  plat::SMemoryStatus mem = plat::QueryMemoryStatus();
  EXPECT_GT(mem.totalPhysical, 0u);
  EXPECT_LE(mem.availablePhysical, mem.totalPhysical);
  EXPECT_GE(mem.totalVirtual, mem.totalPhysical);
  plat::SOsVersion os = plat::QueryOsVersion();
  EXPECT_EQ(os.platformId, plat::SOsVersion::kPlatformOther);
  EXPECT_FALSE(os.name.empty());
  EXPECT_LE(plat::QueryComputerName(15).size(), 15u);
  EXPECT_LE(plat::QueryUserName(3).size(), 3u);
}
