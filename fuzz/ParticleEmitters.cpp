// Particle emitters of any type id, scale, extents and target, alone, on a
// point-sized object, on an object lost at a non-finite place or on a unit,
// stepped with pauses, stopped and drawn: ids the game does not know are
// refused before they reach the manager, sane inputs never hand the renderer
// a non-finite particle, and no input crashes or loops.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "environment/ParticleManager.h"
#include "fuzz/CheckingEnvironmentRenderer.h"
#include "fuzz/FuzzSeeds.h"
#include "objects/StaticObjects.h"
#include "objects/Unit.h"

namespace {

struct SControl {
  int32_t type;
  float scale, extentX, extentY, target[3], position[3], move[3];
  uint8_t host, steps, pauses, view;
};

class CCheckingRenderer : public CCheckingEnvironmentRenderer {
 public:
  bool SetTexture(const char* name) override { return name && *name; }
  void DrawLightningStrip(const float*, int, float, int, float, float, float) override {}
};

}  // namespace

void FuzzSeeds(CFuzzSeeds& seeds) {
  const SControl cases[] = {
      {0x2000, 1, 1, 1, {0, 0, 0}, {1, 2, 0}, {0.3f, 0, 0}, 0, 40, 3, 0},
      {0x2038, 1, 5, 5, {1, 0, 0}, {10, 10, 0}, {0, 0, 0}, 0, 64, 0, 0},
      {0x2002, 2, 1, 1, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}, 1, 30, 1, 1},
      {0x2014, 1, 1, 1, {0, 0, 0}, {0, 0, 0}, {0.1f, 0.1f, 0}, 2, 20, 0, 0},
      {0x2027, 1, 1, 1, {0, 0, 0}, {0, 0, 0}, {0.05f, 0, 0}, 3, 50, 2, 0},
      {0x2039, 1, 2, 3, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 3, 10, 0, 0},
  };
  // The fourth runs on a host lost at a non-finite place.
  for (const SControl& c : cases) seeds.Add(c.host % 4 == 2 ? "lost" : "emitter", &c, sizeof c);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size != sizeof(SControl)) return 0;
  SControl c;
  std::memcpy(&c, data, sizeof c);
  // Ids from outside are checked first, as packets, saves and scripts do.
  if (!CParticleManager::IsKnownType(c.type)) return 0;

  static SIsaacState random{};
  static const Vec3 axis = {0, 0, -1};
  CParticleManager manager;
  manager.m_Random = &random;
  manager.m_ViewAxis = &axis;
  manager.Create();

  CCheckingRenderer renderer;
  renderer.view = c.view % 3;
  const bool lost = c.host % 4 == 2;
  renderer.sane = std::isfinite(c.scale) && std::fabs(c.scale) <= 100 && SaneValues(&c.extentX, 2, 1000) &&
                  SaneValues(c.target, 3, 1000) && SaneValues(c.position, 3, 1e5f) && SaneValues(c.move, 3, 10);

  const bool saneValues = renderer.sane;
  std::unique_ptr<CObject3D> host;
  switch (c.host % 4) {
    case 1: host = std::make_unique<CStone>(); break;  // radius 0
    case 2:
      host = std::make_unique<CStone>();
      renderer.sane = false;  // lost at a non-finite place
      break;
    case 3: host = std::make_unique<CUnit>(); break;
    default: break;
  }
  if (host) {
    host->PlacePosition(c.host % 4 == 2 ? Vec3{NAN, 0, 0} : Vec3{c.position[0], c.position[1], c.position[2]});
    host->m_Flags |= kObjInUnitGroup;
  }

  CParticle* emitter = manager.Add(c.type);
  emitter->AddRef();
  if (c.scale != 0 && std::isfinite(c.scale)) emitter->Scale(c.scale / emitter->scale);
  emitter->extentX = c.extentX;
  emitter->extentY = c.extentY;
  emitter->target = {c.target[0], c.target[1], c.target[2]};
  if (host)
    emitter->AttachTo(host.get());
  else
    emitter->PlacePosition({c.position[0], c.position[1], c.position[2]});

  const int steps = std::min<int>(c.steps, 64);
  for (int step = 0; step < steps; ++step) {
    if (host && c.host % 4 != 2) {
      const Vec3& p = host->m_Position;
      host->PlacePosition({p.x + c.move[0], p.y + c.move[1], p.z + c.move[2]});
    }
    const bool paused = ((c.pauses >> (step % 8)) & 1) != 0;
    manager.Update(paused ? 1 : 0);
    manager.m_StepFraction = float(step % 4) / 3;
    if (!manager.Draw(renderer)) __builtin_trap();
  }
  emitter->Stop();
  for (int step = 0; step < 4; ++step) manager.Update(0);
  manager.Draw(renderer);
  if (renderer.sane) FuzzAccepted("emitter");
  if (lost && saneValues) FuzzAccepted("lost");  // ran to its end all the same
  emitter->Release();
  host.reset();
  manager.Destroy();
  return 0;
}
