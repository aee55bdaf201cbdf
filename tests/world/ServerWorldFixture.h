#pragma once
// A work folder of its own with the files a server world needs to be created
// (the message base and the AI information under res\), the settings pointing
// at it, and a small zone of stones on a flat terrain. No test framework
// here, so that fuzz targets and benchmarks can use it too.
#include <string>
#include <vector>

#include "foundation/GameSettings.h"
#include "foundation/MemorySave.h"
#include "objects/MapObjectManager.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "tools/AIInfoWriter.h"
#include "tools/FigureFiles.h"
#include "tools/MessageBase.h"
#include "tools/MobWriter.h"
#include "tools/ResWriter.h"
#include "tools/SampleContent.h"
#include "tools/SampleDrawing.h"
#include "tools/TerrainWriter.h"
#include "tools/ZoneGraphWriter.h"
#include "world/WorldServer.h"

class CServerWorkFolder {
 public:
  // `unitFigures` false leaves res\figures.res to a test that writes its own
  // (an archive opened first hides the same names in later ones).
  explicit CServerWorkFolder(bool unitFigures = true) {
    plat::SetWorkPath(folder.GetPath());
    plat::ClearPathCache();
    g_GameSettings = CGameSettings();
    plat::MakeFolder("res\\");
    plat::MakeFolder("maps\\");
    ok = WriteMessageBase("res\\SMessBase.reg") && CAIInfoWriter::Sample().WriteFile("res\\aiinfo.res") &&
         (!unitFigures || WriteUnitFigures("res\\figures.res"));
  }
  ~CServerWorkFolder() {
    g_GameSettings = CGameSettings();
    plat::SetWorkPath("");
    plat::ClearPathCache();
  }

  // The sample's unit figures, so that units placed by a test have their
  // parts and their true heights; written before any world opens the file.
  static bool WriteUnitFigures(const char* path) {
    CResWriter archive;
    if (!AddSampleMenus(archive)) return false;  // every world's figure manager reads them
    // The figures the tests' objects name without needing their parts, each
    // a skeleton of no nodes: "none" (the stones of the test zones have no
    // figure name), the trap a unit lays, the effects' arrow and bird, and
    // the menu stone, goblin and wisp.
    const std::vector<uint8_t> noNodes = BuildSkeletonLinks({});
    for (const char* name : {"none", "st.tr.130", "efar1", "unmobi", "unmoco2", "unmogo", "unmowi"})
      if (!archive.Add(std::string(name) + ".lnk", noNodes.data(), noNodes.size())) return false;
    for (const char* name : {"unhuma", "unhufe"})
      if (!AddSampleFigure(archive, {name, "humanoid", {}, false, {}, {}, {}})) return false;
    return AddSampleFigure(archive, {"unbeast", "beast", {}, false, {}, {}, {}}) && archive.WriteFile(path);
  }

  static bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
    return plat::WriteWholeFile(path, bytes.data(), bytes.size());
  }

  // A flat terrain of one section (64 x 64 cells) at a content path.
  static bool WriteFlatZone(const char* path) {
    CTerrainWriter terrain;
    terrain.base = "flat";
    return terrain.WriteFile(path);
  }

  // The region graph of the flat terrain, built once for the process from
  // the work folder's res\aiinfo.res.
  static const std::vector<uint8_t>& FlatZoneGraph() {
    static const std::vector<uint8_t> bytes = [] {
      std::vector<uint8_t> graph;
      if (!WriteFlatZone("maps\\flat-graph.mpr") || !BuildZoneGraph("maps\\flat-graph.mpr", "res\\", graph, nullptr))
        graph.clear();
      return graph;
    }();
    return bytes;
  }

  // maps\zone.mpr (flat, with its graph maps\zone.grp), maps\zone.mob and
  // maps\other.mob. Each object file holds plain stones with ids 100, 102,
  // ... and special stones with ids 101, 103, ... (ids 10 higher in
  // "other"), `pairs` of each, and a wind of force 0.5 (in x for "zone", in
  // y for "other").
  bool MakeStoneZone(int pairs = 1) {
    return WriteFlatZone("maps\\zone.mpr") && WriteFile("maps\\zone.grp", FlatZoneGraph()) &&
           WriteStoneFile("maps\\zone.mob", 0, pairs) && WriteStoneFile("maps\\other.mob", 10, pairs);
  }

  static bool WriteStoneFile(const char* path, int32_t base, int pairs) {
    std::vector<CMEObject> stones(size_t(2 * pairs));
    SMobContent content;
    content.settings.windDirection = base ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    content.settings.windForce = 0.5f;
    for (int i = 0; i < 2 * pairs; ++i) {
      CMEObject& record = stones[size_t(i)];
      record.id = 100 + base + i;
      record.factoryType = kCodeStone;
      record.special = uint8_t(i % 2);
      record.position = {10.0f + float(i), 20.0f, 0};
      content.records.push_back(&record);
    }
    return WriteMobFile(path, content);
  }

  plat::TempFolder folder;
  bool ok = false;
};
