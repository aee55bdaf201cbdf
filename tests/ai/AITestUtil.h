#pragma once
// A work folder with the AI information archive under res\, terrains made by
// the writer and loaded into an AI map, and units placed on it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ai/AIMap.h"
#include "foundation/FatalError.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "tests/objects/UnitFixture.h"
#include "tools/AIInfoWriter.h"
#include "tools/TerrainWriter.h"
#include "world/WorldBase.h"

class CAIWorkFolder {
 public:
  explicit CAIWorkFolder(const CAIInfoWriter& info = CAIInfoWriter::Sample()) {
    plat::SetWorkPath(folder.GetPath());
    plat::ClearPathCache();
    plat::MakeFolder("res\\");
    plat::MakeFolder("maps\\");
    m_OldResources = g_ResourcesPath;
    g_ResourcesPath = "res\\";
    EXPECT_TRUE(info.WriteFile("res\\aiinfo.res"));
  }
  ~CAIWorkFolder() {
    g_ResourcesPath = m_OldResources;
    plat::SetWorkPath("");
    plat::ClearPathCache();
  }

  plat::TempFolder folder{"aimap"};

 private:
  CString m_OldResources;
};

// A terrain writer for `sx` x `sy` sections: flat ground at height 1 under a
// maximum height of 64 (so 8 height units a world unit), every tile kind 0.
inline CTerrainWriter FlatTerrain(int sx = 1, int sy = 1) {
  CTerrainWriter w;
  w.base = "test";
  w.maxHeight = 64.0f;
  w.sectionsX = sx;
  w.sectionsY = sy;
  w.ground = [](int, int) { return 1.0f; };
  return w;
}

// Writes the terrain to maps\<name>.mpr and loads it (with the graph rebuilt).
inline void LoadTerrain(CAIMap& map, const CTerrainWriter& w, bool graph = true, const char* name = "test") {
  const std::string path = std::string("maps\\") + name + ".mpr";
  ASSERT_TRUE(w.WriteFile(path));
  map.Reset();
  map.BeginLockUpdate();
  ASSERT_EQ(map.Load(path.c_str()), 1);
  map.EndLockUpdate();
  if (graph) {
    map.RebuildGraph();
    map.SetRefreshFlag(true);
  }
}

// A unit at a world position, walking at the fixture's stance.
inline std::unique_ptr<CUnit> MakeUnit(float x, float y, int layer = 3, float radius = 0.4f) {
  auto unit = std::make_unique<CUnit>();
  unit->PlacePosition({x, y, 0});
  unit->moveLayer = layer;
  unit->outerRadius = radius;
  SetFixtureStance(unit->info);
  return unit;
}

// The text of the fatal error that `fn` raises ("" when none).
template <class F>
std::string FatalTextOf(F&& fn) {
  CFatalErrorCapture capture;
  try {
    fn();
  } catch (const SFatalErrorRaised& raised) {
    return raised.text;
  }
  return "";
}
