#pragma once
// Screenshots read back and measured: brightness, the spread of the
// brightness histogram, edges where text must stand, pixels that differ. A
// picture is judged by these numbers, never against a stored picture. With
// TESSARYN_GALLERY naming a folder, each picture a road takes is also written
// there as a PNG, for people to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "environment/Dib.h"
#include "platform/PngFile.h"

// 0x00RRGGBB pixels, rows from the top.
struct SFrame {
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
  uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// A screenshot file as `CDib` reads it; no pixels when it cannot be read.
inline SFrame ReadScreenshot(const std::string& path) {
  SFrame frame;
  CDib dib;
  if (!dib.Read(path)) return frame;
  const int32_t bytes = dib.BitCount() / 8;
  if (bytes != 2 && bytes != 3 && bytes != 4) {
    ADD_FAILURE() << path << ": " << dib.BitCount() << " bits a pixel";
    return frame;
  }
  frame.width = dib.Width();
  frame.height = std::abs(dib.Height());
  for (int32_t y = 0; y < frame.height; ++y) {
    const uint8_t* row = dib.RowFromTop(y);
    for (int32_t x = 0; x < frame.width; ++x) {
      const uint8_t* p = row + size_t(x) * size_t(bytes);
      if (bytes == 2) {
        // A 16-bit frame's 5-6-5 pixel, each channel widened to 8 bits.
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        const uint32_t r = v >> 11 & 0x1F, g = v >> 5 & 0x3F, b = v & 0x1F;
        frame.pixels.push_back((r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2));
        continue;
      }
      frame.pixels.push_back(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    }
  }
  return frame;
}

inline int CountDifferent(const SFrame& a, const SFrame& b) {
  if (a.pixels.size() != b.pixels.size()) return -1;
  int different = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) different += a.pixels[i] != b.pixels[i];
  return different;
}

// A rectangle of the 800 x 600 layout, on a picture of any size.
struct SLayoutBox {
  int32_t left = 0, top = 0, right = 800, bottom = 600;
};

// What a region of a picture holds: its mean brightness (0 to 255), the
// spread of its brightness histogram (the 95th percentile less the 5th),
// the share of nearly black pixels and the share of pixels with a sharp step
// in brightness to their right neighbour (text and drawn edges).
struct SPictureMeasure {
  double mean = 0, blackShare = 0, edgeShare = 0;
  int spread = 0;
};

inline int Brightness(uint32_t p) {
  return int((299 * (p >> 16 & 0xFF) + 587 * (p >> 8 & 0xFF) + 114 * (p & 0xFF)) / 1000);
}

// A layout box in the picture's pixels, cut to the picture.
inline SLayoutBox PixelBox(const SFrame& frame, const SLayoutBox& box) {
  return {box.left * frame.width / 800, box.top * frame.height / 600,
          std::min(frame.width, box.right * frame.width / 800),
          std::min(frame.height, box.bottom * frame.height / 600)};
}

inline SPictureMeasure Measure(const SFrame& frame, const SLayoutBox& box = {}) {
  SPictureMeasure m;
  const auto [left, top, right, bottom] = PixelBox(frame, box);
  if (left >= right || top >= bottom) return m;
  std::vector<int> histogram(256);
  int64_t sum = 0, black = 0, edges = 0;
  for (int32_t y = top; y < bottom; ++y)
    for (int32_t x = left; x < right; ++x) {
      const int b = Brightness(frame.At(x, y));
      ++histogram[size_t(b)];
      sum += b;
      black += b < 16;
      if (x + 1 < right && std::abs(Brightness(frame.At(x + 1, y)) - b) > 48) ++edges;
    }
  const int64_t count = int64_t(right - left) * (bottom - top);
  m.mean = double(sum) / double(count);
  m.blackShare = double(black) / double(count);
  m.edgeShare = double(edges) / double(count);
  int64_t seen = 0;
  int low = -1, high = 0;
  for (int b = 0; b < 256; ++b) {
    seen += histogram[size_t(b)];
    if (low < 0 && seen * 20 >= count) low = b;
    if (seen * 20 < count * 19) high = b + 1;
  }
  m.spread = std::max(0, high - low);
  return m;
}

// How unlike the colours of two regions are, whatever their arrangement:
// half the summed difference of their shares of each coarse colour (eight
// steps a channel); 0 for the same colours, 1 for none in common.
inline double ColourDistance(const SFrame& frame, const SLayoutBox& a, const SLayoutBox& b) {
  std::vector<double> shares(512);
  for (const auto& [box, sign] : {std::pair{PixelBox(frame, a), 1.0}, std::pair{PixelBox(frame, b), -1.0}}) {
    const double count = double(std::max(0, box.right - box.left)) * std::max(0, box.bottom - box.top);
    if (count == 0) return 1;
    for (int32_t y = box.top; y < box.bottom; ++y)
      for (int32_t x = box.left; x < box.right; ++x) {
        const uint32_t p = frame.At(x, y);
        shares[(p >> 21 & 7) << 6 | (p >> 13 & 7) << 3 | (p >> 5 & 7)] += sign / count;
      }
  }
  double distance = 0;
  for (double share : shares) distance += std::abs(share);
  return distance / 2;
}

inline std::string Describe(const SPictureMeasure& m) {
  return "mean " + std::to_string(int(m.mean)) + " spread " + std::to_string(m.spread) + " black " +
         std::to_string(int(m.blackShare * 100)) + "% edges " + std::to_string(int(m.edgeShare * 1000)) + "/1000";
}

// The gallery's folder from TESSARYN_GALLERY, or empty.
inline std::string GalleryFolder() {
  const char* folder = std::getenv("TESSARYN_GALLERY");
  return folder && *folder ? std::string(folder) + "/" : std::string();
}

// The picture at half its size, each pixel the mean of four.
inline SFrame HalfSize(const SFrame& frame) {
  SFrame half;
  half.width = frame.width / 2;
  half.height = frame.height / 2;
  for (int32_t y = 0; y < half.height; ++y)
    for (int32_t x = 0; x < half.width; ++x) {
      uint32_t sum[3] = {};
      for (int32_t k = 0; k < 4; ++k) {
        const uint32_t p = frame.At(2 * x + (k & 1), 2 * y + (k >> 1));
        for (int c = 0; c < 3; ++c) sum[c] += p >> (16 - 8 * c) & 0xFF;
      }
      half.pixels.push_back((sum[0] / 4) << 16 | (sum[1] / 4) << 8 | sum[2] / 4);
    }
  return half;
}

// The picture as NAME.png in the gallery's folder, when there is one, and at
// half its size in TESSARYN_GALLERY_SMALL's, when that is set too.
inline void AddToGallery(const SFrame& frame, const std::string& name) {
  const std::string folder = GalleryFolder();
  if (folder.empty() || frame.pixels.empty()) return;
  std::string why;
  EXPECT_TRUE(plat::WritePng(folder + name + ".png", frame.width, frame.height, frame.pixels, &why)) << why;
  const char* small = std::getenv("TESSARYN_GALLERY_SMALL");
  if (!small || !*small) return;
  const SFrame half = HalfSize(frame);
  EXPECT_TRUE(plat::WritePng(std::string(small) + "/" + name + ".png", half.width, half.height, half.pixels, &why))
      << why;
}
