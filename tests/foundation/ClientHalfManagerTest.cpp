/*
 * Checks a manager that creates objects by kind through factories registered per kind. The
 * factories are set through static calls and shared by all managers, so the fixture installs them
 * before each test and removes them afterwards. A counter in the factory shows whether an object
 * was newly made or reused.
 */
#include "foundation/ClientHalfManager.h"

#include <gtest/gtest.h>

#include "tests/foundation/GameObjectTestUtil.h"

namespace {

int g_Made = 0;
CGameBase* MakeHalf() {
  ++g_Made;
  return new CTestObject;
}

struct ClientSpecificManagerTest : ::testing::Test {
  void SetUp() override {
    g_Made = 0;
    for (int32_t k : {'E', 'F', 'G', 'H', 'I', 'K'}) CClientSpecificManager::SetHalfFactory(k, MakeHalf);
  }
  void TearDown() override {
    for (int32_t k : {'E', 'F', 'G', 'H', 'I', 'K'}) CClientSpecificManager::SetHalfFactory(k, nullptr);
  }
};

}  // namespace

TEST_F(ClientSpecificManagerTest, MakesOnlyTheHalvesOfItsTable) {
  CClientSpecificManager m;
  ASSERT_EQ(m.AttachWorld(nullptr), 1);
  EXPECT_STREQ(m.GetClassName(), "CClientSpecificManager");
  EXPECT_EQ(m.GetClassId(), 48);
  // The same kinds as the letters in SetUp: 'E' to 'I' are 69 to 73 and 'K' is 75. 'J', 74, is
  // left out and can't be registered.
  for (int32_t k : {69, 70, 71, 72, 73, 75}) {
    CGameBase* half = m.CreateObject(k, -1);
    ASSERT_NE(half, nullptr) << k;
    EXPECT_EQ(half->GetKind(), k);
  }
  for (int32_t k : {74, 68, 76, 0, -1, 12292}) EXPECT_EQ(m.CreateObject(k, -1), nullptr) << k;
  EXPECT_FALSE(CClientSpecificManager::SetHalfFactory('J', MakeHalf));
  EXPECT_EQ(m.CreateObject('J', -1), nullptr);
  EXPECT_EQ(g_Made, 6);
}

TEST_F(ClientSpecificManagerTest, ReleasedHalvesComeBackBeforeTheFactory) {
  CClientSpecificManager m;
  m.AttachWorld(nullptr);
  CGameBase* first = m.CreateObject('G', -1);
  first->AddRef();
  // Dropping the last reference hands the object back to the manager, with its key reset to -1.
  // The next request for 'G' gets the same pointer, and only the one after that calls the factory.
  first->Release();
  EXPECT_EQ(first->GetKey(), -1);
  CGameBase* again = m.CreateObject('G', -1);
  EXPECT_EQ(again, first);
  EXPECT_EQ(g_Made, 1);
  EXPECT_NE(m.CreateObject('G', -1), first);
  EXPECT_EQ(g_Made, 2);
}

TEST_F(ClientSpecificManagerTest, WithoutAMakerAKindGivesNull) {
  CClientSpecificManager::SetHalfFactory('E', nullptr);
  CClientSpecificManager m;
  m.AttachWorld(nullptr);
  EXPECT_EQ(m.CreateObject('E', -1), nullptr);
}
