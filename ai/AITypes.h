#pragma once
// Small shared vocabulary of the AI map and the path search: direction codes,
// the unreached cost and the region record of excluded regions.
#include <cstdint>
#include <cstdlib>

// A cost that was never reached; also "impossible" in the route optimiser.
constexpr int32_t kAIInfinite = 2147483647;

// Direction codes 1..8 with (dx, dy): 1 (0, -1), 2 (-1, -1), 3 (-1, 0),
// 4 (-1, +1), 5 (0, +1), 6 (+1, +1), 7 (+1, 0), 8 (+1, -1); 0 = none. Even
// codes are diagonal.
constexpr int kDirDX[9] = {0, 0, -1, -1, -1, 0, 1, 1, 1};
constexpr int kDirDY[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};

constexpr int OppositeDirection(int d) { return d <= 4 ? d + 4 : d - 4; }
constexpr bool IsDiagonalDirection(int d) { return d != 0 && (d & 1) == 0; }
// The code of a unit step (dx, dy), 0 when it is not one.
constexpr int DirectionOfStep(int dx, int dy) {
  for (int d = 1; d <= 8; ++d)
    if (kDirDX[d] == dx && kDirDY[d] == dy) return d;
  return 0;
}
// The nearest code of a vector: a = round(atan2(vy, vx) x 4 / pi), b = 6 - a,
// code = (b < 8 ? b : b - 8) + 1.
int DirectionOfVector(float vx, float vy);
// The angle between two codes in 45-degree steps, folded to 0..4.
constexpr int DirectionAngleSteps(int a, int b) {
  const int d = (a > b ? a - b : b - a) & 7;
  return d > 4 ? 8 - d : d;
}

// |dx - dy| + (min(|dx|, |dy|) x 1448 >> 10) on the absolute differences.
inline int OctileDistance(int dx, int dy) {
  dx = std::abs(dx);
  dy = std::abs(dy);
  return std::abs(dx - dy) + ((dx < dy ? dx : dy) * 1448 >> 10);
}

// A region of the region graph.
struct SAIGraphVertice {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const SAIGraphVertice&) const = default;
};
