#include "tools/SampleInterfaceFigures.h"

namespace {

// A flat quad of explicit corners and texture points, wound so that its
// normal is `normal` (corners given top-left, top-right, bottom-right,
// bottom-left as the viewer sees them).
void Face(CMeshBuilder& mesh, const Vec3 (&p)[4], const float (&uv)[4][2], const Vec3& normal) {
  uint32_t c[4];
  for (int i = 0; i < 4; ++i) c[i] = mesh.Corner(p[i], normal, uv[i][0], uv[i][1]);
  // Seen from the viewer the corners run clockwise on screen; which way
  // that is round the normal depends on the side: test it.
  const Vec3 a = {p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
  const Vec3 b = {p[2].x - p[1].x, p[2].y - p[1].y, p[2].z - p[1].z};
  const Vec3 n = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  if (n.x * normal.x + n.y * normal.y + n.z * normal.z > 0) {
    mesh.Triangle(c[0], c[1], c[2]);
    mesh.Triangle(c[0], c[2], c[3]);
  } else {
    mesh.Triangle(c[0], c[2], c[1]);
    mesh.Triangle(c[0], c[3], c[2]);
  }
}

// The sides of a box but its two z faces, mapped to one texture rectangle.
void Sides(CMeshBuilder& mesh, const Vec3& lo, const Vec3& hi, const SMeshTexRect& uv) {
  mesh.Quad({lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}, uv);  // +y
  mesh.Quad({hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}, {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, uv);  // -y
  mesh.Quad({hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, uv);  // +x
  mesh.Quad({lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}, {lo.x, lo.y, lo.z}, uv);  // -x
}

bool Add(CResWriter& figures, const std::string& name, const CMeshBuilder& mesh) {
  SFigDesc desc;
  if (!mesh.Build(desc)) return false;
  const std::vector<uint8_t> bytes = BuildFigFile(desc);
  return figures.Add(name + ".fig", bytes.data(), bytes.size());
}

}  // namespace

const std::vector<std::string>& SampleHeadFigures() {
  // The sample's people are "human"; a network game shows others as the
  // male model.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const char* model : {"human", "unhuma", "unhufe"})
      for (const char* build : {"th", "me", "fa"}) all.push_back(std::string("infa") + model + build + "1face");
    return all;
  }();
  return names;
}

CMeshBuilder BuildSampleHead() {
  constexpr float x = 0.7f, y = 1.0f, z = 0.7f;
  CMeshBuilder mesh;
  // The panel turns the head half round x: +y goes up the screen, +x stays
  // right and the +z face comes to the viewer.
  const Vec3 front[4] = {{-x, y, z}, {x, y, z}, {x, -y, z}, {-x, -y, z}};
  // The quarter's top row at v = -0.5, its bottom at the panel's offset.
  const float frontUv[4][2] = {{0, -0.5f}, {0.5f, -0.5f}, {0.5f, 0}, {0, 0}};
  Face(mesh, front, frontUv, {0, 0, 1});
  // The back of the head and its sides in the picture's middle.
  const Vec3 back[4] = {{x, y, -z}, {-x, y, -z}, {-x, -y, -z}, {x, -y, -z}};
  const float middle[4][2] = {{0.2f, -0.3f}, {0.3f, -0.3f}, {0.3f, -0.2f}, {0.2f, -0.2f}};
  Face(mesh, back, middle, {0, 0, -1});
  Sides(mesh, {-x, -y, -z}, {x, y, z}, {0.2f, -0.3f, 0.3f, -0.2f});
  return mesh;
}

CMeshBuilder BuildSampleItemPlate(float cell) {
  constexpr float s = 0.8f, z = 0.15f;
  CMeshBuilder mesh;
  // The cell's top row at v = -0.25, its bottom at the offset.
  const float uv[4][2] = {{0, -cell}, {cell, -cell}, {cell, 0}, {0, 0}};
  // Half round x: +x right, +y up, the +z face to the viewer.
  const Vec3 front[4] = {{-s, s, z}, {s, s, z}, {s, -s, z}, {-s, -s, z}};
  Face(mesh, front, uv, {0, 0, 1});
  // Half round z: -x right, +y up, the -z face to the viewer.
  const Vec3 back[4] = {{s, s, -z}, {-s, s, -z}, {-s, -s, -z}, {s, -s, -z}};
  Face(mesh, back, uv, {0, 0, -1});
  Sides(mesh, {-s, -s, -z}, {s, s, z}, {0.01f, -0.01f, 0.02f, -0.02f});
  return mesh;
}

bool AddSampleInterfaceFigures(CResWriter& figures) {
  const CMeshBuilder head = BuildSampleHead();
  for (const std::string& name : SampleHeadFigures())
    if (!Add(figures, name, head)) return false;
  // The items' plates by the names their kinds give them: the scroll, the
  // potion, the old key and the iron; the cap shows a larger square.
  const CMeshBuilder plate = BuildSampleItemPlate();
  for (const char* name : {"initqi1item", "initqi2item", "initqu1item", "initlimt0item"})
    if (!Add(figures, name, plate)) return false;
  if (!Add(figures, "initarhl1armor", BuildSampleItemPlate(0.5f))) return false;

  // The sword's and the dagger's button: a thin plate whose long diagonal
  // (x = -y) the panel stands upright; its picture is the 42 x 128 strip
  // ending at the offset.
  CMeshBuilder sword;
  constexpr float h = 1.6f, t = 0.1f;
  sword.Box({-h, -h, -t}, {h, h, t}, {0, -0.5f, 42.0f / 256, 0});
  if (!Add(figures, "initwesw1weapon", sword) || !Add(figures, "initwedg1weapon", sword)) return false;

  // The panels' arrow: a flat head pointing up the screen (the figure is not
  // turned: -y is up), both sides drawn; one texel of the sheet at the offset.
  CMeshBuilder arrow;
  constexpr float a = 12.0f * 0.0025f * 0.48157462f * 8.106086f;  // 12 layout pixels at the depth
  const uint32_t tip = arrow.Corner({0, -a, 0}, {0, 0, -1}, 0, 0);
  const uint32_t left = arrow.Corner({-a, a, 0}, {0, 0, -1}, 0, 0);
  const uint32_t right = arrow.Corner({a, a, 0}, {0, 0, -1}, 0, 0);
  arrow.Triangle(tip, left, right);
  arrow.Triangle(tip, right, left);
  return Add(figures, "in25arrow", arrow);
}
