#pragma once
// A temporary folder with the sample AI information as the resources folder,
// for the AI map's fuzz targets; it lives until the process ends.
#include <cstdlib>
#include <vector>

#include "ai/AIMap.h"
#include "platform/TempFolder.h"
#include "tools/AIInfoWriter.h"
#include "tools/TerrainWriter.h"
#include "world/WorldBase.h"

inline const plat::TempFolder& AIFuzzFolder() {
  static const plat::TempFolder* folder = [] {
    auto* f = new plat::TempFolder("aifuzz");
    CAIInfoWriter::Sample().WriteFile(*f / "aiinfo.res");
    g_ResourcesPath = f->GetPath();
    return f;
  }();
  return *folder;
}

// A map of one section with the ground of the function, loaded as a zone
// loads (the graph built when the batch closes); it lives until the process
// ends.
inline CAIMap* MakeFuzzMap(CTerrainWriter::HeightFn ground) {
  AIFuzzFolder();
  auto* map = new CAIMap;
  CTerrainWriter terrain;
  terrain.base = "fz";
  terrain.ground = std::move(ground);
  const std::vector<uint8_t> image = terrain.Build();
  map->BeginLockUpdate();
  if (map->LoadImage(image.data(), image.size(), "fz") != 1) abort();
  map->RebuildGraph();
  map->EndLockUpdate();
  map->SetRefreshFlag(true);
  return map;
}
