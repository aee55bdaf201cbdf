/*
 * Loads the ack phrase tables from a tagged archive and picks phrases out of them. Each of the
 * three sections holds named records, and a record keeps one phrase list per tag. Load fills the
 * tables through Serialize, which then builds the lookups that the Find methods use. From a
 * record, ListForEvent gives the list for an event, and ChooseAck or ChooseMaskedAck draws one
 * entry from a list; AckSituationMask builds a mask for the latter.
 */
#include "objects/AckDatabase.h"

#include <cstring>

#include "foundation/Isaac.h"
#include "foundation/TagStream.h"
#include "objects/RuleArchive.h"

CAckDatabase g_ackDatabase;

namespace {

// Pairs of a stored tag and the event it answers. Tag 32 is loaded and saved like the others, but
// ListForEvent returns null for event 41, since this list is entered under -1.
constexpr SAckTagEvent kUnitTags[] = {
    {10, 0},  {11, 1},  {12, 2},  {13, 3},  {14, 4},  {15, 5},  {16, 6},  {17, 7},  {18, 8},
    {19, 9},  {36, 10}, {20, 11}, {33, 12}, {21, 13}, {22, 14}, {23, 15}, {24, 16}, {25, 17},
    {26, 18}, {27, 19}, {34, 20}, {35, 21}, {28, 28}, {29, 29}, {30, 30}, {31, 31}, {39, 32},
    {40, 33}, {42, 34}, {37, 35}, {38, 36}, {43, 39}, {44, 40}, {41, 42}, {32, -1},  // the masked list answers event 41
                                                                                     // by mask
};
constexpr SAckTagEvent kKindTags[] = {{10, 46}, {11, 47}, {12, 48}, {13, 49}, {14, 50}};
constexpr SAckTagEvent kExtraTags[] = {{10, 44}, {11, 45}};

template <size_t N>
std::vector<SAckTagEvent> ToVector(const SAckTagEvent (&table)[N]) {
  return std::vector<SAckTagEvent>(table, table + N);
}

// One record of a section: its name and the lists its section stores.
void SerializeRecord(CTagStream& stream, SAckRecord& record, EAckSection section) {
  stream.SerializeString(1, record.name);
  for (const SAckTagEvent& te : CAckDatabase::TagEvents(section)) {
    if (stream.IsReading()) {
      // Opens and closes the block only to learn whether it is there; SerializeRecordTable then
      // opens it for itself. Without this probe, lists[te.tag] would create an empty list for
      // every absent tag, and ListForEvent would no longer return null for it.
      if (!stream.BeginBlock(te.tag)) continue;
      stream.EndBlock();
      SerializeRecordTable(stream, te.tag, record.lists[te.tag]);
    } else if (auto it = record.lists.find(te.tag); it != record.lists.end()) {
      SerializeRecordTable(stream, te.tag, it->second);
    }
  }
}

}  // namespace

void SAckEntry::Serialize(CTagStream& stream) {
  stream.SerializeString(1, soundName);
  stream.Serialize(2, value);
  stream.SerializeString(3, further);
  stream.SerializeString(4, phraseName);
  if (stream.IsReading() || mask != 0) stream.Serialize(10, mask);  // only masked entries carry one
}

std::vector<SAckTagEvent> CAckDatabase::TagEvents(EAckSection section) {
  switch (section) {
    case kAckUnitPhrases: return ToVector(kUnitTags);
    case kAckKindPhrases: return ToVector(kKindTags);
    case kAckExtraPhrases: return ToVector(kExtraTags);
  }
  return {};
}

void CAckDatabase::Serialize(CTagStream& stream) {
  for (auto table : {std::pair{&unitPhrases, kAckUnitPhrases}, std::pair{&kindPhrases, kAckKindPhrases},
                     std::pair{&extraPhrases, kAckExtraPhrases}}) {
    const EAckSection section = table.second;
    // The section number doubles as the table's tag in the archive, so renumbering EAckSection
    // would make existing data unreadable.
    SerializeRecordTable(stream, section, *table.first,
                         [section](CTagStream& s, SAckRecord& record) { SerializeRecord(s, record, section); });
  }
  // The lookups are rebuilt only after reading. Code that changes a table directly leaves them
  // built from the earlier contents.
  if (!stream.IsReading()) return;
  m_Unit.Build(unitPhrases);
  m_Kind.Build(kindPhrases);
  m_Extra.Build(extraPhrases);
}

int CAckDatabase::Load(const CString& folder) {
  CMemorySave bytes;
  ReadRuleArchiveEntry(folder + "database.res", "acks.db", "Can't open acks database\n", bytes);
  unitPhrases.clear();
  kindPhrases.clear();
  extraPhrases.clear();
  CTagStream stream;
  stream.Open(bytes, true);
  Serialize(stream);
  stream.Close();
  return 1;
}

const SAckRecord* CAckDatabase::FindUnitPhrases(const char* name) const { return m_Unit.Find(unitPhrases, name); }
const SAckRecord* CAckDatabase::FindKindPhrases(const char* name) const { return m_Kind.Find(kindPhrases, name); }
const SAckRecord* CAckDatabase::FindExtraPhrases(const char* name) const { return m_Extra.Find(extraPhrases, name); }

// Null means either that the section has no such event or that the record stores no list for it. A
// returned pointer points into the record and lives no longer than that list.
const AckList* CAckDatabase::ListForEvent(const SAckRecord& record, EAckSection section, int32_t event) {
  for (const SAckTagEvent& te : TagEvents(section)) {
    if (te.event != event) continue;
    auto it = record.lists.find(te.tag);
    return it == record.lists.end() ? nullptr : &it->second;
  }
  return nullptr;
}

// Merges groups of events into two shared ones and passes the rest through. Event 12 becomes 40,
// which the unit section stores under tag 44, while 6 and 20 stay as they are.
int32_t FoldAckEvent(int32_t event) {
  if ((event >= 0 && event <= 5) || (event >= 7 && event <= 10)) return 39;
  if ((event >= 11 && event <= 19) || event == 29) return 40;
  return event;
}

namespace {

// Draws evenly among the eligible entries and returns a pointer into the caller's list. When none
// qualifies it returns null without using up a random number.
template <class Eligible>
const SAckEntry* Choose(const AckList& list, Eligible eligible) {
  std::vector<const SAckEntry*> gathered;
  for (const SAckEntry& entry : list)
    if (eligible(entry)) gathered.push_back(&entry);
  if (gathered.empty()) return nullptr;
  return gathered[size_t(RandomBelow(int32_t(gathered.size())))];
}

}  // namespace

// The roll is a threshold, not a weight: a roll of 30 drops an entry of value 20, while entries of
// 30 and 80 then have equal chances.
const SAckEntry* ChooseAck(const AckList& list, int32_t roll) {
  return Choose(list, [roll](const SAckEntry& e) { return e.value >= roll; });
}

// An entry must carry every bit that is asked for. For mask 0x84 an entry with 0x86 qualifies and
// one with 0x80 does not; a zero mask excludes nobody.
const SAckEntry* ChooseMaskedAck(const AckList& list, uint32_t mask, int32_t roll) {
  return Choose(list,
                [roll, mask](const SAckEntry& e) { return e.value >= roll && (uint32_t(e.mask) & mask) == mask; });
}

// Sets at most one bit per group. An unlisted movement mode or island, or a null name, adds no bit
// and so does not narrow the choice. Mode 1 on "raruv" at hour 23 with environments 0 and 2 gives
// 0x4 + 0x20 + 0x100 + 0x200 + 0x1000 = 0x1324.
uint32_t AckSituationMask(int32_t movementMode, const char* islandName, float hour, int32_t environment1,
                          int32_t environment2) {
  uint32_t mask = 0;
  switch (movementMode) {
    case 0: mask |= 0x8; break;
    case 1: mask |= 0x4; break;
    case 2: mask |= 0x2; break;
    case 3: mask |= 0x1; break;
    default: break;
  }
  if (islandName) {
    if (std::strcmp(islandName, "zediv") == 0) mask |= 0x10;
    if (std::strcmp(islandName, "raruv") == 0) mask |= 0x20;
    if (std::strcmp(islandName, "vaziveduz") == 0) mask |= 0x40;
  }
  // The late span wraps past midnight, hence the "or": 22.0 already gives 0x100, and 6.0 gives
  // 0x80 again.
  mask |= hour >= 22.0f || hour < 6.0f ? 0x100 : 0x80;
  mask |= environment1 == 1 ? 0x400 : 0x200;
  mask |= environment2 == 1 ? 0x800 : environment2 == 2 ? 0x1000 : 0x2000;
  return mask;
}
