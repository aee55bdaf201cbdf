/*
 * Checks how an event number or a phrase name becomes a sound for a client's unit. SetUp fills the
 * global g_ackDatabase through a write and a read, then gives a hero the sound prototype whose
 * name its records carry. PlayUnitAck and PlayUnitAckByName return the chosen entry, and Queued
 * looks at what reached the phrase queue of the unit's client half. The database is global, so
 * TearDown has to empty it again.
 */
#include "objects/UnitClient.h"
#include "objects/UnitAcks.h"

#include <gtest/gtest.h>

#include "foundation/TagStream.h"
#include "objects/AckDatabase.h"
#include "tests/objects/MapObjectRoundTrip.h"
#include "tests/objects/UnitFixture.h"
#include "tools/RuleDatabaseWriter.h"

namespace {

SAckEntry Entry(const char* sound, const char* phrase = "") {
  SAckEntry e;
  e.value = 100;
  e.soundName = sound;
  e.phraseName = phrase;
  return e;
}

// "Human Hero" says "three" for event 3 (list tag 13) and "walk" for event
// 39 (tag 43), "extra" for event 44; its kind "human" says "kind" for event
// 46; two named phrases.
class UnitAcksTest : public testing::Test {
 protected:
  void SetUp() override {
    CAckDatabase source;
    SAckRecord hero;
    hero.name = "Human Hero";
    hero.lists[13] = {Entry("three.wav")};
    hero.lists[43] = {Entry("walk.wav")};
    hero.lists[CAckDatabase::kNamedTag] = {Entry("hello.wav", "hello"), Entry("bye.wav", "bye")};
    SAckRecord extra;
    extra.name = "Human Hero";
    extra.lists[10] = {Entry("extra.wav")};
    SAckRecord kind;
    kind.name = "human";
    kind.lists[10] = {Entry("kind.wav")};
    source.unitPhrases = {hero};
    source.extraPhrases = {extra};
    source.kindPhrases = {kind};
    // The records pass through the written form, so the lookups below also depend on the writer
    // and the reader agreeing.
    ReadWrittenDatabase(g_ackDatabase, WriteAckDatabase(source));

    unit = dynamic_cast<CUnit*>(client.Make(kCodeHero, NameToKey("Ayla")));
    ASSERT_NE(unit, nullptr);
    unit->SetSoundPrototype(0);
  }
  void TearDown() override {
    g_ackDatabase = CAckDatabase();
    ClearClientStandIns();
  }
  // The sound of the phrase last queued, or "".
  CString Queued() {
    // The cast is unchecked: it holds because the fixture's world is a client one, whose units
    // carry this half.
    const auto& items = static_cast<CUnitClientSpecific*>(unit->GetUnitHalf())->phrases.Items();
    return items.empty() ? CString() : items.back().entry->soundName;
  }

  CUnitDatabaseScope units;
  CObjectTestWorld client{false};
  CUnit* unit = nullptr;
};

TEST_F(UnitAcksTest, EventsFindTheirListsAndTheHalfQueuesThePhrase) {
  unit->moveMode = 2;
  const SAckEntry* said = PlayUnitAck(unit, 3);
  ASSERT_NE(said, nullptr);
  EXPECT_EQ(said->soundName, "three.wav");
  EXPECT_EQ(Queued(), "three.wav");
  // A hero sneaking or crawling answers from the general lists.
  PlayUnitAck(unit, 255);
  EXPECT_EQ(Queued(), "") << "event 255 empties the queue";
  // The same event 3 gave "three.wav" in mode 2; in mode 1 it takes list 43, the one event 39
  // uses.
  unit->moveMode = 1;
  EXPECT_EQ(PlayUnitAck(unit, 3)->soundName, "walk.wav");
  PlayUnitAck(unit, 255);
  EXPECT_EQ(PlayUnitAck(unit, 44)->soundName, "extra.wav");
  PlayUnitAck(unit, 255);
  // Events 44 and 46 both read list tag 10, but from different tables: the extra phrases and the
  // kind's phrases.
  EXPECT_EQ(PlayUnitAck(unit, 46)->soundName, "kind.wav") << "by the kind's name";
  EXPECT_EQ(PlayUnitAck(unit, 60), nullptr);
  EXPECT_EQ(PlayUnitAck(unit, 22), nullptr) << "an event without a list";
  EXPECT_EQ(PlayUnitAck(nullptr, 3), nullptr);
  unit->SetSoundPrototype(-1);
  EXPECT_EQ(PlayUnitAck(unit, 3), nullptr) << "no player prototype";
}

TEST_F(UnitAcksTest, CrashesPlayWithOrWithoutPhrases) {
  unit->SetSoundPrototype(1);  // "Beast": no phrases
  // A null result means no phrase was found; the crash sound is played all the same.
  EXPECT_EQ(PlayUnitAck(unit, 36), nullptr);
  EXPECT_EQ(PlayUnitAck(unit, 38), nullptr);
  EXPECT_EQ(client.sound->PlayedNames(), (std::vector<CString>{"weapons\\crash.wav", "weapons\\timecrash.wav"}));
  EXPECT_EQ(client.sound->Played()[0].farDist, 20.0f);
}

TEST_F(UnitAcksTest, NamedPhrases) {
  const SAckEntry* said = PlayUnitAckByName(unit, "bye", true);
  ASSERT_NE(said, nullptr);
  EXPECT_EQ(said->soundName, "bye.wav");
  EXPECT_NE(unit->m_Flags & kUnitSpeaking, 0u) << "a loud phrase is event 43";
  // "by" is the start of "bye", so a prefix match would show here.
  EXPECT_EQ(PlayUnitAckByName(unit, "by", false), nullptr) << "exact names only";
  EXPECT_EQ(PlayUnitAckByName(unit, nullptr, false), nullptr);
}

}  // namespace
