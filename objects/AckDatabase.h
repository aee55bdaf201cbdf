#pragma once
// The acknowledgement phrases ("acks.db"): what units say for the events of
// the game (an order answered, a blow taken, a growl). Three sections of
// records, each record a name (tag 1) and phrase lists under their tags: the
// unit phrases (by the unit's player prototype), the kind phrases (by player
// prototype or its kind) and the extra phrases. A list is a block of tag-1
// entry blocks: 1 sound name, 2 value, 3 a further string, 4 phrase name and,
// in the masked list, 10 the situation mask. Which list answers an event is
// fixed per section (the event maps below).
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Types.h"
#include "objects/RuleArchive.h"

class CTagStream;

// One sound a unit may say. It can be chosen when its value is at least the
// roll (and, in the masked list, when its mask holds the situation's bits).
struct SAckEntry {
  int32_t value = 0;
  CString soundName;
  CString further;
  CString phraseName;  // the key of by-name requests
  int32_t mask = 0;

  void Serialize(CTagStream& stream);
};
using AckList = std::vector<SAckEntry>;

struct SAckRecord {
  CString name;
  std::map<uint8_t, AckList> lists;  // by tag; a list whose block is absent is missing
};

enum EAckSection : uint8_t { kAckUnitPhrases = 1, kAckKindPhrases = 2, kAckExtraPhrases = 3 };

// A list tag and the event it answers.
struct SAckTagEvent {
  uint8_t tag;
  int32_t event;
};

class CAckDatabase {
 public:
  static constexpr uint8_t kMaskedTag = 32;  // unit phrases: the list of event 41
  static constexpr uint8_t kNamedTag = 41;   // unit phrases: by-name requests (event 42)

  // Reads "acks.db" of folder + "database.res"; 1, or a fatal error.
  int Load(const CString& folder);
  void Serialize(CTagStream& stream);

  const SAckRecord* FindUnitPhrases(const char* name) const;
  const SAckRecord* FindKindPhrases(const char* name) const;
  const SAckRecord* FindExtraPhrases(const char* name) const;
  // The list that answers an event in a record of the section (its event
  // map), or null: events without a list (22-27 among the unit phrases, 42
  // and 43 among the extra ones) and lists the record lacks.
  static const AckList* ListForEvent(const SAckRecord& record, EAckSection section, int32_t event);
  // The tags a section's records store.
  static std::vector<SAckTagEvent> TagEvents(EAckSection section);

  std::vector<SAckRecord> unitPhrases, kindPhrases, extraPhrases;

 private:
  CRecordNameMap m_Unit, m_Kind, m_Extra;
};

extern CAckDatabase g_ackDatabase;

// Events that heroes walking or sneaking answer from the general lists:
// 0-5 and 7-10 give 39, 11-19 and 29 give 40, others stay.
int32_t FoldAckEvent(int32_t event);
// One of the entries whose value is at least the roll, drawn with
// RandomBelow; null when none.
const SAckEntry* ChooseAck(const AckList& list, int32_t roll);
// The same among the entries whose mask holds every bit of `mask`.
const SAckEntry* ChooseMaskedAck(const AckList& list, uint32_t mask, int32_t roll);
// The situation of event 41: the unit's second movement mode (0-3), the
// zone's island, the hour of the day and the client world's two
// environment states.
uint32_t AckSituationMask(int32_t movementMode, const char* islandName, float hour, int32_t environment1,
                          int32_t environment2);
