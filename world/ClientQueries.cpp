// The client world's questions: ground points under the screen, picking,
// objects near a point, units in an exit and the phrase situation.
#include <algorithm>
#include <cmath>

#include "objects/MapObject.h"
#include "environment/Terrain.h"
#include "objects/Object3D.h"
#include "objects/Unit.h"
#include "render/DXGeometryProcessor.h"
#include "render/Visualizator.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

namespace {

// The client world's draw keeps the camera's view matrix on this stack.
constexpr int kStackCamera = 9;
// The stack of the screen, flip and projection matrices.
constexpr int kStackScreen = 0;

CDXGeometryProcessor* Processor() {
  CVisualizatorD3D* renderer = GetVisualizator();
  return renderer != nullptr ? renderer->GetGeometryProcessor() : nullptr;
}

// The camera matrix; false while the camera stack is empty.
bool GetCameraMatrix(float out[16]) {
  CDXGeometryProcessor* processor = Processor();
  if (processor == nullptr || processor->GetDepth(kStackCamera) <= 0) return false;
  // The matrix is copied out, so the caller may push and pop on the stacks afterwards without its
  // values changing.
  std::copy_n(processor->GetTop(kStackCamera), 16, out);
  return true;
}

// The world line x(z) = x0 + kx z, y(z) = y0 + ky z that the screen point
// sees through the matrix m (screen x = X / W, y = Y / W).
void ScreenLine(const float* m, float sx, float sy, float& x0, float& kx, float& y0, float& ky) {
  // With X = m[0]x + m[1]y + m[2]z + m[3] and W from m[12] to m[15], multiplying sx = X / W by W
  // gives a11 x + a12 y = c1 + d1 z. The row of sy gives the second equation in the same way.
  const float a11 = m[0] - sx * m[12], a12 = m[1] - sx * m[13];
  const float a21 = m[4] - sy * m[12], a22 = m[5] - sy * m[13];
  const float c1 = sx * m[15] - m[3], d1 = sx * m[14] - m[2];
  const float c2 = sy * m[15] - m[7], d2 = sy * m[14] - m[6];
  const float det = a11 * a22 - a12 * a21;
  // Here the two equations have no single x, y for a given z, so the line collapses to x = 0, y =
  // 0 instead of dividing by zero.
  if (det == 0.0f) {
    x0 = kx = y0 = ky = 0.0f;
    return;
  }
  // Cramer's rule, done once for the constant parts (c) and once for the parts that grow with z
  // (d).
  x0 = (c1 * a22 - a12 * c2) / det;
  kx = (d1 * a22 - a12 * d2) / det;
  y0 = (a11 * c2 - a21 * c1) / det;
  ky = (a11 * d2 - a21 * d1) / det;
}

// Solves the line of sight of a screen point against a height function.
Vec3 PickOnHeights(float sx, float sy, float extent, const std::function<float(float, float)>& height) {
  float camera[16];
  // Without a camera the answer is the origin, which a caller cannot tell from a real hit there.
  if (!GetCameraMatrix(camera)) return {0, 0, 0};
  CDXGeometryProcessor* processor = Processor();
  // The camera matrix joins the projection for the search.
  processor->PushMatrix(camera, kStackScreen);
  float x0 = 0, kx = 0, y0 = 0, ky = 0;
  ScreenLine(processor->GetTop(kStackScreen), sx, sy, x0, kx, y0, ky);
  // The line is already held in x0, kx, y0 and ky, so the stack is restored before the search
  // starts.
  processor->PopMatrix(kStackScreen);
  // Negative coordinates are pulled to 0 before the height is asked; the far side of the map is
  // left to the height function.
  auto X = [&](float z) { return std::max(0.0f, x0 + kx * z); };
  auto Y = [&](float z) { return std::max(0.0f, y0 + ky * z); };
  const float H = extent * 0.5f;
  // The first guess lies midway between half the extent and the ground the line meets at that
  // level: extent 40 gives H = 20, and ground of 4 there gives z = 12.
  float z = (H + height(X(H), Y(H))) * 0.5f;
  float z2 = height(X(z), Y(z));
  int rounds = 0;
  // The ground height under the last point becomes the next z, until two heights differ by at most
  // 0.01 or 100 rounds are spent.
  while (std::fabs(z2 - z) > 0.01f && rounds < 100) {
    z = z2;
    z2 = height(X(z), Y(z));
    ++rounds;
  }
  // On steep ground the plain steps can swing between two heights. Taking the middle damps that: z
  // = 4 and z2 = 8 continue with 6. If the first loop settled, this one does not run.
  for (int more = 0; std::fabs(z2 - z) > 0.01f && more < 100; ++more) {
    z = (z2 + z) * 0.5f;
    z2 = height(X(z), Y(z));
  }
  // x and y come from z, the height from z2, so the returned point lies on the height function
  // even if the search did not settle.
  return {X(z), Y(z), z2};
}

// The object's depth along the camera's third row (0 without a camera).
float DepthOf(const CMapObject* object, const float* camera) {
  if (camera == nullptr) return 0.0f;
  const Vec3& p = object->m_Position;
  return p.x * camera[8] + p.y * camera[9] + p.z * camera[10] + camera[11];
}

}  // namespace

Vec3 CWorldClient::PickGroundPoint(float sx, float sy) {
  CTerrain* terrain = m_Terrain;
  return PickOnHeights(sx, sy, terrain ? terrain->HeightScale() : 0.0f,
                       [terrain](float x, float y) { return terrain ? terrain->GetHeight(x, y, 0) : 0.0f; });
}

// The same search as PickGroundPoint, but against the walk height instead of the bare terrain.
// Without a terrain the first guess starts from an extent of 0.
Vec3 CWorldClient::PickWalkPoint(float sx, float sy) {
  return PickOnHeights(sx, sy, m_Terrain ? m_Terrain->HeightScale() : 0.0f,
                       [this](float x, float y) { return GetCellWalkHeight(x, y); });
}

// ---------------------------------------------------------------------------
// Picking

void CWorldClient::AddPickRecord(CMapObject* object, const int32_t rect[4]) {
  if (!object) return;
  SPickRecord record;
  record.classId = object->GetClassId();
  // The key is kept, not the pointer: an object may leave the world before the pick, and
  // FindListed then finds nothing for it.
  record.key = object->GetKey();
  std::copy(rect, rect + 4, record.rect);
  m_PickList.push_back(record);
}

// A record passes if its rectangle holds the point, its object is still listed and the client half
// confirms the hit. An object without a client half passes on the rectangle alone. Results are
// appended to out.
void CWorldClient::CollectPickRecords(int32_t x, int32_t y, bool byParts, std::vector<SPickRecord>& out) {
  const int32_t point[2] = {x, y};
  for (const SPickRecord& record : m_PickList) {
    if (!PtInRect(record.rect, x, y)) continue;
    CMapObject* object = FindListed(record.key);
    if (!object) continue;
    CObject3DSpecific* half = object->GetHalf3D();
    if (half && !(byParts ? half->HitTestParts(point) : half->HitTestPoint(point))) continue;
    out.push_back(record);
  }
}

void CWorldClient::SortPickRecords(std::vector<SPickRecord>& records) {
  // Records whose objects vanished go first, so the order stays strict.
  std::erase_if(records, [this](const SPickRecord& r) { return FindListed(r.key) == nullptr; });
  float camera[16];
  const float* matrix = GetCameraMatrix(camera) ? camera : nullptr;
  // Depths are filled in before sorting. Without a camera they are all 0, and the stable sort then
  // keeps equal records in their collected order.
  for (SPickRecord& r : records) r.depth = DepthOf(FindListed(r.key), matrix);
  std::stable_sort(records.begin(), records.end(), [this](const SPickRecord& a, const SPickRecord& b) {
    CMapObject* oa = FindListed(a.key);
    CMapObject* ob = FindListed(b.key);
    const bool partA = oa->GetHalf3D() != nullptr, partB = ob->GetHalf3D() != nullptr;
    if (partA != partB) return partA;  // objects without a client part last
    const bool deadA = oa->IsDead() != 0, deadB = ob->IsDead() != 0;
    // Being alive outweighs depth: a living object at depth 30 comes before a dead one at depth
    // 10.
    if (deadA != deadB) return !deadA;
    return a.depth < b.depth;
  });
}

// Continues where the last call stopped and steps over objects that have vanished since the sort;
// null means the buffer is used up.
CMapObject* CWorldClient::NextPickedObject() {
  while (m_PickCursor < m_PickBuffer.size()) {
    CMapObject* object = FindListed(m_PickBuffer[m_PickCursor++].key);
    if (object) return object;
  }
  return nullptr;
}

// Fills m_PickBuffer afresh and rewinds the cursor, so a later NextPickedObject goes on with the
// candidates behind the one returned here. Any new pick discards that list.
CMapObject* CWorldClient::PickFirst(int32_t x, int32_t y, bool byParts, bool unitsOnly) {
  m_PickBuffer.clear();
  m_PickCursor = 0;
  CollectPickRecords(x, y, byParts, m_PickBuffer);
  SortPickRecords(m_PickBuffer);
  CMapObject* object = NextPickedObject();
  while (unitsOnly && object && object->GetClassId() != kUnitClassId) object = NextPickedObject();
  return object;
}

CMapObject* CWorldClient::FindObjectAt(int32_t x, int32_t y) { return PickFirst(x, y, false, false); }
CMapObject* CWorldClient::FindObjectAtByUnitTest(int32_t x, int32_t y) { return PickFirst(x, y, true, false); }
CMapObject* CWorldClient::FindUnitAt(int32_t x, int32_t y) { return PickFirst(x, y, true, true); }
CMapObject* CWorldClient::FindUnitAtByObjectTest(int32_t x, int32_t y) { return PickFirst(x, y, false, true); }

CMapObject* CWorldClient::PickUnit(int32_t x, int32_t y) {
  // The test by parts has the first say; the point test of the whole object is asked when it finds
  // no unit.
  if (CMapObject* unit = FindUnitAt(x, y)) return unit;
  return FindUnitAtByObjectTest(x, y);
}

// ---------------------------------------------------------------------------
// Near a point

void CWorldClient::FindObjectsInRadius(const Vec3& centre, float radius, std::vector<CMapObject*>& out) {
  const int32_t columns = m_ObjectGrid.Columns(), rows = m_ObjectGrid.Rows();
  // Turning NaN or infinity into a cell number is undefined, so such input ends here with out
  // unchanged.
  if (columns <= 0 || rows <= 0 || !std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(radius))
    return;
  auto cell = [](float v, int32_t count) {
    // Cells are 16 units wide. Centre 40 with radius 10 spans 30 to 50, which is cells 1 to 3;
    // positions off the map are clamped to the edge cells.
    return std::clamp(int32_t(std::floor(std::nearbyint(v) / 16.0f)), 0, count - 1);
  };
  const int32_t c0 = cell(centre.x - radius, columns), c1 = cell(centre.x + radius, columns);
  const int32_t r0 = cell(centre.y - radius, rows), r1 = cell(centre.y + radius, rows);
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c)
      for (CGameBase* entry : m_ObjectGrid.Cell(c, r)) {
        auto* object = static_cast<CMapObject*>(entry);
        const float ox = object->m_Position.x + object->m_Bounds.centre.x;
        const float oy = object->m_Position.y + object->m_Bounds.centre.y;
        // Half the diagonal of the bounds serves as the object's own radius, so an object counts
        // once its circle touches the search circle. Radius 5 and own 2 reach 7: an offset of (4,
        // 5) gives 41 against 49 and is taken.
        const float own = std::hypot(object->m_Bounds.half.x, object->m_Bounds.half.y);
        const float dx = ox - centre.x, dy = oy - centre.y;
        if ((radius + own) * (radius + own) >= dx * dx + dy * dy) out.push_back(object);
      }
}

int32_t CWorldClient::GetSituationMask(CMapObject* unit) {
  auto* asUnit = dynamic_cast<CUnit*>(unit);
  const int32_t moveMode = asUnit ? asUnit->orderedMoveMode : -1;
  return SituationMask(moveMode, m_LightsName, GetHour(), m_CaveFlag == 1, m_Weather.m_CurrentMode);
}

CMapObject* CWorldClient::FindNearestOwnUnit(CMapObject* object) {
  auto* target = dynamic_cast<CUnit*>(object);
  const CPlayerClient* half = GetPlayerClient();
  if (!object || !half) return nullptr;
  // A target that is not a unit counts as side 0. The mask keeps the shift within 0 to 31; side 3
  // gives bit 8.
  const uint32_t bit = 1u << ((target ? target->side : 0) & 31);
  CMapObject* nearest = nullptr;
  float best = 1e38f;
  for (int32_t id : half->m_Group) {
    auto* unit = dynamic_cast<CUnit*>(FindListed(id));
    if (!unit || unit->GetClassId() != kUnitClassId || unit->IsDead()) continue;
    // Both masks of the unit must contain the target's side, or the unit is passed over.
    if (!(unit->hostileSides & bit) || !(unit->hostileFilter & bit)) continue;
    const float dx = unit->m_Position.x - object->m_Position.x, dy = unit->m_Position.y - object->m_Position.y;
    // Squared distances order the same as real ones. On a tie the unit earlier in the group stays.
    if (dx * dx + dy * dy < best) {
      best = dx * dx + dy * dy;
      nearest = unit;
    }
  }
  return nearest;
}

// Lists the units standing in the exit and returns 1 when no living unit is left outside. With ids
// 5, 6 and 7, where 7 is dead, 5 and 6 inside give 1; with 6 outside, out holds 5 and the result
// is 0.
int CWorldClient::CollectUnitsInExit(const std::vector<int32_t>& unitIds, int32_t exitIndex,
                                     std::vector<int32_t>& out) {
  out.clear();
  int tested = 0, inside = 0;
  for (int32_t id : unitIds) {
    CMapObject* unit = FindListed(id);
    if (!unit || unit->GetClassId() != kUnitClassId || unit->IsDead()) continue;
    ++tested;
    int32_t hit = -1;
    // HitZoneExit reports the first exit that matches, so where exits overlap a unit belongs to
    // the lower index.
    if (HitZoneExit(unit->m_Position, &hit) && hit == exitIndex) {
      out.push_back(id);
      ++inside;
    }
  }
  // Without the test for tested > 0, an empty or wholly dead group would count as having arrived.
  return tested > 0 && inside == tested ? 1 : 0;
}
