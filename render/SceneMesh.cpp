/*
 * Turns freshly read meshes into the streams of an ordinary figure, and prepares and poses the
 * tree of scene nodes that moves such figures. The mesh steps pass data on through the mesh
 * itself: WeldMeshes renumbers the face words, BuildNormals then writes normal indices and normal
 * blocks, and BuildCornerTables reads both, so they must run in that order. PackPositions and
 * ComputeMeshBounds need just the welded positions. On the node side, ConvertNodeKeys rewrites
 * absolute keys in place, index by index from 0; ResetPose then works out poses from parent to
 * child, and AttachFigures hands them to the figures found by name.
 */
#include "render/SceneMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "objects/VectorQuantizer.h"
#include "foundation/StringUtils.h"
#include "foundation/Quaternion.h"
#include "render/BoundingVolume.h"
#include "render/Figure.h"

namespace {

// Also the cell width of the welding grid: searching 27 cells is enough only while a cell is at
// least as wide as this distance.
constexpr float kWeldDistance = 0.00001f;

// The test is strict, so points exactly the distance apart stay separate. A NaN coordinate makes
// the comparison false, so such a point is near nothing, not even itself.
bool Near(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz) < kWeldDistance;
}

Vec3 Point(const Vec3& v) { return v; }
// With z fixed at 0 a texture coordinate is measured in the plane, so the same welding code serves
// both lists.
Vec3 Point(const STexCoord& t) { return {t.u, t.v, 0}; }

// Welding of a whole list at once: the answer of a linear search for the
// first entry within the distance, found through a grid of cells as wide as
// the distance (a near entry lies in one of the 27 cells around the point).
template <class T>
class CWelder {
 public:
  // Keeps a reference, so the list must outlive the welder. It should start empty: the grid knows
  // just the entries added through Weld and would not find earlier ones.
  explicit CWelder(CAArray<T>& unique) : m_Unique(unique) {}

  // Compares with kept entries, not with points merged into them, so chains do not collapse: of x
  // = 0, 0.000006 and 0.000012, the second joins the first, but the third is 0.000012 from entry 0
  // and becomes entry 1.
  int32_t Weld(const T& value) {
    const Vec3 p = Point(value);
    // A non-finite point can match nothing and has no usable cell, so it is appended without
    // entering the grid, just as a linear search would append it.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return m_Unique.Add(value);
    const SCell cell = CellOf(p);
    int32_t found = -1;
    for (int64_t dx = -1; dx <= 1; ++dx)
      for (int64_t dy = -1; dy <= 1; ++dy)
        for (int64_t dz = -1; dz <= 1; ++dz) {
          auto it = m_Cells.find(SCell{cell.x + dx, cell.y + dy, cell.z + dz});
          if (it == m_Cells.end()) continue;
          // Cells are visited in spatial order, not list order, so the search goes on after a hit
          // and keeps the lowest index.
          for (int32_t index : it->second)
            if ((found < 0 || index < found) && Near(Point(m_Unique[index]), p)) found = index;
        }
    if (found >= 0) return found;
    const int32_t index = m_Unique.Add(value);
    m_Cells[cell].push_back(index);
    return index;
  }

 private:
  struct SCell {
    int64_t x, y, z;
    bool operator==(const SCell&) const = default;
  };
  struct SCellHash {
    // The products are unsigned, so negative cells and large values wrap without undefined
    // behaviour. The fold mixes the high half into the low bits; cells that still collide are told
    // apart by operator==.
    size_t operator()(const SCell& c) const {
      const uint64_t h = uint64_t(c.x) * 73856093u ^ uint64_t(c.y) * 19349663u ^ uint64_t(c.z) * 83492791u;
      return size_t(h ^ (h >> 32));
    }
  };
  static int64_t Coordinate(float v) {
    // Far coordinates share the outermost cells; nearness is still tested exactly.
    const double cell = std::floor(double(v) / double(kWeldDistance));
    // The limit keeps the conversion inside int64_t and leaves room for the -1 and +1 steps to
    // neighbouring cells. Floor rounds down on both sides of zero: 0.000025 falls in cell 2 and
    // -0.000005 in cell -1.
    return int64_t(std::clamp(cell, -4.0e18, 4.0e18));
  }
  static SCell CellOf(const Vec3& p) { return {Coordinate(p.x), Coordinate(p.y), Coordinate(p.z)}; }

  CAArray<T>& m_Unique;
  std::unordered_map<SCell, std::vector<int32_t>, SCellHash> m_Cells;
};

// Serves callers that add one value at a time to a list they hold; it needs no grid but walks the
// list on each call. It picks the same entry as CWelder.
template <class T, class Make>
int32_t WeldLinear(CAArray<T>& unique, const T& value, Make point) {
  const Vec3 p = point(value);
  for (int32_t i = 0; i < unique.GetSize(); ++i)
    if (Near(point(unique[i]), p)) return i;
  return unique.Add(value);
}

template <class T>
void FillBlocks(CAArray<SPositionBlock>& blocks, const CAArray<T>& values, const Vec3& empty, bool repeatLast) {
  const int32_t n = values.GetSize();
  // Rounds up to whole blocks of four: 5 values give 2 blocks with three slots to pad, and no
  // values give no blocks.
  blocks.SetSize((n + 3) / 4);
  for (int32_t b = 0; b < blocks.GetSize(); ++b)
    for (int lane = 0; lane < 4; ++lane) {
      const int32_t k = b * 4 + lane;
      const Vec3 v = k < n ? Point(values[k]) : (repeatLast && n > 0 ? Point(values[n - 1]) : empty);
      SPositionBlock& block = blocks[b];
      block.x[lane] = v.x;
      block.y[lane] = v.y;
      block.z[lane] = v.z;
      block.w[lane] = 1.0f;
    }
}

Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Subtract(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// For a unit quaternion this is the inverse rotation, which is how the key conversion takes a
// parent's turn out of a child's.
CQuaternion Conjugate(const CQuaternion& q) { return {q.w, -q.x, -q.y, -q.z}; }

// The transposed rotation of q (the rows of its rotation matrix) applied to v.
Vec3 TransposedRotate(const CQuaternion& q, const Vec3& v) {
  float m[3][4];
  q.ToRotationMatrix(m);
  return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
          m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// The figure a scene node poses: its reference, place and vertex offsets.
void AddRefSceneFigure(CFigure* figure) { figure->AddRef(); }
void ReleaseSceneFigure(CFigure* figure) {
  // The node's reference goes without deleting: the unit owns its figures.
  if (figure->GetRefCount() > 0) figure->m_RefCount--;
}
void PoseSceneFigure(CFigure* figure, const Vec3& position, const CQuaternion& orientation,
                     const std::vector<Vec3>& offsets) {
  // A part stands in its unit's frame with no parent of its own: both of its
  // frames take the node's pose, as an animation node places its part.
  figure->Place(position, orientation);
  figure->SetVertexOffsets(offsets.data(), int32_t(offsets.size()));
}

}  // namespace

int32_t WeldPosition(CAArray<Vec3>& unique, const Vec3& point) {
  return WeldLinear(unique, point, [](const Vec3& v) { return Point(v); });
}

int32_t WeldTexCoord(CAArray<STexCoord>& unique, const STexCoord& pair) {
  return WeldLinear(unique, pair, [](const STexCoord& t) { return Point(t); });
}

// The two maps go from old vertex index to welded index and are built before the lists are
// replaced, because the faces and morph frames still use the old numbers.
void WeldMeshes(std::vector<std::unique_ptr<CFakeFigure>>& figures, std::vector<SObjectNode>& nodes) {
  for (size_t m = 0; m < figures.size(); ++m) {
    CFakeFigure& mesh = *figures[m];
    CAArray<Vec3> positions;
    std::vector<int32_t> positionMap(size_t(mesh.m_Positions.GetSize()));
    CWelder<Vec3> positionWelder(positions);
    for (int32_t k = 0; k < mesh.m_Positions.GetSize(); ++k)
      positionMap[size_t(k)] = positionWelder.Weld(mesh.m_Positions[k]);
    if (m < nodes.size())
      for (SSceneMorphFrame& frame : nodes[m].morphFrames) {
        std::vector<Vec3> welded(size_t(positions.GetSize()), Vec3{0, 0, 0});
        // When several vertices weld into one, the last of them supplies the morph position.
        // Entries for which a short frame has no data stay at zero.
        for (size_t k = 0; k < frame.positions.size() && k < positionMap.size(); ++k)
          welded[size_t(positionMap[k])] = frame.positions[k];
        frame.positions = std::move(welded);
      }
    mesh.m_Positions = std::move(positions);

    CAArray<STexCoord> coords;
    std::vector<int32_t> coordMap(size_t(mesh.m_TexCoords.GetSize()));
    CWelder<STexCoord> coordWelder(coords);
    for (int32_t k = 0; k < mesh.m_TexCoords.GetSize(); ++k)
      coordMap[size_t(k)] = coordWelder.Weld(mesh.m_TexCoords[k]);
    mesh.m_TexCoords = std::move(coords);

    for (SFakeFace& face : mesh.m_Faces)
      for (int k = 0; k < 3; ++k) {
        // Before welding both words hold the same figure vertex; from here on they index two
        // separate lists. Words 6-8 are left alone, since BuildNormals overwrites them.
        if (face.words[k] < positionMap.size()) face.words[k] = uint32_t(positionMap[face.words[k]]);
        if (face.words[3 + k] < coordMap.size()) face.words[3 + k] = uint32_t(coordMap[face.words[3 + k]]);
      }
  }
}

void PackPositions(std::vector<std::unique_ptr<CFakeFigure>>& figures) {
  for (auto& mesh : figures) {
    const Vec3 first = mesh->m_Positions.GetSize() > 0 ? mesh->m_Positions[0] : Vec3{0, 0, 0};
    FillBlocks(mesh->m_PositionBlocks, mesh->m_Positions, first, false);
  }
}

// Normals run parallel to positions, one each and with the same index, which is why words 6-8 can
// simply copy words 0-2. Positions must therefore be welded first, or faces meeting at a point
// would not share a normal.
void BuildNormals(std::vector<std::unique_ptr<CFakeFigure>>& figures) {
  for (auto& mesh : figures) {
    const int32_t n = mesh->m_Positions.GetSize();
    std::vector<Vec3> sums(size_t(n), Vec3{0, 0, 0});
    for (SFakeFace& face : mesh->m_Faces) {
      const int32_t index[3] = {int32_t(face.words[0]), int32_t(face.words[1]), int32_t(face.words[2])};
      Vec3 normal;
      float distance;
      TrianglePlane(index, mesh->m_Positions.GetData(), n, normal, distance);
      face.SetPlane(normal, distance);
      // A face counts once for each position it uses.
      for (int k = 0; k < 3; ++k) {
        const uint32_t p = face.words[k];
        // Skips indices past the positions and corners that repeat an earlier corner of the face:
        // words 4, 4, 9 add the normal once to 4 and once to 9.
        if (p >= uint32_t(n) || (k > 0 && p == face.words[0]) || (k > 1 && p == face.words[1])) continue;
        sums[p] = Add(sums[p], normal);
      }
    }
    mesh->m_Normals.SetSize(n);
    for (int32_t k = 0; k < n; ++k) {
      const Vec3 s = sums[size_t(k)];
      const float length = VectorLength(s);
      // Opposing faces can cancel out, and a position may have no face; a sum this short has no
      // usable direction and becomes the zero vector instead of being divided.
      mesh->m_Normals[k] = length > 0.00001f ? Vec3{s.x / length, s.y / length, s.z / length} : Vec3{0, 0, 0};
    }
    for (SFakeFace& face : mesh->m_Faces)
      for (int k = 0; k < 3; ++k) face.words[6 + k] = face.words[k];
    FillBlocks(mesh->m_NormalBlocks, mesh->m_Normals, Vec3{1, 0, 0}, true);
  }
}

// A corner is a distinct triple of position, normal and texture coordinate, and its rank in the
// sorted table is its triangle index. A mesh that does not fit is skipped with its three lists
// emptied, while the remaining meshes are still built.
bool BuildCornerTables(std::vector<std::unique_ptr<CFakeFigure>>& figures) {
  using SCorner = std::tuple<uint32_t, uint32_t, uint32_t>;  // position, normal, texture coordinate
  bool ok = true;
  for (auto& mesh : figures) {
    std::vector<SCorner> corners;
    corners.reserve(size_t(mesh->m_Faces.GetSize()) * 3);
    for (const SFakeFace& face : mesh->m_Faces)
      for (int k = 0; k < 3; ++k) corners.emplace_back(face.words[k], face.words[6 + k], face.words[3 + k]);
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    mesh->m_Corners.RemoveAll();
    mesh->m_Indices.RemoveAll();
    mesh->m_LightingPairs.RemoveAll();
    // 65536 corners are numbered 0 to 65535, the last value a 16-bit index holds; the three parts
    // of a corner are stored in 16 bits as well.
    const bool fits = corners.size() <= 65536 && std::all_of(corners.begin(), corners.end(), [](const SCorner& c) {
                        return std::get<0>(c) <= 0xFFFF && std::get<1>(c) <= 0xFFFF && std::get<2>(c) <= 0xFFFF;
                      });
    if (!fits) {
      ok = false;
      continue;
    }
    mesh->m_Corners.SetSize(int32_t(corners.size()));
    for (size_t i = 0; i < corners.size(); ++i)
      mesh->m_Corners[int32_t(i)] = {uint16_t(std::get<0>(corners[i])), uint16_t(std::get<1>(corners[i])),
                                     uint16_t(std::get<2>(corners[i]))};
    for (const SFakeFace& face : mesh->m_Faces)
      for (int k = 0; k < 3; ++k) {
        const SCorner corner{face.words[k], face.words[6 + k], face.words[3 + k]};
        // The corner is known to be in the sorted table, so the lower bound lands exactly on it.
        // With (0,0,0), (0,0,1), (2,2,0) in the table, a face corner (2,2,0) gets index 2.
        mesh->m_Indices.Add(uint16_t(std::lower_bound(corners.begin(), corners.end(), corner) - corners.begin()));
      }

    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    // Dropping the texture coordinate lets corners that differ only there share one pair: (0,0,0)
    // and (0,0,1) both give (0,0).
    for (const SFigCorner& c : mesh->m_Corners) pairs.emplace_back(c.position, c.normal);
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    if (!pairs.empty()) {
      // Padding pairs light the slots after the last one; one that would
      // pass the last normal slot repeats the last pair instead.
      const auto last = pairs.back();
      const uint32_t slots = uint32_t(mesh->m_NormalBlocks.GetSize()) * 4;
      // Five pairs ending in (4,4) with 8 normal slots gain (4,5), (4,6) and (4,7), slots that
      // BuildNormals filled with copies of the last normal. The last pair is held as a copy
      // because appending may move the vector's storage.
      for (uint32_t step = 1; pairs.size() % 4 != 0; ++step) {
        const uint32_t normal = last.second + step;
        pairs.emplace_back(last.first, normal < slots && normal <= 0xFFFF ? uint16_t(normal) : last.second);
      }
    }
    for (const auto& [position, normal] : pairs) mesh->m_LightingPairs.Add({position, normal});
  }
  return ok;
}

// The box is stored relative to its centre: x from 2 to 6 gives centre 4, min -2 and max 2. The
// sphere reaches the box's corners, so it can be larger than the tightest one. Other flags
// survive, and an empty mesh keeps both valid bits clear.
void ComputeMeshBounds(CFakeFigure& mesh) {
  SBoundingVolume& b = mesh.m_Bounds;
  const uint32_t keep = b.flags & ~(SBoundingVolume::kSphereValid | SBoundingVolume::kBoxValid);
  b = SBoundingVolume{};
  b.flags = keep;
  if (mesh.m_Positions.GetSize() == 0) return;
  constexpr float kMax = std::numeric_limits<float>::max();
  Vec3 lo = {kMax, kMax, kMax}, hi = {-kMax, -kMax, -kMax};
  for (const Vec3& p : mesh.m_Positions) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  b.centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  b.radius = VectorLength({(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2});
  b.min = Subtract(lo, b.centre);
  b.max = Subtract(hi, b.centre);
  b.flags |= SBoundingVolume::kSphereValid | SBoundingVolume::kBoxValid;
}

// Children are raw pointers into the vector, so it must not grow or be reordered afterwards
// without linking again. The match is case-sensitive, and a child whose parent name occurs twice
// is listed under both nodes.
int32_t LinkObjectNodes(std::vector<SObjectNode>& nodes) {
  int32_t root = -1;
  for (SObjectNode& node : nodes) node.children.clear();
  for (size_t i = 0; i < nodes.size(); ++i) {
    for (SObjectNode& other : nodes)
      if (other.parentName == nodes[i].name && !other.parentName.empty()) nodes[i].children.push_back(&other);
    if (nodes[i].parentName.empty()) root = int32_t(i);
  }
  if (root >= 0) CopyRestTransform(nodes[size_t(root)]);
  return root;
}

// Each node reached copies its own rest placement, not that of the node passed in.
void CopyRestTransform(SObjectNode& node) {
  // Names may repeat, so the links can loop: every node is visited once.
  std::unordered_set<const SObjectNode*> seen;
  std::vector<SObjectNode*> pending = {&node};
  while (!pending.empty()) {
    SObjectNode* n = pending.back();
    pending.pop_back();
    if (!seen.insert(n).second) continue;
    n->basePosition = n->restPosition;
    n->baseOrientation = n->restOrientation;
    for (SObjectNode* child : n->children) pending.push_back(child);
  }
}

// Run it over the whole tree for index 0, then 1 and so on, once each: a pass reads the axis and
// angle of key a, and the next pass overwrites them. The last key keeps the ones it was given.
void ConvertNodeKeys(SSceneNode* parent, SSceneNode& node, int32_t a) {
  // Children go first because they subtract this node's position and take out its rotation, which
  // must still be absolute; the lines below make them relative.
  for (auto& child : node.children) ConvertNodeKeys(&node, *child, a);
  const size_t i = size_t(a);
  if (a < 0 || i >= node.rotationKeys.size()) return;
  if (parent) {
    if (a == 0) {
      // The offset is this difference turned into the parent's frame, while the position keeps it
      // in the original axes.
      const Vec3 relative = Subtract(node.position, parent->position);
      node.offset = TransposedRotate(parent->rotation, relative);
      node.position = relative;
      CQuaternion r;
      node.rotation = CQuaternion::Multiply(r, Conjugate(parent->rotation), node.rotation);
    }
    if (i < node.positionKeys.size() && i < parent->positionKeys.size())
      node.positionKeys[i].position = Subtract(node.positionKeys[i].position, parent->positionKeys[i].position);
    SSceneRotationKey40& key = node.rotationKeys[i];
    if (i < parent->rotationKeys.size()) {
      const SSceneRotationKey40& parentKey = parent->rotationKeys[i];
      const CQuaternion q = QuaternionFromAxisAngle(key.axis, key.angle);
      const CQuaternion p = QuaternionFromAxisAngle(parentKey.axis, parentKey.angle);
      CQuaternion r;
      CQuaternion::Multiply(r, Conjugate(p), q);
      Vec3 axis;
      float angle;
      r.ToAxisAngle(axis, angle);
      // The negated angle stores the opposite turn, in the same sense as the parentless case
      // below, so a root key of 90 degrees is kept as -90.
      key.rotation = QuaternionFromAxisAngle(axis, -angle);
    }
  } else {
    SSceneRotationKey40& key = node.rotationKeys[i];
    key.rotation = QuaternionFromAxisAngle(key.axis, -key.angle);
  }
  if (a >= 1) {
    SSceneRotationKey40& previous = node.rotationKeys[i - 1];
    CQuaternion d;
    CQuaternion::Multiply(d, Conjugate(previous.rotation), node.rotationKeys[i].rotation);
    // A quaternion and its negative are the same rotation; a non-negative w picks the shorter way.
    // A change of 270 degrees has w of about -0.71, and flipped it becomes 90 degrees the other
    // way.
    if (d.w < 0) d = {-d.w, -d.x, -d.y, -d.z};
    d.ToAxisAngle(previous.axis, previous.angle);
  }
}

// The count is changed on the figure itself, so an attached figure must still exist when its node
// is destroyed.
SSceneNode::~SSceneNode() {
  if (figure) ReleaseSceneFigure(figure);
}

void SSceneNode::AttachFigures(const std::vector<CFigure*>& figures) {
  for (CFigure* candidate : figures) {
    if (!candidate || !EqualNoCase(candidate->m_Name.c_str(), name.c_str())) continue;
    // Attaching the same figure again takes no second reference but still poses it. If no name
    // matches, a figure attached earlier stays.
    if (figure != candidate) {
      if (figure) ReleaseSceneFigure(figure);
      figure = candidate;
      AddRefSceneFigure(figure);
    }
    PoseSceneFigure(figure, posedPosition, posedOrientation, posedVertexOffsets);
    break;
  }
  for (auto& child : children) child->AttachFigures(figures);
}

// The node's own pose is finished before its children's, as they read it through their parent
// pointer. A child's offset is turned by the parent's orientation, a root's by its own.
void SSceneNode::ResetPose() {
  counters[0] = counters[1] = 0;
  const CQuaternion key0 = rotationKeys.empty() ? CQuaternion{1, 0, 0, 0} : rotationKeys[0].rotation;
  Vec3 turned;
  if (parent) {
    CQuaternion::Multiply(posedOrientation, parent->posedOrientation, key0);
    parent->posedOrientation.Rotate(turned, offset);
    posedPosition = Add(turned, parent->posedPosition);
  } else {
    posedOrientation = key0;
    posedPosition = posedOrientation.Rotate(turned, offset);
  }
  posedVertexOffsets = restVertexOffsets;
  currentRotationKey = currentPositionKey = currentPlotKey = currentMorphTag = 0;
  if (figure) PoseSceneFigure(figure, posedPosition, posedOrientation, posedVertexOffsets);
  for (auto& child : children) child->ResetPose();
}

// Destroying the root frees its subtree and drops the figure references, so the raw pointers in
// the node list must be cleared with it.
void SSceneTree::Clear() {
  root.reset();
  nodes.clear();
  strings.clear();
}

int SSceneTree::ClearForUnit() {
  Clear();
  poseWords[0] = poseWords[1] = 0;
  lastWord = 0;
  name = "none";
  return 1;
}

void SSceneTree::AttachFigures(const std::vector<CFigure*>& figures) {
  if (root) root->AttachFigures(figures);
}

void SSceneTree::ResetPose() {
  poseWords[0] = poseWords[1] = 0;
  if (root) root->ResetPose();
}

// Gives back the list's spelling: "BODY" looked up in a list holding "Body" returns "Body".
CString FindNameInList(const std::vector<CString>& list, const CString& name) {
  for (const CString& entry : list)
    if (EqualNoCase(entry.c_str(), name.c_str())) return entry;
  return name;
}
