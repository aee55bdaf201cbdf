// Figure data and link lists from outside, through the geometry manager: a
// container made from a link list (loose ".lnk" and ".fig" entries, or a
// model archive holding both), then reblended in place and while shared,
// asked for more parts, and a part removed. The archive is the game's own
// content, so damage is a fatal error with its text (captured here); any
// input ends there or in a container, never in a crash, hang or unbounded
// allocation.
//
// Input: a mode byte (bit 0: a model archive; bits 1-3: the morph corner),
// a uint32 length L, L bytes of figure data, and the link list.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/FatalError.h"
#include "fuzz/FuzzSeeds.h"
#include "fuzz/SampleSeeds.h"
#include "render/GeometryManager.h"
#include "tools/FigureFiles.h"
#include "tools/ResWriter.h"

namespace {

SFigDesc Quad(int variants) {
  SFigDesc desc;
  for (int v = 0; v < variants; ++v) {
    const float s = 1.0f + float(v);
    desc.positions.push_back({{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}});
    desc.bounds.push_back({});
  }
  desc.normals.assign(4, {0, 0, 1, 0});
  desc.texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  desc.corners = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  desc.pairs = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  desc.indices = {0, 1, 2, 0, 2, 3};
  return desc;
}

std::vector<uint8_t> Input(uint8_t mode, const std::vector<uint8_t>& figure, const std::vector<uint8_t>& links) {
  std::vector<uint8_t> bytes{mode};
  const uint32_t length = uint32_t(figure.size());
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(length >> (8 * i)));
  bytes.insert(bytes.end(), figure.begin(), figure.end());
  bytes.insert(bytes.end(), links.begin(), links.end());
  return bytes;
}

}  // namespace

void FuzzSeeds(CFuzzSeeds& seeds) {
  const std::vector<uint8_t> links = BuildSkeletonLinks({{"part", ""}, {"other", "part"}});
  seeds.Add("parts", Input(0, BuildFigFile(Quad(8), '8'), links));
  seeds.Add("parts", Input(1 | 6, BuildFigFile(Quad(8), '8'), links));
  seeds.Add("parts", Input(2, BuildFigFile(Quad(1), '1'), links));
  seeds.Add("parts", Input(1 | 8, BuildHeaderlessFigFile(Quad(6)), links));
  // The sample's figures as the part, loose and in a model archive.
  for (const SSampleSeed& figure : SampleFigureFiles()) {
    seeds.Add("parts", Input(0, figure.bytes, links));
    seeds.Add("parts", Input(1 | 2, figure.bytes, links));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > (1u << 18)) return 0;
  const uint8_t mode = data[0];
  uint32_t length = 0;
  std::memcpy(&length, data + 1, 4);
  if (length > size - 5) return 0;
  const uint8_t* figure = data + 5;
  const uint8_t* links = figure + length;
  const size_t linksSize = size - 5 - length;

  CResWriter writer;
  if (mode & 1) {
    CResWriter model;
    model.Add("part", figure, length);
    model.Add("fz", links, linksSize);
    const std::vector<uint8_t> image = model.Build();
    writer.Add("fz.mod", image.data(), image.size());
  } else {
    writer.Add("fzpart.fig", figure, length);
    writer.Add("fz.lnk", links, linksSize);
  }
  if (!writer.WriteFile(FuzzFolder() / "figures.res")) abort();

  const float a = (mode & 2) ? 1.0f : 0.0f, b = (mode & 4) ? 1.0f : 0.0f, c = (mode & 8) ? 0.5f : 0.0f;
  CPtr<CGeometryManager> manager = new CGeometryManager(nullptr, FuzzFolder().GetPath());
  try {
    CFatalErrorCapture capture;
    CPtr<CGeometryContainer> container = manager->GetLinkedContainer("fz", a, b, c, false);
    if (!container) abort();
    if (container->HasPart("part")) FuzzAccepted("parts");
    container = manager->Reblend(container, c, a, b);  // in place
    CPtr<CGeometryContainer> shared = container;
    CPtr<CGeometryContainer> other = manager->Reblend(container, b, c, a);
    if (!other) abort();
    manager->GetContainer("fz", {"other", "part"}, a, b, c, false);
    const int64_t before = container->GetMemorySize();
    if (container->RemovePart("part") && container->GetMemorySize() >= before) abort();
    if (container->GetMemorySize() < 180) abort();
  } catch (const SFatalErrorRaised&) {
  }
  return 0;
}
