/*
 * Checks that the autoplay driver reports itself as not remote, drops the connections handed to
 * it, and clones into a separate object.
 */
#include "world/AutoplayNetDriver.h"

#include <gtest/gtest.h>

#include "foundation/Connection.h"

TEST(AutoplayNetDriverTest, TakesNothingAndEmptiesTheList) {
  CObj<CLowLevelNetDriver> driver(new CAutoplayNetDriver);
  EXPECT_FALSE(driver->IsRemote());
  driver->Update();

  CPtr<CConnection> a(new CLocalConnection), b(new CLocalConnection);
  CConnectionList list{a, b};
  // One count is held by the pointer a, the other by its copy in the list.
  ASSERT_EQ(a->GetCount(), 2);
  driver->TakeConnections(list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(a->GetCount(), 1);  // each holder in the list released once
  EXPECT_EQ(b->GetCount(), 1);

  driver->TakeConnections(list);
  EXPECT_TRUE(list.empty());
}

TEST(AutoplayNetDriverTest, CloneIsANewUnheldDriver) {
  CAutoplayNetDriver driver;
  CObjectBase* clone = driver.Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetCount(), 0);
  EXPECT_NE(dynamic_cast<CAutoplayNetDriver*>(clone), nullptr);
  // No smart pointer ever held the clone, so its count is 0 and it is deleted by hand.
  delete clone;
  driver.Reset();
  EXPECT_FALSE(driver.IsRemote());
}
