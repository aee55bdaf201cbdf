/*
 * Turns an event number into a spoken phrase. The unit's player prototype gives the name under
 * which a record is looked up, the event's range decides which of three phrase tables is asked,
 * and a roll below 100 picks from the list found there. Event 41 picks by the unit's situation as
 * well, and a phrase asked for by name skips the dice. Whatever is chosen passes through Hand,
 * which queues it on the unit's half, so a unit without a half still returns the phrase but queues
 * nothing.
 */
#include "objects/UnitAcks.h"

#include <cstring>

#include "audio/SoundManager.h"
#include "foundation/Isaac.h"
#include "foundation/BaseManager.h"
#include "objects/AckDatabase.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "platform/Crt.h"
#include "world/WorldClient.h"

namespace {

void PlayCrash(CUnit& unit, const char* name) {
  CWorldBase* world = unit.GetWorld();
  CSoundManager* sound = world ? world->GetSoundManager() : nullptr;
  const float at[3] = {unit.m_Position.x, unit.m_Position.y, unit.m_Position.z};
  if (sound) sound->PlaySound3D(name, 0, at, 8.0f, 20.0f, 0, 0);
}

// Whether the unit's current animation walks, runs or idles (kinds 4-6).
bool IsMovingOrIdle(CUnit& unit) {
  // The animation the figure plays; without an animation system (or before
  // it plays one) the record of the unit's animation channel.
  const CAnimationSystem2* system = unit.GetAnimationSystem();
  const SADEntry* playing = system ? system->GetCurrentEntry() : nullptr;
  const uint8_t* record = playing ? playing->bytes : unit.GetAnimation(unit.animId);
  const uint32_t kind = record ? SAdbRecord{record}.Kind() : 0;
  return kind >= 4 && kind <= 6;
}

uint32_t SituationMask(CUnit& unit) {
  CWorldBase* world = unit.GetWorld();
  // A null world fails this cast too, so a unit outside a world is judged as if it were noon (hour
  // 12).
  if (auto* client = dynamic_cast<CWorldClient*>(world)) return uint32_t(client->GetSituationMask(&unit));
  // Outside a client world: no island and the first environment states.
  return AckSituationMask(unit.orderedMoveMode, "", world ? world->GetHour() : 12.0f, 0, 0);
}

const SAckEntry* Hand(CUnit& unit, const SAckEntry* entry, int32_t event) {
  if (entry && unit.GetUnitHalf()) unit.GetUnitHalf()->QueuePhrase(entry, event);
  return entry;
}

}  // namespace

const SAckEntry* PlayUnitAck(CUnit* unit, int32_t event) {
  if (!unit) return nullptr;
  if (event == 255) {
    if (unit->GetUnitHalf()) unit->GetUnitHalf()->ClearPhrases();
    return nullptr;
  }
  // Folding comes before the range tests below, so the folded number decides both the table and
  // the crash sound. It applies to named units that crawl or sneak (modes 0 and 1).
  if (IsNamedKey(unit->GetKey()) && unit->moveMode < 2) event = FoldAckEvent(event);
  const SUnitPrototype* voice = unit->GetPlayerPrototype();
  if (!voice) return nullptr;
  const char* name = voice->name.c_str();
  const AckList* list = nullptr;
  // These two events go on to look for a phrase, so the crash is heard even when none is found; 37
  // and 38 end after their sound.
  if (event == 35 || event == 36) PlayCrash(*unit, "weapons\\crash.wav");
  if (event == 37 || event == 38) {
    PlayCrash(*unit, "weapons\\timecrash.wav");
    return nullptr;
  }
  if ((event >= 0 && event <= 36) || (event >= 39 && event <= 41)) {
    const SAckRecord* record = g_ackDatabase.FindUnitPhrases(name);
    if (!record) return nullptr;
    if (event == 41) {
      if (!IsMovingOrIdle(*unit)) return nullptr;
      const auto masked = record->lists.find(CAckDatabase::kMaskedTag);
      if (masked == record->lists.end()) return nullptr;
      const int32_t roll = RandomBelow(100);
      return Hand(*unit, ChooseMaskedAck(masked->second, SituationMask(*unit), roll), event);
    }
    list = CAckDatabase::ListForEvent(*record, kAckUnitPhrases, event);
  } else if (event >= 42 && event <= 45) {
    const SAckRecord* record = g_ackDatabase.FindExtraPhrases(name);
    list = record ? CAckDatabase::ListForEvent(*record, kAckExtraPhrases, event) : nullptr;
  } else if (event >= 46 && event <= 50) {
    const SAckRecord* record = g_ackDatabase.FindKindPhrases(name);
    // A prototype without a record of its own speaks with the phrases of its unit kind.
    if (!record) {
      const SUnitKind* kind = g_unitDatabase.GetKind(voice->kindIndex);
      record = kind ? g_ackDatabase.FindKindPhrases(kind->name.c_str()) : nullptr;
    }
    list = record ? CAckDatabase::ListForEvent(*record, kAckKindPhrases, event) : nullptr;
  }
  // Events outside the ranges above, such as 51 or a negative number, also arrive here with no
  // list.
  if (!list) return nullptr;
  return Hand(*unit, ChooseAck(*list, RandomBelow(100)), event);
}

const SAckEntry* PlayUnitAckByName(CUnit* unit, const char* name, bool loud) {
  const SUnitPrototype* voice = unit ? unit->GetPlayerPrototype() : nullptr;
  const SAckRecord* record = voice ? g_ackDatabase.FindUnitPhrases(voice->name.c_str()) : nullptr;
  if (!record || !name) return nullptr;
  const auto named = record->lists.find(CAckDatabase::kNamedTag);
  if (named == record->lists.end()) return nullptr;
  // The loop variable is a reference because its address is handed on and must point into the
  // database record.
  for (const SAckEntry& entry : named->second)
    if (entry.phraseName == name) return Hand(*unit, &entry, loud ? 43 : 42);
  return nullptr;
}
