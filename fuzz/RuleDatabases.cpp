// The rule database readers on arbitrary bytes; the first byte picks the
// database, the rest is the tagged block stream of its entry.
#include <cstdint>
#include <cstring>

#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "objects/AckDatabase.h"
#include "objects/LeverDatabase.h"
#include "objects/PerkDatabase.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitParams.h"
#include "fuzz/FuzzSeeds.h"

// The kept inputs of fuzz/corpus are its seeds.
void FuzzSeeds(CFuzzSeeds&) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  CMemorySave bytes;
  bytes.Write(data + 1, uint32_t(size - 1));
  bytes.Seek(0);
  CTagStream stream;
  stream.Open(bytes, true);
  switch (data[0] % 4) {
    case 3: {
      CAckDatabase acks;
      acks.Serialize(stream);
      if (!acks.unitPhrases.empty()) FuzzAccepted("acks");
      for (const SAckRecord& record : acks.unitPhrases)
        for (int32_t event = 0; event <= 50; ++event)
          if (const AckList* list = CAckDatabase::ListForEvent(record, kAckUnitPhrases, event)) ChooseAck(*list, 0);
      break;
    }
    case 2: {
      CUnitDatabase units;
      units.Serialize(stream);
      units.Link();
      if (!units.prototypes.empty()) FuzzAccepted("units");
      for (const SUnitPrototype& prototype : units.prototypes) {
        units.GetUnitKindByName(prototype.name.c_str());
        units.GetKind(prototype.kindIndex);
      }
      break;
    }
    case 1: {
      CPerkDatabase perks;
      perks.Serialize(stream);
      if (!perks.perks.empty()) FuzzAccepted("perks");
      SUnitParams unit;
      std::memset(static_cast<void*>(&unit), 0, sizeof unit);
      unit.Reset();
      for (const SPerk& perk : perks.perks) {
        unit.CanTakePerk(perks, perk);
        unit.TakePerk(perks, perk);
      }
      break;
    }
    default: {
      CLeverDatabase levers;
      levers.Read(stream, CLeverDatabase::kSection);
      if (!levers.Records().empty()) FuzzAccepted("levers");
      for (const SLeverInfo& info : levers.Records())
        if (levers.Find(info.figureName.c_str()) == nullptr) __builtin_trap();
      break;
    }
  }
  stream.Close();
  return 0;
}
