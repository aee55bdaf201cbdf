#include "ai/AISpellCaster.h"

#include <algorithm>

#include "ai/AISenses.h"
#include "foundation/Save.h"

float CAISpellCaster::SAIPotentialAttack::Value() const {
  const float largest = float(*std::max_element(damage + 1, damage + 8));
  switch (type) {
    case 0: return largest;
    case 1:
    case 2:
    case 3: return largest * 1.3f;
    case 4:
    case 5:
    case 6: return 1.0f;
    case 7: return 10.0f;
    default: return 0.0f;
  }
}

namespace {

constexpr uint32_t kFullRecord = 40, kOldRecord = 24;

void SaveRecords(CSave& stream, const std::vector<CAISpellCaster::SAIPotentialAttack>& list) {
  stream.Write<int32_t>(int32_t(list.size()));
  const bool full = stream.version >= CAISpellCaster::kFullVersion;
  for (const auto& a : list) {
    if (full) {
      stream.Write<int32_t>(a.type);
      stream.Write<int32_t>(a.slot);
      stream.Write<float>(a.range);
      stream.Write<int32_t>(a.extraTargets);
      stream.Write<float>(a.radius);
      stream.Write<int32_t>(a.effect);
    } else {
      stream.Write<int32_t>(a.slot);
      stream.Write<int32_t>(0);
    }
    for (int16_t d : a.damage) stream.Write<int16_t>(d);
  }
}

bool LoadRecords(CSave& stream, std::vector<CAISpellCaster::SAIPotentialAttack>& list) {
  list.clear();
  const bool full = stream.version >= CAISpellCaster::kFullVersion;
  int32_t count = 0;
  if (!stream.Read(count) || !AISavedCountFits(stream, count, full ? kFullRecord : kOldRecord)) return false;
  for (int32_t i = 0; i < count; ++i) {
    CAISpellCaster::SAIPotentialAttack& a = list.emplace_back();
    if (full) {
      stream.Read(a.type);
      stream.Read(a.slot);
      stream.Read(a.range);
      stream.Read(a.extraTargets);
      stream.Read(a.radius);
      stream.Read(a.effect);
    } else {
      stream.Read(a.slot);
      stream.Read<int32_t>();
      a.type = a.slot >= 0 ? 1 : 0;
    }
    for (int16_t& d : a.damage) stream.Read(d);
  }
  return stream.ok;
}

}  // namespace

void CAISpellCaster::Save(CSave& stream) const {
  if (stream.version < kAttacksVersion) return;
  SaveRecords(stream, attacks);
  if (stream.version < kFullVersion) return;
  SaveRecords(stream, supports);
  stream.Write<float>(strength);
}

int CAISpellCaster::Load(CSave& stream) {
  Clear();
  if (stream.version < kAttacksVersion) return 1;
  if (!LoadRecords(stream, attacks)) return 0;
  if (stream.version < kFullVersion) return 1;
  return LoadRecords(stream, supports) && stream.Read(strength) ? 1 : 0;
}
