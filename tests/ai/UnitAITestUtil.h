#pragma once
// Sense values written into a unit server's parameter record, with its
// posture and light factors at 1, so that the AI reads them back as given.
#include "ai/AISenses.h"
#include "objects/UnitServer.h"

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
