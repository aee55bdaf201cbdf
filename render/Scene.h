#pragma once
// Scene files (".amf" under "scenes\"): one animated model as a modelling
// tool exports it. The reader turns a file into one fake figure per mesh
// object (vertices built from the face corners, faces, material groups), one
// object node per mesh object (name, parent, pivot, key tracks, morph frames)
// and the scene's materials. Welding, normals, packing and the node
// hierarchy come after, when a fake unit loads the scene.
//
// What the reader accepts: counts that fit in the bytes left; corner indices
// below the object's vertex counts and below 65536; a frame count of at least
// 1; every mesh object with at least as many position and rotation keys as
// frames. Anything else is refused whole, like a file that does not open.
// Faces that no material group lists are dropped (and logged).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/AArray.h"
#include "foundation/Quaternion.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "render/Base3D.h"
#include "render/BoundingVolume.h"
#include "render/FigData.h"
#include "render/Material.h"
#include "render/PositionBlock.h"
#include "render/TLPipeline.h"

// The version mark of files that carry scale keys.
constexpr uint32_t kSceneScaleKeysMark = 0x1468FCCA;

// A face of a fake figure: words 0-2 the figure vertex of each corner, 3-5
// the texture coordinate of each corner (a figure vertex's own index), 6-8
// the corners' geometry vertices as read (later the normals), 9-11 the face
// normal and 12 the plane distance (both filled later).
struct SFakeFace {
  uint32_t words[13];

  Vec3 Normal() const { return {Word(9), Word(10), Word(11)}; }
  float Distance() const { return Word(12); }
  void SetPlane(const Vec3& normal, float distance) {
    SetWord(9, normal.x);
    SetWord(10, normal.y);
    SetWord(11, normal.z);
    SetWord(12, distance);
  }

 private:
  float Word(int i) const { return std::bit_cast<float>(words[i]); }
  void SetWord(int i, float value) { words[i] = std::bit_cast<uint32_t>(value); }
};
static_assert(sizeof(SFakeFace) == 52);

// A material group: the material's name and the faces that use it.
struct SMeshMatGroup {
  CString name;
  std::vector<uint32_t> faces;
};

// One mesh object of a scene on its way to a figure.
class CFakeFigure : public CBase3D {
 public:
  static constexpr int kClassId = 71;

  int Create() override { return 1; }
  void Destroy() override {}
  CString GetName() const override { return m_Name; }
  const char* GetClassName() const override { return "CFakeFigure"; }
  int GetClassId() const override { return kClassId; }
  // A fake figure's placement is never saved.
  void SaveTransform(CSave&) override {}
  void LoadTransform(CSave&) override {}

  CString m_Name;
  CAArray<Vec3> m_Positions;
  CAArray<STexCoord> m_TexCoords;
  CAArray<SFakeFace> m_Faces;
  std::vector<SMeshMatGroup> m_Groups;
  // Filled by the mesh preparation.
  CAArray<Vec3> m_Normals;
  CAArray<SPositionBlock> m_PositionBlocks;
  CAArray<SPositionBlock> m_NormalBlocks;
  CAArray<SFigCorner> m_Corners;
  CAArray<STLLightingPair> m_LightingPairs;
  CAArray<uint16_t> m_Indices;
  SBoundingVolume m_Bounds{};
  // From the last material name: the texture and material type codes.
  int32_t m_TextureType = 0;
  int32_t m_MaterialType = 0;
};

struct SScenePositionKey {
  int16_t frame;
  Vec3 position;
};
struct SSceneRotationKey {
  int16_t frame;
  float angle;  // radians, about the axis
  Vec3 axis;
};
struct SSceneMorphFrame {
  int16_t frame;
  std::vector<Vec3> positions;  // one per figure vertex
};

struct SScenePlacement {
  Vec3 position = {0, 0, 0};
  CQuaternion orientation = {1, 0, 0, 0};
};

// One mesh object's place in the scene's hierarchy and its key tracks.
struct SObjectNode {
  CString name;
  CString parentName;  // empty for the top-level object
  Vec3 pivot = {0, 0, 0};
  std::vector<SScenePositionKey> positionKeys;
  std::vector<SSceneRotationKey> rotationKeys;
  std::vector<Vec3> scaleKeys;  // only in files with the version mark
  std::vector<SSceneMorphFrame> morphFrames;
  // Filled by the hierarchy steps.
  Vec3 restPosition = {0, 0, 0};
  CQuaternion restOrientation = {1, 0, 0, 0};
  Vec3 basePosition = {0, 0, 0};
  CQuaternion baseOrientation = {1, 0, 0, 0};
  std::vector<SObjectNode*> children;
  // One placement per frame; the first is the rest pose.
  std::vector<SScenePlacement> placements;
};

// What a scene file holds.
struct SScene {
  int16_t frameCount = 0;
  std::vector<std::unique_ptr<CFakeFigure>> figures;
  std::vector<std::unique_ptr<CMaterial>> materials;
  std::vector<SObjectNode> nodes;
};

// Reads a scene file's bytes. 1 on success; 0 when the file breaks one of the
// rules above (the scene is then left empty).
int ReadScene(const void* data, size_t size, SScene& scene);
