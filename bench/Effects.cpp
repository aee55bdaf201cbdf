// Effects on both sides. The server: one world step of a 500-unit zone with
// 0 or 300 spell effects running (poison clouds, fire walls and fire arrows
// recast as they end), as a share of the 2 ms step goal; the state records of
// 200 changed effects. The client: 200 effects of the drawn kinds (emitters,
// point lights, bolts, sounds) made and applied at once, and their per-frame
// step with the particles they feed, against a 16.7 ms frame. The bytes a
// client is sent each step for 200 effects around its unit, when they all
// appear at once (burst) and while they all change each step (steady), and
// the step's time with four clients against one: each effect codes its
// change once, whatever the number of players sent it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/LoopbackClients.h"
#include "bench/UnitZone.h"
#include "environment/Particle.h"
#include "environment/ParticleManager.h"
#include "rules/Effect.h"
#include "rules/EffectSpell.h"
#include "rules/SpellDatabase.h"
#include "tests/objects/UnitRulesTestUtil.h"
#include "tests/rules/RulesTestWorld.h"
#include "tests/world/ClientWorldFixture.h"
#include "tools/SpellDbWriter.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

namespace {

// A prototype at each kind's index, as the spell effects look them up.
void ReadSpellKinds() {
  CSpellDbWriter spells;
  for (int kind = 0; kind <= 41; ++kind) {
    char name[16];
    std::snprintf(name, sizeof name, "kind%d", kind);
    SSpellPrototype& p = spells.AddPrototype(name, name);
    p.baseEffectValue = 10.0f;
    p.baseArea = 3.1415927f;
    p.lightRadius = 4.0f;
    p.lightRiseDivisor = 2;
    p.lightColour[0] = 1, p.lightColour[1] = 0.5f, p.lightColour[2] = 0.25f;
  }
  ReadSpells(spells.Build());
}

CSpell SpellOfKind(int kind, int32_t duration) {
  CSpell spell;
  spell.SetTypeWord(uint32_t(kind) << 16);
  spell.m_Effect.kind = uint8_t(kind);
  spell.m_Effect.strength = 1.0f;  // the units outlive the bench
  spell.m_Effect.remaining = duration;
  spell.m_Effect.radius = 2.0f;
  spell.m_Speed = 1.0f;
  return spell;
}

// Spell effects among the zone's units: poison clouds and fire walls that
// last, and fire arrows between neighbours, cast again as they end.
struct SSpellZone {
  explicit SSpellZone(int spells) : zone(500, HumanRecord()) {
    ReadSpellKinds();
    zone.world.SetZoneMode(CWorldServer::kZoneGame);
    wanted = spells;
    for (CUnit* unit : zone.units) zone.world.ActivateObject(unit);
    TopUp();
  }
  ~SSpellZone() { g_SpellDatabase.Reset(); }

  void Cast(int i) {
    CUnit* caster = zone.units[size_t(i * 7 % 500)];
    CUnit* target = zone.units[size_t((i * 7 + 1) % 500)];
    const int kind = i % 3 == 0 ? 8 : i % 3 == 1 ? 6 : 0;
    CSpell spell = SpellOfKind(kind, kind == 0 ? 0 : 1000000);
    const Vec3 at = target->m_Position;
    zone.world.CastSpellOnce(&spell, caster, caster->m_Position, kind == 0 ? target : nullptr, at, 0);
  }
  void TopUp() {
    while (int(zone.world.m_SpellEffects.size()) < wanted) Cast(next++);
  }

  SUnitZone zone;
  int wanted = 0;
  int next = 0;
};

void BM_ServerStepWithSpells(benchmark::State& state) {
  SSpellZone spells(int(state.range(0)));
  for (auto _ : state) {
    spells.zone.world.Segment();
    state.PauseTiming();
    if (spells.zone.world.m_StepCounter % 100 == 0)
      for (CUnit* unit : spells.zone.units) spells.zone.world.ActivateObject(unit);
    spells.TopUp();
    state.ResumeTiming();
  }
  state.counters["spells"] = double(spells.zone.world.m_SpellEffects.size());
}
BENCHMARK(BM_ServerStepWithSpells)->ArgName("spells")->Arg(0)->Arg(300)->Unit(benchmark::kMicrosecond)->Iterations(300);

// The state records of 200 effects that all changed this step: each codes
// its state once, whatever the number of players that are sent it.
void BM_EffectStateRecords(benchmark::State& state) {
  CServerWorkFolder work;
  if (!work.ok || !work.MakeStoneZone()) abort();
  CWorldServer world;
  world.Create();
  if (!world.NewZone("zone.mpr", "zone.mob", nullptr)) abort();
  std::vector<CEffect*> effects;
  for (int i = 0; i < 200; ++i) {
    const int kind = i % 2 ? CEffectPointLight::kClassId : CEffectParticle::kClassId;
    CEffect* effect = MakeRegisteredEffect(world, kind);
    if (!effect) abort();
    effect->PlacePosition({float(i % 20) * 3, float(i / 20) * 3, 1});
    effects.push_back(effect);
  }
  int64_t bytes = 0;
  float drift = 0;
  for (auto _ : state) {
    drift += 0.125f;
    for (CEffect* effect : effects) {
      effect->PlacePosition({effect->m_Position.x, effect->m_Position.y, 1 + drift});
      effect->SetChanged();
    }
    for (CEffect* effect : effects) {
      effect->RecordState();
      bytes += effect->ChangeBytes().GetSize();
    }
  }
  state.counters["bytes/step"] = double(bytes) / double(state.iterations());
  world.Destroy();
}
BENCHMARK(BM_EffectStateRecords)->Unit(benchmark::kMicrosecond);

// 200 effects of two kinds (point lights, emitters) on a 6 x 6 grid of
// places around four units, and `players` clients that view from those units.
struct SEffectSends {
  explicit SEffectSends(int players) : zone(4, HumanRecord()), clients(size_t(players)) {
    zone.world.SetZoneMode(CWorldServer::kZoneGame);
    for (int i = 0; i < 4; ++i) zone.units[size_t(i)]->PlacePosition({40.0f + float(i) * 4, 40, 0});
    for (int i = 0; i < players; ++i) JoinLoopbackClient(zone.world, clients[size_t(i)], zone.units[size_t(i)]);
    Step();  // the entries
    Forget();
  }
  ~SEffectSends() {
    for (SLoopbackClient& client : clients) client.Leave(zone.world);
  }
  void Make() {
    for (int i = 0; i < 200; ++i) {
      const int kind = i % 2 ? CEffectPointLight::kClassId : CEffectParticle::kClassId;
      CEffect* effect = MakeRegisteredEffect(zone.world, kind);
      if (!effect) abort();
      effect->PlacePosition({30.0f + float(i % 6) * 4, 30.0f + float(i / 6 % 6) * 4, 1});
      if (auto* particle = dynamic_cast<CEffectParticle*>(effect)) particle->m_Type = 8199;  // lasts
      if (auto* light = dynamic_cast<CEffectPointLight*>(effect)) light->m_Range = 6;
      effects.push_back(effect->GetKey());
    }
  }
  void Drop() {
    for (int32_t key : effects)
      if (CGameBase* effect = zone.world.m_Effects.RemoveKey(key)) effect->Release();
    effects.clear();
  }
  void Drift(float z) {
    for (int32_t key : effects) {
      auto* effect = static_cast<CEffect*>(zone.world.m_Effects.Lookup(key));
      effect->PlacePosition({effect->m_Position.x, effect->m_Position.y, z});
      effect->SetChanged();
    }
  }
  void Step() {
    for (SLoopbackClient& client : clients) client.ReportView();
    zone.world.Segment();
    for (SLoopbackClient& client : clients) client.Drain();
  }
  void Forget() {
    for (SLoopbackClient& client : clients) client.raw = client.compressed = 0;
  }
  void Count(benchmark::State& state, double steps) {
    uint64_t raw = 0, compressed = 0;
    for (const SLoopbackClient& client : clients) {
      raw += client.raw;
      compressed += client.compressed;
    }
    const double sends = steps * double(clients.size());
    state.counters["raw_B_per_client_step"] = double(raw) / sends;
    state.counters["lz_B_per_client_step"] = double(compressed) / sends;
  }

  SUnitZone zone;
  std::vector<SLoopbackClient> clients;
  std::vector<int32_t> effects;
};

// The step in which 200 effects appear: each client is sent their creations.
void BM_EffectSendsBurst(benchmark::State& state) {
  SEffectSends sends(int(state.range(0)));
  uint64_t raw = 0, compressed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sends.Make();
    sends.Forget();
    state.ResumeTiming();
    sends.Step();
    state.PauseTiming();
    for (const SLoopbackClient& client : sends.clients) {
      raw += client.raw;
      compressed += client.compressed;
    }
    sends.Drop();
    sends.Step();  // the removals
    state.ResumeTiming();
  }
  const double per = double(state.iterations()) * double(sends.clients.size());
  state.counters["raw_B_per_client_step"] = double(raw) / per;
  state.counters["lz_B_per_client_step"] = double(compressed) / per;
}
BENCHMARK(BM_EffectSendsBurst)->ArgName("players")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->Iterations(50);

// Steps in which every one of the 200 effects changed (each is re-coded once
// and sent as an update to every client), against steps in which none did:
// the difference is what the changes cost, for one client and for four.
void BM_EffectSendsSteady(benchmark::State& state) {
  SEffectSends sends(int(state.range(0)));
  const bool changing = state.range(1) != 0;
  sends.Make();
  sends.Step();  // the creations
  sends.Forget();
  float z = 1;
  for (auto _ : state) {
    if (changing) {
      z += 0.125f;
      sends.Drift(z);
    }
    sends.Step();
  }
  sends.Count(state, double(state.iterations()));
  sends.Drop();
}
BENCHMARK(BM_EffectSendsSteady)
    ->ArgNames({"players", "changing"})
    ->ArgsProduct({{1, 4}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);

// 200 client effects of the drawn kinds, spread before a client world's camera.
struct SClientEffects {
  SClientEffects() {
    if (!fixture.ok || !fixture.work.MakeStoneZone()) abort();
  }
  void Make() {
    CBaseManager* manager = g_WorldClient.GetEffectManager();
    for (int i = 0; i < 200; ++i) {
      static constexpr int kKinds[] = {CEffectParticle::kClassId, CEffectPointLight::kClassId,
                                       CEffectLightning::kClassId, CEffectParticle::kClassId};
      auto* effect = dynamic_cast<CEffect*>(manager->CreateObject(kKinds[i % 4], 5000 + i));
      if (!effect) abort();
      effect->AddRef();
      const Vec3 at = {float(i % 20) * 3, float(i / 20) * 3, 1};
      effect->PlacePosition(at);
      if (auto* particle = dynamic_cast<CEffectParticle*>(effect)) particle->m_Type = 8199;  // a poison cloud: it lasts
      if (auto* light = dynamic_cast<CEffectPointLight*>(effect)) {
        light->m_Colour = {1, 0.5f, 0.25f};
        light->m_Range = 6;
        light->SetVelocity({0.05f, 0, 0});
      }
      if (auto* bolt = dynamic_cast<CEffectLightning*>(effect)) bolt->SetEnds(at, {at.x + 2, at.y, at.z + 6}, 0.5f);
      effect->m_StartFrame = g_WorldClient.m_FrameNumber;
      effect->Apply(0);
      effects.push_back(effect);
    }
  }
  void Drop() {
    for (CEffect* effect : effects) {
      effect->Reset();
      effect->Release();
    }
    effects.clear();
  }

  CClientWorldFixture fixture;
  std::vector<CEffect*> effects;
};

void BM_ClientEffectsApply(benchmark::State& state) {
  SClientEffects client;
  for (auto _ : state) {
    client.Make();
    state.PauseTiming();
    client.Drop();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_ClientEffectsApply)->Unit(benchmark::kMicrosecond);

void BM_ClientEffectsFrame(benchmark::State& state) {
  SClientEffects client;
  client.Make();
  CParticleManager* particles = g_WorldClient.GetParticleManager();
  for (auto _ : state) {
    ++g_WorldClient.m_FrameNumber;
    g_WorldClient.StepEffects();
    if (particles) particles->Update(0);
  }
  int live = 0;
  if (particles)
    for (CGameBase* emitter : particles->GetInstanceList()) live += static_cast<CParticle*>(emitter)->Count();
  state.counters["particles"] = live;
  client.Drop();
}
BENCHMARK(BM_ClientEffectsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
