/*
 * Builds items through the fixture's item and spell managers, by name, by kind and indices, or
 * step by step with the constructor, and checks what comes out: composed numbers, spells,
 * equality, copies, display names, values and save records. Make and Hold both append to `held`,
 * which keeps the items alive, so some tests address an item by its place in that list. The spells
 * are counted objects of their own manager; several tests compare instance or reference counts to
 * see that nothing stays behind. Expected numbers follow from the fixture's tables, so a changed
 * table row changes them here too.
 */
#include "rules/Item.h"

#include <gtest/gtest.h>

#include <sstream>

#include "foundation/FatalError.h"
#include "foundation/LogChannels.h"
#include "foundation/MemorySave.h"
#include "rules/ItemConstructor.h"
#include "rules/ItemManager.h"
#include "rules/SpellManager.h"
#include "tests/rules/RulesFixture.h"

namespace {

using ItemTest = RulesTest;

// Every line the EVENT channel prints while it lives.
class CEventCapture {
 public:
  // The initializer copies the mask before the body sets bit 2, so the destructor can put back
  // exactly the value found here.
  CEventCapture() : m_Mask(g_LogFilterMask) {
    g_LogFilterMask |= 2;
    // The lambda keeps `this`, so the object has to stay at its address while the sink is
    // installed. Its parameter hides the member of the same name, hence `this->text`.
    m_Previous = SetConsolePrintSink([this](const CString& text) { this->text += text; });
  }
  // Giving back the previous sink ends the use of the captured `this` before the object is gone.
  // Nested captures have to end in reverse order, or an older sink would be restored too early.
  ~CEventCapture() {
    SetConsolePrintSink(m_Previous);
    g_LogFilterMask = m_Mask;
  }
  // Prints are appended without a separator, so tests look for a message with find instead of
  // comparing the whole text.
  CString text;

 private:
  int32_t m_Mask;
  ConsolePrintSink m_Previous;
};

// One item of each class is built by name and compared with the table values it is composed from.
// The exact float comparisons work for sums like 10 + 7.5 because binary floats hold them without
// rounding.
TEST_F(ItemTest, CompositionPerClass) {
  // Long sword (value 10, material amount 3) of iron (2.5 per unit): 10 + 7.5.
  auto* sword = static_cast<CItemWeapon*>(Make("long sword.iron"));
  EXPECT_EQ(sword->GetKind(), kItemKindWeapon);
  EXPECT_STREQ(sword->GetClassName(), "CItemWeapon");
  EXPECT_EQ(sword->m_Value, 17.5f);
  EXPECT_EQ(sword->m_Weight, 8.0f);
  EXPECT_EQ(sword->m_PlainAttribute, 0.25f);
  EXPECT_EQ(sword->m_MaxCharge, 15.0f);
  // A new item starts fully charged and undamaged: charge equals its maximum of 15, and durability
  // its maximum of 150.
  EXPECT_EQ(sword->m_Charge, 15.0f);
  EXPECT_EQ(sword->m_ChargeRate, 0.001f);
  EXPECT_EQ(sword->m_MaxDurability, 150.0f);
  EXPECT_EQ(sword->m_Durability, 150.0f);
  EXPECT_EQ(sword->m_SpellCapacity, 3);
  EXPECT_EQ(sword->m_MinDamage, 8.0f);
  EXPECT_EQ(sword->m_DamageRange, 4.0f);
  EXPECT_EQ(sword->m_Range, 1.5f);
  // The type word holds the shape index in its high 16 bits and the material index in the low 16.
  // Long sword and iron are both index 0, giving 0; the boots of oak below are shape 1 and
  // material 1.
  EXPECT_EQ(sword->GetTypeWord(), 0u);
  EXPECT_EQ(sword->m_Count, 1);

  // Helm: first block 2 × iron k+1 × 0.5; other parts iron k+1 × 1 × 2.
  auto* helm = static_cast<CItemArmor*>(Make("iron helm.iron"));
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(helm->m_FirstProtection[k], static_cast<float>(k + 1)) << k;
    EXPECT_EQ(helm->m_OtherProtection[k], 2.0f * static_cast<float>(k + 1)) << k;
  }
  auto* boots = static_cast<CItemArmor*>(Make("boots.oak"));
  EXPECT_EQ(boots->m_FirstProtection[0], 0.0f) << "a first-block factor of 0 protects nothing";
  EXPECT_EQ(boots->GetTypeWord(), 1u << 16 | 1);

  auto* scroll = static_cast<CItemQuick*>(Make("spell container [heal]"));
  EXPECT_EQ(scroll->GetKind(), kItemKindSpell);
  EXPECT_EQ(scroll->m_QuickValue, 3);
  EXPECT_EQ(scroll->m_Value, 5.0f + 50.0f) << "a scroll's value includes its spell's price";

  auto* potion = static_cast<CItemQuick*>(Make("healing potion"));
  EXPECT_EQ(potion->GetKind(), kItemKindQuick);
  ASSERT_NE(potion->GetSpell(), nullptr) << "class 8 carries the spell of its shape";
  EXPECT_EQ(potion->GetSpell()->GetPrototypeIndex(), 1);
  EXPECT_EQ(potion->m_Value, 7.0f) << "whose price is not added";
  // Shape 1 without a material. The low half is 0 here just as it is for iron, so the type word
  // alone does not tell "no material" from the first material.
  EXPECT_EQ(potion->GetTypeWord(), 1u << 16);
  EXPECT_EQ(Make("bad potion")->GetSpell(), nullptr) << "an invalid spell text gives no spell and no error";

  auto* key = static_cast<CItemQuest*>(Make("old key"));
  EXPECT_EQ(key->m_QuestItemId, 42);
  // The quest id 42 appears again as the middle number of the triple; an item of another kind,
  // like the sword, returns the default triple.
  EXPECT_EQ(key->GetQuestIds(), (SItemQuestIds{{8, 42, 0}}));
  EXPECT_EQ(sword->GetQuestIds(), SItemQuestIds());

  auto* ore = static_cast<CItemLoot*>(Make("material.oak"));
  EXPECT_EQ(ore->m_LootKind, 1);
  EXPECT_EQ(ore->m_RecordIndex, 1) << "material loot records its material's id";
  EXPECT_EQ(static_cast<CItemLoot*>(Make("material"))->m_RecordIndex, 7) << "without material, its own tag 23";
}

// Drives the constructor by hand: a manager first, then BeginCreateItem, the setters, and
// EndCreateItem, which either hands over the item or returns null. The reference and instance
// counts show who owns what after each step.
TEST_F(ItemTest, TheConstructor) {
  CItemConstructor& c = *world.GetItemConstructor();
  // The manager already has other holders, so the test compares against this starting count
  // instead of a fixed number.
  const int32_t managerCount = Items().GetRefCount();
  c.SetManager(&Items());
  EXPECT_EQ(Items().GetRefCount(), managerCount + 1);
  c.BeginCreateItem(kItemKindWeapon, -1);
  EXPECT_EQ(c.GetFlags() & CItemConstructor::kBuilding, CItemConstructor::kBuilding);
  c.SetShape(GetWeaponShape(0));
  int32_t capacity = 0;
  float charge = 0;
  // The limits depend on both shape and material, so the call fails until the material is set and
  // then gives the sword's capacity 3 and charge 15.
  EXPECT_FALSE(c.GetSpellLimits(capacity, charge)) << "a weapon without material";
  c.SetMaterial(GetMaterialRecord(0));
  EXPECT_TRUE(c.GetSpellLimits(capacity, charge));
  EXPECT_EQ(capacity, 3);
  EXPECT_EQ(charge, 15.0f);
  CItem* item = c.EndCreateItem();
  ASSERT_NE(item, nullptr);
  // The constructor keeps no reference to the finished item. The caller must take one, which Hold
  // does below.
  EXPECT_EQ(item->GetRefCount(), 0) << "handed over";
  EXPECT_EQ(c.GetFlags() & CItemConstructor::kBuilding, 0u);
  Hold(item);

  // Without material a weapon fails and goes back to the manager.
  const int before = Items().GetInstanceCount();
  c.BeginCreateItem(kItemKindArmor, -1);
  c.SetShape(GetArmorShape(0));
  EXPECT_EQ(c.EndCreateItem(), nullptr);
  // BeginCreateItem had already made an instance, so an unchanged count means the failed one was
  // given back.
  EXPECT_EQ(Items().GetInstanceCount(), before);
  // A shape of another kind fails too, and so does no shape.
  c.BeginCreateItem(kItemKindArmor, -1);
  c.SetShape(GetWeaponShape(0));
  c.SetMaterial(GetMaterialRecord(0));
  EXPECT_EQ(c.EndCreateItem(), nullptr);
  c.BeginCreateItem(kItemKindQuest, -1);
  EXPECT_EQ(c.EndCreateItem(), nullptr);
  // Ending twice is harmless and returns null, whereas beginning without a manager, further down,
  // is fatal.
  EXPECT_EQ(c.EndCreateItem(), nullptr) << "nothing begun";
  EXPECT_EQ(Items().GetInstanceCount(), before);

  // A spell set for one item never reaches the next.
  CSmartPtr<CSpell> spell = Spells().CreateSpellFromString("heal");
  c.BeginCreateItem(kItemKindQuest, -1);
  c.SetShape(GetQuestItemShape(0));
  c.SetSpell(spell);
  // Reset has to drop the pending spell along with the unfinished item; otherwise the plain quest
  // item built next would carry it.
  c.Reset();
  c.BeginCreateItem(kItemKindQuest, -1);
  c.SetShape(GetQuestItemShape(0));
  CItem* plain = Hold(c.EndCreateItem());
  EXPECT_EQ(plain->GetSpell(), nullptr);
  // The same rule for a failed EndCreateItem: the spell set here must not turn up in the next
  // item, even though no Reset comes between.
  c.BeginCreateItem(kItemKindQuest, -1);
  c.SetSpell(spell);
  EXPECT_EQ(c.EndCreateItem(), nullptr);  // no shape
  c.BeginCreateItem(kItemKindQuest, -1);
  c.SetShape(GetQuestItemShape(0));
  EXPECT_EQ(Hold(c.EndCreateItem())->GetSpell(), nullptr);
  // Clearing the manager gives back the reference taken by SetManager, and leaves the constructor
  // in the state that makes the next BeginCreateItem fatal.
  c.SetManager(nullptr);
  EXPECT_EQ(Items().GetRefCount(), managerCount);

  ExpectFatal([&] { c.BeginCreateItem(kItemKindWeapon, -1); }, "CItemConstructor::BeginCreateItem.\n");
  c.SetManager(&Items());
  // An unknown kind is fatal at this level, while CreateItemOfKind returns null for the same
  // 12345.
  ExpectFatal([&] { c.BeginCreateItem(12345, -1); }, "CItemConstructor::BeginCreateItem.\n");
  // Destroy also gives up the manager reference, with no SetManager(nullptr) needed before it.
  c.Destroy();
  EXPECT_EQ(Items().GetRefCount(), managerCount);
}

// A name is a shape, a dot, a material and an optional bracketed part. Case and spaces inside the
// brackets do not matter, and a further dotted part is ignored. The brackets hold a spell, except
// for material loot, where they hold the stack count; a count that is zero, negative, too large or
// not purely a number becomes 1.
TEST_F(ItemTest, NamesGiveTheirItems) {
  struct Case {
    const char* name;
    int32_t kind;  // 0: none
    // Shape index << 16 | material index: "rod.oak" is shape 2 and material 1, so 2u << 16 | 1.
    uint32_t type;
    int prototype;  // of the spell, -1 none
    int32_t count;
  };
  const Case cases[] = {
      {"long sword.iron [fireball{a;r}]", kItemKindWeapon, 0, 0, 1},
      {"LONG SWORD.IRON.whatever [ Fireball ]", kItemKindWeapon, 0, 0, 1},
      {"bow.oak", kItemKindWeapon, 1u << 16 | 1, -1, 1},
      {"boots.iron [nothing]", kItemKindArmor, 1u << 16, -1, 1},  // an unknown spell: no spell
      {"rod.oak[[heal]]", kItemKindQuick, 2u << 16 | 1, 1, 1},
      {"spell container [storm]", kItemKindSpell, 0, 2, 1},
      {"Spell Container [wall{x}]", kItemKindSpell, 0, 3, 1},
      {"old key", kItemKindQuest, 0, -1, 1},
      {"material.iron [5]", kItemKindLoot, 0, -1, 5},
      {"material.iron [0]", kItemKindLoot, 0, -1, 1},
      {"material.iron [-3]", kItemKindLoot, 0, -1, 1},
      {"material.iron [2x]", kItemKindLoot, 0, -1, 1},
      {"material.iron [99999999999]", kItemKindLoot, 0, -1, 1},
      {"Material.Oak [ 7 ]", kItemKindLoot, 1, -1, 7},
      {"gem", kItemKindLoot, 2u << 16, -1, 1},
      {"spell container", 0, 0, -1, 0},
      {"spell container [nothing]", 0, 0, -1, 0},
      {"axe.iron", 0, 0, -1, 0},
      {"long sword", 0, 0, -1, 0},       // a weapon needs its material
      {"long sword.gold", 0, 0, -1, 0},  // an unknown material is none
      {"", 0, 0, -1, 0},
      {".", 0, 0, -1, 0},
  };
  for (const Case& c : cases) {
    CItem* item = Items().CreateItem(c.name);
    // Kind 0 marks a name that must be refused; the other columns of such a row are not looked at.
    if (!c.kind) {
      EXPECT_EQ(item, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(item, nullptr) << c.name;
    // Held before the checks, so that an item whose checks fail is still released by held.clear()
    // below and does not disturb the spell count.
    Hold(item);
    EXPECT_EQ(item->GetKind(), c.kind) << c.name;
    EXPECT_EQ(item->GetTypeWord(), c.type) << c.name;
    // A missing spell is mapped to -1, which lets one comparison cover both the presence of a
    // spell and its prototype.
    EXPECT_EQ(item->GetSpell() ? item->GetSpell()->GetPrototypeIndex() : -1, c.prototype) << c.name;
    EXPECT_EQ(item->m_Count, c.count) << c.name;
  }
  // Runes are separated by semicolons inside the braces, so {a;r} makes two.
  EXPECT_EQ(Hold(Items().CreateItem("long sword.iron [fireball{a;r}]"))->GetSpell()->GetRuneCount(), 2);
  held.clear();
  EXPECT_EQ(Spells().GetInstanceCount(), 0) << "no spell is left behind by a refused or released item";
}

// A refused name gives null and a message on the EVENT channel, and the program goes on.
TEST_F(ItemTest, RefusedNamesAreLoggedNotFatal) {
  CEventCapture events;
  EXPECT_EQ(Items().CreateItem("Axe.iron"), nullptr);
  EXPECT_EQ(Items().CreateItem("long sword.gold [heal]"), nullptr);
  // The lookup message shows the shape part alone and in lower case, "axe" for "Axe.iron"; the
  // second message repeats the requested name in full.
  EXPECT_NE(events.text.find("Can't find prototype for item \"axe\".\n"), CString::npos) << events.text;
  EXPECT_NE(events.text.find("Can't create item \"long sword.gold [heal]\".\nCheck shape and material names\n"),
            CString::npos)
      << events.text;
  EXPECT_EQ(Spells().GetInstanceCount(), 0) << "the spell of the refused item went back";
}

// For these loot items the part before the dot names the loot shape and the part after it a record
// in another table, which ends up in m_RecordIndex. The item is created even if that record is not
// found; the index is then -1.
TEST_F(ItemTest, InstructionsNameTheirRecord) {
  struct Case {
    const char* name;
    int32_t index;
  };
  const Case cases[] = {
      {"instruction weapon.bow", 1},
      {"instruction weapon.club", -1},
      {"instruction armor.boots", 1},
      {"instruction quick item.rod", 2},
      {"prototype.HEAL", 1},
      {"rune.ic", 12},
      {"rune.zz", -1},
      {"instruction weapon", 0},  // one part: the shape's own tag 23
  };
  for (const Case& c : cases) {
    // The dynamic cast gives null for any other class, so a name that leads to the wrong kind of
    // item stops at the assert.
    auto* loot = dynamic_cast<CItemLoot*>(Make(c.name));
    ASSERT_NE(loot, nullptr) << c.name;
    EXPECT_EQ(loot->m_RecordIndex, c.index) << c.name;
  }
}

TEST_F(ItemTest, ItemsOfKind) {
  // The arguments are kind, shape index, material index and key. Shape 0 with material 0 is the
  // same sword that "long sword.iron" gives.
  CItem* sword = Hold(Items().CreateItemOfKind(kItemKindWeapon, 0, 0, -1));
  ASSERT_NE(sword, nullptr);
  EXPECT_TRUE(sword->IsEqual(*Make("long sword.iron")));
  EXPECT_EQ(Items().CreateItemOfKind(kItemKindWeapon, 0, 9, -1), nullptr) << "no such material";
  CItem* keyed = Hold(Items().CreateItemOfKind(kItemKindQuest, 0, 0, 4321));
  EXPECT_EQ(keyed->GetKey(), 4321);
  // A shape index whose low 16 bits are all ones is taken as 0.
  EXPECT_EQ(Hold(Items().CreateItemOfKind(kItemKindQuick, 0xFFFF, 0, -1))->GetTypeWord(), 0u);
  CItem* scroll = Hold(Items().CreateItemOfKind(kItemKindSpell, 0, 0, -1));
  EXPECT_STREQ(scroll->GetClassName(), "CItemSpell");
  // By name a spell container without a spell is refused, but by kind it can be made empty. The
  // save test relies on this: it creates the bare item first and lets Load attach the spell.
  EXPECT_EQ(scroll->GetSpell(), nullptr);
  EXPECT_EQ(Items().CreateItemOfKind(kItemKindLoot, 99, 0, -1), nullptr);
  EXPECT_EQ(Items().CreateItemOfKind(12345, 0, 0, -1), nullptr);

  CItem* copy = Hold(world.CreateItem(Make("rod.oak [fireball{a}]")));
  ASSERT_NE(copy, nullptr);
  // Make appended the rod to `held` and Hold then appended the copy, so the source is the second
  // entry from the end.
  EXPECT_TRUE(copy->IsEqual(*held[held.size() - 2]));
  EXPECT_NE(copy->GetSpell(), held[held.size() - 2]->GetSpell()) << "a spell of its own";
  EXPECT_EQ(world.CreateItem(nullptr), nullptr);

  EXPECT_EQ(Items().CreateSpellScroll("heal", nullptr), nullptr);
  EXPECT_EQ(Items().CreateSpellScroll("", &Spells()), nullptr);
  CItemDbWriter noScroll = TestItems();
  // CreateSpellScroll looks its shape up by name, so renaming this one shape makes it fail even
  // with a good spell and a manager.
  noScroll.quickItems[0].name = "scroll";
  ReadItems(noScroll.Build());
  EXPECT_EQ(Items().CreateSpellScroll("heal", &Spells()), nullptr) << "no shape named \"spell container\"";
}

// IsEqual compares the type, the spell with its runes and the state of the class, such as
// m_WeaponState or m_OtherFlags. Count and charge rate are left out, so stacks of different size
// can be equal.
TEST_F(ItemTest, EqualityAndCopies) {
  CItem* a = Make("long sword.iron [fireball{a}]");
  CItem* b = Make("long sword.iron [fireball{a}]");
  EXPECT_TRUE(a->IsEqual(*b));
  // These two changes serve twice: they must not affect equality here, and further down they show
  // that CopyTo carries over the charge rate of 0.5 but not the count of 10.
  b->m_Count = 10;
  b->m_ChargeRate = 0.5f;
  EXPECT_TRUE(a->IsEqual(*b)) << "count and charge rate do not count";
  EXPECT_FALSE(a->IsEqual(*Make("long sword.iron [fireball{r}]"))) << "other runes";
  EXPECT_FALSE(a->IsEqual(*Make("long sword.iron"))) << "one without spell";
  EXPECT_FALSE(a->IsEqual(*Make("long sword.oak [fireball{a}]")));
  CItem* c = Make("long sword.iron [fireball{a}]");
  static_cast<CItemWeapon*>(c)->m_WeaponState = 1;
  EXPECT_FALSE(a->IsEqual(*c));
  CItem* helm = Make("iron helm.iron");
  CItem* helm2 = Make("iron helm.iron");
  static_cast<CItemArmor*>(helm2)->m_OtherFlags = 1;
  EXPECT_FALSE(helm->IsEqual(*helm2));
  EXPECT_FALSE(Make("material.iron [3]")->IsEqual(*Make("material.oak [3]")));
  EXPECT_TRUE(Make("material.iron [3]")->IsEqual(*Make("material.iron [9]")));

  // Copying a stack of 10 gives one piece with a spell of its own.
  CItem* target = Make("long sword.oak");
  // The target starts as an oak sword without spell. The same kind is enough for a copy; shape,
  // material and spell are all overwritten.
  ASSERT_TRUE(b->CopyTo(*target, &Spells()));
  EXPECT_EQ(target->m_Count, 1);
  EXPECT_TRUE(target->IsEqual(*b));
  EXPECT_EQ(target->m_ChargeRate, 0.5f);
  EXPECT_NE(target->GetSpell(), b->GetSpell());
  // The new spell has the target as its only holder, so it goes away with it.
  EXPECT_EQ(target->GetSpell()->GetRefCount(), 1);
  auto* armorCopy = static_cast<CItemArmor*>(Make("boots.iron"));
  ASSERT_TRUE(helm2->CopyTo(*armorCopy, &Spells()));
  EXPECT_EQ(armorCopy->m_OtherFlags, 1);
  EXPECT_TRUE(armorCopy->IsEqual(*helm2));
  // Between kinds nothing changes.
  CItem* key = Make("old key");
  EXPECT_FALSE(a->CopyTo(*key, &Spells()));
  EXPECT_EQ(key->GetTypeWord(), 0u);
  // Both items are handled as CItemQuick elsewhere, yet their kinds differ, and it is the kind
  // that decides whether a copy is allowed.
  EXPECT_FALSE(Make("spell container [heal]")->CopyTo(*Make("healing potion"), &Spells()));

  // A clone follows the same rule as CopyTo: from a stack of 4 comes a single piece, with the
  // record index of the source.
  CItem* clone = Hold(Make("material.oak [4]")->Clone(&Spells()));
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->m_Count, 1);
  EXPECT_EQ(static_cast<CItemLoot*>(clone)->m_RecordIndex, 1);
  CItem* scroll = Make("spell container [fireball{a;d}]");
  CItem* scrollClone = Hold(scroll->Clone(&Spells()));
  EXPECT_TRUE(scrollClone->IsEqual(*scroll));
}

// One step adds rate × maximum and stops at the maximum: 5 + 0.1 × 10 = 6, while 9.5 + 1 is cut to
// 10. A rate of zero or less fills the item at once, and a charge above the maximum, like 12, is
// brought down to 10.
TEST_F(ItemTest, ChargeRegeneration) {
  CItem* item = Make("rod.oak");
  struct Case {
    float charge, max, rate;
    // Segment returns 1 whenever the charge changes, downwards too, and 0 if it already stands at
    // the maximum.
    int changed;
    float after;
  };
  const Case cases[] = {
      {10, 10, 0.1f, 0, 10}, {5, 10, 0.1f, 1, 6}, {9.5f, 10, 0.1f, 1, 10},
      {0, 10, 0, 1, 10},     {0, 10, -1, 1, 10},  {12, 10, 0.1f, 1, 10},
  };
  for (const Case& c : cases) {
    item->m_Charge = c.charge;
    item->m_MaxCharge = c.max;
    item->m_ChargeRate = c.rate;
    EXPECT_EQ(item->Segment(), c.changed) << c.charge << " " << c.rate;
    // Compared with a tolerance because 0.1f has no exact binary form.
    EXPECT_FLOAT_EQ(item->m_Charge, c.after) << c.charge << " " << c.rate;
  }
}

TEST_F(ItemTest, NamesAndTextKeys) {
  // items.idb does not carry the model lists; the unit rules fill them.
  g_ItemDatabase.weapons.records[0].lists[0] = {"swordmodel"};
  struct Case {
    CItem* item;
    const char* part;
    const char* model;
    const char* figure;
    const char* text;
  };
  // Worn items put "unhuma" before their part name; quick items use "qitem", the number padded to
  // four digits and the material code, so number 4 in oak is "qitem0004.oa". Text keys use the
  // number without padding: sw_03 becomes "sw3". Instructions take the names of the record they
  // point to, so the one for the iron helm shares the helm's text key but has no prefix or
  // material code in its figure.
  const Case cases[] = {
      {Make("long sword.iron"), "sw_03.ir.1", "swordmodel", "unhumasw_03.ir.1", "initwesw3weapon"},
      {Make("iron helm.oak"), "hl_02.oa.0", "", "unhumahl_02.oa.0", "initarhl2armor"},
      {Make("rod.oak"), "", "", "qitem0004.oa", "initqi4item"},
      {Make("healing potion"), "", "", "qitem0012", "initqi12item"},  // "NONE": no material code
      {Make("spell container [fireball]"), "", "", "spell0007", "initqi1item"},
      {Make("old key"), "", "", "quitem0009", "initqu9item"},
      {Make("gem"), "", "", "litem0005", "initlitr5item"},
      {Make("material.oak"), "", "", "material0001", "initlimt1item"},
      {Make("instruction weapon.bow"), "", "", "bw_01.0", "initwebw1weapon"},
      {Make("instruction armor.iron helm"), "", "", "hl_02.0", "initarhl2armor"},
      {Make("instruction quick item.rod"), "", "", "qitem0004", "initqi4item"},
      {Make("prototype.heal"), "", "", "prototype0003", "initqi1item"},
      {Make("rune.x"), "", "", "modifier0014", "initqi1item"},
      // Out-of-range loot indices give empty names.
      {Make("instruction weapon.club"), "", "", "", ""},
      {Make("prototype.frost"), "", "", "", ""},
      {Make("rune.zz"), "", "", "", ""},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.item, nullptr);
    EXPECT_EQ(c.item->GetPartName(), c.part) << c.figure;
    EXPECT_EQ(c.item->GetShapeModel(), c.model) << c.figure;
    EXPECT_EQ(c.item->GetFigureName(), c.figure) << c.text;
    EXPECT_EQ(c.item->GetTextKey(), c.text) << c.figure;
  }
  // A spell item without a spell, or with an unknown prototype, has no figure.
  CItem* scroll = Make("spell container [heal]");
  // The spell's type word also keeps its index in the high half; prototype 200 is not in the
  // table.
  scroll->GetSpell()->SetTypeWord(200u << 16);
  EXPECT_EQ(scroll->GetFigureName(), "");
  scroll->AttachSpell(nullptr);
  EXPECT_EQ(scroll->GetFigureName(), "");
  // Type words from saves and peers: nothing beyond the tables is read.
  CItem* sword = Make("long sword.iron");
  // Shape 0xFFFF and material 9 both lie outside the tables. Each query then has its own fallback:
  // an empty part name, which leaves the bare "unhuma" prefix, the code "uq", a null record, the
  // largest int32 as shape class and -1 as weapon class.
  sword->SetTypeWord(0xFFFF0009u);
  EXPECT_EQ(sword->GetPartName(), "");
  EXPECT_EQ(sword->GetFigureName(), "unhuma");
  EXPECT_EQ(sword->GetTextKey(), "");
  EXPECT_EQ(sword->GetMaterialCode(), "uq");
  EXPECT_EQ(sword->GetShapeRecord(), nullptr);
  EXPECT_EQ(sword->GetShapeClass(), 2147483647);
  EXPECT_EQ(sword->GetWeaponClass(), -1);
  // Filled with ones so that the 0 expected below can only come from the call writing it.
  float damage[7] = {1, 1, 1, 1, 1, 1, 1};
  sword->GetDamageByType(damage);
  EXPECT_EQ(damage[2], 0.0f);
  CItem* quick = Make("rod.oak");
  quick->SetTypeWord(0x00090000u);
  // Shape 9 does not exist, so the number falls back to -1, which padded to four characters reads
  // "-001".
  EXPECT_EQ(quick->GetFigureName(), "qitem-001");
  EXPECT_EQ(quick->GetTextKey(), "initqi-1item");
}

// The shape class means something different for each kind: the recovery time of a weapon, the
// quest item id of the old key, and 0 for the gem. Callers have to know the kind before they use
// the number.
TEST_F(ItemTest, ShapeQueriesAndDamage) {
  CItem* sword = Make("long sword.iron");
  CItem* helm = Make("iron helm.iron");
  CItem* boots = Make("boots.iron");
  CItem* rod = Make("rod.oak");
  EXPECT_EQ(sword->GetShapeClass(), 12) << "the recovery time";
  EXPECT_EQ(rod->GetShapeClass(), 5);
  EXPECT_EQ(Make("old key")->GetShapeClass(), 42);
  EXPECT_EQ(Make("gem")->GetShapeClass(), 0);
  // Null is also the answer for a properly built spell container, so callers must check the result
  // for valid items too.
  EXPECT_EQ(Make("spell container [heal]")->GetShapeRecord(), nullptr);
  EXPECT_EQ(sword->GetWeaponClass(), 0);
  EXPECT_EQ(helm->GetWeaponClass(), -1);
  EXPECT_EQ(helm->GetArmorSlot(), 0);
  EXPECT_EQ(boots->GetArmorSlot(), 5);
  // A weapon reports slot 0, the same as the helm. The slot alone does not tell armor from other
  // items; GetWeaponClass, with -1 for the helm, does separate the two.
  EXPECT_EQ(sword->GetArmorSlot(), 0);
  EXPECT_EQ(helm->GetArmorLayer(), 2);
  EXPECT_EQ(boots->GetArmorLayer(), 1);
  EXPECT_EQ(rod->GetArmorLayer(), 1);
  float damage[7];
  sword->GetDamageByType(damage);
  EXPECT_EQ(damage[2], 1.0f);
  EXPECT_EQ(sword->GetMaterialCode(), "ir");

  auto* weapon = static_cast<CItemWeapon*>(sword);
  // A roll lies between m_MinDamage and m_MinDamage + m_DamageRange, here 8 to 8 + 4 = 12.
  // Repeating it checks the bounds, not the distribution.
  for (int i = 0; i < 50; ++i) {
    const float d = sword->RollDamage();
    EXPECT_GE(d, 8.0f);
    EXPECT_LE(d, 12.0f);
  }
  // With no range the roll is exactly the minimum, and an item that is not a weapon rolls 0.
  weapon->m_DamageRange = 0;
  EXPECT_EQ(sword->RollDamage(), 8.0f);
  EXPECT_EQ(rod->RollDamage(), 0.0f);
}

// The loot kind picks the source of the value: 0 the shape itself, 1 a material record, 2 a record
// in the table chosen by the instruction kind. An unknown kind or an index outside the table gives
// -1, which differs from a real price of 0 as in row (2, 1, 1). Index 65536 must fail as well; cut
// to 16 bits it would be 0 and give 10.
TEST_F(ItemTest, LootValues) {
  struct Case {
    const char* name;
    int32_t lootKind, instructionKind, recordIndex;
    float value;
  };
  const Case cases[] = {
      {"gem", 0, 0, 0, 1.5f},   {"material", 1, 0, 1, 1.0f}, {"material", 1, 0, 2, -1.0f}, {"gem", 2, 0, 0, 10.0f},
      {"gem", 2, 1, 1, 0.0f},   {"gem", 2, 2, 1, 7.0f},      {"gem", 2, 3, 0, 100.0f},     {"gem", 2, 4, 3, 10.0f},
      {"gem", 2, 4, -1, -1.0f}, {"gem", 2, 5, 0, -1.0f},     {"gem", 2, 0, 65536, -1.0f},  {"gem", 3, 0, 0, -1.0f},
  };
  for (const Case& c : cases) {
    auto* loot = static_cast<CItemLoot*>(Make(c.name));
    loot->m_LootKind = c.lootKind;
    loot->m_InstructionKind = c.instructionKind;
    loot->m_RecordIndex = c.recordIndex;
    EXPECT_EQ(loot->GetValue(), c.value) << c.lootKind << " " << c.instructionKind << " " << c.recordIndex;
  }
  // Items other than loot return their composed m_Value.
  EXPECT_EQ(Make("long sword.iron")->GetValue(), 17.5f);
}

// The record sizes are part of the save format. The rod, the old key and the spell container take
// 52 bytes; a weapon adds 12, armor 52 and loot 8.
TEST_F(ItemTest, SaveRecordsPerClass) {
  struct Case {
    const char* name;
    uint32_t size;
  };
  const Case cases[] = {{"long sword.iron [heal]", 64},
                        {"iron helm.iron", 104},
                        {"rod.oak", 52},
                        {"old key", 52},
                        {"material.oak [3]", 60},
                        {"spell container [fireball{a}]", 52}};
  for (const Case& c : cases) {
    CItem* item = Make(c.name);
    item->m_Charge = 3.25f;
    item->m_ChargeRate = 0.5f;
    // Set to the same 7 on both sides, here and after loading, so that a field missing from the
    // record does not decide the comparison.
    if (auto* armor = dynamic_cast<CItemArmor*>(item)) armor->m_FirstFlags = 7;  // not saved
    CMemorySave state;
    item->Save(state);
    EXPECT_EQ(state.GetSize(), c.size) << c.name;
    // Created with shape 0 and material 0, so the type has to come from the record for the items
    // to be equal.
    CItem* back = Hold(Items().CreateItemOfKind(item->GetKind(), 0, 0, -1));
    state.Seek(0);
    ASSERT_EQ(back->Load(state), 1) << c.name;
    if (auto* armor = dynamic_cast<CItemArmor*>(back)) armor->m_FirstFlags = 7;
    EXPECT_TRUE(back->IsEqual(*item)) << c.name;
    // The record stores the spell's key, not the spell. Loaded in the same world, the key finds
    // the very same object, which both items then share.
    EXPECT_EQ(back->GetSpell(), item->GetSpell()) << "the spell of the saved key";
    EXPECT_EQ(back->m_Count, item->m_Count);
    EXPECT_EQ(back->m_ChargeRate, 0.5f);
    // A record one byte short fails.
    CMemorySave cut;
    cut.Write(state.GetBuffer(), c.size - 1);
    cut.Seek(0);
    EXPECT_EQ(back->Load(cut), 0) << c.name;
  }
  // A spell key that is unknown or names no spell leaves the item without spell.
  CItem* sword = Make("long sword.iron");
  // The first key belongs to nothing; the second is the sword's own, an existing object that is
  // not a spell.
  for (int32_t key : {12345, static_cast<int32_t>(sword->GetKey())}) {
    CMemorySave state;
    sword->Save(state);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&key);
    // The spell key is at byte 36 of the record. If fields before it change, this offset has to
    // move along.
    std::memcpy(state.GetBuffer() + 36, bytes, 4);
    state.Seek(0);
    CItem* back = Hold(Items().CreateItemOfKind(kItemKindWeapon, 0, 0, -1));
    // The item gets a spell beforehand, so the null expected below shows that Load removes the old
    // one.
    back->AttachSpell(Spells().CreateSpellFromString("heal"));
    ASSERT_EQ(back->Load(state), 1);
    EXPECT_EQ(back->GetSpell(), nullptr) << key;
  }
}

// Saves both managers and loads them into a second world. Spells go first because items refer to
// them by key and must find them already present; within each manager the objects are loaded
// before their states.
TEST_F(ItemTest, AFreshWorldLoadsSavedItemsWithTheirSpells) {
  const char* names[] = {"long sword.iron [fireball{a;r}]",
                         "rod.oak [heal{d}]",
                         "spell container [storm{x}]",
                         "spell container [heal]",
                         "healing potion",
                         "iron helm.iron",
                         "material.iron [12]",
                         "instruction weapon.bow",
                         "old key"};
  for (const char* name : names) Make(name);
  // `held` now has ten entries for nine items, and the fresh world is expected to hold nine.
  held.push_back(held[0]);  // two holders of one item
  CSmartPtr<CSpell> loose = Spells().CreateSpellFromString("wall");

  CMemorySave zone;
  Spells().Save(zone);
  Spells().SaveStates(zone);
  Items().Save(zone);
  Items().SaveStates(zone);

  CRulesTestWorld fresh;
  fresh.Create();
  zone.Seek(0);
  ASSERT_EQ(fresh.GetSpellManager()->Load(zone), 1);
  ASSERT_EQ(fresh.GetSpellManager()->LoadStates(zone), 1);
  ASSERT_EQ(fresh.GetItemManager()->Load(zone), 1);
  ASSERT_EQ(fresh.GetItemManager()->LoadStates(zone), 1);
  // Nothing left over means that each load read exactly as much as its save wrote.
  EXPECT_EQ(zone.GetRemaining(), 0u);
  EXPECT_EQ(fresh.GetItemManager()->GetInstanceCount(), 9);
  {
    std::vector<CSmartPtr<CItem>> loaded;
    for (size_t i = 0; i < 9; ++i) {
      // Keys survive the save, so the original item's key finds its counterpart in the fresh
      // world.
      auto* item = static_cast<CItem*>(fresh.GetItemManager()->Find(held[i]->GetKey()));
      ASSERT_NE(item, nullptr) << names[i];
      // These pointers are the holders of the loaded items. The enclosing block ends their life
      // before the spell manager is emptied, so the items have let go of their spells by then.
      loaded.emplace_back(item);
      EXPECT_TRUE(item->IsEqual(*held[i])) << names[i];
      EXPECT_EQ(item->m_Count, held[i]->m_Count) << names[i];
      if (held[i]->GetSpell()) {
        ASSERT_NE(item->GetSpell(), nullptr) << names[i];
        EXPECT_EQ(item->GetSpell()->GetPrototypeIndex(), held[i]->GetSpell()->GetPrototypeIndex()) << names[i];
        // The spell must come from the fresh world's own manager and not lead back to the one that
        // saved it.
        EXPECT_EQ(item->GetSpell()->GetManager(), fresh.GetSpellManager());
      }
    }
    auto* scroll = static_cast<CItem*>(fresh.GetItemManager()->Find(held[2]->GetKey()));
    EXPECT_EQ(scroll->GetFigureName(), "spell0000");
    EXPECT_EQ(scroll->GetSpell()->GetPrototypeIndex(), 2);
  }
  // Released, the loaded items give back their spells; the loose spell was
  // saved unowned and is dropped with the manager's unheld objects.
  fresh.GetSpellManager()->ReleaseListed();
  EXPECT_EQ(fresh.GetSpellManager()->GetInstanceCount(), 0);
  fresh.Destroy();
}

TEST_F(ItemTest, WithItsItemsReleasedTheSpellManagerIsEmpty) {
  for (const char* name : {"long sword.iron [fireball{a;r}]", "spell container [heal{d}]", "healing potion",
                           "rod.oak [storm]", "boots.iron [nothing]"})
    Make(name);
  Hold(held[0]->Clone(&Spells()));
  Hold(world.CreateItem(held[1]));
  std::vector<CSmartPtr<CItem>> items;
  std::vector<CSmartPtr<CSpell>> spells;
  for (auto& item : held) AddItemToLists(items, spells, item);
  AddItemToLists(items, spells, nullptr);
  // Five named items, one clone and one copy make 7. Spells are fewer: fireball, heal, the
  // potion's own and storm make 4, the clone and the copy bring one each, and the boots have none.
  EXPECT_EQ(items.size(), 7u);
  EXPECT_EQ(spells.size(), 6u);
  EXPECT_EQ(Spells().GetInstanceCount(), 6);
  // Each of the three lists holds references, so the counts reach zero only after all of them are
  // cleared.
  items.clear();
  spells.clear();
  held.clear();
  EXPECT_EQ(Spells().GetInstanceCount(), 0);
  EXPECT_EQ(Items().GetInstanceCount(), 0);
}

}  // namespace
