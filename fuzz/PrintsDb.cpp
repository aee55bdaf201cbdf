// The ground-prints database: three tables of descriptions by ground kind,
// each also found by name. Counts beyond the blocks present read only those.
// Input: the bytes of "prints.db".
#include <cstdint>
#include <vector>

#include "environment/TerrainPrints.h"
#include "fuzz/FuzzSeeds.h"
#include "tools/PrintsDbWriter.h"

void FuzzSeeds(CFuzzSeeds& seeds) {
  SPrintsDb db;
  db.blood[0] = {"grass", 0.8f, 600, 100, 0.6f, 600, 100, {}};
  db.foot[2] = {"sand", 0.7f, 400, 100, 0.5f, 400, 100, {1, 2, 3}};
  db.fire[12] = {"floor", 0.9f, 800, 100, 0.9f, 800, 100, {}};
  seeds.Add("tables", db.Build());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  SPrintsTables tables;
  tables.Read(data, size);
  float sum = 0;
  for (int32_t kind = -1; kind <= 16; ++kind) {
    if (const STPDesc* d = tables.Blood(kind)) sum += d->Alpha(kind & 1) + float(tables.FindBlood(d->name) != nullptr);
    if (const SFPDesc* d = tables.Foot(kind)) sum += d->extra[0] + float(tables.FindFoot(d->name) != nullptr);
    if (const STPDesc* d = tables.Fire(kind)) sum += float(d->Life(kind & 1) + (tables.FindFire(d->name) != nullptr));
  }
  if (!tables.blood.empty() && !tables.foot.empty() && !tables.fire.empty() && sum == sum) FuzzAccepted("tables");
  return 0;
}
