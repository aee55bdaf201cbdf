#pragma once
// Sense values written into a unit server's parameter record, with its
// posture and light factors at 1, so that the AI reads them back as given.
#include "ai/AISenses.h"
#include "objects/UnitServer.h"
#include "tests/rules/RulesTestWorld.h"

inline void SetSenseValues(CUnitServer& server, const SAISenseValues& v) {
  server.sightFactor = server.visibilityFactor = server.runFactor = server.noiseFactor = 1.0f;
  auto set = [](SSensePair& pair, float value) { pair = {value, value}; };
  SSensePair* a = server.params.senseA;
  SSensePair* b = server.params.senseB;
  set(a[kSenseSightRange], v.sight);
  set(a[kSenseLifeRange], v.life);
  set(a[kSenseHearingRange], v.hearing);
  set(a[kSenseFourthRange], v.fourth);
  set(a[kSensePeripheralRadius], v.peripheral);
  set(b[kSenseVisibility], v.visibility);
  set(b[kSenseViewCone], v.cone);
  set(b[kSenseLifeVisibility], v.lifeVisibility);
  set(b[kSenseNoise], v.noise);
  set(b[kSenseFourthVisibility], v.fourthVisibility);
}

// The sample's rule databases with a "fireball" whose hit is worth more than a
// blow, so that a caster's choice takes it; read until the scope ends.
struct SFireballRules {
  SFireballRules() {
    // A spell's kind is its index: the fireball sits at a fire-missile kind's
    // index, which the casters' AI counts as a damaging attack.
    CSpellDbWriter spells;
    spells.AddPrototype("Unused 0", "unused0").shopMask = 0;
    SSpellPrototype& fire = spells.AddPrototype("Fireball", "fireball");
    fire.baseManaCost = 5;
    fire.baseRange = 10;
    fire.baseEffectValue = 40;
    fire.baseTargetCount = 1;
    fire.baseComplexity = 1;
    for (uint8_t& limit : fire.runeLimits) limit = 1;
    ReadSpells(spells.Build());
    ReadItems(SampleItems().Build());
  }
  ~SFireballRules() {
    g_SpellDatabase.Reset();
    g_ItemDatabase.Reset();
  }
  SFireballRules(const SFireballRules&) = delete;
  SFireballRules& operator=(const SFireballRules&) = delete;
};
