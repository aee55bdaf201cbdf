// A scene file (.amf) on arbitrary bytes: read whole or refused, never a read
// past the file or an allocation its bytes do not pay for; what is accepted
// keeps every corner on a figure vertex and every group on a face.
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSeeds.h"
#include "render/Scene.h"
#include "tools/SceneWriter.h"

namespace {

// The flags choose which optional parts the scene carries, so that each seed reaches a different
// label at the end of the entry point.
SSceneWriterScene Seed(bool marked, bool textured, bool morphs) {
  SSceneWriterScene s;
  s.scaleKeys = marked;
  s.frameCount = 2;
  SSceneWriterObject body;
  body.name = "body";
  body.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  if (textured) body.texVertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  body.faces = {{{0, 1, 2}, {0, 1, 2}}, {{0, 2, 3}, {0, 2, 3}}};
  body.groups = {{"body.um.sk", {0, 1}}};
  HoldPose(body, 2, {0, 0, 0}, {0, 0, 1}, 0);
  // One morph frame needs a position for each of the four vertices; these double the square's
  // size.
  if (morphs) body.morphs = {{0, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}}};
  // Copied only now, so that the arm gets the body's faces, group, pose and morphs; only its name
  // and parent differ.
  SSceneWriterObject arm = body;
  arm.name = "arm";
  arm.parent = "body";
  s.meshes = {body, arm};
  SSceneWriterObject dummy;
  dummy.name = "marker";
  dummy.dummyGeomCount = 1;
  HoldPose(dummy, 2, {0, 0, 0}, {0, 0, 1}, 0);
  if (morphs) dummy.morphs = {{0, {{1, 1, 1}}}};
  s.dummies = {dummy};
  SSceneWriterMaterial m;
  m.name = "body.um.sk";
  m.texture = "body.bmp";
  s.materials = {m};
  return s;
}

}  // namespace

void FuzzSeeds(CFuzzSeeds& seeds) {
  seeds.Add("marked", WriteScene(Seed(true, true, true)));
  seeds.Add("unmarked", WriteScene(Seed(false, true, false)));
  seeds.Add("untextured", WriteScene(Seed(true, false, true)));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // An exact-size copy, so that a read past the file shows.
  std::vector<uint8_t> bytes(data, data + size);
  SScene scene;
  if (!ReadScene(bytes.data(), bytes.size(), scene)) {
    // A refusal must leave nothing half-read behind.
    if (!scene.figures.empty() || !scene.nodes.empty() || !scene.materials.empty()) __builtin_trap();
    return 0;
  }
  // Figures and nodes are parallel lists: the loop uses one index for both, so their sizes are
  // compared first. A frame count of at least 1 also keeps the cast to size_t below from wrapping.
  if (scene.frameCount < 1 || scene.figures.size() != scene.nodes.size()) __builtin_trap();
  bool textured = false, morphs = false;
  for (size_t i = 0; i < scene.figures.size(); ++i) {
    const CFakeFigure& figure = *scene.figures[i];
    const uint32_t vertices = uint32_t(figure.m_Positions.GetSize());
    // Holds for untextured scenes too, whose coordinates then all count as zero.
    if (figure.m_TexCoords.GetSize() != figure.m_Positions.GetSize()) __builtin_trap();
    // All six words index the figure's vertices, so with 4 vertices each must be 0 to 3.
    for (const SFakeFace& face : figure.m_Faces)
      for (int k = 0; k < 6; ++k)
        if (face.words[k] >= vertices) __builtin_trap();
    for (const SMeshMatGroup& group : figure.m_Groups)
      for (uint32_t f : group.faces)
        if (f >= uint32_t(figure.m_Faces.GetSize())) __builtin_trap();
    const SObjectNode& node = scene.nodes[i];
    // More keys than frames are allowed, fewer are not.
    if (node.positionKeys.size() < size_t(scene.frameCount) || node.rotationKeys.size() < size_t(scene.frameCount))
      __builtin_trap();
    for (const SSceneMorphFrame& frame : node.morphFrames)
      if (frame.positions.size() != vertices) __builtin_trap();
    for (const STexCoord& t : figure.m_TexCoords) textured = textured || t.u != 0 || t.v != 0;
    morphs = morphs || !node.morphFrames.empty();
  }
  // An accepted scene may have no nodes; it gets no label, and nodes[0] must not be touched.
  if (scene.nodes.empty()) return 0;
  // The first node alone decides whether the scene is marked. Texture is tested before morphs, so
  // the seed with morphs but no texture counts as untextured; a marked, textured scene without
  // morphs gets no label.
  if (scene.nodes[0].scaleKeys.empty())
    FuzzAccepted("unmarked");
  else if (!textured)
    FuzzAccepted("untextured");
  else if (morphs)
    FuzzAccepted("marked");
  return 0;
}
