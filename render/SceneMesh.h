#pragma once
// From a read scene to figure streams and a posing tree. Each mesh of a fake
// unit's scene is welded (near positions and texture coordinates merged),
// packed into position blocks, given smooth normals, corner tables and
// lighting pairs, and bounded, so that it becomes an ordinary figure. The
// object nodes are linked into one hierarchy and kept as a tree of scene
// nodes whose keys are relative to their parents; the tree poses the
// figures attached to it by name.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/AArray.h"
#include "foundation/Quaternion.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "render/Scene.h"

class CFigure;
class CGameBase;

// Index of the first entry within 0.00001 of the point (of the pair), else
// the point is appended and its new index returned.
int32_t WeldPosition(CAArray<Vec3>& unique, const Vec3& point);
int32_t WeldTexCoord(CAArray<STexCoord>& unique, const STexCoord& pair);

// Welds every mesh: positions and texture coordinates merged, faces and the
// morph frames of the node of the same index renumbered.
void WeldMeshes(std::vector<std::unique_ptr<CFakeFigure>>& figures, std::vector<SObjectNode>& nodes);
// Position blocks of every mesh (slots past the last position hold position 0).
void PackPositions(std::vector<std::unique_ptr<CFakeFigure>>& figures);
// Face planes, one smooth normal per position (the sum of the normals of the
// faces that use it), the faces' normal indices and the normal blocks.
void BuildNormals(std::vector<std::unique_ptr<CFakeFigure>>& figures);
// The sorted corner table, the triangle indices and the lighting pairs
// (padded to a multiple of four). False when a mesh has more corners than
// 16-bit triangle indices reach; that mesh is then left without corners.
bool BuildCornerTables(std::vector<std::unique_ptr<CFakeFigure>>& figures);
// The box and sphere around the mesh's positions.
void ComputeMeshBounds(CFakeFigure& mesh);

// Links every node's children by parent name and answers the index of the
// root (the last node without a parent; -1 when there is none). The root's
// rest transform becomes the base transform of it and every descendant.
int32_t LinkObjectNodes(std::vector<SObjectNode>& nodes);
void CopyRestTransform(SObjectNode& node);

// A rotation key of a scene node (40 bytes): its frame and the next, the
// parent-relative quaternion, and the axis and angle of the change to the
// next key once the keys are converted.
struct SSceneRotationKey40 {
  int32_t frame = 0;
  int32_t nextFrame = 0;
  CQuaternion rotation = {1, 0, 0, 0};
  Vec3 axis = {0, 0, 0};
  float angle = 0;
};
static_assert(sizeof(SSceneRotationKey40) == 40);

// A position key of a scene node (32 bytes): its frame and the next, the
// position and the difference to the next key's position.
struct SScenePositionKey32 {
  int32_t frame = 0;
  int32_t nextFrame = 0;
  Vec3 position = {0, 0, 0};
  Vec3 difference = {0, 0, 0};
};
static_assert(sizeof(SScenePositionKey32) == 32);

// Morph positions of one key interval.
struct SMorphingTrackTag {
  int32_t frame = 0;
  int32_t nextFrame = 0;
  std::vector<Vec3> positions;
};

// One node of a fake unit's scene tree.
struct SSceneNode {
  SSceneNode() = default;
  SSceneNode(const SSceneNode&) = delete;
  SSceneNode& operator=(const SSceneNode&) = delete;
  // Drops the attached figure's reference (never deleting it) and the subtree.
  ~SSceneNode();

  // The first figure named like the node (any case) is attached and posed;
  // then every child does the same.
  void AttachFigures(const std::vector<CFigure*>& figures);
  // The rest pose from rotation key 0 and the offset, applied to the
  // attached figure; then every child.
  void ResetPose();

  CString name, parentName, thirdName;
  SSceneNode* parent = nullptr;
  std::vector<std::unique_ptr<SSceneNode>> children;
  CFigure* figure = nullptr;
  int32_t counters[2] = {0, 0};
  int32_t lastFrame = 0;
  std::vector<SSceneRotationKey40> rotationKeys;
  int32_t currentRotationKey = -1;
  std::vector<SScenePositionKey32> positionKeys;
  int32_t currentPositionKey = -1;
  std::vector<Vec3> plotKeys;
  int32_t currentPlotKey = -1;
  std::vector<SMorphingTrackTag> morphTags;
  int32_t currentMorphTag = -1;
  CQuaternion spareRotation = {1, 0, 0, 0};
  Vec3 spare = {0, 0, 0};
  CQuaternion posedOrientation = {1, 0, 0, 0};
  Vec3 posedPosition = {0, 0, 0};
  std::vector<Vec3> posedVertexOffsets;
  CQuaternion rotation = {1, 0, 0, 0};
  Vec3 position = {0, 0, 0};
  std::vector<Vec3> restVertexOffsets;
  Vec3 offset = {0, 0, 0};  // from the parent, in the parent's frame
};

// Makes key index `a` of the node (and first of its children, with the node
// as their parent) relative to the parent; the keys of index a - 1 then take
// the axis and angle of the change to key a.
void ConvertNodeKeys(SSceneNode* parent, SSceneNode& node, int32_t a);

// The scene of a fake unit: the tree of its nodes.
struct SSceneTree {
  void Clear();
  int ClearForUnit();
  void AttachFigures(const std::vector<CFigure*>& figures);
  void ResetPose();

  CGameBase* owner = nullptr;
  std::vector<SSceneNode*> nodes;  // every node of the tree
  std::unique_ptr<SSceneNode> root;
  int32_t poseWords[2] = {0, 0};
  CString name;
  std::vector<CString> strings;
  std::vector<float> spare;
  int32_t lastWord = 0;
};

// A copy of the first entry equal to the name ignoring case, else the name.
CString FindNameInList(const std::vector<CString>& list, const CString& name);
