// Applied spells' zone records as a save holds them, loaded into a small zone
// of stones whose effect manager holds a wall, a bolt and a light: any input
// is loaded or refused; a loaded spell then runs a few steps and clears up.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/MemorySave.h"
#include "fuzz/FuzzSeeds.h"
#include "rules/EffectSpell.h"
#include "tests/world/ServerWorldFixture.h"
#include "world/WorldServer.h"

namespace {

CSpell Spell(int kind, int32_t duration, float radius) {
  CSpell spell;
  spell.SetTypeWord(uint32_t(kind) << 16);
  spell.m_Effect.strength = 10;
  spell.m_Effect.remaining = duration;
  spell.m_Effect.radius = radius;
  return spell;
}

// A Firewall, a Lightwall, poison and a fireball, each saved after a few of
// its steps; the effects they hold stay in the world for inputs to name.
struct SFixture {
  SFixture() {
    if (!work.ok || !work.MakeStoneZone() || !world.Create()) abort();
    if (world.NewZone("zone.mpr", "zone.mob", nullptr) != 1) abort();
    world.SetZoneMode(CWorldServer::kZoneGame);
    for (int kind : {6, 7, 8, 3}) {
      CSpell spell = Spell(kind, 20, 2.0f);
      world.CastSpellOnce(&spell, nullptr, {10, 10, 0}, nullptr, {14, 12, 0}, 0);
      for (int i = 0; i < 3; ++i) world.UpdateObjects(0);
      if (world.m_SpellEffects.empty()) abort();
      CMemorySave record;
      world.m_SpellEffects.back()->Save(record);
      records.emplace_back(record.GetBuffer(), record.GetBuffer() + record.GetSize());
    }
    for (auto& effect : world.m_SpellEffects) effect->m_World = nullptr;
    world.m_SpellEffects.clear();
    for (const auto& entry : world.m_Effects.GetMap()) kept.emplace_back(entry.second);
  }
  // What an input's steps made leaves the world; what they took out comes back.
  void Restore() {
    std::vector<int32_t> made;
    for (const auto& entry : world.m_Effects.GetMap())
      if (std::find(kept.begin(), kept.end(), entry.second) == kept.end()) made.push_back(entry.first);
    for (int32_t key : made) world.ReleaseEffect(key);
    for (CGameBase* effect : kept)
      if (!world.m_Effects.Contains(effect->GetKey())) world.RegisterObject(effect);
  }
  CServerWorkFolder work;
  CWorldServer world;
  std::vector<std::vector<uint8_t>> records;
  std::vector<CSmartPtr<CGameBase>> kept;
};

SFixture& Fixture() {
  static auto* fixture = new SFixture;  // lives until the process ends
  return *fixture;
}

}  // namespace

void FuzzSeeds(CFuzzSeeds& seeds) {
  for (const std::vector<uint8_t>& record : Fixture().records) seeds.Add("record", record);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SFixture& fixture = Fixture();
  CMemorySave stream;
  stream.Write(data, uint32_t(size));
  stream.Seek(0);
  {
    CPtr<CEffectSpell> effect = new CEffectSpell;
    if (effect->Load(stream, fixture.world)) {
      FuzzAccepted("record");
      for (int i = 0; i < 8 && effect->Update(); ++i) {
      }
    }
    // Its area leaves the map; its effects stay for Restore to sort out.
    if (effect->m_AreaMarked) effect->MarkArea(effect->Kind(), 0);
    effect->m_World = nullptr;
  }
  fixture.Restore();
  return 0;
}
