#include "foundation/TextManager.h"

#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/TempFolder.h"
#include "foundation/FatalError.h"
#include "tools/TextArchiveWriter.h"

namespace {

struct TextManagerTest : ::testing::Test {
  plat::TempFolder dir{"texts"};
  std::string texts = dir / "texts.res";
  std::string lmp = dir / "textsLmp.res";

  void SetUp() override {
    CTextArchiveWriter w;
    w.AddCaption("format_item1", "%s: %s");
    w.AddCaption("format_item2", "%s: %s (%d)");
    w.AddCaption("item_weapon", "Weapon");
    w.AddCaption("item_armor_upper", "Upper armour");
    w.AddCaption("item_armor_lower", "Lower armour");
    w.AddCaption("item_wand", "Wand");
    w.AddCaption("item_potion", "Potion");
    w.AddCaption("item_quest", "Quest item");
    w.AddCaption("item_prototype", "Prototype");
    w.AddCaption("shared", "from texts");
    w.AddLines("weapon long_sword steel", {"Steel Long Sword", "A sharp blade.", "Heavy.", "#end"});
    w.AddLines("armor iron_helm iron", {"Iron Helm", "Keeps the head."});
    w.AddLines("qitem rod fire_wood", {"Rod of Fire", "Burns."});
    w.AddLines("qitem healing_potion", {"Healing Potion", "Heals."});
    w.AddLines("spell Fireball", {"Fireball", "A ball of fire."});
    w.AddLines("questitem old_key", {"Old Key"});
    w.AddLines("map.txt", {"## scenario", "#zone town", "name Town"});
    ASSERT_TRUE(w.WriteFile(texts));
    CTextArchiveWriter l;
    l.AddCaption("shared", "from lmp");
    l.AddCaption("lmp_only", "multiplayer");
    l.AddLines("map-LMP.txt", {"#zone arena"});
    ASSERT_TRUE(l.WriteFile(lmp));
  }

  void TearDown() override { plat::SelectCodePage("english"); }
};

SItemTextInfo Item(int32_t kind, const char* shape, const char* material) {
  SItemTextInfo i;
  i.kind = kind;
  i.shape = shape;
  i.material = material;
  return i;
}

}  // namespace

TEST_F(TextManagerTest, ArchivesAreAskedInOrderAndAddedOnce) {
  CTextManager tm;
  EXPECT_STREQ(tm.GetClassName(), "CTextManager");
  EXPECT_EQ(tm.GetClassId(), 42);
  ASSERT_EQ(tm.AddArchive(texts.c_str()), 1);
  ASSERT_EQ(tm.AddArchive(lmp.c_str()), 1);
  EXPECT_EQ(tm.AddArchive(texts.c_str()), 1);
  EXPECT_EQ(tm.GetArchiveCount(), 2);
  CString s;
  EXPECT_EQ(tm.FindString("shared", s), 1);
  EXPECT_EQ(s, "from texts");
  EXPECT_EQ(tm.FindString("lmp_only", s), 1);
  EXPECT_EQ(s, "multiplayer");
  CStringArray names;
  tm.ListEntryNames(names, "map*.txt");
  EXPECT_EQ(names, (CStringArray{"map.txt", "map-LMP.txt"}));
  tm.RemoveArchive(texts.c_str());
  tm.RemoveArchive("not added");
  EXPECT_EQ(tm.GetArchiveCount(), 1);
  EXPECT_EQ(tm.FindString("shared", s), 1);
  EXPECT_EQ(s, "from lmp");
  EXPECT_EQ(tm.FindString("item_weapon", s), 0);
  EXPECT_EQ(s, "item_weapon");
}

TEST_F(TextManagerTest, RemovingTheArchiveOfTheCurrentTextEndsIt) {
  CTextManager tm;
  tm.AddArchive(texts.c_str());
  ASSERT_EQ(tm.OpenText("map.txt"), 1);
  tm.RemoveArchive(texts.c_str());
  CString line;
  EXPECT_EQ(tm.ReadLine(line, 0), 0);
}

TEST_F(TextManagerTest, ScenarioTextsReadThroughTheManager) {
  CTextManager tm;
  tm.AddArchive(texts.c_str());
  ASSERT_EQ(tm.OpenText("MAP.TXT"), 1);  // entry names ignore case
  ASSERT_EQ(tm.FindLine("#zone"), 1);
  CStringArray f;
  tm.ReadLineFields(f, 1);
  EXPECT_EQ(f, (CStringArray{"#zone", "town"}));
  tm.ReadLineFields(f, 1);
  EXPECT_EQ(f, (CStringArray{"name", "Town"}));
}

TEST_F(TextManagerTest, ItemDescriptions) {
  CTextManager tm;
  tm.AddArchive(texts.c_str());
  CString name, desc, kind;

  tm.FormatItemDescription(Item(kItemKindWeapon, "Long Sword", "Steel"), name, desc, kind);
  EXPECT_EQ(name, "Steel Long Sword");
  EXPECT_EQ(desc, "A sharp blade.\r\nHeavy.\r\n");
  EXPECT_EQ(kind, "Weapon");

  SItemTextInfo helm = Item(kItemKindArmor, "Iron Helm", "Iron");
  helm.armorSlot = 0;
  tm.FormatItemDescription(helm, name, desc, kind);
  EXPECT_EQ(name, "Iron Helm");
  EXPECT_EQ(kind, "Upper armour");
  helm.armorSlot = 4;
  tm.FormatItemDescription(helm, name, desc, kind);
  EXPECT_EQ(kind, "Lower armour");

  SItemTextInfo wand = Item(kItemKindQuick, "Rod", "Fire Wood");
  wand.shapeClass = 5;
  wand.hasSpell = true;
  wand.spellName = "Fireball";
  tm.FormatItemDescription(wand, name, desc, kind);
  EXPECT_EQ(name, "Rod of Fire: Fireball");
  EXPECT_EQ(desc, "Burns.\r\n");
  EXPECT_EQ(kind, "Wand");
  wand.spellName = "Nothing";
  tm.FormatItemDescription(wand, name, desc, kind);
  EXPECT_EQ(name, "Rod of Fire: Unknown");

  SItemTextInfo potion = Item(kItemKindQuick, "Healing Potion", "Glass");
  potion.takesNoMaterial = true;
  tm.FormatItemDescription(potion, name, desc, kind);
  EXPECT_EQ(name, "Healing Potion");
  EXPECT_EQ(kind, "Potion");
  potion.takesNoMaterial = false;  // another quick item: no kind caption
  tm.FormatItemDescription(potion, name, desc, kind);
  EXPECT_EQ(name, "");
  EXPECT_EQ(kind, "");

  SItemTextInfo recipe = Item(kItemKindLoot, "", "");
  recipe.lootKind = 2;
  recipe.recipeKind = 3;
  recipe.indexedName = "Fireball";  // prototype names are used as stored
  tm.FormatItemDescription(recipe, name, desc, kind);
  EXPECT_EQ(name, "Fireball");
  EXPECT_EQ(kind, "Prototype");

  SItemTextInfo spellless = Item(kItemKindSpell, "", "");
  tm.FormatItemDescription(spellless, name, desc, kind);
  EXPECT_EQ(name + desc + kind, "");

  tm.FormatItemDescription(Item(kItemKindQuest, "Old Key", ""), name, desc, kind);
  EXPECT_EQ(name, "Old Key");
  EXPECT_EQ(desc, "");
  EXPECT_EQ(kind, "Quest item");

  // A missing text leaves the strings empty and the kind caption shows its key.
  SItemTextInfo loot = Item(kItemKindLoot, "Gem", "");
  tm.FormatItemDescription(loot, name, desc, kind);
  EXPECT_EQ(name, "");
  EXPECT_EQ(kind, "item_loot");
}

TEST_F(TextManagerTest, ItemLines) {
  CTextManager tm;
  tm.AddArchive(texts.c_str());
  SItemTextInfo sword = Item(kItemKindWeapon, "long sword", "STEEL");
  CString line;
  tm.FormatItemLine(sword, line);
  EXPECT_EQ(line, "Weapon: Steel Long Sword");
  sword.count = 3;
  tm.FormatItemLine(sword, line);
  EXPECT_EQ(line, "Weapon: Steel Long Sword (3)");
}

TEST_F(TextManagerTest, CaptionsAreNeverPrintfFormats) {
  CTextArchiveWriter w;
  w.AddCaption("format_item1", "%n%s%s%s%x%p%s");
  w.AddCaption("format_item2", "%d %s %s");
  w.AddCaption("item_quest", "Quest");
  w.AddLines("questitem key", {"Key"});
  std::string path = dir / "evil.res";
  ASSERT_TRUE(w.WriteFile(path));
  CTextManager tm;
  tm.AddArchive(path.c_str());
  CString line;
  tm.FormatItemLine(Item(kItemKindQuest, "Key", ""), line);
  EXPECT_EQ(line, "%nQuestKey%s%x%p%s");
  SItemTextInfo stack = Item(kItemKindQuest, "Key", "");
  stack.count = 2;
  tm.FormatItemLine(stack, line);
  EXPECT_EQ(line, "%d Quest Key");
  // Without the format captions their keys show.
  CTextManager bare;
  bare.FormatItemLine(stack, line);
  EXPECT_EQ(line, "format_item2");
}

TEST_F(TextManagerTest, CreationSelectsTheFontCharSet) {
  {
    CTextManager tm("russian");
    EXPECT_EQ(plat::CurrentCodePage(), 1251);
  }
  CTextManager tm("japanese");
  EXPECT_EQ(plat::CurrentCodePage(), 932);
  // Item names are lower-cased character by character: a trail byte that
  // looks like a capital stays as it is.
  CTextArchiveWriter w;
  w.AddLines(
      "questitem \x83"
      "A_b",
      {"Found"});
  std::string path = dir / "jp.res";
  ASSERT_TRUE(w.WriteFile(path));
  tm.AddArchive(path.c_str());
  CString name, desc, kind;
  tm.FormatItemDescription(Item(kItemKindQuest,
                                "\x83"
                                "A B",
                                ""),
                           name, desc, kind);
  EXPECT_EQ(name, "Found");
}

TEST_F(TextManagerTest, TheWriterRefusesCaptionsThatAHashWouldCut) {
  CTextArchiveWriter w;
  EXPECT_FALSE(w.AddCaption("bad", "a # b"));
  EXPECT_TRUE(w.AddCaption("good", "a b"));
  EXPECT_FALSE(w.AddCaption("GOOD", "again"));  // names ignore case
  EXPECT_EQ(w.GetCount(), 1u);
  plat::SelectCodePage("japanese");
  EXPECT_TRUE(w.AddCaption("dbcs", "\x81#"));  // the '#' is a trail byte
}

TEST_F(TextManagerTest, AMissingArchiveIsFatal) {
  CFatalErrorCapture capture;
  CTextManager tm;
  EXPECT_THROW(tm.AddArchive((dir / "none.res").c_str()), SFatalErrorRaised);
  EXPECT_EQ(tm.GetArchiveCount(), 0);
}
