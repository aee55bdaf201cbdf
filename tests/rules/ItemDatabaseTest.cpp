/*
 * Exercises reading, lookup, loading and name formatting of the item tables through the global
 * g_ItemDatabase. Tests feed it bytes in one of three ways: HandWritten spells out the format
 * field by field, CItemDbWriter builds a whole items.idb, and CResWriter wraps such bytes in an
 * archive on disk for LoadItemDatabase. ReadItems or LoadItemDatabase must run before the lookups,
 * because the free functions take no database argument and answer from the global. The fixture
 * empties that global after a test so that no records carry over into the next one.
 */
#include "rules/ItemDatabase.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/FatalError.h"
#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "platform/TempFolder.h"
#include "rules/TagLists.h"
#include "tests/rules/RulesFixture.h"
#include "tools/ItemDbWriter.h"
#include "tools/ResWriter.h"

namespace {

// n bytes counting up from `first`.
void Bytes(CTagStream& s, uint8_t tag, int n, uint8_t first) {
  std::vector<uint8_t> b(static_cast<size_t>(n));
  // The cast keeps the low eight bits, so a run passing 255 would wrap to 0; the highest run used
  // here starts at 90 and ends at 97.
  for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(first + i);
  s.SerializeField(tag, b.data(), n);
}
// Writes n consecutive floats as one field of 4 * n bytes. Because neighbours differ by 1, a
// shifted or swapped element shows up: a run from 20 must give 26 at index 6.
void Floats(CTagStream& s, uint8_t tag, int n, float first) {
  std::vector<float> f(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) f[static_cast<size_t>(i)] = first + static_cast<float>(i);
  s.SerializeField(tag, f.data(), 4 * n);
}
// The general fields of a shape, tags 0 to 15; `base` makes them distinct.
void General(CTagStream& s, const char* name, int base) {
  Text(s, 0, name);
  Text(s, 1, "wand");
  // Numbers under tags 2 to 14 are `base` plus their own tag, and the floats add another 0.5: with
  // base 100, tag 7 holds 107.5. Two fields read in the wrong order therefore can't match by
  // accident, and halves are exact in binary, so ExpectGeneral can compare with EXPECT_EQ.
  Int(s, 2, base + 2);
  Text(s, 3, "metal");
  Int(s, 4, base + 4);
  Int(s, 5, base + 5);
  Int(s, 6, base + 6);
  Float(s, 7, static_cast<float>(base) + 7.5f);
  Float(s, 8, static_cast<float>(base) + 8.5f);
  Float(s, 9, static_cast<float>(base) + 9.5f);
  Float(s, 10, static_cast<float>(base) + 10.5f);
  Int(s, 11, base + 11);
  Float(s, 12, static_cast<float>(base) + 12.5f);
  Int(s, 13, base + 13);
  Int(s, 14, base + 14);
  Bytes(s, 15, 1, 1);
}

// items.idb with one record per table, every field written by hand at the
// width and in the order of the format.
std::vector<uint8_t> HandWritten() {
  CMemorySave out;
  CTagStream s;
  s.Open(out, false);
  // The outer block's tag selects the table (1 materials, 2 weapons, 3 armors, 4 quick items, 5
  // quest items, 6 loot) and the inner block holds one record. Begin and end calls have to stay
  // paired, or later fields land at the wrong depth.
  s.BeginBlock(1);
  s.BeginBlock(1);
  Text(s, 0, "Iron");
  Text(s, 1, "metal");
  Text(s, 2, "ir");
  // A material's id must equal its index in the table, so the single record here has to carry 0.
  Int(s, 3, 0);
  Float(s, 4, 2.5f);
  Float(s, 5, 1.5f);
  Float(s, 6, 3.5f);
  Int(s, 7, 4);
  Float(s, 8, 0.75f);
  Bytes(s, 9, 4, 40);
  Float(s, 10, 2.25f);
  Floats(s, 11, 7, 1.0f);
  Int(s, 12, 0x1234);
  // The top bit is set so that a mask squeezed through a narrower or signed-only path would come
  // back changed.
  Int(s, 13, 0x80000001u);
  s.EndBlock();
  s.EndBlock();
  s.BeginBlock(2);
  s.BeginBlock(1);
  General(s, "Sword", 100);
  Int(s, 21, 12);
  Bytes(s, 22, 8, 10);
  Float(s, 23, 1.5f);
  Float(s, 24, 4.5f);
  Float(s, 25, 2.5f);
  Floats(s, 26, 7, 20.0f);
  Bytes(s, 27, 3, 30);
  Bytes(s, 28, 8, 50);
  Float(s, 29, 1.25f);
  Float(s, 30, 3.75f);
  s.EndBlock();
  s.EndBlock();
  s.BeginBlock(3);
  s.BeginBlock(1);
  General(s, "Helm", 200);
  // Counting from 60, the factor is 60, the protections are 61 to 67 and the flag word gets the
  // bit pattern of 68.0f. The run under tag 22 starts at 70, which puts its first protection at
  // 71.
  Floats(s, 21, 9, 60.0f);  // factor, 7 protections, flag word (as a float's bytes)
  Floats(s, 22, 9, 70.0f);
  Bytes(s, 23, 1, 9);
  Int(s, 24, 5);
  Bytes(s, 25, 3, 33);
  Bytes(s, 26, 8, 80);
  s.EndBlock();
  s.EndBlock();
  s.BeginBlock(4);
  s.BeginBlock(1);
  General(s, "Potion", 300);
  Int(s, 21, 8);
  Int(s, 22, 22);
  Int(s, 23, 23);
  Int(s, 24, 24);
  Text(s, 25, "heal{d}");
  Bytes(s, 26, 3, 36);
  Bytes(s, 27, 8, 90);
  s.EndBlock();
  s.EndBlock();
  s.BeginBlock(5);
  s.BeginBlock(1);
  General(s, "Key", 400);
  Int(s, 21, 42);
  // A string list is a block of its own inside the record, with the same tag 1 repeated for both
  // entries; their order in the stream is the order in list22.
  s.BeginBlock(22);
  Text(s, 1, "first");
  Text(s, 1, "second");
  s.EndBlock();
  s.EndBlock();
  s.EndBlock();
  s.BeginBlock(6);
  s.BeginBlock(1);
  General(s, "Gem", 500);
  Int(s, 21, 2);
  Int(s, 22, 4);
  Int(s, 23, 7);
  s.EndBlock();
  s.EndBlock();
  s.Close(out);
  // The bytes are copied out because `out` dies with this function, and only after Close has
  // finished the stream.
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

// Mirror of General: the offsets here must change together with the ones written there. It takes
// the general part by reference, so one check serves the weapon, armor, quick item, quest item and
// loot shapes alike.
void ExpectGeneral(const SIDBItemGeneralShape& g, const char* name, int base) {
  EXPECT_EQ(g.name, name);
  EXPECT_EQ(g.category, "wand");
  EXPECT_EQ(g.shapeClass, base + 2);
  EXPECT_EQ(g.materialType, "metal");
  EXPECT_EQ(g.value4, base + 4);
  EXPECT_EQ(g.model, base + 5);
  EXPECT_EQ(g.variant, base + 6);
  EXPECT_EQ(g.baseValue, static_cast<float>(base) + 7.5f);
  EXPECT_EQ(g.baseWeight, static_cast<float>(base) + 8.5f);
  EXPECT_EQ(g.plainAttribute, static_cast<float>(base) + 9.5f);
  EXPECT_EQ(g.maxCharge, static_cast<float>(base) + 10.5f);
  EXPECT_EQ(g.spellCapacity, base + 11);
  EXPECT_EQ(g.maxDurability, static_cast<float>(base) + 12.5f);
  EXPECT_EQ(g.materialAmount, static_cast<uint32_t>(base + 13));
  EXPECT_EQ(g.shopMask, static_cast<uint32_t>(base + 14));
  EXPECT_EQ(g.constructible, 1);
}

class ItemDatabaseTest : public ::testing::Test {
 protected:
  // Runs after a failed test too, so a test that stops early still leaves an empty database
  // behind.
  void TearDown() override { g_ItemDatabase.Reset(); }
  plat::TempFolder dir{"items"};
};

TEST_F(ItemDatabaseTest, EveryFieldReadsAtItsWidthAndTheWriterWritesTheSameBytes) {
  const std::vector<uint8_t> hand = HandWritten();
  ReadItems(hand);
  const CItemDatabase& db = g_ItemDatabase;
  const SIDBMaterial& m = *GetMaterialRecord(0);
  EXPECT_EQ(m.name, "Iron");
  EXPECT_EQ(m.type, "metal");
  EXPECT_EQ(m.code, "ir");
  EXPECT_EQ(m.valuePerUnit, 2.5f);
  EXPECT_EQ(m.weightFactor, 1.5f);
  EXPECT_EQ(m.chargeBonus, 3.5f);
  EXPECT_EQ(m.capacityBonus, 4);
  EXPECT_EQ(m.durabilityFactor, 0.75f);
  EXPECT_EQ(m.value9[3], 43);
  EXPECT_EQ(m.damageFactor, 2.25f);
  EXPECT_EQ(m.protection[6], 7.0f);
  EXPECT_EQ(m.flags, 0x1234);
  EXPECT_EQ(m.shopMask, 0x80000001u);

  const SIDBWeaponShape& w = *GetWeaponShape(0);
  ExpectGeneral(w, "Sword", 100);
  EXPECT_EQ(w.recovery, 12);
  EXPECT_EQ(w.value22[7], 17);
  EXPECT_EQ(w.range, 1.5f);
  EXPECT_EQ(w.minDamage, 4.5f);
  EXPECT_EQ(w.damageRange, 2.5f);
  EXPECT_EQ(w.damageByType[6], 26.0f);
  EXPECT_EQ(w.attributeBonus[2], 32);
  EXPECT_EQ(w.skillBonus[7], 57);
  EXPECT_EQ(w.attackFactor, 1.25f);
  EXPECT_EQ(w.attackBase, 3.75f);

  const SIDBArmorShape& a = *GetArmorShape(0);
  ExpectGeneral(a, "Helm", 200);
  EXPECT_EQ(a.first.factor, 60.0f);
  EXPECT_EQ(a.first.protection[6], 67.0f);
  EXPECT_EQ(a.second.protection[0], 71.0f);
  EXPECT_EQ(a.value23, 9);
  EXPECT_EQ(a.layerOrder, 5);
  EXPECT_EQ(a.attributeBonus[0], 33);
  EXPECT_EQ(a.skillBonus[7], 87);

  const SIDBQuickItemShape& q = *GetQuickItemShape(0);
  ExpectGeneral(q, "Potion", 300);
  EXPECT_EQ(q.quickClass, 8);
  EXPECT_EQ(q.quickValue, 22);
  EXPECT_EQ(q.value23, 23);
  EXPECT_EQ(q.value24, 24);
  EXPECT_EQ(q.spellText, "heal{d}");
  EXPECT_EQ(q.attributeBonus[2], 38);
  EXPECT_EQ(q.skillBonus[0], 90);

  const SIDBQuestItemShape& k = *GetQuestItemShape(0);
  ExpectGeneral(k, "Key", 400);
  EXPECT_EQ(k.questItemId, 42);
  EXPECT_EQ(k.list22, (CStringArray{"first", "second"}));

  const SIDBLootItemShape& l = *GetLootShape(0);
  ExpectGeneral(l, "Gem", 500);
  EXPECT_EQ(l.lootKind, 2);
  EXPECT_EQ(l.instructionKind, 4);
  EXPECT_EQ(l.recordIndex, 7);

  // Writing the records just read must reproduce the hand-made bytes exactly. This also covers
  // what has no assertion above, such as the armor flag words, and pins the tags, widths and order
  // the writer uses.
  CItemDbWriter writer;
  writer.materials = db.materials.records;
  writer.weapons = db.weapons.records;
  writer.armors = db.armors.records;
  writer.quickItems = db.quickItems.records;
  writer.questItems = db.questItems.records;
  writer.loot = db.loot.records;
  EXPECT_EQ(writer.Build(), hand);
}

TEST_F(ItemDatabaseTest, LookupsIndicesAndNameLists) {
  CItemDbWriter w = TestItems();
  // Differs from the existing "Long Sword" only in case. Both records stay in the table, at
  // indices 0 and 2, but lookup by name ignores case and reaches only the one at 2.
  w.AddShape(w.weapons, "LONG SWORD", "wood").model = 77;
  ReadItems(w.Build());
  const CItemDatabase& db = g_ItemDatabase;
  EXPECT_EQ(db.weapons.Size(), 3) << "indices count both";
  EXPECT_EQ(db.FindWeaponShape("long sword")->model, 77) << "the later one wins";
  EXPECT_EQ(db.WeaponIndexOf("Long Sword"), 2);
  EXPECT_EQ(db.ArmorIndexOf("boots"), 1);
  EXPECT_EQ(db.QuickItemIndexOf("ROD"), 2);
  EXPECT_EQ(db.QuickItemIndexOf("club"), -1);
  EXPECT_EQ(db.FindMaterial("OAK")->id, 1);
  EXPECT_EQ(db.FindQuestItemShape("old key")->questItemId, 42);
  EXPECT_EQ(db.FindLootShape("Gem")->lootKind, 0);
  EXPECT_EQ(db.FindArmorShape("nothing"), nullptr);
  EXPECT_EQ(IndexOfWeaponShape(db.FindWeaponShape("bow")), 1);
  EXPECT_EQ(IndexOfQuestItemShape(GetQuestItemShape(0)), 0);
  EXPECT_EQ(IndexOfLootShape(GetLootShape(6)), 6);
  // A record that lives outside the table has no index, even though its type is right.
  SIDBLootItemShape foreign;
  EXPECT_EQ(IndexOfLootShape(&foreign), -1);
  // The loot table has seven records, so 7 is the first index past the end. 65536 has zero in its
  // low 16 bits: an index cut to 16 bits would wrongly find record 0.
  for (int bad : {-1, 7, 65536, INT32_MIN}) EXPECT_EQ(GetLootShape(bad), nullptr) << bad;
  EXPECT_EQ(GetMaterialRecord(2), nullptr);
  CStringArray names;
  ListWeaponNames(names);
  EXPECT_EQ(names, (CStringArray{"Long Sword", "Bow", "LONG SWORD"}));
  // `names` still holds three weapon names here; expecting exactly two materials shows that the
  // list functions replace the contents and don't append.
  ListMaterialNames(names);
  EXPECT_EQ(names, (CStringArray{"Iron", "Oak"}));
  ListArmorNames(names);
  EXPECT_EQ(names.size(), 2u);
  ListQuickItemNames(names);
  EXPECT_EQ(names.size(), 5u);
}

TEST_F(ItemDatabaseTest, AMissingTableIsEmptyAndAReloadReplacesEverything) {
  // An archive whose items.idb holds only the weapon table.
  std::vector<uint8_t> weaponsOnly;
  {
    CItemDbWriter w;
    w.AddShape(w.weapons, "Club", "wood");
    CItemDatabase db;
    db.weapons.records = w.weapons;
    CMemorySave out;
    CTagStream s;
    s.Open(out, false);
    // Tag 2 is the weapon table's block, as in HandWritten. Writing it directly leaves the other
    // five tables out of the stream altogether.
    SerializeBoundedTable(s, 2, db.weapons.records, 10, "test", "weapons");
    s.Close(out);
    weaponsOnly.assign(out.GetBuffer(), out.GetBuffer() + out.GetSize());
  }
  // The first element names std::pair so that the bare braces of the second can take the same
  // type.
  for (auto [name, bytes] : {std::pair{"database.res", TestItems().Build()}, {"databaseLMP.res", weaponsOnly}}) {
    CResWriter res;
    res.Add("items.idb", bytes.data(), bytes.size());
    ASSERT_TRUE(res.WriteFile(dir / name));
  }
  const std::string folder = dir / "";
  EXPECT_TRUE(LoadItemDatabase(folder.c_str(), "database.res"));
  EXPECT_EQ(g_ItemDatabase.materials.Size(), 2);
  // The full database has to be loaded first: only then do the zero sizes below prove that tables
  // absent from the second archive are emptied. The failed "long sword" and "iron" lookups show
  // that the name lookups were replaced as well.
  EXPECT_TRUE(LoadItemDatabase(folder.c_str(), "databaseLMP.res"));
  EXPECT_EQ(g_ItemDatabase.weapons.Size(), 1);
  EXPECT_EQ(g_ItemDatabase.WeaponIndexOf("club"), 0);
  EXPECT_EQ(g_ItemDatabase.FindWeaponShape("long sword"), nullptr);
  for (int table : {g_ItemDatabase.materials.Size(), g_ItemDatabase.armors.Size(), g_ItemDatabase.quickItems.Size(),
                    g_ItemDatabase.questItems.Size(), g_ItemDatabase.loot.Size()})
    EXPECT_EQ(table, 0);
  EXPECT_EQ(g_ItemDatabase.FindMaterial("iron"), nullptr);
}

TEST_F(ItemDatabaseTest, BadArchivesAndRecordsAreFatal) {
  CItemDbWriter badId = TestItems();
  // Oak is record 1, so id 0 breaks the rule that id and index agree.
  badId.materials[1].id = 0;
  CItemDbWriter tooMany;
  // One record more than the 65535 allowed, the smallest count that must be refused.
  tooMany.loot.resize(65536);
  struct Case {
    std::vector<uint8_t> bytes;
    const char* expected;
  };
  const Case cases[] = {
      {badId.Build(), "items.idb: material \"Oak\" (record 1) has id 0; a material's id is its index.\n"},
      {tooMany.Build(), "items.idb: table \"loot shapes\" holds 65536 records; at most 65535 are allowed.\n"},
  };
  for (const Case& c : cases) ExpectFatal([&] { ReadItems(c.bytes); }, c.expected);
  CResWriter res;
  // This archive opens properly but has no items.idb, which must give a different message from a
  // file that can't be opened.
  res.Add("spells.sdb", "x");
  ASSERT_TRUE(res.WriteFile(dir / "spells.res"));
  const std::string folder = dir / "";
  ExpectFatal([&] { LoadItemDatabase(folder.c_str(), "none.res"); },
              "Can't open database file \"" + folder + "none.res\"\n");
  ExpectFatal([&] { LoadItemDatabase(folder.c_str(), "spells.res"); }, "Can't open items database\n");
}

TEST_F(ItemDatabaseTest, WeaponTypeWords) {
  ReadItems(TestItems().Build());
  // A weapon type word packs the shape index into the high 16 bits and the material index into the
  // low 16. So 1u << 16 | 1 is shape 1, the bow, made of material 1, oak.
  const uint32_t sword = 0u << 16 | 0;  // long sword of iron
  EXPECT_EQ(GetWeaponClassOfType(sword), 0);
  EXPECT_EQ(GetWeaponClassOfType(1u << 16 | 1), 5);
  EXPECT_EQ(GetWeaponDamageKind(sword), 2);
  EXPECT_EQ(GetWeaponDamageKind(1u << 16 | 1), 6) << "no damage type: 6";
  EXPECT_EQ(GetWeaponFactorOfType(sword), 1.25f);
  EXPECT_EQ(GetWeaponBaseOfType(sword), 3.0f);
  EXPECT_EQ(GetWeaponMinDamageOfType(sword), 8.0f);
  EXPECT_EQ(GetWeaponMaxDamageOfType(sword), 12.0f);
  EXPECT_EQ(GetWeaponWeightOfType(sword), 8.0f);
  // Either index out of range: class -1, damage kind 6, zeros.
  for (uint32_t bad : {2u << 16, 0u << 16 | 2, 0xFFFFFFFFu, 0xFFFF0000u}) {
    // With two weapons and two materials loaded, 2u << 16 and 0xFFFF0000 have a bad shape but
    // valid material 0, the word 2 has a valid shape but a bad material, and 0xFFFFFFFF has both
    // bad. A bad material alone thus also yields class -1.
    EXPECT_EQ(GetWeaponClassOfType(bad), -1);
    EXPECT_EQ(GetWeaponDamageKind(bad), 6);
    EXPECT_EQ(GetWeaponFactorOfType(bad), 0.0f);
    EXPECT_EQ(GetWeaponBaseOfType(bad), 0.0f);
    EXPECT_EQ(GetWeaponMinDamageOfType(bad), 0.0f);
    EXPECT_EQ(GetWeaponMaxDamageOfType(bad), 0.0f);
    EXPECT_EQ(GetWeaponWeightOfType(bad), 0.0f);
  }
  EXPECT_EQ(GetArmorLayerOrder(0), 4);
  EXPECT_EQ(GetArmorLayerOrder(2), 0);
  EXPECT_EQ(GetArmorLayerOrder(-1), 0);
}

TEST_F(ItemDatabaseTest, PartAndModelNames) {
  CItemDbWriter w = TestItems();
  // Classes 0 and 5 are missing because the long sword and the bow already supply them at indices
  // 0 and 1. The added shapes take indices 2 to 7, which makes 8 the first invalid index.
  for (int c : {1, 2, 3, 4, 6, 7}) {
    SIDBWeaponShape& shape = w.AddShape(w.weapons, "class" + std::to_string(c), "metal");
    shape.shapeClass = c;
    shape.model = 9;
  }
  ReadItems(w.Build());
  // The name joins a class code, the model as two digits, the material's code and a final digit.
  // An invalid shape or material index gives an empty string, not a partial name.
  EXPECT_EQ(FormatWeaponName(0, 0), "sw_03.ir.1");
  EXPECT_EQ(FormatWeaponName(7, 1), "_09.oa.0") << "a class outside 0-6 has no code";
  EXPECT_EQ(FormatWeaponName(8, 0), "");
  EXPECT_EQ(FormatWeaponName(0, 2), "");
  EXPECT_EQ(FormatArmorName(1, 0), "bt_01.ir.0");
  EXPECT_EQ(FormatArmorName(-1, 0), "");

  struct Case {
    int index;
    const char* base;
    CStringArray parts;
  };
  // Rows go by table index, not class: index 5 is the shape of class 4, hence a club. Classes 5
  // and 6 take their base name from an arrow instead of their own model number, and class 7 falls
  // back to a hand name with no parts.
  const Case cases[] = {
      {0, "basesword03", {"rh3.sword03"}},
      {2, "baseaxe09", {"rh3.axe09"}},
      {3, "basedagger09", {"rh3.dagger09"}},
      {4, "basepike09", {"rh3.pike09"}},
      {5, "baseclub09", {"rh3.club09"}},
      {1,
       "basearrow00",
       {"lh3.bwpartb01", "bwparta01", "bwtetivaa01", "bwtetivab01", "quiver", "arrows", "rh3.arrow00"}},
      {6,
       "basearrow01",
       {"rh3.crbow09main", "crbow09part01", "crbow09part02", "crbow09tetiva01", "crbow09tetiva02", "quiver", "arrows"}},
      {7, "baser_hand3", {}},
  };
  for (const Case& c : cases) {
    CString base;
    EXPECT_TRUE(GetWeaponBaseModelName(c.index, base));
    EXPECT_EQ(base, c.base);
    // The "kept" entry tells the two functions apart: ListWeaponModelParts must drop it, even for
    // the row with no parts, while CollectWeaponModelParts must leave it, giving one entry more
    // than the row lists. The latter also takes a type word, not a plain index.
    CStringArray parts{"kept"};
    ListWeaponModelParts(c.index, parts);
    EXPECT_EQ(parts, c.parts) << c.base;
    CStringArray collected{"kept"};
    CollectWeaponModelParts(static_cast<uint32_t>(c.index) << 16 | 1, collected);
    EXPECT_EQ(collected.size(), c.parts.size() + 1) << "collecting appends";
  }
  CString base = "untouched";
  EXPECT_FALSE(GetWeaponBaseModelName(-1, base));
  EXPECT_FALSE(GetWeaponBaseModelName(8, base));
  CStringArray parts;
  ListWeaponModelParts(8, parts);
  EXPECT_TRUE(parts.empty());
}

}  // namespace
