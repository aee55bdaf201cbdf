/*
 * Keeps two deques of records, quests and briefings, each paired with a name map that turns a name
 * into an index of its deque. Records arrive either as whole tables from a tag stream, which
 * replace a table, or one at a time from a keyed file, which only add names not yet present. The
 * lookups trust the index in the map, so every change to a deque made here is followed by a
 * rebuild or clearing of its map.
 */
#include "rules/QuestDatabase.h"

#include "foundation/MemorySave.h"
#include "foundation/RegFile.h"
#include "foundation/StringUtils.h"
#include "foundation/TagStream.h"
#include "rules/TagLists.h"

CQuestDatabase g_QuestDatabase;

void SQuestRecord::Serialize(CTagStream& stream) {
  // The first argument is the tag that identifies the field in the stored record. Tags do not
  // follow the order of the calls, so a new field needs an unused number and existing numbers must
  // stay as they are.
  stream.SerializeString(0, name);
  stream.Serialize(1, exp);
  stream.Serialize(2, reserved);
  stream.Serialize(5, money);
  stream.Serialize(3, zoneIndex);
  stream.Serialize(6, order);
  SerializeScalarList(stream, 7, questPlaces);
  // Places are pairs: a trailing unpaired value is no place.
  if (stream.IsReading() && questPlaces.size() % 2) questPlaces.pop_back();
  stream.SerializeString(4, text);
}

void SBriefingRecord::Serialize(CTagStream& stream) {
  stream.SerializeString(0, name);
  stream.Serialize(1, exp);
  stream.Serialize(2, money);
  SerializeStringList(stream, 3, giveItems);
  SerializeStringList(stream, 5, removeItems);
  SerializeStringList(stream, 6, giveQuests);
  SerializeStringList(stream, 7, completeQuests);
  SerializeStringList(stream, 8, availableZones);
  SerializeStringList(stream, 9, completeZones);
  stream.SerializeString(4, text);
  stream.Serialize(10, value);
}

void CQuestDatabase::SerializeQuests(CTagStream& stream) {
  // The map is rebuilt only after a table was really read. When writing, or when the table is
  // absent, the records have not changed and the old map still fits them.
  if (SerializeRecordTable(stream, kQuestTable, m_Quests) && stream.IsReading()) m_QuestNames.Build(m_Quests);
}

void CQuestDatabase::SerializeBriefings(CTagStream& stream) {
  if (SerializeRecordTable(stream, kBriefingTable, m_Briefings) && stream.IsReading())
    m_BriefingNames.Build(m_Briefings);
}

void CQuestDatabase::Serialize(CTagStream& stream) {
  SerializeQuests(stream);
  SerializeBriefings(stream);
}

void CQuestDatabase::Read(CSave& image) {
  CTagStream stream;
  stream.Open(image, true);
  Serialize(stream);
  stream.Close();
}

void CQuestDatabase::Clear() {
  // Records and maps must go together: a map that outlived its records would hand the lookups
  // indices past the end of an empty deque.
  m_Quests.clear();
  m_Briefings.clear();
  m_QuestNames.Clear();
  m_BriefingNames.Clear();
}

const SQuestRecord* CQuestDatabase::FindQuest(const char* name) const {
  const int32_t index = m_QuestNames.IndexOf(name);
  return index < 0 ? nullptr : &m_Quests[static_cast<size_t>(index)];
}

const SBriefingRecord* CQuestDatabase::FindBriefing(const char* name) const {
  const int32_t index = m_BriefingNames.IndexOf(name);
  return index < 0 ? nullptr : &m_Briefings[static_cast<size_t>(index)];
}

bool CQuestDatabase::AddQuest(const SQuestRecord& quest) {
  // The first record of a name stays, so a mission cannot replace a quest of the campaign by
  // reusing its name.
  if (m_QuestNames.IndexOf(quest.name) >= 0) return false;
  // Appending to a deque leaves the existing elements where they are, so pointers returned by
  // FindQuest stay valid. A vector could move them.
  m_Quests.push_back(quest);
  m_QuestNames.Build(m_Quests);
  return true;
}

bool CQuestDatabase::AddBriefing(const SBriefingRecord& briefing) {
  if (m_BriefingNames.IndexOf(briefing.name) >= 0) return false;
  m_Briefings.push_back(briefing);
  m_BriefingNames.Build(m_Briefings);
  return true;
}

namespace {

// A list of the keyed file; empty entries are not kept.
void ReadNameList(const CRegFile& file, const char* section, const char* key, CStringArray& list) {
  // The target list is emptied first, so it ends up holding just the non-empty entries of this
  // key.
  list.clear();
  CStringArray entries;
  file.GetStringArray(section, key, entries);
  for (CString& entry : entries)
    if (!entry.empty()) list.push_back(std::move(entry));
}

// "{x;y}": the braces are optional; only an entry of exactly two parts is a place.
void AppendQuestPlace(CString entry, std::vector<float>& places) {
  // "{12.5;40}" becomes "12.5;40" and yields 12.5 and 40, while "7" or "1;2;3" splits into another
  // number of parts and adds nothing. Both values are pushed together, which keeps the list's
  // length even.
  if (!entry.empty() && entry.front() == '{') entry.erase(0, 1);
  if (!entry.empty() && entry.back() == '}') entry.pop_back();
  CStringArray parts;
  SplitString(entry, parts, ';');
  if (parts.size() != 2) return;
  const float x = static_cast<float>(ParseLeadingDouble(parts[0].c_str()));
  const float y = static_cast<float>(ParseLeadingDouble(parts[1].c_str()));
  places.push_back(x);
  places.push_back(y);
}

}  // namespace

void CQuestDatabase::AddRecordsFrom(const CRegFile& file) {
  SQuestRecord quest;
  quest.name = file.GetString("quest", "name", "");
  quest.exp = file.GetFloat("quest", "exp", 0);
  quest.money = file.GetFloat("quest", "money", 0);
  quest.zoneIndex = file.GetInt("quest", "zone index", 0);
  quest.order = file.GetInt("quest", "order", 0);
  CStringArray places;
  file.GetStringArray("quest", "questplaces", places);
  for (const CString& entry : places) AppendQuestPlace(entry, quest.questPlaces);
  // The answer is ignored on purpose of flow: a quest whose name is already known is dropped, yet
  // the briefings below are still tried one by one.
  AddQuest(quest);

  for (const char* section : {"briefing receive", "briefing reject", "briefing complete"}) {
    SBriefingRecord briefing;
    briefing.name = file.GetString(section, "name", "");
    briefing.exp = file.GetFloat(section, "exp", 0);
    briefing.money = file.GetFloat(section, "money", 0);
    ReadNameList(file, section, "give items", briefing.giveItems);
    ReadNameList(file, section, "remove items", briefing.removeItems);
    ReadNameList(file, section, "give quests", briefing.giveQuests);
    ReadNameList(file, section, "complete quests", briefing.completeQuests);
    ReadNameList(file, section, "available zones", briefing.availableZones);
    ReadNameList(file, section, "complete zones", briefing.completeZones);
    AddBriefing(briefing);
  }
}

bool LoadQuestDatabase(const char* folder) {
  CMemorySave bytes;
  // The folder is put directly before the file name, so it has to end with its own separator. Null
  // counts as the current folder.
  ReadRuleArchiveEntry(CString(folder ? folder : "") + "database.res", "quests.qdb", "Can't open quests database\n",
                       bytes);
  g_QuestDatabase.Read(bytes);
  return true;
}

bool ReadQuestRecords(const char* path) {
  if (!path) return false;
  CString filePath = path;
  // "maps/x/" becomes "maps/x/quest.reg"; a path without a trailing separator is opened as the
  // keyed file itself.
  if (!filePath.empty() && (filePath.back() == '\\' || filePath.back() == '/')) filePath += "quest.reg";
  CRegFile file;
  if (!file.Open(filePath.c_str())) return false;
  g_QuestDatabase.AddRecordsFrom(file);
  return true;
}

bool ReadQuestRecords(const void* image, size_t size) {
  CRegFile file;
  if (!image || !file.Attach(image, size)) return false;
  g_QuestDatabase.AddRecordsFrom(file);
  return true;
}
