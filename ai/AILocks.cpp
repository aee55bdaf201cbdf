/*
 * Keeps the lock levels of the map's cells in step with the objects standing on it. A unit's
 * footprint is a 16 x 16 matrix chosen by radius; a lock manager cuts it into 4 x 4 blocks,
 * records each under its owner and raises the cells to the highest level. Removal drops the
 * owner's records and works the level out again from those left. Other objects have the faces of
 * their boxes sampled into tile sets instead. A lock has to be removed with the corner it was
 * placed with.
 */
#include "ai/AILocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/AIMap.h"
#include "ai/LockParts.h"
#include "foundation/FatalError.h"
#include "objects/MapObjectHalves.h"
#include "platform/Crt.h"

// ---------------------------------------------------------------------------
// Lock matrices

CLockMatrix::CLockMatrix() = default;

// The level falls by 8 per cell from the centre at (8, 8) and reaches zero 2 x (2 + radius) cells
// out. For radius 1 it is 48 at the centre, 16 at 4 cells and 0 from 6 cells on.
CLockMatrix::CLockMatrix(float radius) : m_Radius(radius) {
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      const float d = std::sqrt(float((r - 8) * (r - 8) + (c - 8) * (c - 8)));
      const int32_t v = plat::RoundToInt(((2.0f + radius) - d * 0.5f) * 16.0f);
      // Values do not fit a byte beyond a radius of about 13.9: they saturate.
      m_Values[r * 16 + c] = uint8_t(v <= 0 ? 0 : (v > 255 ? 255 : v));
    }
}

void CLockMatrix::Reset() {
  std::memset(m_Values, 0, sizeof m_Values);
  m_Radius = -1.0f;
}

CLockMatrixManager& CLockMatrixManager::Instance() {
  static CLockMatrixManager manager;
  return manager;
}

// Keyed by the float's exact bits, so callers pass radii already rounded to steps, as
// GetLockMatrix does. The matrices are held by pointer, so a returned one stays put while the
// table grows.
const CLockMatrix* CLockMatrixManager::Get(float radiusKey) {
  uint32_t bits;
  std::memcpy(&bits, &radiusKey, sizeof bits);
  std::unique_ptr<CLockMatrix>& slot = m_Matrices[bits];
  if (!slot) slot = std::make_unique<CLockMatrix>(radiusKey);
  return slot.get();
}

// ---------------------------------------------------------------------------
// Lock managers

CAILockManager::~CAILockManager() = default;

// Forgets the records without lowering any level on the map. Zero block counts make the next
// FitHeads build the heads anew.
void CAILockManager::Clear() {
  m_Records.clear();
  m_OwnerRecords.clear();
  m_Heads.clear();
  m_BlocksWide = m_BlocksHigh = 0;
  m_Free = -1;
}

bool CAILockManager::BlockOnMap(int bx, int by) const {
  return bx >= 0 && by >= 0 && int64_t(bx) * 4 < m_Map->Width() && int64_t(by) * 4 < m_Map->Height();
}

void CAILockManager::FitHeads() {
  const int wide = (m_Map->Width() + 3) / 4, high = (m_Map->Height() + 3) / 4;
  if (wide != m_BlocksWide || high != m_BlocksHigh) {
    // The map changed its size under the placed records: chain them again;
    // those now off the map can no longer be reached, as before.
    m_BlocksWide = wide;
    m_BlocksHigh = high;
    m_Heads.assign(size_t(wide) * size_t(high), -1);
    for (size_t i = m_Records.size(); i-- > 0;) {
      SAILockBlock& block = m_Records[i];
      // A free record's next link belongs to the free list and must not be overwritten.
      if (block.key < 0) continue;
      const int x = block.key & 0xFFFF, y = block.key >> 16;
      block.next = -1;
      if (x >= wide || y >= high) continue;
      block.next = m_Heads[size_t(y) * size_t(wide) + size_t(x)];
      m_Heads[size_t(y) * size_t(wide) + size_t(x)] = int32_t(i);
    }
  }
}

// The 20 x 20 work area holds the matrix shifted to block bounds: for x0 = 6 it starts in block 1
// at column 2, for x0 = -3 in block -1 at column 1. A shift of at most 3 plus 16 cells fits five
// blocks. Blocks that are all zero or off the map get no record. Placing the same owner twice adds
// a second set of records.
void CAILockManager::Place(uintptr_t owner, const CLockMatrix& matrix, int x0, int y0) {
  FitHeads();
  uint8_t work[20][20] = {};
  const int ox = x0 & 3, oy = y0 & 3;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) work[oy + r][ox + c] = matrix.Get(r, c);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      uint8_t values[16];
      bool any = false;
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) any |= (values[r * 4 + c] = work[4 * i + r][4 * j + c]) != 0;
      const int bx = (x0 >> 2) + j, by = (y0 >> 2) + i;
      if (!any || !BlockOnMap(bx, by)) continue;
      int32_t index = m_Free;
      if (index >= 0) {
        m_Free = m_Records[size_t(index)].next;
      } else {
        index = int32_t(m_Records.size());
        m_Records.emplace_back();
      }
      // Taken after the possible emplace_back, which may move the records.
      SAILockBlock& block = m_Records[size_t(index)];
      block.key = Key(bx, by);
      std::memcpy(block.values, values, sizeof values);
      block.owner = owner;
      ++m_OwnerRecords[owner];
      int32_t& head = Head(bx, by);
      block.next = head;
      head = index;
      Raise(bx, by, values);
    }
}

// Visits the same 5 x 5 blocks as Place; records of the owner outside them stay and keep its count
// above zero. In each block the owner's records go to the free list, while the others are merged
// by maximum.
void CAILockManager::Remove(uintptr_t owner, int x0, int y0) {
  FitHeads();
  const auto held = m_OwnerRecords.find(owner);
  if (held == m_OwnerRecords.end()) return;
  for (int by = (y0 >> 2); by <= (y0 >> 2) + 4; ++by)
    for (int bx = (x0 >> 2); bx <= (x0 >> 2) + 4; ++bx) {
      // Every record of the owner is gone: the blocks left hold none.
      if (held->second == 0) {
        m_OwnerRecords.erase(held);
        return;
      }
      if (!BlockOnMap(bx, by)) continue;
      const int32_t key = Key(bx, by);
      uint8_t merged[16] = {};
      bool removed = false;
      // Points at whichever index leads to the current record, the head or a next link, so
      // unlinking is the same for both.
      int32_t* link = &Head(bx, by);
      while (*link >= 0) {
        SAILockBlock& block = m_Records[size_t(*link)];
        if (block.key != key) {
          link = &block.next;
          continue;
        }
        if (block.owner == owner) {
          const int32_t index = *link;
          *link = block.next;
          block.next = m_Free;
          block.key = -1;
          m_Free = index;
          removed = true;
          --held->second;
          continue;
        }
        for (int k = 0; k < 16; ++k) merged[k] = std::max(merged[k], block.values[k]);
        link = &block.next;
      }
      // Raise can only lift a level, so a removal has to write the merged values over the cells.
      // Two locks of 48 and 16 on a cell leave 16 when the first one goes.
      if (removed) Store(bx, by, merged);
    }
  if (held->second == 0) m_OwnerRecords.erase(held);
}

void CAIStaticLockManager::Store(int bx, int by, const uint8_t values[16]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m_Map->Cell(4 * bx + c, 4 * by + r).staticLock = values[r * 4 + c];
}

void CAIStaticLockManager::Raise(int bx, int by, const uint8_t values[16]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      uint8_t& level = m_Map->Cell(4 * bx + c, 4 * by + r).staticLock;
      level = std::max(level, values[r * 4 + c]);
    }
}

void CAIDynamicLockManager::Store(int bx, int by, const uint8_t values[16]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m_Map->DynamicLock(4 * bx + c, 4 * by + r) = values[r * 4 + c];
}

void CAIDynamicLockManager::Raise(int bx, int by, const uint8_t values[16]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      uint8_t& level = m_Map->DynamicLock(4 * bx + c, 4 * by + r);
      level = std::max(level, values[r * 4 + c]);
    }
}

// ---------------------------------------------------------------------------
// The map's footprints and object tiles

const CLockMatrix* CAIMap::GetLockMatrix(float radius) {
  // Written so that a NaN radius is refused too. Other radii are rounded to tenths and one tenth
  // is added, so 0.5 uses the matrix for 0.6 and the number of matrices stays small.
  if (!(radius > 0.2f)) return nullptr;
  // From a radius of 20 on every value saturates: one matrix serves them all.
  const int32_t steps = plat::RoundToInt(double(std::min(radius, 20.0f) * 10.0f + 1.0f));
  return CLockMatrixManager::Instance().Get(float(steps) * 0.1f);
}

namespace {

uintptr_t OwnerOf(CMapObject* object) { return reinterpret_cast<uintptr_t>(object); }
// Pins are owned by a number; objects are aligned, so odd owners never meet them.
uintptr_t PinOwner(int64_t key) { return (uintptr_t(uint64_t(key)) << 1) | 1; }

}  // namespace

// The server half's own list wins only when it has entries; otherwise every node name of the
// object counts.
const CStringArray& LockPartNames(CMapObject& object) {
  if (CMapObjectSpecific* half = object.GetHalf(); half && half->GetClassId() == CMapObjectServer::kClassId) {
    const CStringArray& parts = static_cast<CMapObjectServer*>(half)->partNames;
    if (!parts.empty()) return parts;
  }
  return object.m_NodeNames;
}

int LockPartVolume(CMapObject& object, const std::string& name) {
  const int index = object.FindNodeName(name.c_str());
  return index < 0 || size_t(index) >= object.m_Volumes.size() ? -1 : index;
}

// A walking unit locks cells dynamically, anything else statically. The matrix centre is (8, 8),
// so the corner lies 8 cells before the unit's cell. Having nothing to place also counts as
// success.
bool CAIMap::PlaceObjectLock(CMapObject* object, int cx, int cy) {
  if (object->IsDead()) return true;
  const CLockMatrix* matrix = GetLockMatrix(AIObjectRadius(object));
  if (!matrix) return true;
  CUnit* unit = AsAIUnit(object);
  CAILockManager& manager = unit && unit->IsWalking() ? static_cast<CAILockManager&>(m_DynamicLockManager)
                                                      : static_cast<CAILockManager&>(m_StaticLocks);
  manager.Place(OwnerOf(object), *matrix, cx - 8, cy - 8);
  return true;
}

bool CAIMap::RemoveObjectLock(CMapObject* object, int cx, int cy) {
  // The unit may have died, started or stopped walking, or changed its radius
  // since its lock was placed: the lock goes from whichever manager holds it,
  // or it would stay for good.
  m_DynamicLockManager.Remove(OwnerOf(object), cx - 8, cy - 8);
  m_StaticLocks.Remove(OwnerOf(object), cx - 8, cy - 8);
  return true;
}

// Places or takes back what an object puts on the map. Units go through the lock managers. For
// other objects, removal samples the boxes again, so position, orientation and parts must still be
// those of the placement.
bool CAIMap::BuildObjectLocks(CMapObject* object, bool remove) {
  m_TileSet.Clear();
  m_RaisedSet.Clear();
  if (IsAIUnit(object)) {
    // Cells are half a unit wide: x = 3.2 gives 5.9, which rounds to cell 6, spanning 3.0 to 3.5.
    int cx = plat::RoundToInt(2.0 * double(object->m_Position.x) - 0.5);
    int cy = plat::RoundToInt(2.0 * double(object->m_Position.y) - 0.5);
    // A lock comes off where it was put, the cell the unit is filed in, even
    // when the unit was moved without the grid.
    if (remove && object->m_AICell[0] >= 0) {
      cx = object->m_AICell[0];
      cy = object->m_AICell[1];
    }
    // A footprint that far off (or of no position at all) touches no block of the map.
    if (std::abs(int64_t(cx)) > (1 << 20) || std::abs(int64_t(cy)) > (1 << 20)) return true;
    return remove ? RemoveObjectLock(object, cx, cy) : PlaceObjectLock(object, cx, cy);
  }

  object->UpdateLocalMatrix();
  float m[3][4];
  object->m_Orientation.ToRotationMatrix(m);
  // Multiplies the vector as a row from the left, so the matrix indices look transposed.
  auto rotate = [&](const Vec3& v) {
    return Vec3{v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
  };
  const Vec3 origin = {object->m_Position.x, object->m_Position.y,
                       GetHeight(object->m_Position) + object->m_Position.z};
  const int sampleLimit = 6 * std::max(Width(), Height()) + 2;

  for (const CString& name : LockPartNames(*object)) {
    const int index = LockPartVolume(*object, name);
    if (index < 0) FatalError("Bodypart \"%s\" for object \"%s\" not found\n", name.c_str(), object->GetName().c_str());
    const SBoundingVolume& volume = object->m_Volumes[size_t(index)];
    if (volume.flags & (1u << 11)) continue;
    const int type = int((volume.flags >> 3) & 7);
    // The tile word keeps classes 0-3 (the line-factor table's).
    const int transparency = std::min(int((volume.flags >> 6) & 15), 3);
    SAITileSet& set = (volume.flags & (1u << 10)) ? m_RaisedSet : m_TileSet;
    // The box sits at the centre, moved by the part's further offset.
    const Vec3 shift = {volume.centre.x + volume.offset.x, volume.centre.y + volume.offset.y,
                        volume.centre.z + volume.offset.z};
    const Vec3 lo = {volume.min.x + shift.x, volume.min.y + shift.y, volume.min.z + shift.z};
    const Vec3 hi = {volume.max.x + shift.x, volume.max.y + shift.y, volume.max.z + shift.z};
    const Vec3 size = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    // Each face: a corner, two edges and its outward direction, in model space.
    const struct {
      Vec3 corner, e1, e2, normal;
    } faces[6] = {
        {lo, {size.x, 0, 0}, {0, size.y, 0}, {0, 0, -1}},
        {{lo.x, lo.y, hi.z}, {size.x, 0, 0}, {0, size.y, 0}, {0, 0, 1}},
        {lo, {0, size.y, 0}, {0, 0, size.z}, {-1, 0, 0}},
        {{hi.x, lo.y, lo.z}, {0, size.y, 0}, {0, 0, size.z}, {1, 0, 0}},
        {lo, {size.x, 0, 0}, {0, 0, size.z}, {0, -1, 0}},
        {{lo.x, hi.y, lo.z}, {size.x, 0, 0}, {0, 0, size.z}, {0, 1, 0}},
    };
    for (const auto& face : faces) {
      const Vec3 c0 = rotate(face.corner);
      const Vec3 corner = {c0.x + origin.x, c0.y + origin.y, c0.z + origin.z};
      const Vec3 e1 = rotate(face.e1), e2 = rotate(face.e2);
      // In an upright box only the top face passes; the underside and the walls, whose normals
      // have no height, are entered as bottoms.
      const bool upward = rotate(face.normal).z > 0;
      auto samples = [&](const Vec3& e) {
        // Three samples per unit of horizontal length plus two, closer together than the cells: an
        // edge of 4 units gets 14. A vertical edge has no horizontal length and gets 2, so walls
        // are sampled at a quarter and three quarters of their height. The limit bounds the work
        // for huge boxes.
        const int32_t n = plat::RoundToInt(2.0 * 1.5 * std::sqrt(double(e.x) * e.x + double(e.y) * e.y));
        return n < 0 ? -1 : std::min(n + 2, sampleLimit);
      };
      const int a = samples(e1), b = samples(e2);
      for (int i = 0; i < a; ++i)
        for (int j = 0; j < b; ++j) {
          const float u = (float(i) + 0.5f) / float(a), v = (float(j) + 0.5f) / float(b);
          const float x = corner.x + u * e1.x + v * e2.x;
          const float y = corner.y + u * e1.y + v * e2.y;
          const float z = corner.z + u * e1.z + v * e2.z;
          int cx, cy;
          if (!PointToCell(x, y, cx, cy)) continue;
          int32_t h = plat::RoundToInt(double(z * m_HeightScale));
          h = h < 0 ? 0 : (h > 1020 ? 1020 : h);
          if (upward)
            set.AddTop(cx, cy, h, type, transparency);
          else
            set.AddBottom(cx, cy, h, type, transparency);
          // Cells hit by the outermost samples of a face are marked; the entry exists because it
          // was added just above.
          if (i == 0 || j == 0 || i == a - 1 || j == b - 1) set.Find(cx, cy)->edge = 1;
        }
    }
  }

  if (!m_RaisedSet.entries.empty()) ApplyRaisedGround(m_RaisedSet, remove);
  const bool result = ApplyTileSet(m_TileSet, remove);
  int ax0, ax1, ay0, ay1, bx0, bx1, by0, by1;
  m_TileSet.GetBounds(ax0, ax1, ay0, ay1);
  m_RaisedSet.GetBounds(bx0, bx1, by0, by1);
  const bool refresh = m_RefreshGraph;
  // The graph is refreshed only for switchable objects, and only if it was wanted already. The
  // flag is put back after the request, so later updates are not affected.
  m_RefreshGraph = refresh && object->IsSwitchable();
  RequestUpdate(std::min(ax0, bx0) - 3, std::max(ax1, bx1) + 3, std::min(ay0, by0) - 3, std::max(ay1, by1) + 3);
  m_RefreshGraph = refresh;
  return result;
}

// Copies the dynamic levels around a point into the static locks, where they stay after the units
// move on. Release finds them by the point's cell alone, so any point in the same cell will do,
// and one release undoes repeated pins there.
void CAIMap::PinDynamicLocks(const Vec3& point, bool place) {
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) return;
  const double px = 2.0 * double(point.x), py = 2.0 * double(point.y);
  // A window of +-7 cells around a point further off than that misses the map.
  if (px < -8 || py < -8 || px > Width() + 8 || py > Height() + 8) return;
  const int cx = plat::TruncToInt(px), cy = plat::TruncToInt(py);
  // The row offset keeps the key positive for points just off the map, where cy can be as low as
  // -8.
  const uintptr_t owner = PinOwner((int64_t(cy) + 2048) * 65536 + cx);
  const int x0 = std::max(cx - 7, 0), y0 = std::max(cy - 7, 0);
  const int x1 = std::min(cx + 7, Width() - 1), y1 = std::min(cy + 7, Height() - 1);
  if (!place) {
    m_StaticLocks.Remove(owner, x0, y0);
    return;
  }
  // The matrix is reused, and a window cut by the map's border fills less of it, so old values
  // have to go first.
  m_PinMatrix.Reset();
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) m_PinMatrix.Set(y - y0, x - x0, DynamicLock(x, y));
  m_StaticLocks.Place(owner, m_PinMatrix, x0, y0);
}

// RemoveObject has to see the old orientation and AddObject the new one, so the turn comes between
// them.
void CAIMap::SetObjectOrientation(CMapObject* object, const CQuaternion& q) {
  m_Objects.RemoveObject(object);
  object->PlaceOrientation(q);
  m_Objects.AddObject(object);
}
