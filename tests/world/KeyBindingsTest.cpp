#include "world/KeyBindings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "world/WorldBase.h"

namespace {

class KeyBindingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedWorkPath = g_WorkPath;
    g_WorkPath = folder.GetPath();
    ASSERT_TRUE(plat::MakeFolder(folder / "config"));
  }
  void TearDown() override { g_WorkPath = savedWorkPath; }

  void WriteBindings(const std::string& text) {
    ASSERT_TRUE(plat::WriteWholeFile(folder / "config/keyboard.ini", text.data(), text.size()));
  }
  std::string ReadBindings() {
    std::string text;
    EXPECT_TRUE(plat::ReadWholeFile(folder / "config/keyboard.ini", text));
    return text;
  }
  int BoundCount() {
    int count = 0;
    for (uint8_t id : g_KeyBindings) count += id != 0;
    return count;
  }

  plat::TempFolder folder;
  std::string savedWorkPath;
};

TEST(KeyTablesTest, KeysAndActionsAreWellFormed) {
  std::set<int32_t> codes;
  std::set<std::string> names;
  for (const SKeyDesc& key : g_KeyDescs) {
    EXPECT_GT(key.scanCode, 0);
    EXPECT_LT(key.scanCode, kKeyBindingCount);
    codes.insert(key.scanCode);
    names.insert(key.iniName);
  }
  EXPECT_EQ(codes.size(), 88u);  // unique scan codes and names
  EXPECT_EQ(names.size(), 88u);
  EXPECT_EQ(g_KeyDescs[0].scanCode, 2);
  EXPECT_STREQ(g_KeyDescs[87].iniName, "DEL");
  EXPECT_EQ(g_KeyDescs[87].scanCode, 339);
  for (int i = 0; i < kKeyActionCount; ++i) EXPECT_EQ(g_KeyActionDescs[i].id, i);
  EXPECT_EQ(g_KeyActionDescs[0].name, nullptr);
  EXPECT_STREQ(g_KeyActionDescs[37].name, "spell8");
  EXPECT_EQ(g_KeyActionDescs[37].group, 8);
  EXPECT_EQ(g_KeyActionDescs[37].row, 7);
  EXPECT_STREQ(g_KeyActionDescs[45].name, "item4");
  EXPECT_EQ(g_KeyActionDescs[45].row, 8);
  EXPECT_STREQ(g_KeyActionDescs[59].name, "tutorial_script");
}

TEST_F(KeyBindingsTest, ReadsLinesAndSkipsWhatItDoesNotKnow) {
  WriteBindings(
      "F1 pause\r\n"
      "home CAMERA_UP\n"      // any case; an extended key
      "  q\tspell1  extra\n"  // runs of blanks and tabs separate words
      "F2\n"                  // one word
      "F13 pause\n"           // unknown key
      "F3 fly\n"              // unknown action
      "F4 \n"
      "\n"
      "KP_SLASH select_all\n"
      "F1 accel\n"  // a later line for the same key replaces
      "W spell1\n"
      ", quicksave");  // last line without a line feed
  LoadKeyBindings();
  EXPECT_EQ(g_KeyBindings[59], 3);    // F1: accel, replacing pause
  EXPECT_EQ(g_KeyBindings[327], 5);   // HOME (71 extended): camera_up
  EXPECT_EQ(g_KeyBindings[16], 30);   // Q: spell1
  EXPECT_EQ(g_KeyBindings[17], 30);   // W: spell1 too
  EXPECT_EQ(g_KeyBindings[309], 58);  // KP_SLASH
  EXPECT_EQ(g_KeyBindings[51], 53);   // ","
  EXPECT_EQ(g_KeyBindings[60], 0);
  EXPECT_EQ(BoundCount(), 6);
}

TEST_F(KeyBindingsTest, MissingFileUnbindsEverythingAndNamesAreFilled) {
  WriteBindings("F1 pause\n");
  LoadKeyBindings();
  ASSERT_EQ(BoundCount(), 1);
  ASSERT_TRUE(plat::DeleteFile(folder / "config/keyboard.ini"));
  LoadKeyBindings();
  EXPECT_EQ(BoundCount(), 0);
  EXPECT_STREQ(FindKeyDescByName("f1")->displayName, "F1");
  EXPECT_STREQ(FindKeyDescByName("HOME")->displayName, "Home");
  EXPECT_STREQ(FindKeyDescByName("KP_HOME")->displayName, "Num 7");
  EXPECT_STREQ(FindKeyDescByName("KP_SLASH")->displayName, "Num /");
  EXPECT_STREQ(FindKeyDescByName("PAUSE")->displayName, "Pause");
  EXPECT_STREQ(FindKeyDescByName("KP_NUMLOCK")->displayName, "Num Lock");
  EXPECT_STREQ(FindKeyDescByName("+")->displayName, "=");  // the key the U.S. layout names "="
  for (const SKeyDesc& key : g_KeyDescs) EXPECT_NE(key.displayName[0], '\0') << key.iniName;
}

TEST_F(KeyBindingsTest, FindKeyBindingTakesTheLowestScanCode) {
  WriteBindings("DEL spell1\nW spell1\nQ spell1\nSPACE pause\n");
  LoadKeyBindings();
  EXPECT_STREQ(FindKeyBinding(30), "Q");
  EXPECT_STREQ(FindKeyBinding(1), "Space");
  EXPECT_EQ(FindKeyBinding(2), nullptr);   // nothing bound
  EXPECT_EQ(FindKeyBinding(0), nullptr);   // "no action" is never found
  EXPECT_EQ(FindKeyBinding(60), nullptr);  // beyond the table
  EXPECT_EQ(FindKeyBinding(-1), nullptr);
  g_KeyBindings[1] = 30;  // a code without a key (Esc) is passed over
  EXPECT_STREQ(FindKeyBinding(30), "Q");
}

TEST_F(KeyBindingsTest, SavingWritesBoundKeysInScanCodeOrder) {
  WriteBindings("del quickload\nf1 pause\nhome camera_up\n1 select1\n");
  LoadKeyBindings();
  g_KeyBindings[1] = 4;    // Esc has no key entry: not written
  g_KeyBindings[2] = 200;  // no such action: not written
  SaveKeyBindings();
  EXPECT_EQ(ReadBindings(), "F1 pause\nHOME camera_up\nDEL quickload\n");

  // What was written reads back to the same table.
  uint8_t before[kKeyBindingCount];
  g_KeyBindings[1] = g_KeyBindings[2] = 0;
  std::memcpy(before, g_KeyBindings, sizeof before);
  LoadKeyBindings();
  EXPECT_EQ(std::memcmp(before, g_KeyBindings, sizeof before), 0);

  // An unwritable place loses the write and nothing else.
  g_WorkPath = folder / "missing/";
  SaveKeyBindings();
  EXPECT_FALSE(plat::FolderExists(folder / "missing"));
}

}  // namespace
