/*
 * Checks how speech phrases are stored, chosen and played. The database tests write records into a
 * temporary archive, load them back and look up lists by event number, then check the event
 * folding, the situation mask and the random draws, seeding the C runtime generator wherever an
 * exact draw is expected. The queue tests share a fixture that attaches a phrase queue to a unit
 * and a test sound manager. Time there moves only when a test changes g_Now, and a sound is ended
 * by calling Finish on its handle, so the order of Finish, Tick and QueuePhrase decides each
 * result.
 */
#include "objects/AckDatabase.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/Isaac.h"
#include "objects/AckPhraseQueue.h"
#include "objects/StaticObjects.h"
#include "platform/Crt.h"
#include "platform/Time.h"
#include "tests/objects/ObjectTestSound.h"
#include "tests/objects/RuleArchiveTestUtil.h"
#include "tools/RuleDatabaseWriter.h"

namespace {

SAckEntry Entry(const char* sound, int32_t value, const char* phrase = "", int32_t mask = 0) {
  SAckEntry e;
  e.soundName = sound;
  e.value = value;
  e.further = "more";
  e.phraseName = phrase;
  e.mask = mask;
  return e;
}

TEST(AckDatabaseTest, WriterAndLoaderAgreeAndEventMapsFindTheLists) {
  CAckDatabase source;
  SAckRecord hero;
  hero.name = "Human Hero";
  // Each list holds one entry whose value is its own tag, so the value found later tells which
  // list an event led to.
  for (const SAckTagEvent& te : CAckDatabase::TagEvents(kAckUnitPhrases))
    hero.lists[te.tag] = {Entry(("u" + std::to_string(te.tag) + ".wav").c_str(), te.tag)};
  // The value 5 is not among the tags in tagOf, so the event loop would fail if an event led to
  // this list.
  hero.lists[CAckDatabase::kMaskedTag] = {Entry("masked.wav", 5, "", 0x182)};
  hero.lists[CAckDatabase::kNamedTag] = {Entry("hello.wav", 0, "hello"), Entry("bye.wav", 0, "bye")};
  SAckRecord earlier = hero;
  earlier.lists.clear();  // the same name earlier in the section: the later wins
  SAckRecord kind;
  kind.name = "human";
  for (uint8_t tag = 10; tag <= 14; ++tag) kind.lists[tag] = {Entry("k.wav", tag)};
  SAckRecord extra;
  extra.name = "Human Hero";
  extra.lists[11] = {Entry("x.wav", 11)};
  source.unitPhrases = {earlier, hero};
  source.kindPhrases = {kind};
  source.extraPhrases = {extra};
  CRuleArchiveFolder folder;
  folder.Write({{"acks.db", WriteAckDatabase(source)}});
  CAckDatabase db;
  EXPECT_EQ(db.Load(folder.Path()), 1);
  // Comparing the written forms covers every field the writer stores, including those not checked
  // one by one below.
  EXPECT_EQ(WriteAckDatabase(db), WriteAckDatabase(source));
  ASSERT_EQ(db.unitPhrases.size(), 2u);
  const SAckRecord* unit = db.FindUnitPhrases("Human Hero");
  // The lookup returns a pointer into db.unitPhrases, not a copy, so it holds only while that
  // vector is left unchanged.
  ASSERT_EQ(unit, &db.unitPhrases[1]);
  const SAckEntry& masked = unit->lists.at(CAckDatabase::kMaskedTag)[0];
  EXPECT_EQ(masked.mask, 0x182);
  EXPECT_EQ(masked.further, "more");
  EXPECT_EQ(unit->lists.at(CAckDatabase::kNamedTag)[1].phraseName, "bye");

  // The unit phrases' event map, event by event.
  const int32_t tagOf[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 36, 20, 33, 21, 22, 23, 24, 25, 26, 27, 34, 35, -1,
                           -1, -1, -1, -1, -1, 28, 29, 30, 31, 39, 40, 42, 37, 38, -1, -1, 43, 44, -1, 41, -1, -1};
  // The index is the event and the number is the tag of its list; -1 means the event has no list
  // here and the lookup must give null. For example, event 10 leads to tag 36 and event 12 to tag
  // 33.
  for (int32_t event = 0; event < int32_t(std::size(tagOf)); ++event) {
    const AckList* list = CAckDatabase::ListForEvent(*unit, kAckUnitPhrases, event);
    if (tagOf[event] < 0) {
      EXPECT_EQ(list, nullptr) << event;
      continue;
    }
    ASSERT_NE(list, nullptr) << event;
    // Event 42 leads to tag 41, the named list. Its entries have value 0 rather than the tag, so
    // the first phrase name is compared instead.
    if (event == 42)
      EXPECT_EQ((*list)[0].phraseName, "hello");
    else
      EXPECT_EQ((*list)[0].value, tagOf[event]) << event;
  }
  const SAckRecord* k = db.FindKindPhrases("human");
  ASSERT_NE(k, nullptr);
  for (int32_t event = 46; event <= 50; ++event)
    EXPECT_EQ((*CAckDatabase::ListForEvent(*k, kAckKindPhrases, event))[0].value, event - 36);
  EXPECT_EQ(CAckDatabase::ListForEvent(*k, kAckKindPhrases, 45), nullptr);
  const SAckRecord* x = db.FindExtraPhrases("Human Hero");
  // Null has two causes here: event 44 has no list in this record, which was given only tag 11,
  // while event 42 below is not an event of the extra phrases.
  EXPECT_EQ(CAckDatabase::ListForEvent(*x, kAckExtraPhrases, 44), nullptr);  // this record lacks the list
  EXPECT_EQ((*CAckDatabase::ListForEvent(*x, kAckExtraPhrases, 45))[0].soundName, "x.wav");
  EXPECT_EQ(CAckDatabase::ListForEvent(*x, kAckExtraPhrases, 42), nullptr);
  EXPECT_EQ(db.FindKindPhrases("Human Hero"), nullptr);
}

TEST(AckDatabaseTest, MissingArchiveOrEntryIsFatal) {
  CRuleArchiveFolder folder;
  CAckDatabase db;
  EXPECT_EQ(FatalTextOf([&] { db.Load(folder.Path()); }),
            "Can't open database file \"" + std::string(folder.Path()) + "database.res\"\n");
  // The archive now opens but holds no acks.db, so loading gets past the first error and stops at
  // the second.
  folder.Write({{"Levers.ldb", {}}});
  EXPECT_EQ(FatalTextOf([&] { db.Load(folder.Path()); }), "Can't open acks database\n");
}

TEST(AckDatabaseTest, FoldingAndTheSituationMask) {
  for (int32_t event = -1; event <= 50; ++event) {
    // Events 0 to 5 and 7 to 10 fold to 39, and 11 to 19 and 29 fold to 40. Event 6 lies inside
    // the first range but stays itself, as does -1.
    const int32_t expected = (event >= 0 && event <= 5) || (event >= 7 && event <= 10) ? 39
                             : (event >= 11 && event <= 19) || event == 29             ? 40
                                                                                       : event;
    EXPECT_EQ(FoldAckEvent(event), expected) << event;
  }
  // Each input adds its own bit. Modes 0 to 3 give 0x8, 0x4, 0x2, 0x1 and mode 4 none. The island
  // name is case sensitive, so "Zediv" adds nothing. Hours from 6 to just before 22 give 0x80,
  // others 0x100. An e1 of 1 gives 0x400, otherwise 0x200; e2 gives 0x800 for 1, 0x1000 for 2 and
  // 0x2000 for 0 or 3.
  struct SCase {
    int32_t mode;
    const char* island;
    float hour;
    int32_t e1, e2;
    uint32_t mask;
  } cases[] = {
      {0, "zediv", 12, 1, 1, 0x8 | 0x10 | 0x80 | 0x400 | 0x800},
      {1, "raruv", 22, 0, 2, 0x4 | 0x20 | 0x100 | 0x200 | 0x1000},
      {2, "vaziveduz", 5.99f, 2, 0, 0x2 | 0x40 | 0x100 | 0x200 | 0x2000},
      {3, "Zediv", 6, 1, 3, 0x1 | 0x80 | 0x400 | 0x2000},
      {4, nullptr, 21.99f, 0, 0, 0x80 | 0x200 | 0x2000},
  };
  for (const SCase& c : cases) EXPECT_EQ(AckSituationMask(c.mode, c.island, c.hour, c.e1, c.e2), c.mask) << c.mode;
}

TEST(AckDatabaseTest, RollsAndDraws) {
  // An entry qualifies when its value is at least the roll, so roll 50 keeps b, c and d, and roll
  // 100 keeps none.
  const AckList list = {Entry("a", 0), Entry("b", 50), Entry("c", 99), Entry("d", 50, "", 0x6)};
  // Roll 0: all four; an entry of value 0 only then.
  std::set<CString> seen;
  for (uint32_t i = 1; i < 200; ++i) {
    plat::CrtSrand(i * 2654435761u);  // spread: the first draws of near seeds lie close together
    seen.insert(ChooseAck(list, 0)->soundName);
  }
  EXPECT_EQ(seen.size(), 4u);
  for (uint32_t i = 1; i < 50; ++i) {
    plat::CrtSrand(i * 2654435761u);
    EXPECT_NE(ChooseAck(list, 1)->soundName, "a");
  }
  EXPECT_EQ(ChooseAck(list, 100), nullptr);
  EXPECT_EQ(ChooseAck({}, 0), nullptr);
  // The draw is entry (n x r / 32767) mod n of the gathered ones.
  plat::CrtSrand(7);
  // Reading one number and seeding again with the same value lets the test know the draw ChooseAck
  // is about to make.
  const int r = plat::CrtRand();
  plat::CrtSrand(7);
  // With r = 20000, 60000 / 32767 is 1 and picks "c". With r = 32767 the quotient is 3, one past
  // the end, and the final modulo brings it back to "b".
  EXPECT_EQ(ChooseAck(list, 50)->soundName, std::vector<CString>({"b", "c", "d"})[size_t(3 * r / 32767 % 3)]);
  // Masked: every bit of the situation in the entry's mask.
  EXPECT_EQ(ChooseMaskedAck(list, 0x2, 1)->soundName, "d");
  // Only d has a mask, 0x6. A roll of 50 still equals its value, while 51 is too high, and
  // situation 0x7 fails on bit 0x1.
  EXPECT_EQ(ChooseMaskedAck(list, 0x6, 50)->soundName, "d");
  EXPECT_EQ(ChooseMaskedAck(list, 0x7, 0), nullptr);
  EXPECT_EQ(ChooseMaskedAck(list, 0x2, 51), nullptr);
  // RandomBelow: n x r / 32767 mod n, r = 32767 giving 0.
  plat::CrtSrand(3);
  const int r3 = plat::CrtRand();
  plat::CrtSrand(3);
  EXPECT_EQ(RandomBelow(100), 100 * r3 / 32767 % 100);
  // A bound of zero must return before the modulo, which would divide by zero.
  EXPECT_EQ(RandomBelow(0), 0);
}

// The phrase queue on a clock the test drives.
std::atomic<uint32_t> g_Now{0};
uint32_t FakeNow() { return g_Now.load(); }

// Members are destroyed in reverse order, so the queue goes before the unit and the sound manager
// it was attached to, and the folder with the archive goes last.
class AckPhraseQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTickSource(&FakeNow);
    // This is 4096 ticks before the wrap. Setting it here also undoes the time moved by an earlier
    // test, since g_Now is global.
    g_Now = 0xFFFFF000u;  // the clock wraps during the tests
    CResWriter res;
    for (const char* name : {"a.wav", "b.wav", "c.wav", "grunt.wav"}) res.Add(name, "RIFF");
    ASSERT_TRUE(res.WriteFile(folder / "speech.res"));
    ASSERT_EQ(sound.manager->AddArchive((folder / "speech.res").c_str()), 1);
    queue.Attach(&unit, sound.manager.get());
  }
  // The tick source is global too, so FakeNow must not stay in place for tests that follow.
  void TearDown() override { plat::SetTickSource(nullptr); }
  std::vector<CString> Played() { return sound.PlayedNames(); }

  plat::TempFolder folder;
  CObjectTestSound sound;
  CStone unit;
  CAckPhraseQueue queue;
  SAckEntry a = Entry("a.wav", 0), b = Entry("b.wav", 0), c = Entry("c.wav", 0);
};

TEST_F(AckPhraseQueueTest, SilenceOrAlwaysQueuedEventsAndTheWait) {
  queue.QueuePhrase(&a, 5);  // starts at once
  EXPECT_EQ(Played(), std::vector<CString>{"a.wav"});
  queue.QueuePhrase(&b, 6);  // not always queued: dropped while a plays
  EXPECT_EQ(queue.Items().size(), 1u);
  queue.QueuePhrase(&b, 30);  // always queued: waits three ticks
  ASSERT_EQ(queue.Items().size(), 2u);
  EXPECT_EQ(queue.Items()[1].countdown, 3);
  // The first plays out and leaves; the second counts 3, 2, 1 then starts.
  sound.Finish(queue.Items()[0].handle);
  queue.Tick();
  EXPECT_EQ(queue.Items().size(), 1u);
  queue.Tick();
  queue.Tick();
  // Three ticks have passed and b is still silent; the fourth starts it.
  EXPECT_EQ(Played().size(), 1u);
  queue.Tick();
  EXPECT_EQ(Played(), (std::vector<CString>{"a.wav", "b.wav"}));
  EXPECT_EQ(queue.Items()[0].countdown, 0);
  // A finished sound leaves when the next phrase arrives.
  sound.Finish(queue.Items()[0].handle);
  queue.QueuePhrase(&c, 7);
  EXPECT_EQ(Played().back(), "c.wav");
  EXPECT_EQ(queue.Items().size(), 1u);
}

TEST_F(AckPhraseQueueTest, SupersededEventsLeave) {
  struct SCase {
    int32_t queued, arriving;
    bool leaves;
  } cases[] = {{9, 13, true}, {1, 14, true}, {3, 15, true},  {3, 16, true}, {3, 19, true},
               {5, 17, true}, {6, 17, true}, {9, 14, false}, {4, 17, false}};
  for (const SCase& k : cases) {
    // The phrase of the queued event plays; the arriving one comes into a
    // queue that is not empty, so it stays only when always queued.
    queue.ClearPhrases();
    g_Now = g_Now + 10000;  // the same entry may start again
    queue.QueuePhrase(&a, k.queued);
    ASSERT_EQ(queue.Items().size(), 1u);
    queue.QueuePhrase(&c, k.arriving);
    // The search goes by event number, not position, because the arriving phrase may be in the
    // queue as well.
    const bool stayed = std::any_of(queue.Items().begin(), queue.Items().end(),
                                    [&](const CAckPhraseQueue::SItem& item) { return item.event == k.queued; });
    EXPECT_EQ(stayed, !k.leaves) << k.queued << " by " << k.arriving;
  }
}

TEST_F(AckPhraseQueueTest, TheSameEntryWaitsFiveSecondsAcrossTheWrap) {
  queue.QueuePhrase(&a, 30);
  sound.Finish(queue.Items()[0].handle);
  // The clock goes from 0xFFFFF000 to 903. Only an unsigned difference still gives 4999 elapsed,
  // one short of the 5000 at which the entry may sound again.
  g_Now = g_Now + 4999;  // wraps past 0
  queue.Tick();          // leaves
  queue.QueuePhrase(&a, 30);
  EXPECT_EQ(Played().size(), 1u);  // not again yet
  // A phrase held back is still queued, but with handle -1 because no sound was started for it.
  EXPECT_EQ(queue.Items()[0].handle, -1);
  queue.Tick();  // the silent item leaves at once
  g_Now = g_Now + 1;
  queue.QueuePhrase(&a, 30);
  EXPECT_EQ(Played().size(), 2u);
  // Another entry is not held back.
  queue.ClearPhrases();
  // The queue was emptied first so that b starts at once instead of counting down behind a.
  queue.QueuePhrase(&b, 30);
  EXPECT_EQ(Played().size(), 3u);
}

TEST_F(AckPhraseQueueTest, FollowingEventsWaitForTheLastSoundOrAreDropped) {
  queue.lastSound = sound.manager->PlaySound("grunt.wav", 0, 100, 0, 0, 0, 0, 0);
  // Both events are dropped outright while the grunt plays, even though the queue itself is empty.
  for (int32_t event : {2, 28}) {
    queue.QueuePhrase(&a, event);
    EXPECT_TRUE(queue.Items().empty()) << event;
  }
  sound.Finish(queue.lastSound);
  queue.QueuePhrase(&a, 2);
  ASSERT_EQ(queue.Items().size(), 1u);
  EXPECT_EQ(queue.lastSound, queue.Items()[0].handle);  // the phrase becomes the last sound
  // Without this check, two handles of -1 would also pass as equal.
  EXPECT_NE(queue.lastSound, -1);
}

TEST_F(AckPhraseQueueTest, NamedPhrasesMarkTheUnitAsSpeaking) {
  queue.QueuePhrase(&a, 43);
  EXPECT_TRUE(unit.m_Flags & CAckPhraseQueue::kSpeakingFlag);
  queue.QueuePhrase(&b, 42);  // always queued
  sound.Finish(queue.Items()[0].handle);
  queue.Tick();
  // b is still counting down in the queue, so a waiting phrase does not keep the mark; it goes
  // when the speaking one leaves.
  EXPECT_FALSE(unit.m_Flags & CAckPhraseQueue::kSpeakingFlag);
  queue.ClearPhrases();
  queue.QueuePhrase(&c, 43);
  // The handle is copied because ClearPhrases removes the item that holds it.
  const int32_t handle = queue.Items()[0].handle;
  EXPECT_TRUE(sound.IsActive(handle));
  queue.ClearPhrases();  // stops the sounds and clears the mark
  EXPECT_FALSE(sound.IsActive(handle));
  EXPECT_FALSE(unit.m_Flags & CAckPhraseQueue::kSpeakingFlag);
  EXPECT_TRUE(queue.Items().empty());
}

}  // namespace
