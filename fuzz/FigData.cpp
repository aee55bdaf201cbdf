// Figure files from the archives: the one check every reader shares, then
// the blended read (copying and in place), the bounds look-up and the
// mirroring must end in a refusal or a whole mesh, never a crash, hang,
// unbounded allocation or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FigureFuzzInput.h"
#include "fuzz/FuzzSeeds.h"
#include "fuzz/SampleSeeds.h"
#include "render/FigData.h"
#include "tools/FigureFiles.h"

namespace {

const char* Label(EFigLayout layout) {
  switch (layout) {
    case EFigLayout::kEight: return "eight";
    case EFigLayout::kHeaderless: return "headerless";
    default: return "single";
  }
}

}  // namespace

// The first byte picks the morph parameters and in-place use; the figure
// follows.
void FuzzSeeds(CFuzzSeeds& seeds) {
  for (uint8_t mode : {0x00, 0x35}) {
    const std::vector<uint8_t> single = BuildFigFile(FuzzFigure(1)), eight = BuildFigFile(FuzzFigure(8)),
                               legacy = BuildHeaderlessFigFile(FuzzFigure(6));
    seeds.Add("single", mode, single.data(), single.size());
    seeds.Add("eight", mode, eight.data(), eight.size());
    seeds.Add("headerless", mode, legacy.data(), legacy.size());
  }
  for (const SSampleSeed& figure : SampleFigureFiles()) {
    SFigData fig;
    if (!ParseFigData(figure.bytes.data(), figure.bytes.size(), fig)) abort();
    seeds.Add(Label(fig.layout), 0x15, figure.bytes.data(), figure.bytes.size());
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t mode = data[0];
  const float a = float(mode & 3) / 3.0f, b = float(mode >> 2 & 3) / 3.0f, c = float(mode >> 4 & 3) / 3.0f;
  // An exact-size copy, so that the sanitizer sees every byte read past it.
  std::vector<uint8_t> bytes(data + 1, data + size);
  SFigData fig;
  SBoundingVolume volume;
  const int bounds = ReadFigureBounds(bytes.data(), bytes.size(), a, b, c, volume);
  if (!ParseFigData(bytes.data(), bytes.size(), fig)) {
    if (bounds) abort();
    return 0;
  }
  if (!bounds || fig.end > bytes.size()) abort();
  SFigMesh mesh;
  ReadFigMesh(fig, a, b, c, (mode & 0x40) != 0, mesh);
  if (mesh.PositionBlockCount() != fig.positionBlocks || mesh.corners.Count() != fig.corners) abort();
  MirrorFigMesh(mesh, 0);
  MirrorFigMesh(mesh, 1);
  // What drawing does with the streams: every index it follows stays inside.
  for (int32_t i = 0; i < mesh.indices.Count(); ++i) {
    const SFigCorner& corner = mesh.corners.Data()[mesh.indices.Data()[i]];
    volatile float sink =
        mesh.positions[corner.position / 4 * 16 + corner.position % 4] + mesh.texCoords.Data()[corner.texCoord].u;
    (void)sink;
    volatile uint32_t colour = mesh.specular[corner.normal];
    (void)colour;
  }
  FuzzAccepted(Label(fig.layout));
  return 0;
}
