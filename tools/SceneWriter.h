#pragma once
// Writer of scene files (".amf"). It writes what it is given, so that tests
// can also make files that break the rules; a scene the game can load keeps
// these rules:
// - one position key and one rotation key per frame, frame numbers from 0
//   (MeshObjectAt fills them);
// - rotation keys are absolute orientations (not changes from the previous
//   key), as an axis and an angle in radians;
// - pivots are (0, 0, 0);
// - exactly one top-level object (empty parent name), every other object
//   naming its parent;
// - every face is listed by a material group, and the group's name is a
//   material of the scene ("name.texture.material", e.g. "body.um.sk").
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Vector.h"

struct SSceneWriterFace {
  uint32_t geom[3];
  uint32_t tex[3];
};

struct SSceneWriterGroup {
  std::string material;
  std::vector<uint32_t> faces;
};

struct SSceneWriterKey {
  int32_t frame;
  Vec3 value;   // position, rotation axis or scale
  float angle;  // rotation keys only, radians
};

struct SSceneWriterMorph {
  int32_t frame;
  std::vector<Vec3> positions;  // one per geometry vertex
};

// A mesh object, or a dummy object when it has no vertices, faces or groups
// (a dummy's morph keys still hold geomCount positions).
struct SSceneWriterObject {
  std::string name, parent;
  Vec3 pivot = {0, 0, 0};
  std::vector<Vec3> vertices;
  std::vector<Vec3> texVertices;  // u, v and an unused third value
  std::vector<SSceneWriterFace> faces;
  std::vector<SSceneWriterGroup> groups;
  std::vector<SSceneWriterKey> positions;
  std::vector<SSceneWriterKey> rotations;
  std::vector<Vec3> scales;  // written only in marked files, one per rotation key
  std::vector<SSceneWriterMorph> morphs;
  uint32_t dummyGeomCount = 0;  // the header's vertex count of a dummy object
};

struct SSceneWriterMaterial {
  std::string name, texture, texture2;
  float ambient[3] = {0.2f, 0.2f, 0.2f};
  float diffuse[3] = {0.8f, 0.8f, 0.8f};
  float specular[3] = {0, 0, 0};
  float power = 0;
  float alpha = 1;
};

struct SSceneWriterScene {
  bool scaleKeys = true;  // the version mark
  int16_t frameCount = 1;
  std::vector<SSceneWriterObject> meshes;
  std::vector<SSceneWriterObject> dummies;
  std::vector<SSceneWriterMaterial> materials;
};

// The keys of an object that stays at a position with an orientation for
// `frames` frames: one position and one rotation key per frame from 0, and
// unit scales.
void HoldPose(SSceneWriterObject& object, int frames, const Vec3& position, const Vec3& axis, float angle);

std::vector<uint8_t> WriteScene(const SSceneWriterScene& scene);
