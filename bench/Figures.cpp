// Loading one figure (parse, check, blend, views) as the figure classes do:
// an eight-variant file against a single-variant one, copied (kind 66) and
// map-loaded (kind 65, topology used in place).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/FigureBench.h"
#include "render/Figure.h"
#include "tools/FigureFiles.h"

namespace {

template <class Figure>
void LoadRepeatedly(benchmark::State& state, int variants) {
  const std::vector<uint8_t> bytes = BuildFigFile(PartDesc(variants), variants == 8 ? '8' : '1');
  Figure figure;
  for (auto _ : state) {
    figure.Destroy();  // a loaded figure is not read again until cleared
    if (!figure.LoadData(bytes.data(), bytes.size(), 0.3f, 0.6f, 0.9f)) state.SkipWithError("figure refused");
    benchmark::DoNotOptimize(figure.m_Positions.data);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FigureLoadCopied(benchmark::State& state, int variants) { LoadRepeatedly<CFigureLoaded>(state, variants); }
void BM_FigureLoadInPlace(benchmark::State& state, int variants) { LoadRepeatedly<CFigureMapLoaded>(state, variants); }
BENCHMARK_CAPTURE(BM_FigureLoadCopied, Fig8, 8);
BENCHMARK_CAPTURE(BM_FigureLoadCopied, Single, 1);
BENCHMARK_CAPTURE(BM_FigureLoadInPlace, Fig8, 8);
BENCHMARK_CAPTURE(BM_FigureLoadInPlace, Single, 1);

}  // namespace
