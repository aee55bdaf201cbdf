#pragma once
// The bounds of a figure, a part or an object, in its own space. The record
// is stored and handed to the transform library as it stands, so its layout
// is fixed: 56 bytes, fourteen 32-bit words.
#include <cstddef>
#include <cstdint>

#include "foundation/Vector.h"

struct SBoundingVolume {
  // Bit 0: the cube centre ± radius is valid; bit 1: the box centre + min ..
  // centre + max is valid. A part's geometry record keeps its AI bits above
  // them (3-5 tile type, 6-9 transparency class, 10 raised ground, 11 no
  // tiles), so writers of the bounds set bits 0 and 1 and leave the rest.
  static constexpr uint32_t kSphereValid = 1;
  static constexpr uint32_t kBoxValid = 2;

  uint32_t flags = 0;
  Vec3 centre = {0, 0, 0};
  float radius = 0;
  Vec3 min = {0, 0, 0};  // box corners as offsets from the centre
  Vec3 max = {0, 0, 0};
  // Three further floats the bounds themselves do not use; a part's geometry
  // record keeps there the shift its AI lock box is placed with.
  Vec3 offset = {0, 0, 0};

  Vec3 BoxMin() const { return {centre.x + min.x, centre.y + min.y, centre.z + min.z}; }
  Vec3 BoxMax() const { return {centre.x + max.x, centre.y + max.y, centre.z + max.z}; }
};

static_assert(sizeof(Vec3) == 12);
static_assert(sizeof(SBoundingVolume) == 56);
static_assert(offsetof(SBoundingVolume, centre) == 4);
static_assert(offsetof(SBoundingVolume, radius) == 16);
static_assert(offsetof(SBoundingVolume, min) == 20);
static_assert(offsetof(SBoundingVolume, max) == 32);
static_assert(offsetof(SBoundingVolume, offset) == 44);
