/*
 * Checks how spell databases are read into the global g_SpellDatabase, from bytes in memory and
 * from archives on disk. One image is written by hand, field by field, so that the reader and the
 * writer are both measured against something neither of them made. The other tests start from the
 * writer's output and look at lookups, at a second load over a first, and at the fatal messages
 * for bad input. The database is shared by the whole program, so the fixture empties it after each
 * test.
 */
#include "rules/SpellDatabase.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/FatalError.h"
#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "platform/TempFolder.h"
#include "rules/SpellManager.h"
#include "rules/TagLists.h"
#include "tests/rules/RulesFixture.h"
#include "tools/ResWriter.h"
#include "tools/SpellDbWriter.h"

namespace {

// The list is copied into a vector because its elements are const, while SerializeField takes a
// pointer it could also read into.
void Bytes(CTagStream& s, uint8_t tag, std::initializer_list<uint8_t> bytes) {
  std::vector<uint8_t> b(bytes);
  s.SerializeField(tag, b.data(), static_cast<int>(b.size()));
}

// spells.sdb with one prototype, one rune and one template, every field
// written by hand at the width and in the order of the format.
std::vector<uint8_t> HandWritten() {
  CMemorySave out;
  CTagStream s;
  s.Open(out, false);
  // The outer blocks are the tables: 1 prototypes, 2 runes, 3 scroll templates, and 4 and 5 the
  // remaining template tables. Within a table each record is a block of its own with tag 1.
  s.BeginBlock(1);
  s.BeginBlock(1);
  Text(s, 0, "Fireball");
  Text(s, 1, "fireball");
  Text(s, 2, "Burns.");
  Float(s, 3, 100.5f);
  Int(s, 4, 3);
  // Tags do not rise in order: 19 stands after 4, and 21 after 15. The sequence has to stay as it
  // is, because the result is compared byte for byte with the writer's. Skill 7 is the highest the
  // reader accepts.
  Int(s, 19, 7);
  Float(s, 5, 10.25f);
  Int(s, 6, 4);
  Float(s, 7, 7.5f);
  Float(s, 8, 20.5f);
  Float(s, 9, 12.75f);
  Float(s, 10, 15.5f);
  Int(s, 11, 117);
  Int(s, 12, 2);
  Int(s, 13, 30);
  Bytes(s, 14, {1, 2, 3, 4});
  Bytes(s, 15, {5, 6, 7, 8});
  Int(s, 21, 9);
  // A list is a block that repeats tag 1 for each element. The empty list of tag 17 is still
  // written as a block.
  s.BeginBlock(16);
  Int(s, 1, 11);
  Int(s, 1, 12);
  s.EndBlock();
  s.BeginBlock(17);
  s.EndBlock();
  Int(s, 18, 77);
  Float(s, 23, 0.25f);
  Float(s, 24, 0.5f);
  Float(s, 25, 0.75f);
  Float(s, 26, 3.5f);
  Float(s, 27, 4.5f);
  Bytes(s, 20, {1, 0, 2, 0, 3});
  Int(s, 22, 0x15);
  s.EndBlock();
  s.EndBlock();
  s.BeginBlock(2);
  s.BeginBlock(1);
  Text(s, 0, "Area");
  // A rune code fills a fixed field of four bytes, the last one here being the closing 0, unlike
  // the texts, whose length varies.
  Bytes(s, 1, {'a', 'b', 'c', 0});
  Float(s, 2, 10.5f);
  Bytes(s, 3, {9, 8, 7, 6});
  Float(s, 4, 1.5f);
  Float(s, 5, -2.5f);
  Int(s, 6, 5);
  Text(s, 7, "Wider.");
  Int(s, 8, 0x2);
  s.EndBlock();
  s.EndBlock();
  s.BeginBlock(3);
  s.BeginBlock(1);
  Text(s, 1, "fireball");
  s.BeginBlock(2);
  Text(s, 1, "abc");
  s.EndBlock();
  s.BeginBlock(3);
  Text(s, 1, "d");
  Text(s, 1, "e");
  s.EndBlock();
  Text(s, 4, "r");
  Int(s, 5, 4);
  s.EndBlock();
  s.EndBlock();
  // Tables without records keep their blocks, as the writer writes them too and the images must
  // match.
  s.BeginBlock(4);
  s.EndBlock();
  s.BeginBlock(5);
  s.EndBlock();
  s.Close(out);
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

class SpellDatabaseTest : public ::testing::Test {
 protected:
  void TearDown() override { g_SpellDatabase.Reset(); }
  // Writes an archive "name" holding the entries.
  std::string Archive(const char* name, const std::vector<std::pair<const char*, std::vector<uint8_t>>>& entries) {
    CResWriter res;
    for (const auto& [entry, bytes] : entries) res.Add(entry, bytes.data(), bytes.size());
    const std::string path = dir / name;
    // This is EXPECT and not ASSERT because gtest's ASSERT macros return without a value and
    // cannot stand in a function that returns a string.
    EXPECT_TRUE(res.WriteFile(path));
    return path;
  }
  plat::TempFolder dir{"spells"};
};

TEST_F(SpellDatabaseTest, EveryFieldReadsAtItsWidthAndTheWriterWritesTheSameBytes) {
  const std::vector<uint8_t> hand = HandWritten();
  ReadSpells(hand);
  ASSERT_EQ(g_SpellDatabase.GetPrototypeCount(), 1);
  ASSERT_EQ(g_SpellDatabase.GetRuneCount(), 1);
  const SSpellPrototype& p = *g_SpellDatabase.GetPrototype(0);
  EXPECT_EQ(p.name, "Fireball");
  EXPECT_EQ(p.key, "fireball");
  EXPECT_EQ(p.text, "Burns.");
  // The fractions used in the image are exact in binary, so the floats can be compared for
  // equality.
  EXPECT_EQ(p.basePrice, 100.5f);
  EXPECT_EQ(p.school, 3);
  EXPECT_EQ(p.skill, 7);
  EXPECT_EQ(p.baseManaCost, 10.25f);
  EXPECT_EQ(p.baseRuneValue, 4);
  EXPECT_EQ(p.speed, 7.5f);
  EXPECT_EQ(p.baseRange, 20.5f);
  EXPECT_EQ(p.baseArea, 12.75f);
  EXPECT_EQ(p.baseEffectValue, 15.5f);
  EXPECT_EQ(p.areaKind, 117);
  EXPECT_EQ(p.baseTargetCount, 2);
  EXPECT_EQ(p.baseDuration, 30);
  EXPECT_EQ(p.value14[3], 4);
  EXPECT_EQ(p.value15[0], 5);
  EXPECT_EQ(p.baseComplexity, 9);
  EXPECT_EQ(p.list16, (std::vector<int32_t>{11, 12}));
  EXPECT_TRUE(p.list17.empty());
  EXPECT_EQ(p.figureNumber, 77);
  EXPECT_EQ(p.lightColour[2], 0.75f);
  EXPECT_EQ(p.lightRadius, 3.5f);
  EXPECT_EQ(p.lightRiseDivisor, 4.5f);
  EXPECT_EQ(p.runeLimits[4], 3);
  EXPECT_EQ(p.shopMask, 0x15);
  const SSpellRune& r = *g_SpellDatabase.GetRune(0);
  EXPECT_EQ(r.name, "Area");
  EXPECT_EQ(r.GetCode(), "abc");
  EXPECT_EQ(r.price, 10.5f);
  EXPECT_EQ(r.value3[0], 9);
  EXPECT_EQ(r.manaCost, 1.5f);
  EXPECT_EQ(r.factor, -2.5f);
  EXPECT_EQ(r.complexity, 5);
  EXPECT_EQ(r.text, "Wider.");
  EXPECT_EQ(r.shopMask, 2);
  ASSERT_EQ(g_SpellDatabase.m_ScrollTemplates.size(), 1u);
  const SSpellTemplate& t = g_SpellDatabase.m_ScrollTemplates[0];
  EXPECT_EQ(t.prototype, "fireball");
  EXPECT_EQ(t.requiredRunes, (CStringArray{"abc"}));
  EXPECT_EQ(t.optionalRunes, (CStringArray{"d", "e"}));
  EXPECT_EQ(t.repeatedRune, "r");
  EXPECT_EQ(t.shopMask, 4);
  EXPECT_TRUE(g_SpellDatabase.m_ArmorTemplates.empty());

  // Writing the records out again also covers fields without a check above, such as the first two
  // light colours: a value lost or narrowed while reading would change the bytes.
  CSpellDbWriter w;
  w.prototypes = g_SpellDatabase.m_Prototypes;
  w.runes = g_SpellDatabase.m_Runes;
  w.scrollTemplates = g_SpellDatabase.m_ScrollTemplates;
  EXPECT_EQ(w.Build(), hand);
}

TEST_F(SpellDatabaseTest, LookupsIgnoreCaseAndTheLaterOfTwoKeysWins) {
  CSpellDbWriter w = TestSpells();
  // This becomes record 4, after the four test prototypes, with a key that differs from "heal" in
  // case alone.
  w.AddPrototype("Second Heal", "HEAL").figureNumber = 99;
  w.AddRune("Other area", "A", 5);
  ReadSpells(w.Build());
  EXPECT_EQ(g_SpellDatabase.GetPrototypeCount(), 5) << "indices count both";
  EXPECT_EQ(g_SpellDatabase.GetPrototypeIndex("heal"), 4);
  EXPECT_EQ(g_SpellDatabase.FindPrototype("Heal")->figureNumber, 99);
  EXPECT_EQ(g_SpellDatabase.GetPrototypeIndex("Fireball"), 0);
  EXPECT_EQ(g_SpellDatabase.FindRune("a")->factor, 5.0f);
  EXPECT_EQ(g_SpellDatabase.GetRuneIndex("IC"), 12);
  EXPECT_EQ(g_SpellDatabase.GetPrototypeIndex("none"), -1);
  EXPECT_EQ(g_SpellDatabase.FindRune("zz"), nullptr);
  // By display name: the first that matches.
  EXPECT_EQ(g_SpellDatabase.FindKeyByName("HEAL"), "heal");
  EXPECT_EQ(g_SpellDatabase.FindCodeByName("area"), "a");
  EXPECT_EQ(g_SpellDatabase.FindKeyByName("nobody"), "");
  EXPECT_EQ(g_SpellDatabase.GetPrototype(-1), nullptr);
  // The fifteen test runes and the one added take the indices 0 to 15, so 16 is the first past the
  // end.
  EXPECT_EQ(g_SpellDatabase.GetRune(16), nullptr);
  CStringArray names;
  ListSpellPrototypeNames(names);
  EXPECT_EQ(names, (CStringArray{"Fireball", "Heal", "Storm", "Wall", "Second Heal"}));
  // The array still holds the five prototype names. A size of 16 and not 21 shows that the listing
  // replaces what was there.
  ListSpellModifierNames(names);
  EXPECT_EQ(names.size(), 16u);
}

TEST_F(SpellDatabaseTest, AReloadFromAnotherArchiveReplacesEverything) {
  CSpellDbWriter first = TestSpells();
  first.scrollTemplates.emplace_back().prototype = "heal";
  CSpellDbWriter second;
  second.AddPrototype("Frost", "frost");
  // The second archive's entry lacks the rune and template blocks.
  std::vector<uint8_t> bare;
  {
    CMemorySave out;
    CTagStream s;
    s.Open(out, false);
    CSpellDatabase db;
    db.m_Prototypes = second.prototypes;
    // The table is written directly because the writer's Build would add blocks for the other
    // tables, and their absence is what is tested.
    SerializeBoundedTable(s, 1, db.m_Prototypes, 255, "test", "prototypes");
    s.Close(out);
    bare.assign(out.GetBuffer(), out.GetBuffer() + out.GetSize());
  }
  Archive("database.res", {{"spells.sdb", first.Build()}});
  // The entry name is in capitals here, so loading it also shows that archive entries are found
  // whatever their case.
  Archive("databaseLMP.res", {{"SPELLS.SDB", bare}});
  CSpellManager::LoadSpells((dir / "").c_str(), "database.res");
  EXPECT_EQ(g_SpellDatabase.GetRuneCount(), 15);
  EXPECT_EQ(g_SpellDatabase.m_ScrollTemplates.size(), 1u);
  CSpellManager::LoadSpells((dir / "").c_str(), "databaseLMP.res");
  EXPECT_EQ(g_SpellDatabase.GetPrototypeCount(), 1);
  // A table whose block is missing ends up empty instead of keeping the 15 runes of the first
  // load. The lookups by key and code must forget the old records as well.
  EXPECT_EQ(g_SpellDatabase.GetRuneCount(), 0);
  EXPECT_TRUE(g_SpellDatabase.m_ScrollTemplates.empty());
  EXPECT_EQ(g_SpellDatabase.FindPrototype("heal"), nullptr);
  EXPECT_EQ(g_SpellDatabase.FindRune("a"), nullptr);
  EXPECT_EQ(g_SpellDatabase.GetPrototypeIndex("frost"), 0);
}

TEST_F(SpellDatabaseTest, BadArchivesAndRecordsAreFatal) {
  CSpellDbWriter tooMany;
  // 256 is one over the limit. For runes the limit matches how spells store them, as index + 1 in
  // one byte: the last index, 254, gives 255.
  for (int i = 0; i < 256; ++i) tooMany.AddPrototype("p", "p" + std::to_string(i));
  CSpellDbWriter tooManyRunes;
  // The runes share one code, so it is records that are counted, not different codes.
  for (int i = 0; i < 256; ++i) tooManyRunes.AddRune("r", "r", 1);
  CSpellDbWriter badSkill = TestSpells();
  badSkill.prototypes[1].skill = 8;
  // This is a readable archive without a spells.sdb, which must give a different message from a
  // file that is not there.
  Archive("other.res", {{"items.idb", {1, 2}}});
  struct Case {
    std::vector<uint8_t> bytes;
    const char* expected;
  };
  const Case cases[] = {
      {tooMany.Build(), "spells.sdb: table \"prototypes\" holds 256 records; at most 255 are allowed.\n"},
      {tooManyRunes.Build(), "spells.sdb: table \"runes\" holds 256 records; at most 255 are allowed.\n"},
      {badSkill.Build(), "spells.sdb: prototype \"heal\" (record 1) has skill 8; skills are 0 to 7.\n"},
  };
  for (const Case& c : cases) ExpectFatal([&] { ReadSpells(c.bytes); }, c.expected);
  // The file name is put straight after the folder, as the expected message shows, so the folder
  // text has to bring its own separator.
  const std::string folder = dir / "";
  ExpectFatal([&] { CSpellManager::LoadSpells(folder.c_str(), "missing.res"); },
              "Can't open database file \"" + folder + "missing.res\"\n");
  ExpectFatal([&] { CSpellManager::LoadSpells(folder.c_str(), "other.res"); }, "Can't open spells database\n");
}

}  // namespace
