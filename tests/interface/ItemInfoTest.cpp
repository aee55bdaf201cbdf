// The information panel: a copy of count 1 of what it shows, no new
// description for an equal item, Ctrl presses and releases, and help texts
// that drop the item.
#include "interface/ItemInfo.h"

#include "tests/interface/ItemPanelsFixture.h"

namespace itest {
namespace {

// Puts one information panel on the fixture screen. As a child of that screen it receives the
// clicks sent through owner(), while keys and items are handed to it directly.
class ItemInfoTest : public ItemPanelsTest {
 protected:
  void SetUp() override {
    // The base must run first: it loads the databases and makes the screen that the panel joins.
    ItemPanelsTest::SetUp();
    info = new CI3DObjectItemInfo(&owner(), screen);
    screen->AddChild(info);
    info->Create(600, 100);
  }
  CI3DObjectItemInfo* info = nullptr;
};

TEST_F(ItemInfoTest, AnEqualItemIsNotDescribedAgainAndAStackShowsAsOne) {
  EXPECT_EQ(info->m_LayoutRect, (SI3DRect{600, 100, 800, 400}));
  ASSERT_EQ(info->m_Surfaces.size(), 1u);
  CItem* stack = Give(b, "potion", 5);
  info->SetItem(stack);
  ASSERT_NE(info->GetShownItem(), nullptr);
  EXPECT_NE(info->GetShownItem(), stack) << "a copy in the panel's own party";
  EXPECT_EQ(info->GetShownItem()->m_Count, 1);
  EXPECT_EQ(stack->m_Count, 5);
  EXPECT_EQ(info->m_Redraws, 1);

  // The shown copy came from b and this potion lies in a, so the match is by what the item is, not
  // by pointer or party.
  info->SetItem(Give(a, "potion"));  // another item, equal to the shown one
  EXPECT_EQ(info->m_Redraws, 1);
  info->SetItem(Give(a, "long sword.iron"));
  EXPECT_EQ(info->m_Redraws, 2);
  EXPECT_EQ(Label(info->GetShownItem()), "Long Sword");

  info->SetItem(nullptr);
  EXPECT_EQ(info->GetShownItem(), nullptr);
  EXPECT_EQ(info->m_Redraws, 2) << "nothing to describe";
  EXPECT_TRUE(info->m_Party.m_Inventory.empty());
}

TEST_F(ItemInfoTest, CtrlRedrawsOnPressAndReleaseButNotOnRepeatAndKeysPassOn) {
  // The rows run in order on one panel. A repeat is a press with flag 0x4000; key 16 and an empty
  // panel cause no redraw.
  struct SKey {
    bool down;
    int key, flags;
    bool shown;
    int redraws;
  } const keys[] = {
      {true, 17, 0, true, 1}, {true, 17, 0x4000, true, 0}, {false, 17, 0, true, 1},
      {true, 16, 0, true, 0}, {true, 17, 0, false, 0},     {false, 17, 0, false, 0},
  };
  for (const SKey& k : keys) {
    // The item is set before the count is read, so a redraw for a new description is not charged
    // to the key.
    info->SetItem(k.shown ? Give(a, "long sword.iron") : nullptr);
    const int before = info->m_Redraws;
    info->m_Handled = 0;
    if (k.down)
      info->OnKeyDown(k.key, 1, k.flags);
    else
      info->OnKeyUp(k.key, 1, k.flags);
    EXPECT_EQ(info->m_Redraws - before, k.redraws) << k.down << " " << k.key << " " << k.flags << " " << k.shown;
    EXPECT_EQ(info->m_Handled, 0);
  }
  info->SetItem(Give(a, "long sword.iron"));
  const int before = info->m_Redraws;
  info->OnCancel();
  EXPECT_EQ(info->m_Redraws, before + 1);
}

TEST_F(ItemInfoTest, AHelpTextDropsTheItemAndAClickReportsNothing) {
  info->SetItem(Give(a, "potion"));
  info->ShowHelp(2);
  EXPECT_EQ(info->GetShownItem(), nullptr);
  // The point lies inside the panel's rectangle, 600 to 800 by 100 to 400, so the empty log is not
  // a missed click.
  owner().OnLButtonDown(0, 700, 200);
  EXPECT_TRUE(screen->log.empty());
}

}  // namespace
}  // namespace itest
