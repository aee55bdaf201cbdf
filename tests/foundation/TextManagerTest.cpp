/*
 * Checks how CTextManager serves captions and scenario texts out of archives on disk. The fixture
 * writes two archives into a temporary folder before each test; a test then adds them by path and
 * reads the entries back. The caption "shared" is in both archives with different values, so its
 * value shows which archive answered. The current text and the code page outlast a single call,
 * and the tests observe them after an archive is removed or a manager is created.
 */
#include "foundation/TextManager.h"

#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/TempFolder.h"
#include "foundation/FatalError.h"
#include "tools/TextArchiveWriter.h"

namespace {

struct TextManagerTest : ::testing::Test {
  // Must stay ahead of the two paths: members are initialised in declaration order, and both paths
  // are built from dir.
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
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a half-written
    // archive.
    ASSERT_TRUE(w.WriteFile(texts));
    CTextArchiveWriter l;
    l.AddCaption("shared", "from lmp");
    l.AddCaption("lmp_only", "multiplayer");
    l.AddLines("map-LMP.txt", {"#zone arena"});
    ASSERT_TRUE(l.WriteFile(lmp));
  }

  // The code page is global state, and some tests leave it at 932 or 1251; without the reset it
  // would leak into the next test.
  void TearDown() override { plat::SelectCodePage("english"); }
};

}  // namespace

TEST_F(TextManagerTest, ArchivesAreAskedInOrderAndAddedOnce) {
  CTextManager tm;
  EXPECT_STREQ(tm.GetClassName(), "CTextManager");
  EXPECT_EQ(tm.GetClassId(), 42);
  ASSERT_EQ(tm.AddArchive(texts.c_str()), 1);
  ASSERT_EQ(tm.AddArchive(lmp.c_str()), 1);
  // Adding the same path again still reports success, but the count stays at 2.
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
  // After a failed lookup the output holds the key itself, not the "from lmp" left by the call
  // before.
  EXPECT_EQ(tm.FindString("item_weapon", s), 0);
  EXPECT_EQ(s, "item_weapon");
}

TEST_F(TextManagerTest, RemovingTheArchiveOfTheCurrentTextEndsIt) {
  CTextManager tm;
  tm.AddArchive(texts.c_str());
  ASSERT_EQ(tm.OpenText("map.txt"), 1);
  // The reader stands on the first line of map.txt here, so the 0 from ReadLine comes from the
  // removal and not from reaching the end.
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
  // The 1 passed in the call before moved the reader on, so this call gets the line after "#zone
  // town".
  tm.ReadLineFields(f, 1);
  EXPECT_EQ(f, (CStringArray{"name", "Town"}));
}

TEST_F(TextManagerTest, CreationSelectsTheFontCharSet) {
  {
    CTextManager tm("russian");
    EXPECT_EQ(plat::CurrentCodePage(), 1251);
  }
  CTextManager tm("japanese");
  EXPECT_EQ(plat::CurrentCodePage(), 932);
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
  // Has to be alive before AddArchive runs, so that the fatal error arrives as an exception the
  // test can expect.
  CFatalErrorCapture capture;
  CTextManager tm;
  EXPECT_THROW(tm.AddArchive((dir / "none.res").c_str()), SFatalErrorRaised);
  EXPECT_EQ(tm.GetArchiveCount(), 0);
}
