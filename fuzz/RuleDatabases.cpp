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
#include "tools/RuleDatabaseWriter.h"
#include "tools/SampleRuleDatabases.h"

// Each database as the rule archive's writers write it: the sample levers
// and units, a perk and a unit's phrases.
void FuzzSeeds(CFuzzSeeds& seeds) {
  // The kind becomes the input's first byte and has to match the target's switch on data[0] % 4: 0
  // levers, 1 perks, 2 units, 3 acks.
  auto add = [&](const char* label, uint8_t kind, const std::vector<uint8_t>& bytes) {
    seeds.Add(label, kind, bytes.data(), bytes.size());
  };
  CLeverDatabase levers = SampleLevers();
  add("levers", 0, WriteLeverDatabase(levers));
  CPerkDatabase perks = SamplePerks();
  SPerk perk;
  perk.key = "key";
  perk.name = "Parry";
  perk.value = 5;
  perk.requiredPerk = "none";
  perk.requiredSkillName = "none";
  perk.requiredSkill = SPerk::kNoSkill;
  perk.cost = 10;
  perk.bonus = 20;
  perk.available = 1;
  // Replaces the sample's own perks, so the seed holds this one alone.
  perks.perks = {perk};
  add("perks", 1, WritePerkDatabase(perks));
  CUnitDatabase units = SampleUnits();
  add("units", 2, WriteUnitDatabase(units));
  CAckDatabase acks;
  SAckRecord hero;
  hero.name = "Human Hero";
  // One phrase under each tag of the unit table, so the target's event lookups have lists to find.
  for (const SAckTagEvent& te : CAckDatabase::TagEvents(kAckUnitPhrases)) {
    SAckEntry entry;
    entry.soundName = "u.wav";
    entry.value = te.tag;
    entry.mask = 0x182;
    hero.lists[te.tag] = {entry};
  }
  acks.unitPhrases = {hero};
  add("acks", 3, WriteAckDatabase(acks));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The kind byte must be there to be read; the upper bound also keeps the size within uint32_t
  // below.
  if (size < 1 || size > (1u << 20)) return 0;
  CMemorySave bytes;
  bytes.Write(data + 1, uint32_t(size - 1));
  // Back to the start, since the write leaves the position at the end.
  bytes.Seek(0);
  CTagStream stream;
  stream.Open(bytes, true);
  // The remainder lets any first byte pick a reader: 7 gives 3, the acks.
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
      // Names and kind indices are passed on unchecked, so both lookups must cope with whatever
      // was read.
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
      // Gives a defined value even to bytes that Reset may leave alone.
      std::memset(static_cast<void*>(&unit), 0, sizeof unit);
      unit.Reset();
      // One unit takes the perks in turn, so each check sees the earlier ones. The answer is
      // ignored: a refused perk is taken too.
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
      // Each record read must be found by its own name; with duplicate names, any match will do.
      for (const SLeverInfo& info : levers.Records())
        if (levers.Find(info.figureName.c_str()) == nullptr) __builtin_trap();
      break;
    }
  }
  stream.Close();
  return 0;
}
