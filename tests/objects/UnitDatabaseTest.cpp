/*
 * Builds a filled unit database in memory, writes it as an archive entry in a test folder and
 * loads it back through the real loader, so that writer and loader are checked against each other.
 * Records refer to one another by name; the indices between them are worked out again on each
 * load, and much of what follows checks that linking and the lookups built on it. Each test gets a
 * fresh folder and an empty database, and has to write the archive before it loads. Hand-written
 * streams stand in for files with absent tables or tags, and the last test counts sound files
 * against the names the kinds hold.
 */
#include "objects/UnitDatabase.h"

#include <gtest/gtest.h>

#include "audio/SoundManager.h"
#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "objects/RuleArchive.h"
#include "tests/objects/ObjectTestSound.h"
#include "tests/objects/RuleArchiveTestUtil.h"
#include "tools/RuleDatabaseWriter.h"

namespace {

// Every field of every table set to something of its own.
CUnitDatabase FullDatabase() {
  CUnitDatabase db;
  SUnitPartType flesh;
  flesh.name = "flesh";
  flesh.partKind = 4;
  flesh.first[6] = 1.5f;
  flesh.second[0] = -2;
  flesh.crippleMask = 3;
  db.partTypes = {flesh};

  SUnitKind human;
  human.name = "human";
  human.typeCode = 50;
  human.hitPointRegen = 2;
  human.viewAngle = 120;
  human.modeFactor[3] = 7;
  human.value36[23] = 36;
  human.layerWord2 = 10;
  human.damageShare[6] = 11;
  human.protection[2] = 0.5f;
  // Parts 0 to 4 name the one part type that exists and part 5 names "bone", which has no record,
  // so a single kind shows both a link that resolves and one that does not. Shares run 0 to 5, so
  // part 4 must read back as 4.
  for (int i = 0; i < 6; ++i) {
    human.bodyParts[i].partTypeName = i == 5 ? "bone" : "flesh";
    human.bodyParts[i].weight = 0.1f * float(i + 1);
    human.bodyParts[i].share = float(i);
  }
  human.figureName = "unhuma";
  human.list31 = {"a", "b"};
  human.figureOffset = 0.25f;
  human.bloodPrint = 2;
  human.footprint = -1;
  human.footPart = 3;
  human.castingSound = 1;
  human.hitMaterial = "flesh";
  human.startingFoot = 1;
  human.sizeFactor = 1.25f;
  human.soundFolder = "heroes\\human";
  human.soundNames = {"Attack", "idle"};
  human.idleSoundChance = 20;
  human.attackSoundChance = 30;
  human.mouth[3] = 50;
  // Its body parts stay unnamed, a third case for linking. Its code 51 is also the answer the
  // lookups below expect for a name that leads to no kind.
  SUnitKind beast;
  beast.name = "beast";
  beast.typeCode = 51;
  db.kinds = {human, beast};

  SUnitPrototype hero;
  hero.name = "Human Hero";
  hero.kindName = "human";
  hero.kindIndex = 0;
  hero.skinNumber = 3;
  hero.hairNumber = -1;
  hero.visual[2] = 0.7f;
  hero.value34 = 34;
  hero.mobility = 1.0f;
  hero.cameraShake = 0.5f;
  hero.soundFolderOverride = "voices\\hero";
  hero.firstPool = 75;
  hero.secondPool = 60;
  hero.level = 4;
  hero.killExperience = 43;
  hero.protectionFactor = 2;
  hero.naturalDamageMin = 18;
  hero.naturalWeaponClass = 8;
  hero.skillDefaults[2] = 23;
  hero.senseA[5] = 25;
  hero.senseB[0] = 26;
  hero.blockA[3] = 27;
  hero.blockB[0] = 28;
  hero.armourList = {"cap.iron"};
  hero.skillFloats[1] = 3.5f;
  hero.spellList = {"heal"};
  hero.itemList = {};
  hero.firstWeapon = "sword.iron";
  hero.secondWeapon = "none";
  SUnitPrototype wolf;
  wolf.name = "Beast";
  wolf.kindName = "beast";
  wolf.kindIndex = 1;
  SUnitPrototype stray;
  stray.name = "Stray";
  stray.kindName = "dragon";  // no such kind
  db.prototypes = {hero, wolf, stray};

  // Shares its name with the first prototype but has level 5 against that one's 4, so the two
  // tables can be told apart. "Beast" gets no stats record.
  SUnitStats stats;
  stats.name = "Human Hero";
  stats.level = 5;
  stats.attributes[1] = 30;
  stats.skillsA[2] = 3;
  stats.skillsB[7] = 8;
  stats.perkNames = {"Parry"};
  stats.list11 = {"x"};
  stats.value13 = 13;
  stats.flag14 = 1;
  db.stats = {stats};

  SPlayerHeroRecord player;
  player.prototypeName = "Human Hero";
  player.voice = 1;
  player.weapons = {"sword.iron"};
  player.quickItems = {"potion"};
  player.spells = {"heal", "fire"};
  db.playerHeroes = {player};
  return db;
}

class UnitDatabaseTest : public ::testing::Test {
 protected:
  // With no archive name given, the entry lands in "database.res", the name the tests then load.
  void Write(CUnitDatabase& source) { folder.Write({{"units.udb", WriteUnitDatabase(source)}}); }
  CRuleArchiveFolder folder;
  CUnitDatabase db;
};

TEST_F(UnitDatabaseTest, WriterAndLoaderAgreeFieldByField) {
  CUnitDatabase source = FullDatabase();
  // As the loader links them.
  source.prototypes[2].kindIndex = -1;
  // Indices are set to what linking by name yields, since the byte comparison below would
  // otherwise differ in them. Part 5 finds no part type and is left as it is.
  for (int i = 0; i < 5; ++i) source.kinds[0].bodyParts[i].partTypeIndex = 0;
  Write(source);
  EXPECT_EQ(db.Load(folder.Path(), "database.res"), 1);
  // Everything read writes the same bytes again.
  EXPECT_EQ(WriteUnitDatabase(db), WriteUnitDatabase(source));
  // Equal bytes would not reveal a field that the writer leaves out, because both sides would lack
  // it. So single values are read directly from here on.
  ASSERT_EQ(db.prototypes.size(), 3u);
  const SUnitPrototype& hero = db.prototypes[0];
  EXPECT_EQ(hero.killExperience, 43);
  EXPECT_EQ(hero.blockA[3], 27);
  EXPECT_EQ(hero.senseA[5], 25.0f);
  EXPECT_EQ(hero.armourList, CStringArray{"cap.iron"});
  EXPECT_EQ(hero.secondWeapon, "none");
  EXPECT_EQ(db.kinds[0].bodyParts[4].share, 4.0f);
  EXPECT_EQ(db.kinds[0].startingFoot, 1);
  EXPECT_EQ(db.kinds[0].mouth[3], 50);
  EXPECT_EQ(db.stats[0].skillsB[7], 8);
  ASSERT_EQ(db.playerHeroes.size(), 1u);
  EXPECT_EQ(db.playerHeroes[0].spells, (CStringArray{"heal", "fire"}));
  EXPECT_EQ(db.playerHeroes[0].voice, 1);
}

TEST_F(UnitDatabaseTest, LinkingAndLookups) {
  CUnitDatabase source = FullDatabase();
  source.prototypes[0].kindIndex = 77;  // whatever the file holds
  // Out of range on purpose, like the 77 above: there are two kinds and one part type. The 0
  // expected below can therefore come only from the name.
  source.kinds[0].bodyParts[0].partTypeIndex = 5;
  Write(source);
  db.Load(folder.Path(), "database.res");
  EXPECT_EQ(db.prototypes[0].kindIndex, 0);
  EXPECT_EQ(db.prototypes[1].kindIndex, 1);
  EXPECT_EQ(db.prototypes[2].kindIndex, -1);
  EXPECT_EQ(db.kinds[0].bodyParts[0].partTypeIndex, 0);
  EXPECT_EQ(db.kinds[0].bodyParts[5].partTypeIndex, -1);
  EXPECT_EQ(db.kinds[1].bodyParts[0].partTypeIndex, -1);  // no name
  // The lookups return the address of the record inside the database's own vector, not of a copy,
  // so such a pointer lasts only as long as that vector is left unchanged.
  EXPECT_EQ(db.FindPrototype("Beast"), &db.prototypes[1]);
  EXPECT_EQ(db.FindPrototype("beast"), nullptr);  // exact names
  EXPECT_EQ(db.FindKind("human"), &db.kinds[0]);
  EXPECT_EQ(db.FindPartType("flesh"), &db.partTypes[0]);
  EXPECT_EQ(db.FindStats("Human Hero"), &db.stats[0]);
  EXPECT_EQ(db.FindStats("Beast"), nullptr);
  EXPECT_EQ(db.FindPrototype(nullptr), nullptr);
  // One below the range, the first index past three prototypes, and a huge one. An unresolved link
  // is -1, so it can be handed straight to these getters and gives null, as the kind of "Stray"
  // does below.
  for (int32_t index : {-1, 3, 1 << 30}) EXPECT_EQ(db.GetPrototype(index), nullptr) << index;
  EXPECT_EQ(db.GetPrototype(2), &db.prototypes[2]);
  EXPECT_EQ(db.GetKind(2), nullptr);
  EXPECT_EQ(db.GetKind(db.prototypes[2].kindIndex), nullptr);
  EXPECT_EQ(db.GetPartType(0), &db.partTypes[0]);
  EXPECT_EQ(db.GetPartType(-1), nullptr);
  // Goes from the name to prototype 0, from its kind index to kind 0, and ends at that kind's type
  // code, 50.
  EXPECT_EQ(db.GetUnitKindByName("Human Hero"), 50);
  EXPECT_EQ(db.GetUnitKindByName("Beast"), 51);
  EXPECT_EQ(db.GetUnitKindByName("Stray"), 51);  // kind unknown
  EXPECT_EQ(db.GetUnitKindByName("Nobody"), 51);
  EXPECT_EQ(db.PrototypeIndex("Stray"), 2);
}

TEST_F(UnitDatabaseTest, DuplicatesMissingBlocksAndReloads) {
  CUnitDatabase source = FullDatabase();
  // A copy of "Beast" that differs in skin number alone, which tells the two apart. It is appended
  // at index 3, while the earlier one keeps index 1.
  SUnitPrototype again = source.prototypes[1];
  again.skinNumber = 99;
  source.prototypes.push_back(again);  // "Beast" twice: the later wins
  source.playerHeroes.clear();         // no fifth block at all
  Write(source);
  db.Load(folder.Path(), "database.res");
  EXPECT_EQ(db.prototypes.size(), 4u);  // indices count both
  EXPECT_EQ(db.FindPrototype("Beast")->skinNumber, 99);
  EXPECT_EQ(db.PrototypeIndex("Beast"), 3);
  EXPECT_TRUE(db.playerHeroes.empty());

  // A file with only the kinds: the other tables are empty after a reload.
  CMemorySave bytes;
  CTagStream writer;
  writer.Open(bytes, false);
  SerializeRecordTable(writer, CUnitDatabase::kKindSection, source.kinds);
  writer.Close(bytes);
  // A second archive name lets the same database object load again while it still holds the first
  // file's records; those must not survive.
  folder.Write({{"units.udb", std::vector<uint8_t>(bytes.GetBuffer(), bytes.GetBuffer() + bytes.GetSize())}},
               "databaseLMP.res");
  db.Load(folder.Path(), "databaseLMP.res");
  EXPECT_EQ(db.kinds.size(), 2u);
  EXPECT_TRUE(db.prototypes.empty());
  EXPECT_TRUE(db.partTypes.empty());
  EXPECT_TRUE(db.stats.empty());
  EXPECT_EQ(db.FindPrototype("Beast"), nullptr);
  // The human kind is loaded, but without a prototype of that name there is no way to it, so the
  // fallback code comes back.
  EXPECT_EQ(db.GetUnitKindByName("Human Hero"), 51);
}

TEST_F(UnitDatabaseTest, AnOldFileWithoutTheLaterTagsLoads) {
  // A prototype and a kind written with their early tags only.
  CMemorySave bytes;
  CTagStream w;
  w.Open(bytes, false);
  // The outer block is the table and the inner one its single record. Both must be ended before
  // the next section begins, or that section would nest inside this one.
  w.BeginBlock(CUnitDatabase::kKindSection);
  w.BeginBlock(1);
  CString kindName = "old", figure = "unold";
  int32_t code = 52;
  // Tag numbers belong to their record type: tag 1 is the type code in a kind but the kind's name
  // in a prototype.
  w.SerializeString(0, kindName);
  w.Serialize(1, code);
  w.SerializeString(30, figure);
  w.EndBlock();
  w.EndBlock();
  w.BeginBlock(CUnitDatabase::kPrototypeSection);
  w.BeginBlock(1);
  CString name = "Ancient";
  int32_t skin = 6;
  float pool = 12;
  w.SerializeString(0, name);
  w.SerializeString(1, kindName);
  w.Serialize(3, skin);
  w.Serialize(9, pool);
  w.EndBlock();
  w.EndBlock();
  w.Close(bytes);
  folder.Write({{"units.udb", std::vector<uint8_t>(bytes.GetBuffer(), bytes.GetBuffer() + bytes.GetSize())}});
  db.Load(folder.Path(), "database.res");
  ASSERT_EQ(db.prototypes.size(), 1u);
  const SUnitPrototype& p = db.prototypes[0];
  EXPECT_EQ(p.skinNumber, 6);
  EXPECT_EQ(p.firstPool, 12.0f);
  // No index was written; it comes from finding "old" among the kinds. The fields checked after it
  // had no tag either and must read as zero or empty.
  EXPECT_EQ(p.kindIndex, 0);
  EXPECT_EQ(p.value34, 0u);
  EXPECT_EQ(p.mobility, 0.0f);
  EXPECT_EQ(p.level, 0);
  EXPECT_EQ(p.killExperience, 0);
  EXPECT_TRUE(p.armourList.empty());
  EXPECT_EQ(p.secondWeapon, "");
  EXPECT_EQ(db.kinds[0].figureName, "unold");
  EXPECT_EQ(db.kinds[0].startingFoot, 0);
  EXPECT_EQ(db.kinds[0].sizeFactor, 0.0f);
  EXPECT_EQ(db.GetUnitKindByName("Ancient"), 52);
}

TEST_F(UnitDatabaseTest, MissingArchiveOrEntryIsFatal) {
  EXPECT_EQ(FatalTextOf([&] { db.Load(folder.Path(), "databaseLMP.res"); }),
            "Can't open database file \"" + std::string(folder.Path()) + "databaseLMP.res\"\n");
  // Now the archive opens but holds no "units.udb", so loading gets one step further and stops
  // with a different text.
  folder.Write({{"perks.pdb", {}}});
  EXPECT_EQ(FatalTextOf([&] { db.Load(folder.Path(), "database.res"); }), "Can't open units database\n");
}

TEST_F(UnitDatabaseTest, SoundCountsByPrefix) {
  CUnitDatabase source = FullDatabase();
  // These names already include the folder. The kind's sound folder is still "heroes\human", and
  // the result below shows that it is not put in front again.
  source.kinds[0].soundNames = {"Heroes\\Human\\Attack", "heroes\\human\\idle", "heroes\\human\\death"};
  source.kinds[1].soundNames = {"beast\\growl"};
  Write(source);
  db.Load(folder.Path(), "database.res");
  plat::TempFolder sfx;
  CResWriter res;
  // Case is ignored and any ending may follow the prefix, so "attack" counts three files. "idle"
  // counts one, as the mp3 is passed over, and "death" none. "beast\grow.wav" is shorter than the
  // prefix "beast\growl" and does not match.
  for (const char* name : {"heroes\\human\\attack1.wav", "HEROES\\HUMAN\\ATTACK2.WAV", "heroes\\human\\attackx.wav",
                           "heroes\\human\\idle.wav", "heroes\\human\\idle.mp3", "beast\\grow.wav"})
    res.Add(name, "RIFF");
  ASSERT_TRUE(res.WriteFile(sfx / "sfx.res"));
  CObjectTestSound sound;
  ASSERT_EQ(sound.manager->AddArchive((sfx / "sfx.res").c_str()), 1);
  // Needs both the loaded kinds and the added archive, since it matches the names of the one
  // against the files of the other. Counts stand in the same order as the names.
  db.LoadSoundLists(*sound.manager);
  EXPECT_EQ(db.kinds[0].soundNames[0], "heroes\\human\\attack");
  EXPECT_EQ(db.kinds[0].soundCounts, (std::vector<int32_t>{3, 1, 0}));
  EXPECT_EQ(db.kinds[1].soundCounts, (std::vector<int32_t>{0}));
}

}  // namespace
