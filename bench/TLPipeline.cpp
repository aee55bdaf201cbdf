// The transform library's hot paths: vertices transformed with clip codes
// (all inside, and a mesh crossing the view's edge that is then clipped and
// projected), and figure lighting, in vertices per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "render/Light.h"
#include "render/TLPipeline.h"

namespace {

// A perspective view-volume matrix (transposed) looking down +z from the origin.
void ViewMatrix(float m[16]) {
  // Times vertex transformation, triangle clipping with projection, and figure lighting on
  // generated grids of points. Points are stored in blocks of four, so vertex counts are divided
  // by 4 to get block counts. Both transform benchmarks take their pipeline, matrix and buffers
  // from SBenchView and differ in how far the grid spreads; the lighting benchmark sets up its own
  // pipeline and uses the grid only for positions. The sine and cosine here are of half the
  // horizontal view angle.
  const float c = std::cos(0.5f), s = std::sin(0.5f), n = 1.0f, f = 200.0f;
  for (int i = 0; i < 16; ++i) m[i] = 0;
  m[0] = c;
  // The 4/3 matches the 800 x 600 viewport. At depth 50 the view reaches about 27.3 to each side
  // and 20.5 up and down.
  m[5] = -c * 4.0f / 3.0f;  // with the y flip
  // Depth comes out as (z * m[10] + m[14]) / (z * m[11]), which is 0 at the near distance n and 1
  // at the far distance f.
  m[10] = s * f / (f - n);
  m[14] = -n * m[10];
  m[11] = s;
}

// A grid of points at depth 50, spread over `spread` times the view's width.
std::vector<float> GridBlocks(int32_t blocks, float spread) {
  std::vector<float> out(size_t(blocks) * 16);
  // The extra one makes side * side exceed the point count, so the last row is partly filled: 1024
  // points give a side of 33 and a row 31 with a single point.
  const int32_t side = int32_t(std::sqrt(double(blocks) * 4)) + 1;
  for (int32_t n = 0; n < blocks * 4; ++n) {
    const float gx = float(n % side) / float(side) - 0.5f, gy = float(n / side) / float(side) - 0.5f;
    float* b = out.data() + size_t(n / 4) * 16;
    // A block holds four x, then four y, four z and four w. Point 5 is slot 1 of block 1, so its
    // values sit at floats 17, 21, 25 and 29.
    b[n % 4] = gx * 60.0f * spread;
    b[4 + n % 4] = gy * 45.0f * spread;
    b[8 + n % 4] = 50.0f;
    b[12 + n % 4] = 1.0f;
  }
  return out;
}

// An 800 x 600 view of a grid of the benchmark's vertex count.
struct SBenchView {
  SBenchView(const benchmark::State& state, float spread)
      : blocks(int32_t(state.range(0)) / 4), in(GridBlocks(blocks, spread)), out(in.size()) {
    tl.SetViewportSize(800, 600);
    ViewMatrix(m);
  }
  CTLPipeline tl;
  float m[16];
  // Must stay declared before the vectors: members are initialised in declaration order, in is
  // built from blocks, and out takes its size from in.
  int32_t blocks;
  std::vector<float> in, out;
};

void BM_TransformClipInside(benchmark::State& state) {
  // A spread of 0.5 keeps x within 15 and y within 11.25 of the centre, well inside the view at
  // that depth.
  SBenchView view(state, 0.5f);
  CTLPipeline& tl = view.tl;
  const int32_t blocks = view.blocks;
  std::vector<uint8_t> codes(size_t(blocks) * 4);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tl.TransformClip(view.m, view.in.data(), view.out.data(), codes.data(), blocks));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * blocks * 4);
}
BENCHMARK(BM_TransformClipInside)->Arg(1024)->Arg(65536);

// A grid twice the view's size: transform, clip its triangles, project.
void BM_TransformClipAndClipTriangles(benchmark::State& state) {
  // A spread of 2 takes x out to 60 and y to 45, past the view's edges, so there are triangles to
  // cut.
  SBenchView view(state, 2.0f);
  CTLPipeline& tl = view.tl;
  const std::vector<float>& out = view.out;
  const int32_t blocks = view.blocks;
  const int32_t count = blocks * 4;
  // Has to equal the side in GridBlocks, or the indices would join points that are not neighbours.
  const int32_t side = int32_t(std::sqrt(double(count))) + 1;
  // Ten times the input count leaves room for vertices that clipping adds; the index and vertex
  // buffers below get the same margin.
  std::vector<uint8_t> codes(size_t(count) * 10);
  std::vector<uint16_t> indices, clipped;
  for (int32_t y = 0; y + 1 < side && (y + 1) * side + 1 < count; ++y)
    for (int32_t x = 0; x + 1 < side; ++x) {
      // Indices are 16 bits wide, so the vertex count must not exceed 65536.
      const uint16_t a = uint16_t(y * side + x), b = uint16_t(a + 1), c = uint16_t(a + side), d = uint16_t(c + 1);
      if (d >= count) break;
      // Both triangles of a cell share the edge b-c and wind the same way.
      indices.insert(indices.end(), {a, c, b, b, c, d});
    }
  clipped.resize(indices.size() * 10);
  std::vector<STLVertex> vertices(size_t(count) * 10);
  for (auto _ : state) {
    tl.TransformClip(view.m, view.in.data(), view.out.data(), codes.data(), blocks);
    // Refilled on every pass, since projection overwrites the vertices in place. The transform's
    // output is read as x, y, z, w per vertex, unlike the grouped input.
    for (int32_t i = 0; i < count; ++i)
      vertices[size_t(i)] = {out[size_t(i) * 4],
                             out[size_t(i) * 4 + 1],
                             out[size_t(i) * 4 + 2],
                             out[size_t(i) * 4 + 3],
                             0xFFFFFFFF,
                             0xFF000000,
                             0,
                             0};
    // Reset on each pass because ClipTriangles receives them by pointer and the projection uses
    // the resulting vertex count.
    int32_t vertexCount = count, indexCount = int32_t(indices.size());
    tl.ClipTriangles(vertices.data(), codes.data(), indices.data(), clipped.data(), &vertexCount, &indexCount,
                     int32_t(vertices.size()), int32_t(clipped.size()));
    tl.ProjectVertices(vertices.data(), vertexCount);
    benchmark::DoNotOptimize(vertices.data());
    benchmark::ClobberMemory();
  }
  // Counts input vertices only, not those added by clipping.
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TransformClipAndClipTriangles)->Arg(1024)->Arg(16384);

void BM_LightVertices(benchmark::State& state) {
  CTLPipeline tl;
  tl.SetAmbient(0.2f, 0.2f, 0.2f);
  CMaterial white;
  white.m_Desc.diffuse = white.m_Desc.specular = {1, 1, 1, 1};
  CLight sun;
  sun.SetDirectional({1, 1, 1}, {0, 0, -1});
  sun.m_FigureDirection = {0.5f, 0.5f, 0.707f};
  sun.UpdateColor(white, 1.0f);
  tl.SetLight(&sun);
  // Sized up front so the pointers collected in lights stay valid; growing the vector later could
  // move the lamps.
  std::vector<CLight> lamps(4);
  std::vector<CLight*> lights;
  for (size_t i = 0; i < lamps.size(); ++i) {
    lamps[i].SetColorAndPosition({1, 1, 1}, {float(i), 1.0f, 2.0f});
    lamps[i].SetRange(5.0f);
    lamps[i].UpdateColor(white, 1.0f);
    lights.push_back(&lamps[i]);
  }
  const int32_t blocks = int32_t(state.range(0)) / 4;
  const std::vector<float> positions = GridBlocks(blocks, 0.1f);
  // Each component is about 1/√3, giving unit-length normals, and one value throughout suits the
  // block layout.
  std::vector<float> normals(size_t(blocks) * 16, 0.577f);
  std::vector<STLLightingPair> pairs;
  // Pairs each position with the normal of the same index, again limited to 16 bits.
  for (int32_t i = 0; i < blocks * 4; ++i) pairs.push_back({uint16_t(i), uint16_t(i)});
  std::vector<uint32_t> colours(size_t(blocks) * 4);
  const float emissive[3] = {0, 0, 0};
  for (auto _ : state) {
    tl.LightVertices(positions.data(), blocks, normals.data(), blocks, colours.data(), pairs.data(),
                     int32_t(pairs.size()), lights.data(), int32_t(lights.size()), emissive);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * blocks * 4);
}
BENCHMARK(BM_LightVertices)->Arg(1024);

}  // namespace
