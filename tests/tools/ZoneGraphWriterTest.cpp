/*
 * Builds the graph of a small sample zone from files in a temporary folder, then loads it into a
 * CAIMap and demands the same bytes back. The AI info and the terrain must be written first, since
 * WriteZoneGraph works from the folder and the zone file. The map's cells are then counted to show
 * that the sample exercises more than plain open ground.
 */
#include "tools/ZoneGraphWriter.h"

#include <gtest/gtest.h>

#include "ai/AIMap.h"
#include "foundation/MemorySave.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "tools/AIInfoWriter.h"
#include "tools/TerrainWriter.h"
#include "world/WorldBase.h"

namespace {

TEST(ZoneGraphWriterTest, ASampleZoneGraphReadsAndWritesBackByteForByte) {
  plat::TempFolder folder("zonegraph");
  ASSERT_TRUE(CAIInfoWriter::Sample().WriteFile(folder / "aiinfo.res"));
  CTerrainWriter terrain;
  ASSERT_TRUE(CTerrainWriter::Sample("lake", "lake", 3, 3, terrain));
  // The refused sample is given the same writer, which must still hold the lake when it is saved
  // next.
  EXPECT_FALSE(CTerrainWriter::Sample("desert", "d", 1, 1, terrain));
  ASSERT_TRUE(terrain.WriteFile(folder / "lake.mpr"));

  std::string error;
  ASSERT_TRUE(WriteZoneGraph(folder / "lake.mpr", folder.GetPath(), folder / "lake.grp", &error)) << error;
  std::vector<uint8_t> written;
  ASSERT_TRUE(plat::ReadWholeFile(folder / "lake.grp", written));
  // The size is exact: 8 + 8 * 24 * 24 * 19 = 87560 bytes.
  ASSERT_EQ(written.size(), 8u + 8u * 24u * 24u * 19u);

  // The zone loads with that graph, and writes it back unchanged.
  const CString resources = g_ResourcesPath;
  // The resource path is global, so it points at the temporary folder only while the map loads and
  // is put back afterwards.
  g_ResourcesPath = folder.GetPath();
  CAIMap map;
  map.BeginLockUpdate();
  ASSERT_EQ(map.Load((folder / "lake.mpr").c_str()), 1);
  CMemorySave stream;
  stream.Write(written.data(), uint32_t(written.size()));
  // Writing leaves the stream at its end; LoadGraph has to read from the start.
  stream.Seek(0);
  ASSERT_EQ(map.LoadGraph(stream), 1);
  map.EndLockUpdate();
  g_ResourcesPath = resources;
  CMemorySave again;
  map.WriteGraph(again);
  EXPECT_EQ(std::vector<uint8_t>(again.GetBuffer(), again.GetBuffer() + again.GetSize()), written);
  // The sample reaches what the graph tells apart: liquid and rocks.
  int liquid = 0, closed = 0;
  for (int y = 0; y < map.Height(); ++y)
    for (int x = 0; x < map.Width(); ++x) {
      liquid += (map.Cell(x, y).flags & 0x80) != 0;
      closed += map.ClassOf(x, y, 3) == 0;
    }
  EXPECT_GT(liquid, 100);
  EXPECT_GT(closed, 100);

  // A missing zone must fail with its file name in the error. The buffer can be reused here
  // because its comparison is done.
  EXPECT_FALSE(BuildZoneGraph(folder / "none.mpr", folder.GetPath(), written, &error));
  EXPECT_NE(error.find("none.mpr"), std::string::npos);
}

}  // namespace
