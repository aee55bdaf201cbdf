#pragma once
// The check of the quad pixel tests: exactly the pixels whose centres lie
// inside the screen quad (x0, y0) - (x1, y1) have its colour, the rest the
// black they were cleared to.
#include <cstdint>

#include "render/DXDirect3D.h"
#include "tests/platform/DrawHarness.h"

namespace meshtest {

inline void ExpectQuadCoverage(CDXDirect3D& device, int32_t side, float x0, float y0, float x1, float y1,
                               uint32_t colour) {
  using namespace drawtest;
  const Image image{ReadPixels(*device.GetBackBuffer()->GetSurface()), uint32_t(side), uint32_t(side)};
  for (uint32_t y = 0; y < uint32_t(side); ++y)
    for (uint32_t x = 0; x < uint32_t(side); ++x) {
      // The device puts pixel centres on whole coordinates.
      const float cx = float(x), cy = float(y);
      const bool inside = cx > x0 && cx < x1 && cy > y0 && cy < y1;
      EXPECT_TRUE(ColorNear(image.At(x, y), inside ? colour : 0xFF000000u, 2)) << x << "," << y;
    }
}

}  // namespace meshtest
