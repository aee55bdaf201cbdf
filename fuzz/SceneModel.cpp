// Scene files (.amf) with their mapping files ("Ini's\NAME.reg") of any bytes,
// made into a fake unit's model: texture coordinates moved onto their sheet,
// meshes welded, moved into their nodes, packed, with normals, corners and
// the scene tree. The input is a 32-bit length, the scene's bytes and then
// the mapping file's. Damaged content of the game is a fatal error, caught
// here; nothing else ends the program and what is built stays inside its
// figures.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/FatalError.h"
#include "fuzz/FuzzSeeds.h"
#include "platform/Files.h"
#include "render/SceneModel.h"
#include "tools/RegWriter.h"
#include "tools/SceneWriter.h"

namespace {

// A textured body with an arm and a marker, posed over `frames` frames.
std::vector<uint8_t> Scene(int frames, bool morphs) {
  SSceneWriterScene s;
  s.frameCount = frames;
  SSceneWriterObject body;
  body.name = "body";
  body.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  body.texVertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  body.faces = {{{0, 1, 2}, {0, 1, 2}}, {{0, 2, 3}, {0, 2, 3}}};
  body.groups = {{"body.um.sk", {0}}, {"trim.tm.me", {1}}};
  HoldPose(body, frames, {0, 0, 0}, {0, 0, 1}, 0);
  if (morphs) body.morphs = {{0, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}}};
  SSceneWriterObject arm = body;
  arm.name = "arm";
  arm.parent = "body";
  HoldPose(arm, frames, {1, 0, 0}, {0, 1, 0}, 0.5f);
  s.meshes = {body, arm};
  SSceneWriterObject marker;
  marker.name = "marker";
  marker.parent = "arm";
  marker.dummyGeomCount = 1;
  HoldPose(marker, frames, {0, 0, 1}, {0, 0, 1}, 0);
  s.dummies = {marker};
  SSceneWriterMaterial coat, trim;
  coat.name = "body.um.sk";
  coat.texture = "coat.bmp";
  trim.name = "trim.tm.me";
  trim.texture = "trim.bmp";
  s.materials = {coat, trim};
  return WriteScene(s);
}

// The mapping of both textures on one sheet; `partial` leaves the trim's
// rectangle incomplete.
std::vector<uint8_t> Mapping(bool partial) {
  CRegWriter reg;
  reg.SetInt("Dimentions", "Width", 512);
  reg.SetInt("Dimentions", "Height", 256);
  for (auto [key, value] : {std::pair{"X", 64}, std::pair{"Y", 0}, std::pair{"Width", 128}, std::pair{"Height", 256}})
    reg.SetInt("coat.bmp", key, value);
  reg.SetString("coat.bmp", "Main Texture Name", "sheet01");
  reg.SetInt("trim.bmp", "X", 5);
  if (!partial) {
    reg.SetInt("trim.bmp", "Y", 6);
    reg.SetInt("trim.bmp", "Width", 7);
    reg.SetInt("trim.bmp", "Height", 8);
  }
  reg.SetString("trim.bmp", "Main Texture Name", "sheet02");
  return reg.Build();
}

}  // namespace

void FuzzSeeds(CFuzzSeeds& seeds) {
  seeds.Add("model", FuzzPair(Scene(1, false), Mapping(false)));
  seeds.Add("model", FuzzPair(Scene(3, true), Mapping(true)));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> scene, reg;
  if (!FuzzSplit(data, size, scene, reg)) return 0;
  static const CString mapping = FuzzFolder() / "fz.reg";
  if (!plat::WriteWholeFile(mapping, reg.data(), reg.size())) abort();
  SSceneModel model;
  int built = 0;
  try {
    CFatalErrorCapture capture;
    built = BuildSceneModel(scene.data(), scene.size(), "scenes\\fz.amf", mapping.c_str(), false, model);
  } catch (const SFatalErrorRaised&) {
    return 0;
  }
  if (!built) return 0;
  if (model.tracks.size() != model.scene.figures.size()) abort();
  for (const auto& figure : model.scene.figures) {
    const int32_t corners = figure->m_Corners.GetSize();
    for (uint16_t index : figure->m_Indices)
      if (int32_t(index) >= corners) abort();
  }
  if (!model.scene.figures.empty() && !model.textureNames.empty()) FuzzAccepted("model");
  return 0;
}
