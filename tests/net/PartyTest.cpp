/*
 * Tests a party from the making of its heroes to its files: kits and templates drawn from the
 * sample rules, zone marks, saved images of several versions, and the folder of party files. The
 * hero tests lean on global rule databases that their fixture fills and empties, and the zone test
 * borrows the global scenario table and puts it back. The image tests save into memory, rewind and
 * load into a second party, so the values compared have passed through the bytes. The file tests
 * point the work path at a temporary folder and scan again after saving, so the list is checked
 * against the disk.
 */
#include "net/Party.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "foundation/Isaac.h"
#include "foundation/MemorySave.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "tests/objects/UnitFixture.h"
#include "tests/rules/RulesTestWorld.h"
#include "world/SaveBlock.h"
#include "world/ScenarioTable.h"

namespace {

// The sample rules with a helmet in the hero's kit; the databases are
// emptied again at the end.
class PartyHeroTest : public testing::Test {
 protected:
  // The purse of 40, the 300 experience and the single quick item are the amounts the template
  // test below adds up, so a change here must be followed there.
  static CUnitDatabase Units() {
    CUnitDatabase units = SampleUnits();
    units.prototypes[0].armourList = {"cap.iron"};
    units.playerHeroes[0].quickItems = {"sword.iron"};
    units.playerHeroes[0].money = 40;
    units.playerHeroes[0].experience = 300;
    return units;
  }
  void SetUp() override {
    ReadSampleRuleDatabases();
    party.Init();
  }
  void TearDown() override {
    // The party is a member and outlives this function, so its items are dropped here, before the
    // databases they were made from are emptied.
    party.Clear(true);
    g_SpellDatabase.Reset();
    g_ItemDatabase.Reset();
  }
  static CString NameOf(const CItemList& list, size_t i) { return i < list.size() ? list[i]->GetName() : "-"; }

  CUnitDatabaseScope units{Units()};
  CParty party;
};

TEST_F(PartyHeroTest, ANewPersonageTakesItsPrototypesRecordsAndKitInThePartysManagers) {
  CPersonage& hero = *party.AddPersonage("Hero", "Human Hero", "Hercules");
  EXPECT_EQ(hero.kindText, "human");
  EXPECT_EQ(hero.visual[0], 0.5f);
  EXPECT_GT(hero.params.strengthBase, 0.0f) << "the rule record is built";
  // Equipment, the weapons but "none" (the first one drawn when the hero
  // enters a zone), and the spells as scrolls; no quick items.
  ASSERT_EQ(hero.equipment.size(), 1u);
  ASSERT_EQ(hero.weapons.size(), 1u);
  EXPECT_EQ(hero.weapons[0]->m_Kind, kItemKindWeapon);
  EXPECT_EQ(hero.activeQuickItem, 0) << "the weapon in hand";
  EXPECT_TRUE(hero.quickItems.empty());
  ASSERT_EQ(hero.spells.size(), 1u);
  EXPECT_NE(hero.spells[0]->GetSpell(), nullptr);
  for (const CItemList* list : {&hero.equipment, &hero.weapons, &hero.spells})
    EXPECT_EQ((*list)[0]->GetManager(), party.m_ItemManager);
  // One piece of equipment, one weapon and one scroll make the three. A temporary item still
  // registered with the manager would raise the count.
  EXPECT_EQ(party.m_ItemManager->GetInstanceList().size(), 3u) << "the items made for the copies went again";

  // A personage is added even when its prototype is unknown. Building it then returns 0 and leaves
  // its lists and kind text empty.
  CPersonage& stranger = *party.AddPersonage("Other", "Nobody", "");
  EXPECT_EQ(party.BuildPersonage(stranger), 0);
  EXPECT_TRUE(stranger.equipment.empty() && stranger.quickItems.empty() && stranger.kindText.empty());
}

// The sword a new hero holds serves it no worse than its bare hands: its
// skill for the sword's class with the sword's attack and defence bonuses
// reaches the natural attack and defence, so it still hits the zone's beasts.
TEST_F(PartyHeroTest, ANewHerosSwordIsNoWorseThanItsBareHands) {
  CPersonage& hero = *party.AddPersonage("Hero", "Human Hero", "Hercules");
  ASSERT_EQ(hero.weapons.size(), 1u);
  // The cast gives null for a record that is not a weapon's shape, so it is checked before the
  // bonuses are read.
  const auto* shape = dynamic_cast<const SIDBWeaponShape*>(hero.weapons[0]->GetShapeRecord());
  ASSERT_NE(shape, nullptr);
  // Index 0 is the skill for the sword's class. The same skill is added to both bonuses, and a tie
  // with the bare hands is enough.
  const float skill = hero.params.GetSkillLevel(0);
  EXPECT_GE(skill + float(shape->value22[0]), hero.params.naturalAttack[0]) << "attack";
  EXPECT_GE(skill + float(shape->value22[1]), hero.params.naturalAttack[1]) << "defence";
}

TEST_F(PartyHeroTest, AHeroTemplateReplacesTheSpellsAndQuickItemsAndAddsWeapons) {
  CPersonage& hero = *party.AddPersonage("Hero", "Human Hero", "Hercules");
  // A name that differs from the record's, so the check below shows that the template overwrites
  // it.
  hero.basePrototypeName = "Older Hero";
  // What is left to spend: the pool plus the experience gained, less what was spent. Comparing
  // this sum before and after works however the template divides its grant among the three fields.
  const auto freeExperience = [&] {
    return hero.params.experiencePool + hero.params.experience - hero.params.experienceSpent;
  };
  const float before = freeExperience();
  // Starting from 7 tells adding from replacing: 7 + 40 gives 47, where a replaced purse would
  // hold 40.
  party.m_Money = 7;
  ASSERT_EQ(party.ApplyHeroTemplate(hero), 1);
  // The record's purse and the experience the new hero spends on its skills.
  EXPECT_EQ(party.m_Money, 47);
  // The grant scales with intelligence around 25: at 25 the hero gets the full 300, at 26 it gets
  // 312 and at 24 about 288.5.
  EXPECT_FLOAT_EQ(freeExperience() - before, 300.0f * std::pow(1.04f, hero.params.intelligence - 25.0f));
  EXPECT_EQ(hero.spells.size(), 1u);
  EXPECT_EQ(hero.weapons.size(), 1u) << "the record's weapons take the prototype's place";
  EXPECT_EQ(hero.quickItems.size(), 1u);
  EXPECT_EQ(hero.equipment.size(), 1u) << "the equipment stays";
  EXPECT_EQ(hero.basePrototypeName, "Human Hero");
  // One item in each of the four lists. The prototype's weapon and scroll must have left the
  // manager when the template's took their place, or more than four would remain.
  EXPECT_EQ(party.m_ItemManager->GetInstanceList().size(), 4u) << "the replaced items went";

  CPersonage& beast = *party.AddPersonage("Beast", "Beast", "");
  EXPECT_EQ(party.ApplyHeroTemplate(beast), 0) << "no player hero record";
}

TEST(PartyTest, AnEdgeZoneMarksTheGameZonesItsExitsLeadTo) {
  const CScenarioTable before = g_ScenarioTable;
  g_ScenarioTable.Clear();
  auto zone = [](const char* name, int32_t kind, std::vector<const char*> targets) {
    SScenarioZone& z = g_ScenarioTable.m_Zones.emplace_back();
    z.name = name;
    z.kind = kind;
    for (const char* target : targets) z.exits.emplace_back().targetZone = target;
  };
  // The four exits cover the cases: a game zone not yet marked, a briefing zone, a game zone
  // already marked and a name with no zone behind it.
  zone("map", SScenarioZone::kEdge, {"gz1", "brief1", "gz2", "nowhere"});
  zone("gz1", SScenarioZone::kGame, {"map", "gz3"});
  zone("gz2", SScenarioZone::kGame, {});
  zone("gz3", SScenarioZone::kGame, {});
  zone("brief1", SScenarioZone::kBrief, {});

  CParty party;
  party.Init();
  // Set to 2 beforehand, because marking writes 1 and an overwritten value would otherwise go
  // unseen.
  party.m_Variables.Set("z.gz2", 2.0f);
  party.m_ZoneName = "gz1";
  party.MarkLocationZones();
  EXPECT_EQ(party.m_Variables.Get("z.gz3"), 0.0f) << "a game zone marks nothing";
  // The table has the name in small letters, so this also checks that the current zone is found
  // whatever its case.
  party.m_ZoneName = "MAP";
  party.MarkLocationZones();
  EXPECT_EQ(party.m_Variables.Get("z.gz1"), 1.0f);
  EXPECT_EQ(party.m_Variables.Get("z.gz2"), 2.0f) << "a set mark stays";
  EXPECT_EQ(party.m_Variables.Get("z.brief1"), 0.0f);
  EXPECT_EQ(party.m_Variables.Get("z.nowhere"), 0.0f);
  // Only EXPECT checks stand above, so a failed one still reaches this line. An ASSERT would
  // return early and leave these zones to the tests that follow.
  g_ScenarioTable = before;
}

// A party image as an older game wrote it: no managers' instances, one
// personage with the fields of its version.
CMemorySave OldImage(int32_t version, int32_t money) {
  // The order and width of the writes must match what the load reads, since the stream does not
  // name its fields.
  CMemorySave s;
  s.version = version;
  s.WriteString("zone1");
  s.Write<int32_t>(2);
  for (int i = 0; i < 2; ++i) s.Write<int32_t>(0);  // no item or spell instances
  for (int i = 0; i < 2; ++i) {
    s.Write<int32_t>(-1313);  // no states
    s.Write<uint8_t>(0);
  }
  s.Write<int32_t>(0);  // inventory
  s.Write<int32_t>(1);  // personages
  for (const char* text : {"Hercules", "kind", "", "", "Human Hero"}) s.WriteString(text);
  s.Write<int32_t>(1000000013);
  // The hero's record grew by four bytes at versions 69, 80 and 99. The rows of the test below use
  // the last two sizes: 1792 bytes for 80 to 97, 1796 for 107 and 108.
  const uint32_t params = version <= 68 ? 1784 : version <= 79 ? 1788 : version <= 98 ? 1792 : 1796;
  for (uint32_t i = 0; i < params; ++i) s.Write<uint8_t>(0);
  for (float v : {0.5f, 0.5f, 1.0f}) s.Write(v);
  for (int i = 0; i < 4; ++i) s.Write<int32_t>(0);  // the four lists
  s.WriteString("Hero");
  // Each gate adds fields an older image lacks. The values differ from the load's defaults, so it
  // shows whether a field was read or filled in: move mode 3 against 2, followed unit 77 against
  // -1, swarm 0 against 1.
  if (version >= 81) {
    s.Write<int32_t>(3);
    s.Write<int32_t>(1);
    s.Write<uint8_t>(1);
  }
  if (version >= 91) s.Write<int32_t>(77);
  if (version >= 97) s.Write<int32_t>(0);
  if (version >= 107) s.WriteString("Base Hero");
  s.WriteString("");  // no variables
  s.Write<int32_t>(money);
  // From 108 on a pad follows the money, which is stored XORed with it. With a pad of 0 the 250
  // stays 250, so one expectation serves both forms.
  if (version >= 108) s.Write<int32_t>(0);
  s.Seek(0);
  return s;
}

TEST(PartyTest, ImagesOfEveryVersionGateLoadWithTheDefaultsOfWhatTheyLack) {
  struct SCase {
    int32_t version;
    int32_t moveMode, followed, swarm;
    const char* base;
  };
  // Version 80 lies just before the first gate and gets every default. Each later row adds what
  // its version brought: the move mode at 81, the followed unit at 91, the swarm at 97 and the
  // base prototype at 107. Before 107 the base falls back to the prototype's name.
  const SCase cases[] = {
      {80, 2, -1, 1, "Human Hero"}, {81, 3, -1, 1, "Human Hero"}, {91, 3, 77, 1, "Human Hero"},
      {97, 3, 77, 0, "Human Hero"}, {107, 3, 77, 0, "Base Hero"}, {108, 3, 77, 0, "Base Hero"},
  };
  for (const SCase& c : cases) {
    CMemorySave image = OldImage(c.version, 250);
    CParty party;
    ASSERT_EQ(party.Load(image, true), 1) << c.version;
    // A field skipped by a wrong gate would leave bytes over even where the values happen to
    // agree.
    EXPECT_EQ(image.GetRemaining(), 0u) << c.version;
    ASSERT_EQ(party.m_Personages.size(), 1u);
    const CPersonage& hero = party.m_Personages[0];
    EXPECT_EQ(hero.objectName, "Hero");
    EXPECT_EQ(hero.unitKey, 1000000013);
    EXPECT_EQ(hero.moveMode, c.moveMode) << c.version;
    EXPECT_EQ(hero.followedUnit, c.followed) << c.version;
    EXPECT_EQ(hero.swarm, c.swarm) << c.version;
    EXPECT_EQ(hero.basePrototypeName, c.base) << c.version;
    EXPECT_EQ(party.m_Money, 250) << c.version << ": plain, or XOR a pad of 0";
  }

  // And the newest form round-trips.
  CParty party;
  party.Init();
  CPersonage* hero = party.AddPersonage("Hero", "Human Hero", "Hercules");
  // Neither 12 nor the swarm of 0 is what a load fills in by default, so a field lost on the way
  // would show.
  hero->followedUnit = 12;
  hero->swarm = 0;
  party.m_Money = 99;
  party.m_Variables.Set("z.zone1", 1);
  CMemorySave image;
  party.Save(image, true);
  image.Seek(0);
  CParty copy;
  ASSERT_EQ(copy.Load(image, true), 1);
  EXPECT_EQ(image.GetRemaining(), 0u);
  EXPECT_EQ(copy.m_Personages[0].unitKey, hero->unitKey);
  EXPECT_EQ(copy.m_Personages[0].followedUnit, 12);
  EXPECT_EQ(copy.m_Money, 99);
  EXPECT_EQ(copy.m_Variables.Get("z.zone1"), 1);
}

TEST(PartyTest, TwoSavesHideTheMoneyDifferentlyAndLoadToTheSameMoney) {
  // Earlier tests may leave the generator unseeded or spent on zeros.
  uint32_t seed[256];
  // Unsigned arithmetic wraps at 32 bits: the words begin 1, 2654435762, 1013904227. The
  // multiplier is odd, so no two of them are equal. A fixed seed also gives the same two pads on
  // every run, so their difference is not left to chance.
  for (uint32_t i = 0; i < 256; ++i) seed[i] = i * 2654435761u + 1;
  IsaacSeed(g_IsaacState, seed);
  CParty party;
  party.Init();
  party.m_Money = 1234;
  CMemorySave a, b;
  party.Save(a, false);
  party.Save(b, false);
  ASSERT_EQ(a.GetSize(), b.GetSize());
  // The image ends with the hidden money and its pad, four bytes each. Equal sizes are asserted
  // first so that both tails hold the same fields.
  EXPECT_NE(std::memcmp(a.GetBuffer() + a.GetSize() - 8, b.GetBuffer() + b.GetSize() - 8, 8), 0);
  for (CMemorySave* image : {&a, &b}) {
    image->Seek(0);
    CParty copy;
    ASSERT_EQ(copy.Load(*image, false), 1);
    EXPECT_EQ(copy.m_Money, 1234);
  }
}

TEST(PartyTest, OversizedCountsFailTheLoad) {
  CParty party;
  party.Init();
  party.AddPersonage("Hero", "Human Hero", "Hercules");
  CMemorySave good;
  party.Save(good, false);
  // The personage count and a list count of the personage, made too large.
  // After the empty zone name, the entry, both managers' empty tables and
  // states, and the inventory count.
  const uint32_t personages = 1 + 4 + 4 + 4 + 5 + 5 + 4;
  struct SCase {
    const char* name;
    uint32_t at;
    int32_t value;
  };
  // Continues past the personage count: "Hercules" with its zero is 9, three empty strings 3,
  // "Human Hero" 11, the unit key 4, the hero's record 1796 and three floats 12, which gives 1866.
  // A field added to the personage before its lists, or a longer name, shifts this.
  const uint32_t quickCount = personages + 4 + 9 + 1 + 1 + 1 + 11 + 4 + 1796 + 12;
  // Huge counts must fail before anything is sized by them, -1 must not slip under an upper limit,
  // and five shows that the limit on quick items is tight.
  const SCase cases[] = {
      {"personages 0x7FFFFFFF", personages, 0x7FFFFFFF},
      {"personages -1", personages, -1},
      {"five quick items", quickCount, 5},
      {"quick items 0x7FFFFFFF", quickCount, 0x7FFFFFFF},
  };
  for (const SCase& c : cases) {
    CMemorySave bad(good);
    int32_t check = 0;
    std::memcpy(&check, bad.GetBuffer() + c.at, 4);
    // Makes sure the patch hits the count it names: one personage, no quick items. If the layout
    // moved, the load might fail over some other field and the test would pass for the wrong
    // reason.
    ASSERT_EQ(check, c.at == personages ? 1 : 0) << c.name << ": the offset names the count";
    std::memcpy(bad.GetBuffer() + c.at, &c.value, 4);
    CParty copy;
    EXPECT_EQ(copy.Load(bad, false), 0) << c.name;
  }
}

class PartyFileTest : public testing::Test {
 protected:
  // The tests use paths such as "mp\\", which are resolved against the work path. The path cache
  // is cleared with each change of it, so that no result found under the former folder is used
  // again.
  void SetUp() override {
    plat::SetWorkPath(folder.GetPath());
    plat::ClearPathCache();
  }
  void TearDown() override {
    plat::SetWorkPath("");
    plat::ClearPathCache();
  }
  // Tells by reading the file, so one that is there but cannot be read counts as missing.
  static bool Exists(const char* path) {
    std::vector<uint8_t> bytes;
    return plat::ReadWholeFile(path, bytes);
  }
  plat::TempFolder folder{"party"};
};

TEST_F(PartyFileTest, NumberedNamesAreWrittenOthersDeletedAndAFailedWriteKeepsTheOld) {
  CParty party;
  party.Init();
  party.AddPersonage("Hero", "Human Hero", "Hercules");
  party.m_Money = 7;
  ASSERT_TRUE(plat::MakeFolder("mp\\"));
  // Stands ready under a name that is not a plain number: saving to that name must return 0 and
  // also delete this file.
  ASSERT_TRUE(plat::WriteWholeFile("mp\\12a.mp", "x", 1));
  EXPECT_EQ(party.SaveToFile("mp\\", "12.mp"), 1);
  EXPECT_EQ(party.SaveToFile("mp\\", "12.bak"), 1);
  EXPECT_EQ(party.SaveToFile("mp\\", "12a.mp"), 0);
  EXPECT_TRUE(Exists("mp\\12.mp"));
  EXPECT_TRUE(Exists("mp\\12.bak"));
  EXPECT_FALSE(Exists("mp\\12a.mp"));
  // The number alone is not enough: a name that leads out of the folder is refused too.
  EXPECT_EQ(party.SaveToFile("mp\\", "..\\12.mp"), 0);

  CParty loaded;
  ASSERT_EQ(loaded.LoadFromFile("mp\\", "12.mp"), 1);
  EXPECT_EQ(loaded.m_Money, 7);

  // The temporary file cannot be written: the old file stays as it was.
  ASSERT_TRUE(plat::MakeFolder("mp\\temp.mp\\"));
  party.m_Money = 8;
  EXPECT_EQ(party.SaveToFile("mp\\", "12.mp"), 0);
  ASSERT_EQ(loaded.LoadFromFile("mp\\", "12.mp"), 1);
  EXPECT_EQ(loaded.m_Money, 7);
}

TEST_F(PartyFileTest, SaveAllWritesTheEntriesAndRemovesOnlyTheFilesOfRemovedOnes) {
  CPartyFileList list;
  // No folder is made beforehand, so the first save has to create it.
  list.m_Folder = "mp\\";
  for (const char* name : {"1.mp", "2.mp"}) {
    auto entry = std::make_unique<SPartyFileEntry>();
    entry->party.Init();
    entry->party.AddPersonage("Hero", "Human Hero", name);
    // The hero's display name equals the file name, so after a scan the surviving entry can be
    // told by its contents.
    entry->fileName = name;
    list.m_Entries.push_back(std::move(entry));
  }
  ASSERT_EQ(list.SaveAll(), 1);
  list.Scan();
  ASSERT_EQ(list.m_Entries.size(), 2u);
  // Drops the entry of 2.mp, the last in the list after the scan. The next save must turn that
  // into a deleted file, and the scan after it reads the result from disk.
  list.m_Entries.pop_back();
  ASSERT_EQ(list.SaveAll(), 1);
  list.Scan();
  ASSERT_EQ(list.m_Entries.size(), 1u);
  EXPECT_EQ(list.m_Entries[0]->party.m_Personages[0].displayName, "1.mp");
  EXPECT_FALSE(Exists("mp\\2.mp"));
}

TEST_F(PartyFileTest, SaveAllLeavesTheFilesItCouldNotList) {
  ASSERT_TRUE(plat::MakeFolder("mp\\"));
  // Builds a party file by hand. The image inside is written at the current version and only the
  // block around it carries the version asked for, so a file can claim to be newer while its
  // contents stay well formed.
  auto partyFile = [](CParty& party, int32_t version) {
    CMemorySave image, file;
    image.version = kSaveVersion;
    party.Save(image, true);
    WriteSaveBlock(file, kSaveTagHeroParty, version, image);
    return std::vector<uint8_t>(file.GetBuffer(), file.GetBuffer() + file.GetSize());
  };
  CParty one, two;
  one.Init();
  one.AddPersonage("Hero", "Human Hero", "one");
  two.Init();
  two.AddPersonage("Hero", "Human Hero", "first");
  two.AddPersonage("Hero2", "Human Hero", "second");
  // Three ways to be left out of the list: bytes that are no save block, a version above the
  // current one, and a party of two heroes. Their names are numbered like real entries, so only
  // the contents keep them out.
  const std::vector<uint8_t> kept[] = {{'x', 'y'}, partyFile(one, kSaveVersion + 1), partyFile(two, kSaveVersion)};
  const char* const keptNames[] = {"3.mp", "4.mp", "5.mp"};
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(plat::WriteWholeFile(std::string("mp\\") + keptNames[i], kept[i].data(), kept[i].size()));
  ASSERT_EQ(one.SaveToFile("mp\\", "1.mp"), 1);
  ASSERT_EQ(one.SaveToFile("mp\\", "2.mp"), 1);

  CPartyFileList list;
  list.m_Folder = "mp\\";
  list.Scan();
  ASSERT_EQ(list.m_Entries.size(), 2u) << "a damaged file, a newer one and one of two heroes are not listed";
  list.m_Entries.pop_back();
  // The save may delete 2.mp because the scan had listed it and the entry is gone. Being absent
  // from the entries is not reason enough, or the three files the scan passed over would go as
  // well.
  ASSERT_EQ(list.SaveAll(), 1);
  EXPECT_TRUE(Exists("mp\\1.mp"));
  EXPECT_FALSE(Exists("mp\\2.mp")) << "the entry the user removed";
  // Saving a party straight to a name that is not a number deletes the file, as the 12a.mp case
  // shows. The list must not do that to a file it has found under such a name.
  ASSERT_TRUE(plat::RenamePath("mp\\1.mp", "mp\\hero.mp", false));
  list.Scan();
  ASSERT_EQ(list.m_Entries.size(), 1u) << "a hero of another name is listed";
  ASSERT_EQ(list.SaveAll(), 1);
  EXPECT_TRUE(Exists("mp\\hero.mp")) << "and kept, not written away";
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::ReadWholeFile(std::string("mp\\") + keptNames[i], bytes)) << keptNames[i];
    // Compared byte for byte, so a file that was loaded and written anew would fail as well as one
    // deleted.
    EXPECT_EQ(bytes, kept[i]) << keptNames[i];
  }
}

TEST(PartyFileListTest, SetCurrentCopiesTheEntrysPartyAndFileName) {
  SPartyFileEntry entries[2];
  for (int i = 0; i < 2; ++i) {
    entries[i].party.Init();
    entries[i].party.AddPersonage("Hero", "Human Hero", i == 0 ? "first" : "second");
    entries[i].party.m_Money = 10 + i;
    entries[i].fileName = i == 0 ? "1.mp" : "2.mp";
  }
  CPartyFileList list;
  list.SetCurrent(entries[0]);
  // The second call finds a party already filled. It has to replace that party, since adding to it
  // would leave two heroes.
  list.SetCurrent(entries[1]);
  ASSERT_EQ(list.m_Current.party.m_Personages.size(), 1u) << "the second hero in place of the first";
  EXPECT_EQ(list.m_Current.party.m_Personages[0].displayName, "second");
  EXPECT_EQ(list.m_Current.party.m_Money, 11);
  EXPECT_EQ(list.m_Current.fileName, "2.mp");
  entries[1].party.m_Personages[0].displayName = "renamed";
  EXPECT_EQ(list.m_Current.party.m_Personages[0].displayName, "second") << "a copy, not the entry";
  // Source and target are the same entry here. Clearing the target before copying would empty the
  // source too, so this case must leave everything in place.
  list.SetCurrent(list.m_Current);
  EXPECT_EQ(list.m_Current.fileName, "2.mp");
  EXPECT_EQ(list.m_Current.party.m_Personages.size(), 1u);
}

}  // namespace
