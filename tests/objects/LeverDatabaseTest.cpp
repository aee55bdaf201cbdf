/*
 * Checks when an opener fits a lock, the bytes of a saved lock, and the lever records kept in a
 * rule archive. The database tests build records in memory, write them into an archive folder and
 * load them back through the fixture's database, so writer and reader are held to the same layout.
 * One test writes its tagged blocks by hand to leave fields out, and the last provokes the fatal
 * errors of loading.
 */
#include "objects/LeverDatabase.h"

#include <gtest/gtest.h>

#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "objects/LockInfo.h"
#include "tests/objects/RuleArchiveTestUtil.h"
#include "tools/RuleDatabaseWriter.h"

namespace {

// Only flags set on both sides count. A shared bit 3 asks for equal key ids and ignores the level;
// a shared lower bit asks for a level at least that of the lock. Either is enough: flags 15 and 12
// share bits 2 and 3, so level 3 against 3 opens although keys 4 and 5 differ.
TEST(LockInfoTest, OpensByKeyOrBySkillAsBothFlagsAllow) {
  struct SCase {
    SLockInfo opener, lock;
    bool opens;
  } cases[] = {
      {{8, 7, 0}, {8, 7, 99}, true},    // the key fits, whatever the level
      {{8, 6, 99}, {8, 7, 0}, false},   // only bit 3 shared, another key: no level helps
      {{1, 0, 5}, {3, 0, 5}, true},     // a skill bit shared, level reached
      {{1, 0, 5}, {3, 0, 6}, false},    // level short
      {{2, 0, 9}, {1, 0, 0}, false},    // no flag shared
      {{15, 4, 1}, {12, 5, 3}, false},  // key and skill bit 2 shared, both fail
      {{15, 4, 3}, {12, 5, 3}, true},   // the wrong key, but the skill suffices
      {{0, 0, 0}, {0, 0, 0}, false},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(c.opener.Opens(c.lock), c.opens) << c.opener.flags << " " << c.lock.flags << " " << c.opener.level;
}

TEST(LockInfoTest, SavesThreeLittleEndianValues) {
  CMemorySave stream;
  const SLockInfo lock{0x8, -5, 0x01020304};
  lock.Save(stream);
  ASSERT_EQ(stream.GetSize(), 12u);
  // The key id -5 is 0xFFFFFFFB in two's complement, stored low byte first.
  const uint8_t expected[12] = {8, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(stream.GetBuffer(), expected, 12), 0);
  stream.Seek(0);
  SLockInfo back{};
  EXPECT_TRUE(back.Load(stream));
  EXPECT_EQ(back.flags, 8u);
  EXPECT_EQ(back.keyId, -5);
  EXPECT_EQ(back.level, 0x01020304);
  // Ten bytes end in the middle of the third value, and Load has to report that.
  stream.SetSize(10);
  stream.Seek(0);
  EXPECT_FALSE(back.Load(stream));
}

SLeverInfo Lever(const char* name, uint32_t switchTime, const char* sound = "") {
  SLeverInfo info;
  info.figureName = name;
  info.offsets[0] = 1.5f;
  info.offsets[3] = -2.0f;
  info.positionCount = 2;
  info.positionScale = 0.75f;
  info.switchTime = switchTime;
  info.soundA = "a.wav";
  info.switchSound = sound;
  info.soundC = "c.wav";
  return info;
}

class LeverDatabaseTest : public ::testing::Test {
 protected:
  void WriteDatabase(std::vector<SLeverInfo> records) {
    CLeverDatabase source;
    source.Records() = std::move(records);
    folder.Write({{"Levers.ldb", WriteLeverDatabase(source)}});
  }
  CRuleArchiveFolder folder;
  CLeverDatabase database;
};

TEST_F(LeverDatabaseTest, RecordsRoundTripAndTheLaterOfTwoNamesWins) {
  WriteDatabase({Lever("door01", 12, "door.wav"), Lever("chest", 8), Lever("door01", 30, "later.wav")});
  EXPECT_EQ(database.Load(folder.Path()), 1);
  ASSERT_EQ(database.Records().size(), 3u);
  const SLeverInfo* chest = database.Find("chest");
  ASSERT_NE(chest, nullptr);
  const SLeverInfo expected = Lever("chest", 8);
  EXPECT_EQ(chest->figureName, expected.figureName);
  EXPECT_EQ(std::memcmp(chest->offsets, expected.offsets, sizeof expected.offsets), 0);
  EXPECT_EQ(chest->positionCount, 2);
  EXPECT_EQ(chest->positionScale, 0.75f);
  EXPECT_EQ(chest->switchTime, 8u);
  EXPECT_EQ(chest->soundA, "a.wav");
  EXPECT_EQ(chest->switchSound, "");
  EXPECT_EQ(chest->soundC, "c.wav");
  ASSERT_NE(database.Find("door01"), nullptr);
  EXPECT_EQ(database.Find("door01")->switchSound, "later.wav");
  // All three records stay in file order; only the name lookup moves on to index 2, the last
  // door01.
  EXPECT_EQ(database.Find("door01"), &database.Records()[2]);
  EXPECT_EQ(database.Find("DOOR01"), nullptr);  // exact names
  EXPECT_EQ(database.Find(nullptr), nullptr);
}

TEST_F(LeverDatabaseTest, ReadingAgainForgetsOldNamesAndFreshRecordsAreZero) {
  WriteDatabase({Lever("old", 5)});
  database.Load(folder.Path());
  ASSERT_NE(database.Find("old"), nullptr);

  // A record block with only its name: every other field reads as zero.
  CMemorySave bytes;
  CTagStream writer;
  writer.Open(bytes, false);
  writer.BeginBlock(CLeverDatabase::kSection);
  // The record is block 1 inside the section, with its name under tag 0.
  writer.BeginBlock(1);
  CString name = "new";
  writer.SerializeString(0, name);
  writer.EndBlock();
  writer.EndBlock();
  writer.Close(bytes);
  CTagStream reader;
  reader.Open(bytes, true);
  database.Read(reader, CLeverDatabase::kSection);
  EXPECT_EQ(database.Find("old"), nullptr);
  const SLeverInfo* fresh = database.Find("new");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->positionCount, 0);
  EXPECT_EQ(fresh->switchTime, 0u);
  EXPECT_EQ(fresh->offsets[3], 0.0f);
  EXPECT_EQ(fresh->soundC, "");

  // A stream without the section keeps the records.
  CTagStream empty;
  empty.Open(bytes, true);
  // The bytes hold no section 7, so Read must leave both the records and the name lookup as they
  // were.
  database.Read(empty, 7);
  EXPECT_NE(database.Find("new"), nullptr);
}

TEST_F(LeverDatabaseTest, MissingArchiveOrEntryIsFatal) {
  // Nothing has been written to the folder yet, so opening the archive itself fails.
  EXPECT_EQ(FatalTextOf([&] { database.Load(folder.Path()); }),
            "Can't open database file \"" + std::string(folder.Path()) + "database.res\"\n");
  // An archive without entries does open, which moves the failure on to the missing lever entry
  // and its own message.
  folder.Write({});
  EXPECT_EQ(FatalTextOf([&] { database.Load(folder.Path()); }), "Can't open Levers database\n");
}

}  // namespace
