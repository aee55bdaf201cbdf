/*
 * Tests how a resource manager searches several open archives, counts and closes them, and takes
 * back the blocks it hands out. SetUp writes two small archives into a temporary folder, and the
 * tests open them in the order they need. The content of a shared entry tells which archive
 * answered.
 */
#include "foundation/ResourceManager.h"

#include <gtest/gtest.h>

#include "platform/TempFolder.h"
#include "tools/ResWriter.h"

namespace {

class CTestResourceManager : public CResourceManager {
 public:
  CGameBase* CreateByKind(int32_t) override { return nullptr; }
  const char* GetClassName() const override { return "CTestResourceManager"; }
  int GetClassId() const override { return 0; }
  const char* GetResourceName() const override { return "tests"; }
};

class ResourceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CResWriter first, second;
    first.Add("shared.txt", "from first");
    first.Add("only1.txt", "one");
    // The same name as in the first archive but for letter case, so the two entries compete in a
    // lookup.
    second.Add("SHARED.TXT", "from second");
    second.Add("only2.txt", "two");
    ASSERT_TRUE(first.WriteFile(a));
    ASSERT_TRUE(second.WriteFile(b));
  }
  std::string Text(const char* name) {
    int size = 0;
    void* block = manager.GetEntry(name, &size);
    if (!block) return "<none>";
    std::string text(static_cast<char*>(block), static_cast<size_t>(size));
    EXPECT_TRUE(manager.CloseFile(block));
    return text;
  }
  // Must stay above a and b, whose initialisers use it.
  plat::TempFolder folder;
  std::string a = folder / "first.res", b = folder / "second.res";
  CTestResourceManager manager;
};

TEST_F(ResourceManagerTest, EarlierArchivesShadowLaterOnes) {
  EXPECT_EQ(manager.OpenArchive(a.c_str()), 1);
  EXPECT_EQ(manager.OpenArchive(b.c_str()), 1);
  EXPECT_EQ(Text("shared.txt"), "from first");
  EXPECT_EQ(Text("only2.txt"), "two");
  EXPECT_EQ(manager.HasEntry("ONLY1.TXT"), 1);
  EXPECT_EQ(manager.HasEntry("none"), 0);
  EXPECT_EQ(Text("none"), "<none>");
  // Closing one keeps the other.
  EXPECT_EQ(manager.CloseArchive(a.c_str()), 1);
  // The path is no longer open, so a second close reports 0.
  EXPECT_EQ(manager.CloseArchive(a.c_str()), 0);
  EXPECT_EQ(Text("shared.txt"), "from second");
  EXPECT_EQ(manager.GetArchiveCount(), 1);
}

TEST_F(ResourceManagerTest, PathsCompareByteForByte) {
  EXPECT_EQ(manager.OpenArchive(a.c_str()), 1);
  // Opening the same path again succeeds but adds no second archive, so the count stays 1.
  EXPECT_EQ(manager.OpenArchive(a.c_str()), 1);
  EXPECT_EQ(manager.GetArchiveCount(), 1);
  const std::string other = folder / "FIRST.RES";  // resolves to the same file, opened again
  EXPECT_EQ(manager.OpenArchive(other.c_str()), 1);
  EXPECT_EQ(manager.GetArchiveCount(), 2);
  EXPECT_EQ(manager.OpenArchive((folder / "missing.res").c_str()), 0);
  EXPECT_EQ(manager.GetArchiveCount(), 2);
  EXPECT_EQ(manager.CloseAllArchives(), 1);
  EXPECT_EQ(manager.GetArchiveCount(), 0);
}

TEST_F(ResourceManagerTest, BlocksGoBackOnlyToTheManagerThatGaveThem) {
  CTestResourceManager other;
  ASSERT_EQ(manager.OpenArchive(a.c_str()), 1);
  ASSERT_EQ(other.OpenArchive(b.c_str()), 1);
  void* block = manager.GetEntry("only1.txt", nullptr);
  ASSERT_NE(block, nullptr);
  // The refusal must leave the block untouched, because its real owner still has to take it back
  // on the next line.
  EXPECT_FALSE(other.CloseFile(block));
  EXPECT_TRUE(manager.CloseFile(block));
  manager.Destroy();
  EXPECT_EQ(manager.GetArchiveCount(), 0);
  EXPECT_STREQ(manager.GetResourceName(), "tests");
}

}  // namespace
