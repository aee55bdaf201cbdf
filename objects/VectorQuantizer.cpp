/*
 * Reduces a list of vectors to a few representatives, finds the nearest of such a list, and
 * computes triangle planes. QuantizeVectors packs each vector into a 30-bit key, merges equal keys
 * into weighted points, halves the set with SplitBox once per level and takes the WeightedCentroid
 * of what is left in each box. No state is kept between calls, and equal input in equal order
 * gives equal output.
 */
#include "objects/VectorQuantizer.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/Crt.h"

namespace {

constexpr float kInverse127 = 0.007874016f;

uint32_t Field(float component) {
  // Truncated toward zero and kept to 10 bits (a value beyond int32 or NaN
  // converts to INT32_MIN, whose low bits are 0).
  const float scaled = component * 127.0f;
  // Two's complement in 10 bits: 1.0 becomes 127 and -1.0 becomes 897. Components beyond about 4
  // in size do not fit and wrap around.
  return uint32_t(plat::TruncToInt(scaled)) & 0x3FF;
}

// x sits in bits 20 to 29, y in 10 to 19 and z in 0 to 9; QuantizeVectors unpacks with the same
// shifts.
uint32_t Key(const Vec3& v) { return Field(v.x) << 20 | Field(v.y) << 10 | Field(v.z); }

float Decode(uint32_t field) {
  // Brings back the sign: 897 - 1024 = -127, which decodes to about -1.0. A field of exactly 512
  // stays positive.
  const int32_t c = field > 512 ? int32_t(field) - 1024 : int32_t(field);
  return float(c) * kInverse127;
}

Vec3 Difference(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

void NormaliseIfLong(Vec3& v) {
  const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
  // Vectors shorter than about 0.00001 stay as they are, since dividing by such a length would
  // blow up rounding noise.
  if (squared > 1e-10f) {
    const float length = std::sqrt(squared);
    v = {v.x / length, v.y / length, v.z / length};
  }
}

}  // namespace

// The box must hold at least one point, or the weight is 0 and the result is NaN; SplitBox keeps
// to this by not appending an empty half.
Vec3 WeightedCentroid(const CVectorBox& box) {
  float sx = 0, sy = 0, sz = 0;
  int32_t weight = 0;
  for (const SWeightedPoint& p : box) {
    const float w = float(p.weight);
    sx += w * p.x;
    sy += w * p.y;
    sz += w * p.z;
    weight += p.weight;
  }
  const float inverse = 1.0f / float(weight);
  return {sx * inverse, sy * inverse, sz * inverse};
}

void SplitBox(CVectorBox& box, std::vector<CVectorBox>& boxes) {
  if (box.empty()) return;
  float lo[3] = {box[0].x, box[0].y, box[0].z};
  float hi[3] = {lo[0], lo[1], lo[2]};
  for (const SWeightedPoint& p : box) {
    const float c[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], c[i]);
      hi[i] = std::max(hi[i], c[i]);
    }
  }
  const float ex = hi[0] - lo[0], ey = hi[1] - lo[1], ez = hi[2] - lo[2];
  // Strict comparisons let x win a tie with y, and either win a tie with z.
  int axis = ex < ey ? 1 : 0;
  if ((axis == 1 ? ey : ex) < ez) axis = 2;
  auto component = [axis](const SWeightedPoint& p) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
  // Sorts the caller's box in place. The stable sort keeps points with equal components in their
  // earlier order, so the cut does not depend on the library.
  std::stable_sort(box.begin(), box.end(),
                   [&](const SWeightedPoint& a, const SWeightedPoint& b) { return component(a) < component(b); });
  // Cuts by the number of distinct points and ignores their weights: five points give two and
  // three. A single point has an empty lower half, and only the upper is kept.
  const size_t m = box.size() / 2;
  CVectorBox lower(box.begin(), box.begin() + std::ptrdiff_t(m));
  CVectorBox upper(box.begin() + std::ptrdiff_t(m), box.end());
  if (box.size() >= 2) boxes.push_back(std::move(lower));
  boxes.push_back(std::move(upper));
}

void QuantizeVectors(const std::vector<Vec3>& vectors, std::vector<Vec3>& out, int32_t levels) {
  if (vectors.empty()) return;
  std::vector<CVectorBox> boxes;
  // The plain mean uses the vectors as given, without rounding them to keys.
  if (levels <= 0) {
    CVectorBox all;
    all.reserve(vectors.size());
    for (const Vec3& v : vectors) all.push_back({v.x, v.y, v.z, 1});
    boxes.push_back(std::move(all));
  } else {
    // Distinct keys in the order of their first occurrence.
    std::unordered_map<uint32_t, size_t> index;
    CVectorBox points;
    for (const Vec3& v : vectors) {
      const uint32_t key = Key(v);
      auto [it, fresh] = index.emplace(key, points.size());
      if (fresh)
        points.push_back({Decode(key >> 20 & 0x3FF), Decode(key >> 10 & 0x3FF), Decode(key & 0x3FF), 1});
      else
        ++points[it->second].weight;
    }
    SplitBox(points, boxes);
    // The split above was the first level. With two levels, five points become boxes of 2 and 3,
    // then of 1, 1, 1 and 2: four results.
    for (int32_t pass = 1; pass < levels; ++pass) {
      const size_t before = boxes.size();
      std::vector<CVectorBox> next;
      // The halves go to a second list so that the boxes they came from drop out.
      for (size_t i = 0; i < before; ++i) SplitBox(boxes[i], next);
      boxes = std::move(next);
      if (boxes.size() == before) break;  // no box split further
    }
  }
  for (const CVectorBox& box : boxes) out.push_back(WeightedCentroid(box));
}

Vec3 NearestVector(const std::vector<Vec3>& list, const Vec3& v) {
  Vec3 best = list.empty() ? v : list[0];
  float bestDistance = 0;
  bool first = true;
  for (const Vec3& candidate : list) {
    const Vec3 d = Difference(candidate, v);
    const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
    // Squared distances order the same way as distances and need no root. The strict comparison
    // keeps the earliest of equals; an empty list gives back v.
    if (first || distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
      first = false;
    }
  }
  return best;
}

void TrianglePlane(const int32_t index[3], const Vec3* vertices, int32_t vertexCount, Vec3& normal, float& d) {
  normal = {0, 0, 0};
  d = 0;
  for (int i = 0; i < 3; ++i)
    if (index[i] < 0 || index[i] >= vertexCount) return;
  const Vec3& a = vertices[index[0]];
  const Vec3& b = vertices[index[1]];
  const Vec3& c = vertices[index[2]];
  Vec3 e1 = Difference(c, b);
  Vec3 e2 = Difference(a, b);
  // Both edges are brought to unit length before the cross product, so the size of the triangle
  // hardly affects its precision.
  NormaliseIfLong(e1);
  NormaliseIfLong(e2);
  Vec3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
  const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (length != 0.0f) n = {n.x / length, n.y / length, n.z / length};
  normal = n;
  // Any corner would do, as all lie on the plane. With b = (0, 0, 5) and normal (0, 0, 1), d is 5.
  d = n.x * b.x + n.y * b.y + n.z * b.z;
}
