// Shared geometry work: the projected-texture clipper over a 64 x 64-cell
// patch of gently rolling ground (two triangles a cell) under a shadow
// picture that covers its middle, so that the patch's outer cells are cut or
// dropped. Triangles fed per second (divide by 1000 for per millisecond).
// Scene models: a 5000-face scene loaded against reading its bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "render/SceneModel.h"
#include "render/ShadowProjector.h"
#include "tools/SceneWriter.h"

namespace {

constexpr int kCells = 64;

float Height(int x, int y) { return 0.3f * std::sin(0.4f * float(x)) * std::cos(0.3f * float(y)); }

void BM_ClipperPatch(benchmark::State& state) {
  const int32_t margin = int32_t(state.range(0));
  std::vector<Vec3> grid;
  for (int y = 0; y <= kCells; ++y)
    for (int x = 0; x <= kCells; ++x) grid.push_back({float(x), float(y), Height(x, y)});
  auto at = [&](int x, int y) -> const Vec3& { return grid[size_t(y) * (kCells + 1) + size_t(x)]; };
  // Corner 3 is the picture's origin, corner 2 lies along x, corner 0 along y.
  SPositionBlock quad{};
  const float lo = float(margin), hi = float(kCells - margin);
  const float xs[4] = {lo, hi, hi, lo}, ys[4] = {hi, hi, lo, lo};
  for (int k = 0; k < 4; ++k) {
    quad.x[k] = xs[k];
    quad.y[k] = ys[k];
    quad.w[k] = 1;
  }
  CShadowProjector projector;
  CAArray<SPositionBlock> positions;
  CAArray<STexCoord> uv;
  CAArray<uint16_t> indices;
  const Vec3 centre = {kCells / 2.0f, kCells / 2.0f, 1.0f};
  int64_t kept = 0;
  for (auto _ : state) {
    projector.Begin(&positions, &uv, &indices, quad, {0.3f, 0.2f, -1.0f}, centre, float(kCells));
    projector.Reserve(2 * kCells * kCells);
    for (int y = 0; y < kCells; ++y)
      for (int x = 0; x < kCells; ++x) {
        projector.AddTriangle(at(x, y), at(x + 1, y), at(x + 1, y + 1));
        projector.AddTriangle(at(x, y), at(x + 1, y + 1), at(x, y + 1));
      }
    projector.Finish();
    kept = projector.GetIndexCount() / 3;
    benchmark::DoNotOptimize(indices.GetData());
  }
  state.SetItemsProcessed(state.iterations() * 2 * kCells * kCells);
  state.counters["kept"] = double(kept);
}
BENCHMARK(BM_ClipperPatch)->Arg(0)->Arg(8)->Arg(24);

// A scene of 5000 faces (a 50 x 50 grid of textured quads in one mesh, with
// a second node hanging from it) made ready for a fake unit, against only
// reading its file's bytes.
std::vector<uint8_t> GridScene() {
  constexpr uint32_t kSide = 51;
  SSceneWriterScene s;
  SSceneWriterObject grid;
  grid.name = "body";
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) {
      grid.vertices.push_back({float(x) * 0.1f, float(y) * 0.1f, Height(int(x), int(y))});
      grid.texVertices.push_back({float(x) / (kSide - 1), float(y) / (kSide - 1), 0});
    }
  SSceneWriterGroup group{"body.um.sk", {}};
  for (uint32_t y = 0; y + 1 < kSide; ++y)
    for (uint32_t x = 0; x + 1 < kSide; ++x) {
      const uint32_t a = y * kSide + x, b = a + 1, c = a + kSide, d = c + 1;
      for (const SSceneWriterFace& f :
           {SSceneWriterFace{{a, b, d}, {a, b, d}}, SSceneWriterFace{{a, d, c}, {a, d, c}}}) {
        group.faces.push_back(uint32_t(grid.faces.size()));
        grid.faces.push_back(f);
      }
    }
  grid.groups = {group};
  HoldPose(grid, 1, {0, 0, 0}, {0, 0, 1}, 0);
  SSceneWriterObject arm;
  arm.name = "arm";
  arm.parent = "body";
  arm.vertices = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  arm.faces = {{{0, 1, 2}, {0, 0, 0}}};
  arm.groups = {{"arm.um.sk", {0}}};
  HoldPose(arm, 1, {0, 0, 1}, {0, 0, 1}, 0);
  s.meshes = {grid, arm};
  return WriteScene(s);
}

class CSceneFile {
 public:
  CSceneFile() : m_Path(m_Folder / "grid.sc") {
    const std::vector<uint8_t> bytes = GridScene();
    plat::WriteWholeFile(m_Path, bytes.data(), bytes.size());
  }
  const std::string& Path() const { return m_Path; }

 private:
  plat::TempFolder m_Folder;
  std::string m_Path;
};

void BM_SceneFileRead(benchmark::State& state) {
  const CSceneFile file;
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    if (!plat::ReadWholeFile(file.Path(), bytes, 1u << 24)) state.SkipWithError("no scene file");
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_SceneFileRead);

void BM_LoadScene(benchmark::State& state) {
  const CSceneFile file;
  std::vector<uint8_t> bytes;
  SSceneModel model;
  for (auto _ : state) {
    if (!plat::ReadWholeFile(file.Path(), bytes, 1u << 24) ||
        !BuildSceneModel(bytes.data(), bytes.size(), "grid.sc", nullptr, false, model))
      state.SkipWithError("scene refused");
    benchmark::DoNotOptimize(model.scene.figures.data());
  }
  state.counters["faces"] = double(model.scene.figures.empty() ? 0 : model.scene.figures[0]->m_Faces.GetSize());
}
BENCHMARK(BM_LoadScene);

}  // namespace
