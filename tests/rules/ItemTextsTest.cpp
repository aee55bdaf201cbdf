// The text manager's item texts, on items built from the test databases.
#include <gtest/gtest.h>

#include "foundation/TextManager.h"
#include "platform/CodePage.h"
#include "platform/TempFolder.h"
#include "rules/ItemManager.h"
#include "tests/rules/RulesFixture.h"
#include "tools/TextArchiveWriter.h"

namespace {

// Writes a small text archive to a temporary folder for each test and loads it into `tm`, so the
// expected texts depend only on the lines below and on the fixture's item tables.
class ItemTextsTest : public RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    CTextArchiveWriter w;
    w.AddCaption("format_item1", "%s: %s");
    w.AddCaption("format_item2", "%s: %s (%d)");
    // Each caption is its own key in angle brackets. A result with brackets was found in the
    // archive; one without them, like "item_loot", is the bare key shown for a missing caption.
    for (const char* key : {"item_weapon", "item_armor_upper", "item_armor_lower", "item_wand", "item_potion",
                            "item_quest", "item_prototype", "item_spell", "item_material", "item_weapon_shape",
                            "item_armor_shape_lower", "item_wand_shape", "item_modifier"})
      w.AddCaption(key, std::string("<") + key + ">");
    // The key is built from the kind, the shape and the material, with underscores for spaces. The
    // first line is the item's name, the others its description, each ending in \r\n; the "#end"
    // line does not show up in the result.
    w.AddLines("weapon long_sword iron", {"Iron Long Sword", "A sharp blade.", "Heavy.", "#end"});
    w.AddLines("armor iron_helm iron", {"Iron Helm", "Keeps the head."});
    w.AddLines("armor boots iron", {"Iron Boots"});
    w.AddLines("qitem rod oak", {"Oak Rod", "Burns."});
    w.AddLines("qitem healing_potion", {"Healing Potion", "Heals."});
    w.AddLines("spell Fireball", {"Fireball", "A ball of fire."});
    w.AddLines("spell Heal", {"Healing"});
    w.AddLines("questitem old_key", {"Old Key"});
    w.AddLines("material iron", {"Iron Ore"});
    w.AddLines("instr long_sword", {"How to forge a sword"});
    w.AddLines("instr boots", {"How to make boots"});
    w.AddLines("instr rod", {"How to carve a rod"});
    w.AddLines("modifier Area", {"Area rune"});
    ASSERT_TRUE(w.WriteFile(texts));
    tm.AddArchive(texts.c_str());
  }
  void TearDown() override {
    // A test may switch to the Japanese code page, so it is set back here for the tests that
    // follow.
    plat::SelectCodePage("english");
    RulesTest::TearDown();
  }
  // Sets loot fields that no item name would produce, such as a record index past the table. A
  // negative lootKind keeps the one from the shape.
  CItem* Loot(const char* shape, int32_t recordIndex, int32_t lootKind = -1) {
    auto* loot = static_cast<CItemLoot*>(Make(shape));
    loot->m_RecordIndex = recordIndex;
    if (lootKind >= 0) loot->m_LootKind = lootKind;
    return loot;
  }

  // The order of these members matters: `texts` is built from `dir`, and since destruction runs
  // backwards, the text manager is gone before the folder.
  plat::TempFolder dir{"itemtexts"};
  std::string texts = dir / "texts.res";
  CTextManager tm;
};

TEST_F(ItemTextsTest, DescriptionsByKind) {
  struct Case {
    CItem* item;
    const char* name;
    const char* description;
    const char* kind;
  };
  const Case cases[] = {
      {Make("long sword.iron"), "Iron Long Sword", "A sharp blade.\r\nHeavy.\r\n", "<item_weapon>"},
      {Make("iron helm.iron"), "Iron Helm", "Keeps the head.\r\n", "<item_armor_upper>"},
      {Make("boots.iron"), "Iron Boots", "", "<item_armor_lower>"},
      {Make("rod.oak [fireball]"), "Oak Rod: Fireball", "Burns.\r\n", "<item_wand>"},
      {Make("rod.oak [storm]"), "Oak Rod: Unknown", "Burns.\r\n", "<item_wand>"},  // no text of the spell
      {Make("healing potion"), "Healing Potion", "Heals.\r\n", "<item_potion>"},
      {Make("spell container [heal{d}]"), "Healing", "", "<item_spell>"},  // a spell's name is its prototype's
      {Make("old key"), "Old Key", "", "<item_quest>"},
      {Make("material.iron"), "Iron Ore", "", "<item_material>"},
      {Make("instruction weapon.long sword"), "How to forge a sword", "", "<item_weapon_shape>"},
      {Make("instruction armor.boots"), "How to make boots", "", "<item_armor_shape_lower>"},
      {Make("instruction quick item.rod"), "How to carve a rod", "", "<item_wand_shape>"},
      {Make("prototype.fireball"), "Fireball", "A ball of fire.\r\n", "<item_prototype>"},
      {Make("rune.a"), "Area rune", "", "<item_modifier>"},
      // A missing text leaves the strings empty and the kind caption shows its key.
      {Make("gem"), "", "", "item_loot"},
      {Make("bad potion"), "", "", "<item_potion>"},
      // Another quick item than a wand or a potion has no kind caption.
      {Make("amulet.iron"), "", "", ""},
      // An instruction for a record that does not exist names nothing.
      {Loot("instruction weapon", 9), "", "", "<item_weapon_shape>"},
      {Loot("gem", 0, 7), "", "", ""},
  };
  CString name, description, kind;
  // The three strings are reused from row to row, so an empty expectation also shows that the call
  // clears what the previous item left.
  for (const Case& c : cases) {
    ASSERT_NE(c.item, nullptr);
    // The result is 1 even if no text was found; callers see that only from the empty strings.
    EXPECT_EQ(tm.FormatItemDescription(*c.item, name, description, kind), 1);
    EXPECT_EQ(name, c.name) << c.item->GetKind() << " " << c.name;
    EXPECT_EQ(description, c.description) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
  }
}

TEST_F(ItemTextsTest, SpellItemsWithoutSpellAndStacks) {
  CItem* scroll = Make("spell container [heal]");
  scroll->AttachSpellKeepValue(nullptr);
  CString name, description, kind;
  tm.FormatItemDescription(*scroll, name, description, kind);
  // Joined, so one comparison shows that name, description and kind are all empty.
  EXPECT_EQ(name + description + kind, "");

  CItem* sword = Make("long sword.iron");
  CString line;
  tm.FormatItemLine(*sword, line);
  EXPECT_EQ(line, "<item_weapon>: Iron Long Sword");
  // A single piece uses format_item1; a larger count switches to format_item2, which has a place
  // for the number.
  sword->m_Count = 3;
  tm.FormatItemLine(*sword, line);
  EXPECT_EQ(line, "<item_weapon>: Iron Long Sword (3)");
}

TEST_F(ItemTextsTest, CaptionsAreNeverPrintfFormats) {
  CTextArchiveWriter w;
  w.AddCaption("format_item1", "%n%s%s%s%x%p%s");
  w.AddCaption("format_item2", "%d %s %s");
  w.AddCaption("item_quest", "Quest");
  w.AddLines("questitem old_key", {"Key"});
  std::string path = dir / "evil.res";
  ASSERT_TRUE(w.WriteFile(path));
  CTextManager evil;
  evil.AddArchive(path.c_str());
  CItem* key = Make("old key");
  CString line;
  evil.FormatItemLine(*key, line);
  // Only the first two %s are filled, with kind and name in that order. Everything else, including
  // the leading %n and the later %s, is copied as plain text.
  EXPECT_EQ(line, "%nQuestKey%s%x%p%s");
  key->m_Count = 2;
  evil.FormatItemLine(*key, line);
  // The places are filled from left to right, so a %d standing before both strings stays as it is
  // and the count of 2 does not appear.
  EXPECT_EQ(line, "%d Quest Key");
  // Without the format captions their keys show.
  CTextManager bare;
  bare.FormatItemLine(*key, line);
  // The key itself serves as the format and has no places to fill, so neither kind nor name
  // appears. The count is still 2, hence format_item2.
  EXPECT_EQ(line, "format_item2");
}

TEST_F(ItemTextsTest, RecordNamesAreLowerCasedCharacterByCharacter) {
  CItemDbWriter items = TestItems();
  // The literal is split because a hex escape takes in every hex digit that follows, and "A" is
  // one. In Shift-JIS 0x83 starts a two-byte character with "A" as its second byte, so only the
  // space and the "B" are changed.
  items.questItems[0].name =
      "\x83"
      "A B";
  ReadItems(items.Build());
  CTextArchiveWriter w;
  // A trail byte that looks like a capital stays as it is.
  w.AddLines(
      "questitem \x83"
      "A_b",
      {"Found"});
  std::string path = dir / "jp.res";
  ASSERT_TRUE(w.WriteFile(path));
  CTextManager jp("japanese");
  jp.AddArchive(path.c_str());
  // Created by index, so the test does not depend on how an item name with such bytes is parsed.
  CItem* key = Hold(Items().CreateItemOfKind(kItemKindQuest, 0, 0, -1));
  CString name, description, kind;
  jp.FormatItemDescription(*key, name, description, kind);
  EXPECT_EQ(name, "Found");
}

}  // namespace
