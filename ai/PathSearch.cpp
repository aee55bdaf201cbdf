// The path search of the AI map: target adjustment, the short two-sided
// window search, the region-level search realised leg by leg in a moving
// window, tracing the route back from the direction marks, and handing the
// route out in chunks.
#include <algorithm>
#include <cmath>

#include "ai/AIMap.h"
#include "platform/Crt.h"

namespace {

constexpr int kChunkCells = 32;

// The cell of a point in cell units.
int CellOfUnits(float v) { return plat::RoundToInt(double(v) - 0.5); }

// A point (cell units) whose cell arithmetic stays in range: finite and
// within 2^24 cells of the map.
bool NearMap(float x, float y) { return std::fabs(x) < 16777216.0f && std::fabs(y) < 16777216.0f; }

// A route of the one cell the unit stands on.
bool StandStill(SUnitRoute& route, int x, int y) {
  route.cellRoute.assign(1, {int16_t(x), int16_t(y), 512, 0});
  return true;
}

}  // namespace

void CAIMap::SetReferenceSearch(bool on) {
  m_ReferenceSearch = on;
  m_Forward.SetReference(on);
  m_Reverse.SetReference(on);
  m_Optimiser.SetReference(on);
}

SAICostContext CAIMap::LayerContext(int layer) const {
  SAICostContext c;
  c.classCost = m_CostTables[kCostA];
  c.slope = SlopeTable(layer);
  c.shift = 4 * (layer & 7);
  c.turn = 0.1f;
  c.inverseTurn = 10.0f;
  c.speed = 0.1f;
  return c;
}

SAICostContext CAIMap::SearchContext(CUnit* unit) const {
  SAICostContext c = LayerContext(AIObjectLayer(unit));
  unit->GetStanceFactors(c.speed, c.turn);
  if (unit->serverWord) c.classCost = m_CostTables[kCostB];
  return c;
}

SAICostContext CAIMap::MoveContext(CUnit* unit) const {
  SAICostContext c = LayerContext(AIObjectLayer(unit));
  c.classCost = m_CostTables[kCostC];
  unit->GetStanceFactors(c.speed, c.turn);
  // A unit without a turn rate turns at once: turning costs it nothing.
  c.inverseTurn = c.turn > 0 ? 1.0f / c.turn : 0.0f;
  return c;
}

bool CAIMap::TraceDirections(int x, int y, CRouteList& out) {
  out.clear();
  if (!IsCellOnMap(x, y)) return false;
  const int64_t limit = int64_t(Width()) * Height();
  for (int64_t steps = 0;; ++steps) {
    const int d = Mark(x, y);
    if (d == 0) break;
    if (d > 8 || steps >= limit) return false;
    out.push_front({int16_t(x), int16_t(y), 0, 0});
    x += kDirDX[d];
    y += kDirDY[d];
    if (!IsCellOnMap(x, y)) return false;
  }
  out.push_front({int16_t(x), int16_t(y), 0, 0});
  return true;
}

bool CAIMap::AdjustTarget(CMapObject* object, float& px, float& py, int mode, float startRing) {
  if (!NearMap(px, py) || !NearMap(2 * object->m_Position.x, 2 * object->m_Position.y)) return false;
  const int dx0 = CellOfUnits(px), dy0 = CellOfUnits(py);
  if (mode == 0 && CanStandOnCell(object, dx0, dy0)) return true;
  const int ux = CellOfUnits(2 * object->m_Position.x), uy = CellOfUnits(2 * object->m_Position.y);
  const int dx = dx0 - ux, dy = dy0 - uy;
  // With the target in the unit's own cell there is no direction to fan out.
  int limit = 0;
  float vx = 0, vy = 0;
  if (dx != 0 || dy != 0) {
    if (std::abs(dy) < std::abs(dx)) {
      vx = dx > 0 ? 1.0f : -1.0f;
      vy = float(dy) / float(std::abs(dx));
      limit = std::abs(dx);
    } else {
      vx = float(dx) / float(std::abs(dy));
      vy = dy > 0 ? 1.0f : -1.0f;
      limit = std::abs(dy);
    }
  }
  int16_t colour = 0;
  const int layer = AIObjectLayer(object);
  if (mode == 1) {
    colour = m_Graph.GetMajorityColor(layer, ux, uy);
    // The cache is cleared over the larger offset on both axes: the fan's
    // side directions reach the ring limit across the line to the unit too,
    // and a mark left there by an earlier search would be read as fresh.
    ClearMarks(dx0 - limit - 1, dy0 - limit - 1, dx0 + limit + 2, dy0 + limit + 2);
  }
  float s = 0.707f * (vx - vy), r = 0.707f * (vx + vy);
  const float larger = std::max(std::fabs(s), std::fabs(r));
  if (larger > 1) {
    s /= larger;
    r /= larger;
    vx /= larger;
    vy /= larger;
  }
  const float fan[8][2] = {{vx, vy}, {s, r}, {r, -s}, {vy, -vx}, {-vy, vx}, {-r, s}, {-s, -r}, {-vx, -vy}};
  const double ring2 = 2.0 * double(startRing);
  const int first = !(ring2 >= 1) ? 0 : ring2 > 1e8 ? limit + 1 : std::max(0, plat::RoundToInt(ring2) - 1);
  for (int ring = first; ring <= limit; ++ring)
    for (int f = 0; f < (ring == 0 ? 1 : 8); ++f) {
      const int cx = dx0 - plat::RoundToInt(double(float(ring) * fan[f][0]));
      const int cy = dy0 - plat::RoundToInt(double(float(ring) * fan[f][1]));
      if (!CanStandOnCell(object, cx, cy) || !IsCellOnMap(cx, cy)) continue;
      if (mode == 1) {
        const uint8_t mark = Mark(cx, cy);
        if (mark != 1 && (mark == 2 || !m_Graph.IsReachableFromColor(layer, cx, cy, colour))) continue;
      }
      if (ring == 0) return true;
      px = float(cx) + (cx >= dx0 ? 0.01f : 0.99f);
      py = float(cy) + (cy >= dy0 ? 0.01f : 0.99f);
      return true;
    }
  return false;
}

bool CAIMap::FindShortRoute(CUnit* unit, int sx, int sy, int gx, int gy, CRouteList& out, int32_t* totalCost) {
  out.clear();
  if (sx == gx && sy == gy) return false;
  if (!m_Forward.BeginForUnit(unit, sx, sy, gx, gy)) return false;
  if (!m_Reverse.BeginForUnit(unit, gx, gy, sx, sy)) {
    m_Forward.Reset();
    return false;
  }
  bool met = false;
  int mx = 0, my = 0;
  for (;;) {
    m_Forward.Step();
    m_Reverse.Step();
    int bx, by;
    if (m_Forward.GetBest(bx, by) != kAIInfinite && m_Reverse.GetCost(bx, by) != kAIInfinite) {
      mx = bx;
      my = by;
      met = true;
      break;
    }
    if (m_Reverse.GetBest(bx, by) != kAIInfinite && m_Forward.GetCost(bx, by) != kAIInfinite) {
      mx = bx;
      my = by;
      met = true;
      break;
    }
    int x, y;
    if (m_Forward.GetBest(x, y) == kAIInfinite || m_Reverse.GetBest(x, y) == kAIInfinite) break;
  }
  if (met) {
    // The forward node may still be open: its cost is the one it holds.
    auto costAt = [](const CAIGridSearch& s, int x, int y) {
      int bx, by;
      const int32_t best = s.GetBest(bx, by);
      return (bx == x && by == y && best != kAIInfinite) ? best : s.GetCost(x, y);
    };
    if (totalCost) *totalCost = costAt(m_Forward, mx, my) + costAt(m_Reverse, mx, my);
    CRouteList back;
    m_Forward.Backtrack(mx, my, out);
    m_Reverse.Backtrack(mx, my, back);
    for (auto it = back.rbegin(); it != back.rend(); ++it)
      if (out.empty() || out.back().x != it->x || out.back().y != it->y) out.push_back(*it);
  }
  m_Forward.Reset();
  m_Reverse.Reset();
  return met;
}

bool CAIMap::SearchRouteOnce(CUnit* unit, int sx, int sy, int gx, int gy, SUnitRoute& route, int maxCells,
                             bool& retried, SAIGraphVertice& failedRegion, bool& failedAtGoal) {
  retried = false;
  route.cellRoute.clear();
  if (!IsCellOnMap(sx, sy) || !IsCellOnMap(gx, gy)) return false;
  const int layer = AIObjectLayer(unit);
  std::vector<SAIGraphVertice> regions;
  if (!m_Graph.FindRegionRoute(layer, sx, sy, gx, gy, regions, route.excluded)) return false;
  if (8 * int64_t(regions.size()) > maxCells) return false;

  int minX = regions[0].x, maxX = minX, minY = regions[0].y, maxY = minY;
  for (const SAIGraphVertice& r : regions) {
    minX = std::min(minX, r.x);
    maxX = std::max(maxX, r.x);
    minY = std::min(minY, r.y);
    maxY = std::max(maxY, r.y);
  }
  ClearMarks(8 * minX - 32, 8 * minY - 32, 8 * maxX + 40, 8 * maxY + 40);

  struct SWishPoint {
    int x, y;
    int region;  // index into regions, -1 for the goal
  };
  std::vector<SWishPoint> wishes;
  for (size_t i = 0; i < regions.size(); ++i) {
    int x, y;
    m_Graph.RepresentativeCell(layer, regions[i].x, regions[i].y, x, y);
    wishes.push_back({x, y, int(i)});
  }
  wishes.push_back({gx, gy, -1});

  int cx = sx, cy = sy;
  int leg = 0;
  bool exact = true, failed = false;
  const SWishPoint* failing = nullptr;
  int count = 0;
  const SSpiralOffset* spiral = GetSpiralOffsets(1e20f, count);
  for (const SWishPoint& w : wishes) {
    if (w.x == cx && w.y == cy) continue;
    failing = &w;
    const bool begun =
        leg == 0 ? m_Forward.BeginForUnit(unit, cx, cy, w.x, w.y) : m_Forward.ShiftWindow(cx, cy, w.x, w.y, !exact);
    ++leg;
    if (!begun) {
      failed = true;
      break;
    }
    const bool reached = m_Forward.RunUntil(w.x, w.y);
    if (reached) {
      cx = w.x;
      cy = w.y;
      exact = true;
    } else {
      bool settled = false;
      for (int i = 0; i < count; ++i)
        if (m_Forward.GetCost(w.x + spiral[i].dx, w.y + spiral[i].dy) != kAIInfinite) {
          cx = w.x + spiral[i].dx;
          cy = w.y + spiral[i].dy;
          settled = true;
          break;
        }
      if (!settled) {
        failed = true;
        break;
      }
      exact = false;
    }
    if (w.region < 0 && m_Forward.GetCost(gx, gy) == kAIInfinite) {
      m_Forward.WriteDirections();
      if (reached) {
        // The goal is the best node: its cost is final and its way back is
        // marked. A window re-placed around it and run out would close it and
        // mark only cells off that way, so only the placing can fail.
        if (!m_Forward.CanShiftWindow(cx, cy, gx, gy)) {
          failed = true;
          break;
        }
      } else if (!m_Forward.ShiftWindow(cx, cy, gx, gy, true)) {
        failed = true;
        break;
      } else {
        m_Forward.RunToEnd();
        if (m_Forward.GetCost(gx, gy) == kAIInfinite) {
          failed = true;
          break;
        }
      }
    }
    m_Forward.WriteDirections();
  }

  int ex = gx, ey = gy;
  if (failed) {
    if (OctileDistance(cx - sx, cy - sy) > 15) {
      m_Forward.WriteDirections();
      route.replan = 1;
      route.endPoint[0] = float(cx) + 0.5f;
      route.endPoint[1] = float(cy) + 0.5f;
      ex = cx;
      ey = cy;
    } else {
      m_Forward.Reset();
      if (failing && failing->region >= 0) {
        failedRegion = regions[size_t(failing->region)];
        failedAtGoal = false;
      } else {
        failedAtGoal = true;
      }
      retried = true;
      return false;
    }
  }
  Mark(sx, sy) = 0;
  const bool traced = TraceDirections(ex, ey, route.cellRoute);
  const bool ok =
      traced && !route.cellRoute.empty() && route.cellRoute.front().x == sx && route.cellRoute.front().y == sy;
  m_Forward.Reset();
  return ok;
}

bool CAIMap::SearchRoute(CUnit* unit, int sx, int sy, int gx, int gy, SUnitRoute& route, bool retry, int maxCells) {
  // Each retry excludes one more region; the graph has finitely many.
  for (;;) {
    bool retried = false, failedAtGoal = false;
    SAIGraphVertice region;
    const bool ok = SearchRouteOnce(unit, sx, sy, gx, gy, route, maxCells, retried, region, failedAtGoal);
    if (ok || !retried || !retry || failedAtGoal) return ok;
    if (std::find(route.excluded.begin(), route.excluded.end(), region) != route.excluded.end()) return false;
    route.excluded.push_back(region);
  }
}

void CAIMap::NextRouteChunk(CUnit* unit, SUnitRoute& route) {
  route.chunk.clear();
  route.RestartTrajectory(unit->m_Position, ObjectFacing(*unit));
  while (int(route.chunk.size()) < kChunkCells && !route.cellRoute.empty()) {
    route.chunk.push_back(route.cellRoute.front());
    route.cellRoute.pop_front();
  }
  if (int(route.chunk.size()) == kChunkCells && !route.cellRoute.empty()) {
    route.lastChunk = 0;
    route.cellRoute.push_front(route.chunk.back());
    route.currentGoal[0] = float(route.chunk.back().x) + 0.5f;
    route.currentGoal[1] = float(route.chunk.back().y) + 0.5f;
  } else {
    route.lastChunk = 1;
    route.currentGoal[0] = route.endPoint[0];
    route.currentGoal[1] = route.endPoint[1];
  }
  const SAICostContext move = MoveContext(unit);
  const SAICostContext layer = LayerContext(AIObjectLayer(unit));
  auto flagsOf = [&](const SRouteUnit& cell) {
    if (!IsCellOnMap(cell.x, cell.y)) return uint16_t(0);
    const SAIMapCell& c = Cell(cell.x, cell.y);
    uint16_t flags = (c.flags & kCellLiquid) ? 1 : 0;
    if (layer.classCost[(c.pass >> layer.shift) & 15] > 12000) flags |= 2;
    return flags;
  };
  for (size_t i = 0; i < route.chunk.size(); ++i) {
    SRouteUnit& cell = route.chunk[i];
    if (i + 1 == route.chunk.size()) {
      cell.flags = flagsOf(cell);
      break;
    }
    const SRouteUnit& next = route.chunk[i + 1];
    if (!IsCellOnMap(cell.x, cell.y) || !IsCellOnMap(next.x, next.y)) continue;
    const SAIMapCell& from = Cell(cell.x, cell.y);
    const SAIMapCell& to = Cell(next.x, next.y);
    const int32_t v = SlopeValue(move.slope, int(to.height) - int(from.height));
    int32_t c = move.classCost[(to.pass >> move.shift) & 15];
    if (c < 0) c = 1024;
    cell.speed = uint16_t(v < 0 ? 512 : (v == 0 ? 512 : c * 512 / v));
    cell.flags = flagsOf(next);
  }
}

bool CAIMap::ContinueRoute(CUnit* unit, SUnitRoute& route) {
  const bool wasLast = route.lastChunk != 0;
  if (route.replan && route.cellRoute.empty()) return FindPath(unit, route.target, route, 1000000.0f, 0.0f);
  NextRouteChunk(unit, route);
  if (route.replan) route.lastChunk = 0;
  return !wasLast;
}

bool CAIMap::FindPath(CUnit* unit, const Vec3& target, SUnitRoute& route, float maxLength, float startRing) {
  ++m_PathSearches;
  route.target = target;
  // Far and undefined targets are refused before anything else.
  if (!std::isfinite(target.x) || !std::isfinite(target.y) || !(target.x * target.x + target.y * target.y <= 1e8f))
    return false;
  // So is a unit of no place.
  if (!NearMap(2 * unit->m_Position.x, 2 * unit->m_Position.y)) return false;
  const bool lifted = m_Objects.RemoveObject(unit);
  // The map stands still until the unit is put back: the seed searches of
  // the query are run once each.
  m_Graph.KeepSeeds(!m_ReferenceSearch);
  auto putBack = [&]() {
    m_Graph.KeepSeeds(false);
    if (lifted) m_Objects.AddObject(unit);
  };

  // The target moved to where the unit may end (mode 0: may stand; 1: also
  // reachable from its region's colour) becomes the route's end point.
  auto adjusted = [&](int mode) {
    float x = 2 * target.x, y = 2 * target.y;
    if (!AdjustTarget(unit, x, y, mode, startRing)) return false;
    route.endPoint[0] = x;
    route.endPoint[1] = y;
    return true;
  };
  if (!adjusted(0)) {
    putBack();
    return false;
  }
  const float px = route.endPoint[0], py = route.endPoint[1];
  const float ux = 2 * unit->m_Position.x, uy = 2 * unit->m_Position.y;
  if ((px - ux) * (px - ux) + (py - uy) * (py - uy) < 0.001f) {
    putBack();
    return false;
  }
  const int sx = plat::RoundToInt(double(ux) - 0.5), sy = plat::RoundToInt(double(uy) - 0.5);
  int ex = CellOfUnits(px), ey = CellOfUnits(py);

  bool result = false;
  if (!IsCellOnMap(sx, sy)) {
    // A unit off the map has nowhere to start from.
  } else if (sx == ex && sy == ey) {
    if (CanStandOnCell(unit, sx, sy)) result = StandStill(route, sx, sy);
  } else if (OctileDistance(ex - sx, ey - sy) <= 24 && FindShortRoute(unit, sx, sy, ex, ey, route.cellRoute, nullptr)) {
    result = true;
  } else {
    if (!adjusted(1)) {
      putBack();
      return false;
    }
    ex = CellOfUnits(route.endPoint[0]);
    ey = CellOfUnits(route.endPoint[1]);
    if (sx == ex && sy == ey) {
      result = StandStill(route, sx, sy);
    } else {
      const int32_t cells = plat::RoundToInt(2.0 * double(maxLength) - 0.5);
      result = SearchRoute(unit, sx, sy, ex, ey, route, route.retry || route.searchRetry,
                           cells == INT32_MIN ? (maxLength > 0 ? INT32_MAX : 0) : cells);
    }
  }
  if (result) {
    const Vec3 forward = ObjectFacing(*unit);
    const int facing = DirectionOfVector(forward.x, forward.y);
    const float ex2 = route.endPoint[0], ey2 = route.endPoint[1];
    const float closeness = std::min(2 * std::fabs(ex2 - float(plat::RoundToInt(double(ex2)))),
                                     2 * std::fabs(ey2 - float(plat::RoundToInt(double(ey2)))));
    route.routeCost = m_Optimiser.Optimise(unit, this, route.cellRoute, facing, closeness);
    NextRouteChunk(unit, route);
  }
  putBack();
  if (!result) route.replan = 1;
  route.searchRetry = 0;
  return result;
}
