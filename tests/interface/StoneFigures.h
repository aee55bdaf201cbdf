#pragma once
// Small figures in place of the menu stones the screens show as screen
// models ("unmoco1", "unmoco2"): a root part "stone", a box of 0.4 on each
// side around the figure's origin, with the parts the screens show and hide
// as small boxes beside it, and an .adb table of animation records of kind 1
// named "anim<index>" (indices 1 to 8) and the resting record "rest". They
// go into "res\figures.res", which the client world's figure and map-object
// managers open; a geometry manager made afterwards reads them too.
#include <string>
#include <vector>

#include "interface/I3DScreenModel.h"
#include "objects/AdbLayout.h"
#include "objects/MapObjectManager.h"
#include "objects/Object3D.h"
#include "render/AnimationSystem.h"
#include "render/FigureManager.h"
#include "tools/ResWriter.h"
#include "tools/SampleDrawing.h"
#include "world/WorldClient.h"

namespace stones {

inline const std::vector<std::string> kParts = {"save",    "savelabel",    "load",  "loadlabel",
                                                "options", "optionslabel", "but03", "button03_multiplayer"};
constexpr float kHalfSide = 0.2f;

inline SSampleFigure StoneFigure(const std::string& name) {
  SSampleFigure figure;
  figure.name = name;
  SSampleNode stone;
  stone.name = "stone";
  stone.shapes.push_back({SSampleShape::kBox, {-kHalfSide, -kHalfSide, -kHalfSide, kHalfSide, kHalfSide, kHalfSide}});
  figure.nodes.push_back(stone);
  for (const std::string& part : kParts) {
    SSampleNode node;
    node.name = part;
    node.parent = "stone";
    node.at = {1, 0, 0};
    node.shapes.push_back({SSampleShape::kBox, {-0.05f, -0.05f, -0.05f, 0.05f, 0.05f, 0.05f}});
    figure.nodes.push_back(node);
  }
  figure.hasAdb = true;
  figure.values = {0, 0, 0};
  for (uint32_t index = 1; index <= 8; ++index) {
    figure.records.push_back({"anim" + std::to_string(index), AdbFlags(1, index)});
    figure.lengths.push_back(4);
  }
  figure.records.push_back({"rest", CI3DScreenModel::kDefaultAnimationCode});
  figure.lengths.push_back(4);
  return figure;
}

// Writes both stones and opens them in the client world (which must exist);
// false when a step fails.
inline bool InstallStones() {
  CResWriter archive;
  for (const char* name : {"unmoco1", "unmoco2"}) {
    const SSampleFigure figure = StoneFigure(name);
    if (!AddSampleFigure(archive, figure)) return false;
    const std::vector<uint8_t> adb = BuildAdbTable(figure.records);
    archive.Add(std::string(name) + ".adb", adb.data(), adb.size());
  }
  CFigureManager* figures = g_WorldClient.GetFigureManager();
  CMapObjectManager* objects = g_WorldClient.GetMapObjectManager();
  if (!archive.WriteFile("res/figures.res") || !figures || !objects) return false;
  // A fixture may have opened the archive it wrote before: the managers read
  // the stones' archive in its place.
  figures->CloseArchive("res\\figures.res");
  objects->CloseArchive("res\\figures.res");
  return figures->OpenArchive("res\\figures.res") && objects->OpenArchive("res\\figures.res");
}

// The name of the model's animation now playing, empty for none.
inline std::string Playing(const CI3DScreenModel& model) {
  CObject3D* object = model.GetObject();
  const SADEntry* entry =
      object && object->GetAnimationSystem() ? object->GetAnimationSystem()->GetCurrentEntry() : nullptr;
  return entry ? std::string(entry->Name()) : std::string();
}

}  // namespace stones
