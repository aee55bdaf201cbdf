#include "objects/AppearanceTable.h"

#include <gtest/gtest.h>

#include "foundation/MemorySave.h"
#include "rules/ItemDatabase.h"
#include "tests/objects/MapObjectRoundTrip.h"
#include "tests/objects/UnitFixture.h"

namespace {

class AppearanceTableTest : public testing::Test {
 protected:
  void SetUp() override { g_ItemDatabase.materials.records.resize(2); }

  // A unit of the world; a hero wears the helmet of shape 0 and holds the
  // weapon of shape `weapon` in slot 0.
  CUnit* Unit(int32_t code, int32_t prototype, float visual, uint16_t weapon = 1) {
    auto* unit = dynamic_cast<CUnit*>(world.Make(code));
    unit->SetUserWord(prototype);
    unit->m_Visual[0] = unit->m_Visual[1] = unit->m_Visual[2] = visual;
    if (code == kCodeHero) {
      unit->EquipArmor(shelf.Make(kItemKindArmor, 0, 1));
      unit->AddWeapon(shelf.Make(kItemKindWeapon, weapon, 0));
      unit->activeWeapon = 0;
    }
    return unit;
  }

  CItemFixture records;
  CItemShelf shelf;
  CObjectTestWorld world{true};
};

TEST_F(AppearanceTableTest, LooksAreGroupedByPrototypeEquipmentAndVisuals) {
  CAppearanceTable table;
  CUnit* a = Unit(kCodeHero, 3, 0.5f);
  table.AddUnit(*a);
  table.AddUnit(*Unit(kCodeHero, 3, 0.5f));
  ASSERT_EQ(table.byVisual[3].size(), 1u);
  const SAppearanceSetEx& shared = table.byVisual[3].begin()->second.at(0);
  EXPECT_EQ(shared.unit, -1) << "a second unit of the look";
  EXPECT_EQ(shared.armour, (std::vector<int32_t>{1, -1, -1, -1, -1, -1, -1}));
  EXPECT_EQ(shared.weapons, (std::vector<int32_t>{1 << 16, -1, -1, -1}));
  EXPECT_EQ(shared.weaponInHand, 0);
  ASSERT_EQ(table.byPrototype[3].size(), 1u);
  EXPECT_EQ(table.byPrototype[3][0].unit, -1);

  // Visual parameters alone part table A, not table B.
  CUnit* tall = Unit(kCodeHero, 3, 0.75f);
  table.AddUnit(*tall);
  EXPECT_EQ(table.byVisual[3].size(), 2u);
  EXPECT_EQ(table.byPrototype[3].size(), 1u);
  // An item outside the tables counts as none: a weapon shape beyond the two.
  CUnit* odd = Unit(kCodeHero, 4, 0.5f, 9);
  table.AddUnit(*odd);
  EXPECT_EQ(table.byPrototype[4][0].weapons[0], -1);
  EXPECT_EQ(table.byPrototype[4][0].unit, odd->GetKey());

  // A unit that is no humanoid: its figure's part names, no equipment.
  CUnit* beast = Unit(kCodeUnit1, -1, 0.5f);
  static_cast<CMapObjectServer*>(beast->GetHalf())->partNames = {"bd", "hd"};
  table.AddUnit(*beast);
  const SAppearanceSetEx& look = table.byVisual[-1].begin()->second.at(0);
  EXPECT_TRUE(look.armour.empty() && look.weapons.empty());
  EXPECT_EQ(look.weaponInHand, 255);
  EXPECT_EQ(look.names, (CStringArray{"bd", "hd"}));
  EXPECT_EQ(CAppearanceTable::PackVisualKey(tall->m_Visual), (95u << 20) | (95u << 10) | 95u);

  // Written and read back into the two lists.
  CMemorySave stream;
  table.Write(stream);
  stream.Seek(0);
  std::vector<SAppearanceSetEx> extended;
  std::vector<SAppearanceSet> plain;
  ASSERT_EQ(CAppearanceTable::Read(stream, extended, plain), 1);
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());
  ASSERT_EQ(extended.size(), 4u);
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(extended[0].prototype, -1) << "0xFFFF reads back as -1";
  EXPECT_EQ(extended[0].names, look.names);
  EXPECT_EQ(extended[1].visual[0], 0.5f);
  EXPECT_EQ(extended[2].unit, tall->GetKey());
  EXPECT_EQ(plain[1].armour, shared.armour);
}

TEST_F(AppearanceTableTest, BrokenBlocksAreRefused) {
  CAppearanceTable table;
  table.AddUnit(*Unit(kCodeHero, 3, 0.5f));
  CMemorySave good;
  table.Write(good);
  std::vector<SAppearanceSetEx> extended;
  std::vector<SAppearanceSet> plain;
  // Cut anywhere: refused, both lists empty.
  for (uint32_t keep = 0; keep < good.GetSize(); keep += 3) {
    CMemorySave cut;
    cut.Write(good.GetBuffer(), keep);
    cut.Seek(0);
    EXPECT_EQ(CAppearanceTable::Read(cut, extended, plain), 0) << keep;
    EXPECT_TRUE(extended.empty() && plain.empty());
  }
  // More armour than slots, a record count and a name count beyond the bytes.
  struct SCase {
    uint32_t at;
    int32_t value;
  };
  for (const SCase& c : {SCase{0, 1000000}, SCase{6, 8}, SCase{6 + 4 + 28 + 4 + 16 + 1 + 4 + 12, 5000}}) {
    CMemorySave bad(good);
    std::memcpy(bad.GetBuffer() + c.at, &c.value, 4);
    bad.Seek(0);
    EXPECT_EQ(CAppearanceTable::Read(bad, extended, plain), 0) << c.at;
  }
}

}  // namespace
