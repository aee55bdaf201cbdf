/*
 * Exercises the party roster, which holds the campaign's parties, the shops and the player parties
 * stored by id, mostly through the global g_PartyRoster. The fixture reloads the rule tables with
 * known shop masks before a test, so the expected stock indices can be worked out by hand. Some
 * tests start a new game, change it and look at the result. Others write a roster to a file or a
 * memory image and read it into a second roster that already holds something else. Failed loads
 * are checked as closely as good ones, since a refused block must leave the earlier roster in
 * place.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/FileSave.h"
#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "platform/TempFolder.h"
#include "rules/PartyRoster.h"
#include "tests/rules/RulesFixture.h"

namespace {

// Adds shop masks and an empty global roster to the rule tables and item world that RulesTest sets
// up. The roster is a global, so it is destroyed both before and after a test to keep one test's
// parties out of the next.
class PartyRosterTest : public RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    RegisterRosterClasses();
    // Every record sold by shops 1 and 3.
    CItemDbWriter items = TestItems();
    // Bit id - 1 of a mask stands for a shop: 0x5 has bits 0 and 2 set, which gives shops 1 and 3.
    for (auto& m : items.materials) m.shopMask = 0x5;
    for (auto& s : items.weapons) s.shopMask = 0x5;
    for (auto& s : items.armors) s.shopMask = 0x5;
    for (auto& s : items.quickItems) s.shopMask = 0x5;
    ReadItems(items.Build());
    CSpellDbWriter spells = TestSpells();
    // 0x4 has only bit 2 set, so spells and runes go to shop 3 alone. Shop 1 then deals in items
    // without magic, which the stock checks tell apart.
    for (auto& p : spells.prototypes) p.shopMask = 0x4;
    for (auto& r : spells.runes) r.shopMask = 0x4;
    ReadSpells(spells.Build());
    g_PartyRoster.Destroy();
  }
  void TearDown() override {
    // The roster goes first, while the world and rule tables that its items were made from still
    // exist.
    g_PartyRoster.Destroy();
    RulesTest::TearDown();
  }

  // Saves the roster as one block of a new file and reads it back into `into`.
  bool RoundTrip(CPartyRoster& from, CPartyRoster& into) {
    // The writer lives in its own scope so that it is gone before the same path is opened for
    // reading. The version is set by hand on both sides and has to match, as the reader decodes
    // the block by it.
    const std::string path = m_Folder / "scenario.sav";
    {
      CFileSave file;
      // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
      // be used in a function that returns bool.
      EXPECT_TRUE(file.Open(path, CFileSave::kCreate));
      file.version = 116;
      from.SaveToSave(file);
    }
    CFileSave file;
    EXPECT_TRUE(file.Open(path, CFileSave::kRead));
    file.version = 116;
    return into.LoadFromSave(file);
  }

  plat::TempFolder m_Folder{"roster"};
};

TEST_F(PartyRosterTest, NewGamesGiveTheHeroPartyAndTheShopTables) {
  struct SCase {
    bool multiplayer;
    std::vector<std::vector<int>> shops;  // id, crafted, magic
  };
  // Single player has five shops and multiplayer four: shop 2 is left out, and shop 1 sells magic
  // only in multiplayer.
  const SCase cases[] = {{false, {{1, 1, 0}, {2, 0, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1}}},
                         {true, {{1, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1}}}};
  for (const SCase& c : cases) {
    // A leftover party shows that starting a game replaces the list: the size below must be 1, not
    // 2. On the second pass the roster also still holds the shops of the single player game.
    g_PartyRoster.m_PartyList.AddParty("old");
    if (c.multiplayer)
      g_PartyRoster.NewMultiplayerGame();
    else
      g_PartyRoster.NewSinglePlayerGame();
    ASSERT_EQ(g_PartyRoster.m_PartyList.m_Parties.size(), 1u);
    const CSingleParty& hero = *g_PartyRoster.m_PartyList.m_Parties[0];
    EXPECT_EQ(hero.m_Name, "");
    ASSERT_EQ(hero.m_Party.m_Personages.size(), 1u);
    EXPECT_EQ(hero.m_Party.m_Personages[0].objectName, "Hero");
    EXPECT_EQ(hero.m_Party.m_Personages[0].prototypeName, "Human Hero");
    EXPECT_EQ(hero.m_Party.m_ZoneName, "gz1g");
    EXPECT_EQ(hero.m_Party.m_Entry, 0);
    EXPECT_EQ(hero.m_Party.m_Variables.Get("gtime"), 6.0f);
    EXPECT_EQ(hero.m_Party.m_Variables.GetCount(), 1u) << "the campaign's content gives the rest";

    ASSERT_EQ(g_PartyRoster.m_Shops.size(), c.shops.size());
    for (size_t i = 0; i < c.shops.size(); ++i) {
      const CShop& shop = *g_PartyRoster.m_Shops[i];
      EXPECT_EQ(shop.m_Id, c.shops[i][0]);
      EXPECT_EQ(shop.m_SellsCrafted, c.shops[i][1]);
      EXPECT_EQ(shop.m_SellsMagic, c.shops[i][2]);
      EXPECT_EQ(shop.m_Restock, 1);
      EXPECT_EQ(shop.m_Factors[1], 0.5f);
      EXPECT_EQ(shop.m_Factors[8], 0.2f);
      // Shop 1 deals in the items (mask 5), shop 3 in items and spells.
      const bool items = shop.m_Id == 1 || shop.m_Id == 3;
      // The counts come from the test tables: two weapon shapes (Long Sword, Bow), two materials
      // (Iron, Oak) and fifteen runes. A shop outside the masks ends up with empty lists, not with
      // no shop.
      EXPECT_EQ(shop.m_CraftedStock.m_WeaponShapes.size(), items ? 2u : 0u) << shop.m_Id;
      EXPECT_EQ(shop.m_CraftedStock.m_Materials.size(), items ? 2u : 0u) << shop.m_Id;
      EXPECT_EQ(shop.m_MagicStock.m_Runes.size(), shop.m_Id == 3 ? 15u : 0u) << shop.m_Id;
    }
  }
  EXPECT_EQ(g_PartyRoster.FindShop(2), nullptr) << "multiplayer has no shop 2";
  // The loop ended on the multiplayer case, so the shops are 1, 3, 4 and 5. Renaming the last one
  // makes two shops with id 3, at indices 1 and 3, and the search has to stop at index 1.
  g_PartyRoster.m_Shops.back()->m_Id = 3;
  EXPECT_EQ(g_PartyRoster.FindShop(3), g_PartyRoster.m_Shops[1].get()) << "the first of an id";
  g_PartyRoster.m_Shops[0]->m_Restock = 0;
  g_PartyRoster.MarkShopsForRestock();
  EXPECT_EQ(g_PartyRoster.m_Shops[0]->m_Restock, 1);
}

TEST_F(PartyRosterTest, FindRemoveStoreAndRestore) {
  CPartyList& list = g_PartyRoster.m_PartyList;
  EXPECT_EQ(list.FindByName("a"), nullptr);
  // These pointers are kept while more parties are added. The list holds its parties through
  // pointers, so growing it does not move them.
  CParty* a = &list.AddParty("a")->m_Party;
  CParty* firstDefault = &list.AddParty("")->m_Party;
  CParty* lastDefault = &list.AddParty("")->m_Party;
  list.AddParty("a");
  EXPECT_EQ(list.FindByName("a"), a) << "the first of the name";
  // An exact match is looked for first. Only when the name is missing does the search fall back to
  // a party with the empty name, and then it takes the last one, not the first.
  EXPECT_EQ(list.FindByName("b"), lastDefault) << "else the last default";
  EXPECT_NE(firstDefault, lastDefault);
  list.AddParty("x");
  list.AddParty("x");
  // The list is now a, "", "", a, x, x. Removing x covers two neighbours, where an erase loop that
  // steps on after a removal would skip one; removing a covers the first entry and one further on.
  // The two unnamed parties remain.
  list.RemoveParty("x");
  list.RemoveParty("a");
  EXPECT_EQ(list.m_Parties.size(), 2u) << "adjacent and separate parties of a name all go";

  // Storing before any restore goes into the first party of the empty
  // name; every party shares the variables, zone and entry.
  CParty live;
  live.Init();
  live.m_ZoneName = "zone7";
  live.m_Entry = 2;
  live.m_Money = 321;
  live.m_Variables.Set("q.main", 1.0f);
  live.AddItem(Make("Long Sword.Iron"), true, false);
  g_PartyRoster.StoreParty(live);
  // Money and items go to the one party stored into, so the second unnamed party still has 0 money
  // while it receives the variables, zone and entry.
  EXPECT_EQ(firstDefault->m_Money, 321);
  ASSERT_EQ(firstDefault->m_Inventory.size(), 1u);
  EXPECT_EQ(lastDefault->m_Money, 0);
  EXPECT_EQ(lastDefault->m_Variables.Get("q.main"), 1.0f);
  EXPECT_EQ(lastDefault->m_ZoneName, "zone7");
  EXPECT_EQ(lastDefault->m_Entry, 2);

  CParty restored;
  restored.Init();
  // The name asked for is remembered even though no party carries it and the fallback supplied the
  // contents, so m_RestoredName reads "missing" afterwards.
  list.m_CurrentName = "missing";
  g_PartyRoster.RestoreParty(restored);
  EXPECT_EQ(restored.m_Money, 0) << "no party of the name: the last default";
  EXPECT_EQ(restored.m_Variables.Get("q.main"), 1.0f);
  EXPECT_EQ(list.m_RestoredName, "missing");
  // With the empty name the lookup is an exact match and gives the first unnamed party, the one
  // with 321 money. The fallback just above gave the last one, with 0.
  list.m_CurrentName = "";
  g_PartyRoster.RestoreParty(restored);
  EXPECT_EQ(restored.m_Money, 321);
  ASSERT_EQ(restored.m_Inventory.size(), 1u);
  EXPECT_EQ(restored.m_Inventory[0]->GetManager(), restored.GetItemManager()) << "a copy in its own world";

  // Both unnamed parties go, and "other" does not match the current name "". Nothing is left to
  // restore from, so the target loses its items and its variables instead of keeping the 321
  // party's contents.
  list.RemoveParty("");
  list.AddParty("other");
  g_PartyRoster.RestoreParty(restored);
  EXPECT_TRUE(restored.m_Inventory.empty()) << "no party and no default: emptied";
  EXPECT_EQ(restored.m_Variables.Get("q.main"), 0.0f);
}

TEST_F(PartyRosterTest, StoredPlayerParties) {
  int32_t first = 0, second = 0;
  g_PartyRoster.NextPartyId(first);
  g_PartyRoster.NextPartyId(second);
  // Only a lower bound is checked for the first id, because the test relies just on ids being
  // positive and consecutive, not on where the counter starts.
  EXPECT_GE(first, 1);
  EXPECT_EQ(second, first + 1);

  CParty party;
  party.Init();
  party.m_Money = 77;
  party.m_Variables.Set("v", 2.0f);
  EXPECT_TRUE(g_PartyRoster.StoreStoredParty(first, party));
  // Storing under an id already in use replaces that entry: the map still holds one party, and a
  // later load gives 78, not 77.
  party.m_Money = 78;
  EXPECT_TRUE(g_PartyRoster.StoreStoredParty(first, party));
  EXPECT_EQ(g_PartyRoster.m_StoredParties.size(), 1u);

  CParty loaded;
  loaded.Init();
  EXPECT_TRUE(g_PartyRoster.LoadStoredParty(first, loaded));
  EXPECT_EQ(loaded.m_Money, 78);
  EXPECT_EQ(loaded.m_Variables.Get("v"), 2.0f);
  // An unknown id reports failure and leaves the target untouched, so a caller can keep using the
  // party it passed in.
  EXPECT_FALSE(g_PartyRoster.LoadStoredParty(second, loaded)) << "no party stored under that id";
  EXPECT_EQ(loaded.m_Money, 78) << "unchanged";
  // Id 0 reports success both ways but brings nothing back: the party stored had 78 money and v
  // set to 2, while the load gives 0 for both. A caller cannot take success with id 0 as proof
  // that a party was found.
  EXPECT_TRUE(g_PartyRoster.StoreStoredParty(0, party));
  EXPECT_TRUE(g_PartyRoster.LoadStoredParty(0, loaded)) << "id 0 is never looked up";
  EXPECT_EQ(loaded.m_Money, 0);
  EXPECT_EQ(loaded.m_Variables.Get("v"), 0.0f);
}

// A roster of two parties, two stocked shops and a stored player party.
void FillRoster(CPartyRoster& roster, CItem* sword) {
  // Starting a game gives one party with the empty name and shops 1 to 5; the steps below add to
  // and cut down that state.
  roster.NewSinglePlayerGame();
  roster.m_PartyList.AddParty("second")->m_Party.m_Money = 12;
  roster.m_PartyList.m_Parties[0]->m_Party.AddItem(sword, true, false);
  roster.m_PartyList.m_CurrentName = "second";
  roster.m_PartyList.m_RestoredName = "";
  // The tail has to go first. Erasing index 3 onwards leaves shops 1, 2 and 3, then erasing index
  // 1 drops shop 2. The other way round would leave 1, 3 and 4.
  roster.m_Shops.erase(roster.m_Shops.begin() + 3, roster.m_Shops.end());
  roster.m_Shops.erase(roster.m_Shops.begin() + 1);  // shops 1 and 3
  const float lowest[8] = {}, highest[8] = {5, 5, 5, 5, 5, 5, 5, 5};
  for (auto& shop : roster.m_Shops) {
    // Limits are set before restocking, since they bound what the shops put on their shelves. The
    // range 0 to 5 is the same for the eight skills.
    shop->SetSkillLimits(lowest, highest);
    shop->RestockMagicGoods();
    shop->RestockCraftedGoods();
  }
  CParty player;
  player.Init();
  player.m_Money = 5;
  player.AddItem(sword, true, false);
  // Id 9 differs from the id 1 that the round trip test stores in its target, so a merge of the
  // two maps would show.
  roster.StoreStoredParty(9, player);
}

TEST_F(PartyRosterTest, ASaveFileRoundTripKeepsEverythingAndReplacesWhatWasThere) {
  CPartyRoster source;
  FillRoster(source, Make("Long Sword.Iron"));
  // Without goods on the shelf the size comparisons below would hold trivially, so the test stops
  // here if the restock made nothing.
  ASSERT_FALSE(source.m_Shops[0]->m_CraftedGoods.m_Inventory.empty());
  // Reserved words are written as 0 whatever they hold.
  source.m_Reserved = 7;
  source.m_Shops[0]->m_Reserved = 9;

  // The target is given other shops, another party list and a stored party of its own, so anything
  // the load fails to replace shows up in the counts.
  g_PartyRoster.NewMultiplayerGame();
  CParty extra;
  extra.Init();
  g_PartyRoster.StoreStoredParty(1, extra);
  ASSERT_TRUE(RoundTrip(source, g_PartyRoster));

  CPartyRoster& r = g_PartyRoster;
  ASSERT_EQ(r.m_PartyList.m_Parties.size(), 2u);
  EXPECT_EQ(r.m_PartyList.m_Parties[0]->m_Name, "");
  EXPECT_EQ(r.m_PartyList.m_Parties[0]->m_Party.m_Variables.Get("gtime"), 6.0f);
  ASSERT_EQ(r.m_PartyList.m_Parties[0]->m_Party.m_Inventory.size(), 1u);
  EXPECT_EQ(r.m_PartyList.m_Parties[1]->m_Name, "second");
  EXPECT_EQ(r.m_PartyList.m_Parties[1]->m_Party.m_Money, 12);
  EXPECT_EQ(r.m_PartyList.m_CurrentName, "second");
  ASSERT_EQ(r.m_StoredParties.size(), 1u) << "the stored parties read replace those held";
  ASSERT_EQ(r.m_StoredParties.count(9), 1u);
  EXPECT_EQ(r.m_StoredParties[9]->m_Money, 5);
  EXPECT_EQ(r.m_Reserved, 0);
  ASSERT_EQ(r.m_Shops.size(), 2u);
  EXPECT_EQ(r.m_Shops[0]->m_Reserved, 0);
  // Source and loaded shops are compared by position, so the order of the shops must survive too.
  // Goods are compared by number only, stock lists entry by entry.
  for (size_t i = 0; i < 2; ++i) {
    const CShop& a = *source.m_Shops[i];
    const CShop& b = *r.m_Shops[i];
    EXPECT_EQ(b.m_Id, a.m_Id);
    EXPECT_EQ(b.m_SellsCrafted, a.m_SellsCrafted);
    EXPECT_EQ(b.m_SellsMagic, a.m_SellsMagic);
    EXPECT_EQ(b.m_Factors[3], a.m_Factors[3]);
    EXPECT_EQ(b.m_Restock, a.m_Restock);
    EXPECT_EQ(b.m_CraftedGoods.m_Inventory.size(), a.m_CraftedGoods.m_Inventory.size());
    EXPECT_EQ(b.m_MagicGoods.m_Inventory.size(), a.m_MagicGoods.m_Inventory.size());
    EXPECT_EQ(b.m_CraftedStock.m_WeaponShapes, a.m_CraftedStock.m_WeaponShapes);
    EXPECT_EQ(b.m_CraftedStock.m_ArmorShapes, a.m_CraftedStock.m_ArmorShapes);
    EXPECT_EQ(b.m_CraftedStock.m_QuickItemShapes, a.m_CraftedStock.m_QuickItemShapes);
    ASSERT_EQ(b.m_CraftedStock.m_Materials.size(), a.m_CraftedStock.m_Materials.size());
    for (size_t k = 0; k < a.m_CraftedStock.m_Materials.size(); ++k)
      EXPECT_EQ(b.m_CraftedStock.m_Materials[k].available, a.m_CraftedStock.m_Materials[k].available);
    EXPECT_EQ(b.m_MagicStock.m_Prototypes, a.m_MagicStock.m_Prototypes);
    EXPECT_EQ(b.m_MagicStock.m_Runes, a.m_MagicStock.m_Runes);
  }
}

TEST_F(PartyRosterTest, ADamagedBlockFailsAndChangesNothing) {
  CPartyRoster source;
  FillRoster(source, Make("Long Sword.Iron"));
  // One good image is built in memory, and each damaged variant below is a changed copy of it.
  CMemorySave good;
  {
    CTagStream stream;
    stream.Open(good, false, 116);
    source.Serialize(stream);
    stream.Close(good);
  }
  g_PartyRoster.NewSinglePlayerGame();
  const size_t shops = g_PartyRoster.m_Shops.size();
  // The address of the first shop is kept as well as the count: a failed load that rebuilt an
  // equal set of shops would pass a size check but not this one.
  CShop* firstShop = g_PartyRoster.m_Shops[0].get();

  const std::string path = m_Folder / "damaged.sav";
  const uint32_t size = good.GetSize();
  // Cut short at several places, and one byte flipped in several places.
  std::vector<std::vector<uint8_t>> blocks;
  for (uint32_t cut : {size / 4, size / 2, size - 3}) blocks.emplace_back(good.GetBuffer(), good.GetBuffer() + cut);
  for (uint32_t at : {7u, size / 3, size / 2}) {
    std::vector<uint8_t> bytes(good.GetBuffer(), good.GetBuffer() + size);
    // XOR with a nonzero value changes the byte whatever it held, so each of these copies differs
    // from the good image.
    bytes[at] ^= 0x5A;
    blocks.push_back(bytes);
  }
  int failed = 0;
  for (const auto& bytes : blocks) {
    {
      CMemorySave block;
      block.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
      CFileSave file;
      ASSERT_TRUE(file.Open(path, CFileSave::kCreate));
      // The damaged bytes are written as a block of their own, so the damage lies inside the
      // block's contents and the roster's reader has to notice it.
      file.WriteBlock(block);
    }
    CFileSave file;
    ASSERT_TRUE(file.Open(path, CFileSave::kRead));
    file.version = 116;
    if (!g_PartyRoster.LoadFromSave(file)) {
      ++failed;
      EXPECT_EQ(g_PartyRoster.m_Shops.size(), shops);
      EXPECT_EQ(g_PartyRoster.m_Shops[0].get(), firstShop) << "the roster as it was";
    } else {
      // A flipped byte may land in a plain value and still load. The roster then holds the damaged
      // data, so a new game restores the known state and the shop address is taken again; the
      // count stays valid because a single player game makes the same number of shops.
      g_PartyRoster.NewSinglePlayerGame();
      firstShop = g_PartyRoster.m_Shops[0].get();
    }
  }
  EXPECT_GE(failed, 3) << "at least every cut block fails";
  // A newly created file has no block to read. That counts as a failed load too, and the roster is
  // kept.
  CFileSave empty;
  ASSERT_TRUE(empty.Open(m_Folder / "empty.sav", CFileSave::kCreate));
  EXPECT_FALSE(g_PartyRoster.LoadFromSave(empty));
  EXPECT_EQ(g_PartyRoster.m_Shops[0].get(), firstShop);
}

TEST_F(PartyRosterTest, AStoredShopThatNamesADeletedShapeKeepsItsOtherNames) {
  CPartyRoster source;
  source.CreateShops(false);
  CMemorySave image;
  {
    CTagStream stream;
    stream.Open(image, false, 116);
    source.Serialize(stream);
    stream.Close(image);
  }
  // The long sword goes; the bow moves to index 0.
  CItemDbWriter items = TestItems();
  // The image was written while both weapons existed, so it names Long Sword and Bow. Loading
  // looks the names up in the new table: the first finds nothing and is dropped, the second gives
  // index 0 instead of its old 1.
  items.weapons.erase(items.weapons.begin());
  for (auto& s : items.weapons) s.shopMask = 0x5;
  ReadItems(items.Build());

  CPartyRoster loaded;
  // Writing left the position at the end of the image, so it is moved back before reading.
  image.Seek(0);
  CTagStream stream;
  stream.Open(image, true, 116);
  ASSERT_TRUE(loaded.Serialize(stream));
  stream.Close();
  EXPECT_EQ(loaded.m_Shops[0]->m_CraftedStock.m_WeaponShapes, (std::vector<int32_t>{0}));
  EXPECT_EQ(loaded.m_Shops[0]->m_CraftedStock.m_ArmorShapes.size(), 2u);
}

// Shapes are dealt in by their names, as a stored shop finds them again: of
// two records of one name only the one the name finds counts, with its mask.
TEST_F(PartyRosterTest, AShopDealsInTheShapeItsNameFindsAndKeepsItsListsThroughASave) {
  CItemDbWriter items = TestItems();
  for (auto& s : items.weapons) s.shopMask = 0x1;
  // The test table has two weapons, so first is 2: the two Twin Blades get indices 2 and 3, Odd
  // Axe 4 and odd axe 5.
  const int32_t first = int32_t(items.weapons.size());
  items.AddShape(items.weapons, "Twin Blade", "metal").shopMask = 0x1;  // found by no name
  items.AddShape(items.weapons, "Twin Blade", "metal").shopMask = 0x1;
  items.AddShape(items.weapons, "Odd Axe", "metal").shopMask = 0x1;  // its name finds the next
  items.AddShape(items.weapons, "odd axe", "metal").shopMask = 0x2;  // another shop's
  ReadItems(items.Build());

  CPartyRoster source;
  source.CreateShops(false);
  // Works out to 0, 1 and 3. Index 2 is hidden by the later Twin Blade, and index 4 is missing
  // although its mask names shop 1: names ignore case, so "Odd Axe" finds index 5, whose mask 0x2
  // gives it to shop 2.
  const std::vector<int32_t> expected = {0, 1, first + 1};
  EXPECT_EQ(source.m_Shops[0]->m_CraftedStock.m_WeaponShapes, expected);
  EXPECT_EQ(source.m_Shops[1]->m_CraftedStock.m_WeaponShapes, (std::vector<int32_t>{first + 3}));
  CPartyRoster loaded;
  // Because only shapes that their own name finds are listed, turning indices into names and back
  // gives the same list.
  ASSERT_TRUE(RoundTrip(source, loaded));
  EXPECT_EQ(loaded.m_Shops[0]->m_CraftedStock.m_WeaponShapes, expected);
}

TEST_F(PartyRosterTest, ObjectFieldsMustBringObjectsOfTheirClassOnce) {
  // Shop fields that name a party, and a party list naming one party twice.
  CPartyRoster roster;
  roster.m_PartyList.AddParty("p");
  CMemorySave image;
  {
    CTagStream stream;
    stream.Open(image, false, 116);
    // The blocks are written by hand, since Serialize would not produce such an image. The blocks
    // not under test are present but empty, which leaves the wrong reference as the only cause of
    // failure.
    stream.BeginBlock(1);
    stream.EndBlock();
    stream.BeginBlock(2);
    stream.EndBlock();
    stream.BeginBlock(4);
    // Block 4 holds the shops and block 5 the party list. The reference is well formed, but its
    // object is a party, so the reader has to check the class and not just that an object arrived.
    stream.WriteObjectRef(1, roster.m_PartyList.m_Parties[0].get());
    stream.EndBlock();
    stream.BeginBlock(5);
    stream.EndBlock();
    stream.Close(image);
  }
  CPartyRoster loaded;
  image.Seek(0);
  {
    CTagStream stream;
    stream.Open(image, true, 116);
    EXPECT_FALSE(loaded.Serialize(stream)) << "a party where a shop belongs";
    stream.Close();
  }
  CMemorySave twice;
  {
    CTagStream stream;
    stream.Open(twice, false, 116);
    for (uint8_t tag : {1, 2, 4}) {
      stream.BeginBlock(tag);
      stream.EndBlock();
    }
    stream.BeginBlock(5);
    stream.WriteObjectRef(1, roster.m_PartyList.m_Parties[0].get());
    // The second reference leads to the same object as the first. The list owns its parties, so
    // accepting both would give one object two owners.
    stream.WriteObjectRef(1, roster.m_PartyList.m_Parties[0].get());
    stream.EndBlock();
    stream.Close(twice);
  }
  twice.Seek(0);
  CTagStream stream;
  stream.Open(twice, true, 116);
  EXPECT_FALSE(loaded.Serialize(stream)) << "one party taken twice";
  stream.Close();
}

TEST_F(PartyRosterTest, ARestockAfterARuleArchiveSwitchReadsNoStaleRecord) {
  // Stock lists are made from the full tables: shops 1 and 3 hold weapon indices 0 and 1 and
  // material indices 0 and 1.
  g_PartyRoster.NewSinglePlayerGame();
  // The session reloads smaller tables: most stock indices now name nothing.
  CItemDbWriter items;
  // Iron and Knife take index 0 of their tables, so index 0 in an old stock list now means the new
  // record, while index 1 lies past the end. A restock has to check indices against the current
  // tables before using them.
  SIDBMaterial& iron = items.AddMaterial("Iron", "metal", "ir");
  iron.valuePerUnit = 1;
  SIDBWeaponShape& knife = items.AddShape(items.weapons, "Knife", "metal");
  knife.materialAmount = 1;
  knife.baseValue = 5;
  ReadItems(items.Build());
  CSpellDbWriter spells;
  // One prototype and no runes, so the rune indices held by shop 3 are out of range as well.
  spells.AddPrototype("Heal", "heal");
  ReadSpells(spells.Build());
  const float lowest[8] = {}, highest[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  for (auto& shop : g_PartyRoster.m_Shops) {
    shop->SetSkillLimits(lowest, highest);
    shop->RestockMagicGoods();
    shop->RestockCraftedGoods();
    for (const auto& item : shop->m_CraftedGoods.m_Inventory) {
      EXPECT_EQ(item->GetKind(), kItemKindWeapon) << "only the knife can still be made";
      EXPECT_EQ(item->GetShapeIndex(), 0);
    }
  }
}

}  // namespace
