#pragma once
// Figure data for geometry-manager tests: a quad figure whose eight variants
// move every vertex by (a, b, c) at the corners of the morph cube, so the
// blend for (a, b, c) is the quad shifted by (a, b, c); and a resources
// folder holding a "figures.res" of given entries.
#include <string>
#include <utility>
#include <vector>

#include "platform/TempFolder.h"
#include "tools/FigureFiles.h"
#include "tools/ResWriter.h"

namespace geomtest {

using SEntries = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// One block: the quad (x0, y0) - (x1, y1) at height z, two triangles.
// `variants` 1 gives "FIG1", 8 "FIG8".
inline SFigDesc QuadDesc(float x0, float y0, float x1, float y1, float z = 0, int variants = 8, int32_t kind = 0,
                         int32_t param = 0) {
  SFigDesc desc;
  desc.surfaceKind = kind;
  desc.surfaceParam = param;
  const std::vector<Vec3> quad = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
  for (int v = 0; v < variants; ++v) {
    std::vector<Vec3> moved = quad;
    for (Vec3& p : moved) p = {p.x + float(v & 1), p.y + float((v >> 1) & 1), p.z + float((v >> 2) & 1)};
    desc.positions.push_back(moved);
    desc.bounds.push_back(SFigHeaderBounds{});
  }
  desc.normals = {{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}};
  desc.texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  desc.corners = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  desc.pairs = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  desc.indices = {0, 1, 2, 0, 2, 3};
  return desc;
}

inline std::vector<uint8_t> QuadFig(float x0, float y0, float x1, float y1, float z = 0, int variants = 8) {
  return BuildFigFile(QuadDesc(x0, y0, x1, y1, z, variants), variants == 8 ? '8' : '1');
}

// A resources folder with "figures.res" holding the entries.
class CResourcesFolder {
 public:
  explicit CResourcesFolder(const SEntries& entries) : m_Folder("geometry") {
    CResWriter writer;
    for (const auto& [name, bytes] : entries) writer.Add(name, bytes.data(), bytes.size());
    ok = writer.WriteFile(m_Folder / "figures.res");
  }
  std::string Path() const { return m_Folder.GetPath(); }
  bool ok = false;

 private:
  plat::TempFolder m_Folder;
};

}  // namespace geomtest
