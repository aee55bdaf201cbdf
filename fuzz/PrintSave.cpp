// A ground print read back from a save: a record outside its bounds is
// refused; an accepted one steps, draws on a recording renderer and writes
// back the same bytes it read.
// Input: one byte choosing the kind (blood, foot, fire), then the record.
#include <cstdint>
#include <memory>
#include <vector>

#include "environment/TerrainPrints.h"
#include "foundation/MemorySave.h"
#include "fuzz/FuzzSeeds.h"
#include "tests/environment/RecordingEnvironmentRenderer.h"

namespace {

// A level ground that lays the quad down as two triangles.
class CFuzzGround : public IPrintGround {
 public:
  float GetWalkHeight(float, float) override { return 1.0f; }
  void ProjectPrint(const float quad[16], const Vec3&, CAArray<float>& positions, CAArray<float>& texCoords,
                    CAArray<uint16_t>& indices) override {
    positions.SetSize(16);
    for (int i = 0; i < 16; ++i) positions[i] = quad[i];
    const float uv[8] = {0, 1, 1, 1, 1, 0, 0, 0};
    texCoords.SetSize(8);
    for (int i = 0; i < 8; ++i) texCoords[i] = uv[i];
    const uint16_t list[6] = {0, 1, 2, 0, 2, 3};
    indices.SetSize(6);
    for (int i = 0; i < 6; ++i) indices[i] = list[i];
  }
};

std::unique_ptr<CTerrainPrints> Make(uint8_t kind) {
  switch (kind % 3) {
    case 0: return std::make_unique<CBloodPrints>(0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0);
    case 1: return std::make_unique<CFootPrints>(0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, -1);
    default: return std::make_unique<CFirePrints>(0, 0, 0, 0, 0, 0, 1, 1, 0);
  }
}

const char* const kLabels[3] = {"blood", "foot", "fire"};

}  // namespace

void FuzzSeeds(CFuzzSeeds& seeds) {
  CBloodPrints pool(3, 4, 0.5f, 1.5f, 0.8f, 60, 10, 0x10003, 0x01FF0000, 0, 1.5f, 0.3f);
  CFootPrints foot(5, 6, 0.2f, 0.4f, 1.0f, 0.5f, 100, 20, 0x1000A, 7, 1, 1);
  CFirePrints fire(7, 8, 1, 1, 0.2f, 0.9f, 50, 10, 3);
  CTerrainPrints* prints[3] = {&pool, &foot, &fire};
  for (uint8_t k = 0; k < 3; ++k) {
    CMemorySave out;
    prints[k]->Save(out);
    seeds.Add(kLabels[k], k, out.GetBuffer(), out.GetSize());
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  CMemorySave in;
  in.Write(data + 1, uint32_t(size - 1));
  in.Seek(0);
  std::unique_ptr<CTerrainPrints> print = Make(data[0]);
  if (!print->Load(in)) return 0;
  const uint32_t used = in.GetPosition();
  CMemorySave again;
  print->Save(again);
  if (again.GetSize() != used || std::memcmp(again.GetBuffer(), data + 1, used) != 0) abort();
  CRecordingEnvironmentRenderer renderer;
  CFuzzGround ground;
  for (int step = 0; step < 100 && print->Segment() > 0; ++step) print->Draw(renderer, ground);
  FuzzAccepted(kLabels[data[0] % 3]);
  return 0;
}
