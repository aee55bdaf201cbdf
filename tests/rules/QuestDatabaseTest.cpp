/*
 * Checks how quest and briefing records get into g_QuestDatabase from two sources: the binary
 * table of the rule archive, and the keyed quest.reg file of a single mission. Tests build records
 * in memory, have a writer or fixture turn them into bytes, read those into the global database
 * and look records up by name. The sources treat repeated names in opposite ways: in the binary
 * table the later record wins, while a keyed file never replaces a record already there. A binary
 * read empties the tables it brings, whereas a keyed read appends and leaves earlier records at
 * their addresses.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "foundation/MemorySave.h"
#include "foundation/TextManager.h"
#include "platform/TempFolder.h"
#include "rules/QuestDatabase.h"
#include "tests/objects/RuleArchiveTestUtil.h"
#include "tests/rules/RulesFixture.h"
#include "tools/QuestFixtures.h"
#include "tools/RuleDatabaseWriter.h"

namespace {

// Fills the fields with values that differ from one another, including a negative order, so that
// two fields swapped on the way through a file would show. The places are a flat list in which two
// neighbouring values make one place.
SQuestRecord Quest(const char* name, float exp, std::vector<float> places) {
  SQuestRecord q;
  q.name = name;
  q.exp = exp;
  q.reserved = 0x12345678;
  q.money = 2.5f;
  q.zoneIndex = 4;
  q.order = -3;
  q.questPlaces = std::move(places);
  q.text = "carried";
  return q;
}

// Only the name and money vary, which lets a test tell two briefings of one name apart by their
// money. The lists have one or two entries, so list lengths are covered as well.
SBriefingRecord Briefing(const char* name, float money) {
  SBriefingRecord b;
  b.name = name;
  b.exp = 7;
  b.money = money;
  b.giveItems = {"sword.iron", "gem"};
  b.removeItems = {"old key"};
  b.giveQuests = {"q1"};
  b.completeQuests = {"q0"};
  b.availableZones = {"zone2", "zone3"};
  b.completeZones = {"zone1"};
  b.text = "said";
  b.value = 99;
  return b;
}

// Reads into the global database without clearing it, so successive calls in one test show what a
// reload keeps.
void ReadQdb(const std::vector<uint8_t>& bytes) {
  CMemorySave image = ImageOf(bytes);
  g_QuestDatabase.Read(image);
}

// The database is a global, so it is cleared on both sides of a test.
class QuestDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { g_QuestDatabase.Clear(); }
  void TearDown() override { g_QuestDatabase.Clear(); }
};

TEST_F(QuestDatabaseTest, QdbRoundTripKeepsEveryFieldAndTheLaterDuplicateWinsTheName) {
  CQuestDatabase source;
  // Two records share the name q1, and the last has three place values: 9 and 8 form a place,
  // while 7 has no partner and is dropped on reading.
  source.m_Quests = {Quest("q1", 100, {1, 2, 3, 4}), Quest("q2", 5, {}), Quest("q1", 200, {9, 8, 7})};
  source.m_Briefings = {Briefing("b1", 10), Briefing("b1", 20)};
  ReadQdb(WriteQuestDatabase(source));

  ASSERT_EQ(g_QuestDatabase.m_Quests.size(), 3u) << "duplicates are kept in the table";
  const SQuestRecord& first = g_QuestDatabase.m_Quests[0];
  EXPECT_EQ(first.name, "q1");
  EXPECT_EQ(first.exp, 100);
  // The reserved value is carried through the file as it stands, so a tool that reads and rewrites
  // the table does not lose it.
  EXPECT_EQ(first.reserved, 0x12345678);
  EXPECT_EQ(first.money, 2.5f);
  EXPECT_EQ(first.zoneIndex, 4);
  EXPECT_EQ(first.order, -3);
  EXPECT_EQ(first.questPlaces, (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(first.text, "carried");
  // Looking up a name gives the record at index 2, yet index 0 stays reachable by position. Code
  // that walks the table sees both.
  EXPECT_EQ(g_QuestDatabase.FindQuest("q1"), &g_QuestDatabase.m_Quests[2]) << "a later record wins the name";
  EXPECT_EQ(g_QuestDatabase.m_Quests[2].questPlaces, (std::vector<float>{9, 8})) << "an unpaired value is no place";
  EXPECT_EQ(g_QuestDatabase.FindQuest("Q1"), nullptr) << "names are exact";
  EXPECT_EQ(g_QuestDatabase.FindQuest("none"), nullptr);

  const SBriefingRecord* b = g_QuestDatabase.FindBriefing("b1");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->money, 20);
  EXPECT_EQ(b->exp, 7);
  EXPECT_EQ(b->giveItems, (CStringArray{"sword.iron", "gem"}));
  EXPECT_EQ(b->removeItems, (CStringArray{"old key"}));
  EXPECT_EQ(b->giveQuests, (CStringArray{"q1"}));
  EXPECT_EQ(b->completeQuests, (CStringArray{"q0"}));
  EXPECT_EQ(b->availableZones, (CStringArray{"zone2", "zone3"}));
  EXPECT_EQ(b->completeZones, (CStringArray{"zone1"}));
  EXPECT_EQ(b->text, "said");
  EXPECT_EQ(b->value, 99);
}

TEST_F(QuestDatabaseTest, AReloadReplacesEachTableItHoldsAndKeepsOneItLacks) {
  CQuestDatabase first;
  first.m_Quests = {Quest("old quest", 1, {}), Quest("old 2", 1, {})};
  first.m_Briefings = {Briefing("old briefing", 1)};
  ReadQdb(WriteQuestDatabase(first));

  CQuestDatabase second;
  second.m_Quests = {Quest("new quest", 1, {})};
  // The two flags choose which tables are written: quests yes, briefings no. The file then lacks
  // the briefing table altogether, which is different from holding one without records.
  ReadQdb(WriteQuestDatabase(second, true, false));
  ASSERT_EQ(g_QuestDatabase.m_Quests.size(), 1u);
  EXPECT_EQ(g_QuestDatabase.FindQuest("old quest"), nullptr) << "the quest table was emptied first";
  EXPECT_NE(g_QuestDatabase.FindQuest("new quest"), nullptr);
  EXPECT_NE(g_QuestDatabase.FindBriefing("old briefing"), nullptr) << "an absent table keeps its records";

  CQuestDatabase empty;
  // Both tables are written here, each with no records, so both are emptied where the absent table
  // above was kept.
  ReadQdb(WriteQuestDatabase(empty));
  EXPECT_TRUE(g_QuestDatabase.m_Quests.empty());
  EXPECT_TRUE(g_QuestDatabase.m_Briefings.empty());
  EXPECT_EQ(g_QuestDatabase.FindQuest("new quest"), nullptr);
}

TEST_F(QuestDatabaseTest, LoadsFromTheRuleArchiveOfTheFolderAndFailsFatallyWithoutIt) {
  CQuestDatabase source;
  source.m_Quests = {Quest("archived", 3, {5, 6})};
  CRuleArchiveFolder folder;
  // The archive is the folder's database.res, and the quest table is its entry quests.qdb.
  folder.Write({{"quests.qdb", WriteQuestDatabase(source)}});
  EXPECT_TRUE(LoadQuestDatabase(folder.Path().c_str()));
  const SQuestRecord* quest = g_QuestDatabase.FindQuest("archived");
  ASSERT_NE(quest, nullptr);
  EXPECT_EQ(quest->questPlaces, (std::vector<float>{5, 6}));

  CRuleArchiveFolder without;
  // An archive that opens but lacks the quest entry gives one fatal message; a folder with no
  // archive gives the other, which names the file looked for.
  without.Write({{"perks.pdb", {}}});
  ExpectFatal([&] { LoadQuestDatabase(without.Path().c_str()); }, "Can't open quests database\n");
  plat::TempFolder none("quests");
  ExpectFatal([&] { LoadQuestDatabase(none.GetPath().c_str()); },
              "Can't open database file \"" + none.GetPath() + "database.res\"\n");
}

TEST_F(QuestDatabaseTest, QuestPlacesOfAKeyedFile) {
  struct SCase {
    const char* entry;
    std::vector<float> places;
  };
  // An entry needs exactly one semicolon to be a place; {5} and {1;2;3} give none. Braces and
  // blanks are optional. Each half is read as far as it looks like a number, hex and exponents
  // included: 12px gives 12, while abc and an empty half give 0.
  const SCase cases[] = {
      {"{10;20}", {10, 20}},
      {"1.5;-2", {1.5f, -2}},
      {"{ 3e1 ; 0x10 }", {30, 16}},
      {"{abc;7}", {0, 7}},
      {"{12px;+4.25x}", {12, 4.25f}},
      {"{10;}", {10, 0}},
      {"{1;2;3}", {}},
      {"{5}", {}},
      {"", {}},
  };
  // If the locale is not installed, setlocale changes nothing and the cases still run. Where it
  // exists, a locale-aware parser would stop at the point and read 1.5 as 1.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // where it exists: a comma locale must change nothing
  for (const SCase& c : cases) {
    // The cases reuse one quest name and a keyed file does not replace an existing record, so
    // without clearing, each case would see the places of the first.
    g_QuestDatabase.Clear();
    std::vector<uint8_t> image = QuestRegFixture("places", {c.entry}).Build();
    ASSERT_TRUE(ReadQuestRecords(image.data(), image.size())) << c.entry;
    const SQuestRecord* quest = g_QuestDatabase.FindQuest("places");
    ASSERT_NE(quest, nullptr) << c.entry;
    EXPECT_EQ(quest->questPlaces, c.places) << c.entry;
  }
  std::setlocale(LC_NUMERIC, "C");
  g_QuestDatabase.Clear();
  // The middle entry has no semicolon and is skipped; the places of the other two are joined in
  // file order.
  std::vector<uint8_t> image = QuestRegFixture("two", {"{1;2}", "{bad}", "{3;4}"}).Build();
  ASSERT_TRUE(ReadQuestRecords(image.data(), image.size()));
  EXPECT_EQ(g_QuestDatabase.FindQuest("two")->questPlaces, (std::vector<float>{1, 2, 3, 4}));
}

TEST_F(QuestDatabaseTest, AKeyedFileAddsItsQuestAndBriefingsOnceAndKeepsRecordAddresses) {
  CQuestDatabase loaded;
  loaded.m_Quests = {Quest("campaign", 1, {})};
  ReadQdb(WriteQuestDatabase(loaded));
  // The address is kept to prove that appending does not move records, which matters to code
  // holding a pointer from FindQuest.
  const SQuestRecord* held = g_QuestDatabase.FindQuest("campaign");

  plat::TempFolder folder("questreg");
  ASSERT_TRUE(QuestRegFixture("mission", {"{1;2}"}).WriteFile(folder / "quest.reg"));
  EXPECT_TRUE(ReadQuestRecords((folder / "quest.reg").c_str()));
  const SQuestRecord* quest = g_QuestDatabase.FindQuest("mission");
  ASSERT_NE(quest, nullptr);
  EXPECT_EQ(quest->exp, 150);
  EXPECT_EQ(quest->money, 40.5f);
  EXPECT_EQ(quest->zoneIndex, 3);
  EXPECT_EQ(quest->order, 7);
  // One keyed file yields three briefings, named after the quest with a suffix for receiving,
  // rejecting and completing it. The fixture gives the three the same contents.
  for (const char* name : {"mission receive", "mission reject", "mission complete"}) {
    const SBriefingRecord* b = g_QuestDatabase.FindBriefing(name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(b->giveItems, (CStringArray{"sword.iron", "gem"})) << "empty entries are skipped";
    EXPECT_EQ(b->removeItems, (CStringArray{"old key"}));
    EXPECT_EQ(b->giveQuests, (CStringArray{"mission"}));
    EXPECT_EQ(b->completeQuests, (CStringArray{"q.done"}));
    EXPECT_EQ(b->availableZones, (CStringArray{"zone2"}));
    EXPECT_EQ(b->completeZones, (CStringArray{"zone1"}));
    EXPECT_EQ(b->money, 5);
  }
  EXPECT_EQ(g_QuestDatabase.FindQuest("campaign"), held) << "appending keeps the records where they are";

  // The same file again (a folder path reads its quest.reg), and one whose
  // records carry the same names with other values: the first stays.
  CRegWriter changed = QuestRegFixture("mission", {});
  changed.SetFloat("quest", "exp", 999.0f);
  ASSERT_TRUE(changed.WriteFile(folder / "quest.reg"));
  // The read reports success although it adds nothing: the result tells that the file could be
  // read, not that records were new. The changed exp of 999 is ignored and 150 stays.
  EXPECT_TRUE(ReadQuestRecords(folder.GetPath().c_str()));
  EXPECT_EQ(g_QuestDatabase.m_Quests.size(), 2u);
  EXPECT_EQ(g_QuestDatabase.m_Briefings.size(), 3u);
  EXPECT_EQ(g_QuestDatabase.FindQuest("mission"), quest);
  EXPECT_EQ(quest->exp, 150);

  // A file without a quest name adds the quest "" once.
  CRegWriter nameless;
  nameless.SetFloat("quest", "exp", 1.0f);
  std::vector<uint8_t> image = nameless.Build();
  EXPECT_TRUE(ReadQuestRecords(image.data(), image.size()));
  EXPECT_TRUE(ReadQuestRecords(image.data(), image.size()));
  // Campaign, mission and the unnamed quest make three. The second read finds the empty name
  // already taken and adds nothing.
  EXPECT_EQ(g_QuestDatabase.m_Quests.size(), 3u);
  EXPECT_NE(g_QuestDatabase.FindQuest(""), nullptr);
  EXPECT_EQ(g_QuestDatabase.m_Briefings.size(), 4u) << "the three nameless briefings are one name";
}

TEST_F(QuestDatabaseTest, MissingOrForeignFilesChangeNothing) {
  plat::TempFolder folder("questreg");
  EXPECT_FALSE(ReadQuestRecords((folder / "quest.reg").c_str()));
  EXPECT_FALSE(ReadQuestRecords(folder.GetPath().c_str()));
  EXPECT_FALSE(ReadQuestRecords(static_cast<const char*>(nullptr)));
  // Text with the right section and key names is still refused, because the reader wants the
  // binary form with its magic at the start.
  const std::string text = "[quest]\nname=x\n";
  EXPECT_FALSE(ReadQuestRecords(text.data(), text.size()));
  std::vector<uint8_t> image = QuestRegFixture("cut", {}).Build();
  EXPECT_FALSE(ReadQuestRecords(image.data(), 3)) << "shorter than the magic";
  EXPECT_FALSE(ReadQuestRecords(nullptr, 0));
  EXPECT_TRUE(g_QuestDatabase.m_Quests.empty());
  EXPECT_TRUE(g_QuestDatabase.m_Briefings.empty());
}

TEST_F(QuestDatabaseTest, AMissionArchiveHandsItsQuestRegOver) {
  plat::TempFolder folder("mission");
  ASSERT_TRUE(
      MissionArchiveFixture("Mission1", QuestRegFixture("m1", {"{4;5}"}).Build()).WriteFile(folder / "Mission1.mq"));
  CTextManager texts;
  ASSERT_EQ(texts.AddArchive((folder / "Mission1.mq").c_str()), 1);
  int size = 0;
  const char* entry = texts.GetEntry("Mission1\\quest.reg", &size);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(ReadQuestRecords(entry, static_cast<size_t>(size)));
  // Reading the same entry again stands for a mission opened twice; the counts below stay at one
  // quest and three briefings.
  EXPECT_TRUE(ReadQuestRecords(entry, static_cast<size_t>(size)));
  ASSERT_NE(g_QuestDatabase.FindQuest("m1"), nullptr);
  EXPECT_EQ(g_QuestDatabase.FindQuest("m1")->questPlaces, (std::vector<float>{4, 5}));
  EXPECT_EQ(g_QuestDatabase.m_Quests.size(), 1u);
  EXPECT_EQ(g_QuestDatabase.m_Briefings.size(), 3u);
  int mapSize = 0;
  // Other entries of the archive can be handed over by mistake, so a text entry must be refused
  // without touching the records.
  const char* map = texts.GetEntry("Mission1\\map.txt", &mapSize);
  ASSERT_NE(map, nullptr);
  EXPECT_FALSE(ReadQuestRecords(map, static_cast<size_t>(mapSize))) << "a text is no keyed file";
  EXPECT_EQ(g_QuestDatabase.m_Quests.size(), 1u);
}

}  // namespace
