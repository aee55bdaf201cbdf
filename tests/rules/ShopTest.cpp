/*
 * Checks how a shop's stock is drawn up: counts and chances, the choice of a material, the runes
 * filled into spell templates, and whole restocks compared with pinned lists. The code under test
 * draws from two generators, the C runtime's rand and the global Isaac state. A test seeds one,
 * reads ahead the values it will give, seeds it again and works out what the stock must do. One
 * draw more or fewer shifts what follows, so several tests also look at the next draw. Records
 * come from the global databases, which the fixture reads anew before each test, so a test may
 * change them in place.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Isaac.h"
#include "foundation/MemorySave.h"
#include "platform/Crt.h"
#include "rules/PartyRoster.h"
#include "rules/Shop.h"
#include "tests/rules/RulesFixture.h"

namespace {

// The test databases with every record sold by every shop, and templates:
// scrolls of every prototype, a weapon enchantment of fireball, an armour
// one of heal.
void ReadShopDatabases() {
  CSpellDbWriter spells = TestSpells();
  for (SSpellPrototype& p : spells.prototypes) p.shopMask = 0x1F;
  for (SSpellRune& r : spells.runes) r.shopMask = 0x1F;
  auto add = [](std::vector<SSpellTemplate>& table, const char* prototype, CStringArray required, CStringArray optional,
                const char* repeated) {
    SSpellTemplate t;
    t.prototype = prototype;
    t.requiredRunes = std::move(required);
    t.optionalRunes = std::move(optional);
    t.repeatedRune = repeated;
    t.shopMask = 0x1F;
    table.push_back(t);
  };
  add(spells.scrollTemplates, "heal", {"d"}, {"r"}, "");
  // The camp test pins one outcome of this template, fireball{arrfe}: a is required, the optional
  // t was left out and fe taken, and r was repeated until the budget was used up.
  add(spells.scrollTemplates, "fireball", {"a"}, {"t", "fe"}, "r");
  add(spells.scrollTemplates, "storm", {}, {}, "");
  add(spells.scrollTemplates, "wall", {}, {"d"}, "");
  add(spells.scrollTemplates, "heal", {}, {}, "m");
  add(spells.weaponTemplates, "fireball", {}, {"d"}, "");
  add(spells.armorTemplates, "heal", {}, {}, "r");
  ReadSpells(spells.Build());

  CItemDbWriter items = TestItems();
  for (auto& m : items.materials) m.shopMask = 0x1F;
  for (auto& s : items.weapons) s.shopMask = 0x1F;
  for (auto& s : items.armors) s.shopMask = 0x1F;
  for (auto& s : items.quickItems) s.shopMask = 0x1F;
  ReadItems(items.Build());
}

// The rand values after seeding.
std::vector<int32_t> RandAfter(uint32_t seed, int n) {
  plat::CrtSrand(seed);
  std::vector<int32_t> values;
  for (int i = 0; i < n; ++i) values.push_back(plat::CrtRand());
  // Seeding a second time rewinds the generator, so the first draw of the code under test is
  // values[0].
  plat::CrtSrand(seed);
  return values;
}

// Puts the global Isaac state back to one fixed start, which makes the percents that follow
// repeatable.
void SeedIsaac() {
  uint32_t seed[256] = {};
  IsaacSeed(g_IsaacState, seed);
}

// Does for the Isaac percents what RandAfter does for rand: it draws n values ahead, then seeds
// again so that the tested code meets the same ones.
std::vector<int32_t> PercentsAfterSeed(int n) {
  SeedIsaac();
  std::vector<int32_t> values;
  for (int i = 0; i < n; ++i) values.push_back(ShopRandom::Percent());
  SeedIsaac();
  return values;
}

TEST(ShopRandomTest, CountsChancesAndShuffle) {
  struct SCount {
    int32_t r, minimum, maximum, expected;
  };
  // The results fit minimum + r x (maximum - minimum + 1) / 32767, rounded down: 16383 x 11 /
  // 32767 is just under 5.5 and gives 45. The top value 32767 would reach 51, one past the
  // maximum, and gives the minimum instead.
  for (const SCount& c : {SCount{0, 40, 50, 40}, SCount{16383, 40, 50, 45}, SCount{32767, 40, 50, 40},
                          SCount{32766, 40, 50, 50}, SCount{100, 1, 3, 1}})
    EXPECT_EQ(ShopRandom::CountOf(c.r, c.minimum, c.maximum), c.expected) << c.r;
  // min >= max takes max without a draw.
  const std::vector<int32_t> r = RandAfter(7, 1);
  EXPECT_EQ(ShopRandom::Count(5, 5), 5);
  EXPECT_EQ(ShopRandom::Count(9, 3), 3);
  EXPECT_EQ(plat::CrtRand(), r[0]);

  struct SChance {
    int32_t r, c;
    bool passes;
  };
  // The results fit a percent of 1 + r x 100 / 32767, rounded down, that must lie below the
  // chance. At chance 10, r = 2949 gives 9 and passes, while 2950 gives 10 and fails. A chance of
  // 1 therefore fails even for r = 0, and one above 100 cannot fail.
  for (const SChance& c :
       {SChance{0, 10, true}, SChance{2949, 10, true}, SChance{2950, 10, false}, SChance{32766, 10, false},
        SChance{32767, 10, true}, SChance{32766, 110, true}, SChance{0, 1, false}})
    EXPECT_EQ(ShopRandom::ChanceOf(c.r, c.c), c.passes) << c.r << " at " << c.c;

  const std::vector<int32_t> script = RandAfter(12345, 3);
  std::vector<char> expected = {'a', 'b', 'c', 'd'};
  // Repeats the shuffle by hand: element i changes places with one of the elements 0 to i, picked
  // by the draw modulo i + 1. Four elements take three draws.
  for (size_t i = 1; i < 4; ++i) std::swap(expected[i], expected[static_cast<size_t>(script[i - 1]) % (i + 1)]);
  std::vector<char> list = {'a', 'b', 'c', 'd'};
  ShopRandom::Shuffle(list);
  EXPECT_EQ(list, expected);
  const int32_t next = plat::CrtRand();  // drawn before RandAfter reseeds
  EXPECT_EQ(next, RandAfter(12345, 4)[3]) << "one draw per element after the first";
}

class ShopTest : public ::testing::Test {
 protected:
  // Reading the databases again for each test undoes what an earlier one wrote into their records,
  // such as the material values changed below.
  void SetUp() override {
    ReadShopDatabases();
    CTagStream::RegisterClass<CShop>(CShop::kClassId);
  }
  // The roster is global, so the game started by the camp test must be taken down before another
  // test runs.
  void TearDown() override { g_PartyRoster.Destroy(); }
};

TEST_F(ShopTest, MaterialChanceAndChoice) {
  // The first two results fit a straight fall from 110 at a to 10 at b, with b at about 14: a
  // value of 12 lies halfway and gives just under 60, cut to 59. Because a is slightly below 10, a
  // value of 10 is already past the peak and gives 109.
  EXPECT_EQ(CShopStock::MaterialChance(70, 10), 109);
  EXPECT_EQ(CShopStock::MaterialChance(70, 12), 59) << "a = 70 x 0.142857 lies just below 10";
  EXPECT_EQ(CShopStock::MaterialChance(70, 0.5f), 10) << "below 2a - b";
  EXPECT_EQ(CShopStock::MaterialChance(70, 20), 10) << "above b";
  EXPECT_EQ(CShopStock::MaterialChance(0, 0), 10) << "no value: no 0/0";
  EXPECT_EQ(CShopStock::MaterialChance(-5, -1), 10);

  CParty goods;
  goods.Init();
  // The stock keeps working on the party it is given, so goods is declared first and outlives it.
  CShopStock stock(&goods);
  SIDBWeaponShape shape;
  shape.materialType = "metal";
  shape.baseValue = 70;
  shape.materialAmount = 3;
  // Iron (2.5 per unit) is far from 70's range; a second metal suits it.
  g_ItemDatabase.materials.records[1].type = "metal";
  g_ItemDatabase.materials.records[1].valuePerUnit = 10;
  // The last number is the amount available. The third entry has 2 of the 3 units the shape needs,
  // so it is no candidate although its material matches.
  stock.m_Materials = {{0, 20, 50, 30}, {1, 20, 50, 30}, {0, 20, 50, 2}};

  // 10 / 109: the iron test fails or passes first; either way the draws stop
  // at the first pass.
  const std::vector<int32_t> r = RandAfter(3, 3);
  // Iron passes at chance 10 or not, as r[0] decides. The second metal has chance 109, which no
  // percent reaches, so it is taken whenever iron fails. The choice thus uses one draw or two,
  // which the next rand value shows.
  const int32_t expectedFirst = ShopRandom::ChanceOf(r[0], 10) ? 0 : 1;
  EXPECT_EQ(stock.ChooseMaterial(shape), expectedFirst);
  EXPECT_EQ(plat::CrtRand(), expectedFirst == 0 ? r[1] : r[2]);

  // Every candidate far off: a seed whose two chance tests fail falls back
  // to a shuffled candidate.
  g_ItemDatabase.materials.records[1].valuePerUnit = 0.5f;
  // Both metals now have chance 10, so the search looks for a seed whose first two draws both fail
  // at 10. The third draw is then the one that shuffles the candidates.
  uint32_t seed = 1;
  while (ShopRandom::ChanceOf(RandAfter(seed, 2)[0], 10) || ShopRandom::ChanceOf(RandAfter(seed, 2)[1], 10)) ++seed;
  // With two candidates the shuffle makes one draw modulo 2: an even value swaps them and puts 1
  // in front, an odd one leaves 0 there.
  const std::vector<int32_t> fallback = RandAfter(seed, 3);
  EXPECT_EQ(stock.ChooseMaterial(shape), fallback[2] % 2 == 0 ? 1 : 0) << "candidates 0 and 1, shuffled once";

  // No candidate: the third entry lacks the amount, wood does not match.
  stock.m_Materials = {{0, 20, 50, 2}};
  const std::vector<int32_t> none = RandAfter(5, 1);
  EXPECT_EQ(stock.ChooseMaterial(shape), -1);
  EXPECT_EQ(plat::CrtRand(), none[0]) << "no draw";
}

TEST_F(ShopTest, TemplateRunesWithinTheBudget) {
  CParty goods;
  goods.Init();
  CShopStock stock(&goods);
  for (int i = 0; i < g_SpellDatabase.GetPrototypeCount(); ++i) stock.AddPrototype(i);
  for (int i = 0; i < g_SpellDatabase.GetRuneCount(); ++i) stock.AddRune(i);
  // Templates are prepared once the prototypes and runes are in the stock, because building looks
  // runes up among those filed by their code.
  stock.PrepareTemplates({});

  // Codes are joined in the order the runes were appended, so the test also pins required runes
  // before repeated ones.
  auto runeCodes = [](const std::vector<const SSpellRune*>& runes) {
    std::string codes;
    for (const SSpellRune* rune : runes) codes += rune->GetCode() + " ";
    return codes;
  };
  auto make = [](const char* prototype, CStringArray required, CStringArray optional, const char* repeated) {
    SSpellTemplate t;
    t.prototype = prototype;
    t.requiredRunes = std::move(required);
    t.optionalRunes = std::move(optional);
    t.repeatedRune = repeated;
    return t;
  };
  // Fireball: skill 2, complexity 2, mana 10; heal: skill 0, complexity 1,
  // mana 5. Every rune: complexity 1, mana 1.
  struct SCase {
    SSpellTemplate spellTemplate;
    float budget;
    bool makes;
    std::string runes;
  };
  // The budget limits complexity and may be met exactly. Fireball with a needs 2 + 1 = 3, which
  // fits 3.9 but not 2.9. Heal starts at 1, so a budget of 5 leaves room for four r. Nine required
  // runes fail whatever the budget, and with eight the repeated rune finds no place. The codes x
  // and zz are passed over without failing the template, whereas a required d beyond the budget
  // fails it and leaves the list empty.
  const SCase cases[] = {
      {make("fireball", {"a"}, {}, ""), 3.9f, true, "a "},
      {make("fireball", {"a"}, {}, ""), 2.9f, false, ""},
      {make("fireball", {"a", "d", "e", "r", "t", "fe", "ff", "fg", "fh"}, {}, ""), 100, false, ""},
      {make("fireball", {"a", "d", "e", "r", "t", "fe", "ff", "fg"}, {}, "ic"), 100, true, "a d e r t fe ff fg "},
      {make("fireball", {"x", "zz"}, {}, ""), 2, true, ""},
      {make("heal", {}, {}, "r"), 5, true, "r r r r "},
      {make("heal", {}, {}, "m"), 100, true, "m "},
      {make("heal", {"d"}, {}, "ic"), 1, false, ""},
      {make("unknown", {}, {}, ""), 100, false, ""},
  };
  for (const SCase& c : cases) {
    float budgets[8] = {};
    // The budgets are made equal so that a case does not depend on which of the eight the
    // prototype's skill picks.
    for (float& b : budgets) b = c.budget;
    std::vector<const SSpellRune*> runes;
    const bool makes = stock.BuildTemplateRunes(c.spellTemplate, budgets, runes) != nullptr;
    EXPECT_EQ(makes, c.makes) << c.spellTemplate.prototype << " " << c.budget;
    EXPECT_EQ(runeCodes(runes), c.runes) << c.spellTemplate.prototype << " " << c.budget;
  }

  // Optional runes: each takes a fresh P, and only P > 49 appends it.
  const std::vector<int32_t> p = PercentsAfterSeed(3);
  float budgets[8];
  for (float& b : budgets) b = 100;
  std::vector<const SSpellRune*> runes;
  // A budget of 100 leaves the percents alone to decide. This must be the first use of the Isaac
  // state after PercentsAfterSeed, or p would no longer line up with d, r and t.
  stock.BuildTemplateRunes(make("fireball", {}, {"d", "r", "t"}, ""), budgets, runes);
  std::string expected;
  if (p[0] > 49) expected += "d ";
  if (p[1] > 49) expected += "r ";
  if (p[2] > 49) expected += "t ";
  EXPECT_EQ(runeCodes(runes), expected);
}

TEST_F(ShopTest, PreparedRunesKeepTheStrongestOfEachKind) {
  CSpellDbWriter spells = TestSpells();
  spells.AddRune("Area 2", "a2", 5);      // stronger area: replaces "a"
  spells.AddRune("Area 3", "a3", 5);      // a tie keeps "a2"
  spells.AddRune("Hostile 2", "fe2", 0);  // f and i runes: the last one wins
  spells.AddRune("Filter", "f", 0);       // filed under its one letter
  ReadSpells(spells.Build());
  CParty goods;
  goods.Init();
  CShopStock stock(&goods);
  for (int i = 0; i < g_SpellDatabase.GetRuneCount(); ++i) stock.AddRune(i);
  stock.PrepareTemplates({});
  // Gives the code of the rune filed under the key, or "-" if there is none. The key is the rune's
  // kind, which is one letter or, for f and i runes, two, so "a" can lead to the rune "a2".
  auto filed = [&](const char* key) {
    for (const auto& [code, index] : stock.m_RunesByCode)
      if (code == key) return g_SpellDatabase.GetRune(index)->GetCode();
    return CString("-");
  };
  EXPECT_EQ(filed("a"), "a2");
  EXPECT_EQ(filed("fe"), "fe2");
  EXPECT_EQ(filed("ic"), "ic");
  EXPECT_EQ(filed("f"), "f");
  EXPECT_EQ(filed("x"), "-") << "other runes are not filed";
  EXPECT_EQ(filed("m"), "m");
}

TEST_F(ShopTest, GenerateGoodsTakesEachShapeOnceAndSkipsWhatCannotBeMade) {
  CParty goods;
  goods.Init();
  CShopStock stock(&goods);
  stock.m_WeaponShapes = {0, 1};          // long sword (metal), bow (wood)
  // The 50 units would do for sixteen swords at 3 each, yet one is expected, since a shape is
  // taken once.
  stock.m_Materials = {{0, 20, 50, 50}};  // iron only: the bow has no material
  CShopStock::ItemList items;
  stock.GenerateGoods(stock.m_WeaponShapes, kItemKindWeapon, 40, 50, items, nullptr);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->GetShapeIndex(), 0);
  EXPECT_EQ(items[0]->GetMaterialId(), 0);
  EXPECT_EQ(stock.m_WeaponShapes, (std::vector<int32_t>{0, 1})) << "all taken: no shuffle";
  EXPECT_EQ(stock.m_Materials[0].available, 47) << "the sword's amount is taken off";

  // Quick items: the "none" material type, the rod (a wand of wood) skipped
  // without material, class 8 potions get their 20-49 count.
  items.clear();
  stock.m_QuickItemShapes = {1, 2};
  g_ItemDatabase.quickItems.records[2].category = "wand";
  stock.GenerateGoods(stock.m_QuickItemShapes, kItemKindQuick, 40, 50, items, nullptr);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->GetShapeIndex(), 1);
  // Nothing seeds rand in this test, so the count can be held to its bounds but not to one value.
  EXPECT_GE(items[0]->m_Count, 20);
  EXPECT_LE(items[0]->m_Count, 49);
}

// Names, counts and spells of goods, one line each.
std::vector<std::string> Describe(CParty& goods) {
  std::vector<std::string> lines;
  for (const auto& item : goods.m_Inventory) {
    std::string line = std::to_string(item->GetKind()) + ":" + std::to_string(item->GetShapeIndex()) + "." +
                       std::to_string(item->GetMaterialId()) + " x" + std::to_string(item->m_Count);
    if (auto* loot = dynamic_cast<CItemLoot*>(item.Get())) line += " #" + std::to_string(loot->m_RecordIndex);
    if (CSpell* spell = item->GetSpell()) {
      line += " " + spell->GetPrototype()->key + "{";
      // A rune is stored as its database index + 1, with 0 for an empty place, so 1 comes off
      // before the lookup.
      for (int i = 0; i < spell->GetRuneCount(); ++i) line += g_SpellDatabase.GetRune(spell->m_Runes[i] - 1)->GetCode();
      line += "}";
    }
    lines.push_back(line);
  }
  return lines;
}

// Gives the number of goods that carry a spell, to be compared with the number of live spells in
// the party's manager.
int CountSpells(CParty& goods) {
  int n = 0;
  for (const auto& item : goods.m_Inventory) n += item->GetSpell() != nullptr;
  return n;
}

TEST_F(ShopTest, TheCampSequenceOnShop3GivesPinnedGoods) {
  g_PartyRoster.NewSinglePlayerGame();
  CShop* shop = g_PartyRoster.FindShop(3);
  ASSERT_NE(shop, nullptr);
  ASSERT_TRUE(shop->m_Restock);
  const float lowest[8] = {};
  // Fireball has skill 2, and the pinned fireball{arrfe} has complexity 2 + 4 = 6, exactly what
  // the third limit allows. The other limits are 5.
  const float highest[8] = {5, 5, 6, 5, 5, 5, 5, 5};
  // Both generators are seeded after the game has been set up and right before the restocks. The
  // crafted goods go on from where the magic goods left the generators, so the order of the two
  // calls is part of what is pinned.
  plat::CrtSrand(1);
  SeedIsaac();
  shop->SetSkillLimits(lowest, highest);
  shop->RestockMagicGoods();
  shop->RestockCraftedGoods();
  shop->m_Restock = 0;

  // Kind:shape.material xcount, #record index of loot, spell{runes}.
  const std::vector<std::string> magic = {
      "12296:0.0 x1 heal{dr}", "12296:0.0 x1 heal{m}", "12296:0.0 x1 fireball{arrfe}",
      "12296:0.0 x1 storm{}",  "12296:0.0 x1 wall{}",  "12295:3.0 x1 #0",
      "12295:3.0 x2 #1",       "12295:3.0 x1 #2",      "12295:3.0 x3 #3",
      "12295:4.0 x38 #0",      "12295:4.0 x34 #1",     "12295:4.0 x30 #2",
      "12295:4.0 x47 #3",      "12295:4.0 x45 #4",     "12295:4.0 x43 #5",
      "12295:4.0 x25 #6",      "12295:4.0 x46 #7",     "12295:4.0 x42 #8",
      "12295:4.0 x35 #9",      "12295:4.0 x29 #10",    "12295:4.0 x20 #11",
      "12295:4.0 x22 #12",     "12295:4.0 x31 #13",    "12295:4.0 x24 #14",
  };
  // Read with the fixture's lists, 12292:1.1 is the oak bow and 12294:2.1 the oak rod. The bad
  // potion, 12294:3.0, gets its count like the healing potion but no spell, as its spell is
  // unknown. Quick item instructions start at #1, so the spell container has none.
  const std::vector<std::string> crafted = {
      "12292:0.0 x1 fireball{}", "12292:1.1 x1",    "12293:0.0 x1 heal{}", "12293:1.0 x1",     "12294:0.0 x1",
      "12294:1.0 x38 heal{}",    "12294:2.1 x1",    "12294:3.0 x24",       "12294:4.0 x1",     "12295:1.0 x2 #0",
      "12295:1.0 x2 #1",         "12295:5.0 x1 #0", "12295:5.0 x2 #1",     "12295:6.0 x3 #1",  "12295:6.0 x3 #2",
      "12295:6.0 x2 #3",         "12295:6.0 x1 #4", "12295:0.0 x42 #0",    "12295:0.1 x49 #1",
  };
  EXPECT_EQ(Describe(shop->m_MagicGoods), magic);
  EXPECT_EQ(Describe(shop->m_CraftedGoods), crafted);

  // Equal numbers show that a live spell belongs to an item in stock: one left over from a build
  // that was given up would make the manager's count larger.
  EXPECT_EQ(shop->m_MagicGoods.GetSpellManager()->GetInstanceCount(), CountSpells(shop->m_MagicGoods));
  EXPECT_EQ(shop->m_CraftedGoods.GetSpellManager()->GetInstanceCount(), CountSpells(shop->m_CraftedGoods));
}

}  // namespace
