// Bone offsets of the models (".bon" entries): 72 bytes blend six variants,
// 96 or more eight, a shorter entry is damaged; never a read past the entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzSeeds.h"
#include "fuzz/SampleSeeds.h"
#include "render/ModelData.h"
#include "tools/FigureFiles.h"

// The first byte picks the morph parameters; the entry follows.
void FuzzSeeds(CFuzzSeeds& seeds) {
  for (int n : {6, 8}) {
    std::vector<Vec3> variants;
    for (int k = 0; k < n; ++k) variants.push_back({float(k), 0.5f, -float(k)});
    const std::vector<uint8_t> entry = BuildBoneEntry(variants);
    seeds.Add(n == 6 ? "six" : "eight", 0x2A, entry.data(), entry.size());
  }
  for (const SSampleSeed& bone : SampleBoneEntries())
    seeds.Add(bone.bytes.size() == 72 ? "six" : "eight", 0x2A, bone.bytes.data(), bone.bytes.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const float a = float(data[0] & 3) / 3.0f, b = float(data[0] >> 2 & 3) / 3.0f, c = float(data[0] >> 4 & 3) / 3.0f;
  std::vector<uint8_t> entry(data + 1, data + size);
  Vec3 offset = {0, 0, 0};
  if (!ReadBoneOffset(entry.data(), int(entry.size()), a, b, c, offset)) {
    if (entry.size() == 72 || entry.size() >= 96) abort();
    return 0;
  }
  FuzzAccepted(entry.size() == 72 ? "six" : "eight");
  return 0;
}
