#pragma once
// CSpellEffect: the effect record that a spell lays on its target, and the
// entry of a map object's list of active spell effects.
#include <cstdint>

#include "foundation/Save.h"

struct CSpellEffect {
  uint8_t kind = 0;       // effect id: the spell's prototype index
  uint8_t power = 0;      // strength in sixteenths: 16 is normal strength
  int32_t remaining = 0;  // duration in server steps (15 per second)
  float strength = 0;     // effect value: the amount of damage, healing and the like
  float radius = 0;       // in world units
  uint8_t quiet = 0;      // not stored

  // The spell's form: 14 bytes, kind, power, remaining, strength, radius.
  static constexpr uint32_t kSpellRecordSize = 14;
  void WriteSpellRecord(CSave& stream) const {
    stream.Write<uint8_t>(kind);
    stream.Write<uint8_t>(power);
    stream.Write<int32_t>(remaining);
    stream.Write<float>(strength);
    stream.Write<float>(radius);
  }
  // False when the stream ends inside the record.
  bool ReadSpellRecord(CSave& stream) {
    bool ok = stream.Read(kind);
    ok = stream.Read(power) && ok;
    ok = stream.Read(remaining) && ok;
    ok = stream.Read(strength) && ok;
    ok = stream.Read(radius) && ok;
    return ok;
  }

  // One server step: decrements remaining; true while it is above 0.
  bool Tick() { return --remaining > 0; }
};
