/*
 * Exercises the ways of holding a reference counted object: CObj, which clones an object that
 * already has an owner, CPtr, which shares it by count, and CSmartPtr, which does the same for
 * pooled game objects. Static live and reset counters in the test classes show from outside when
 * an object is cloned, reset or deleted. The fixture zeroes the counters of CShared and CCounted
 * before a test and expects nothing alive after it, so every holder must have let go by the end of
 * the test body.
 */
#include <gtest/gtest.h>

#include <list>
#include <vector>

#include "foundation/ObjectBase.h"
#include "foundation/SmartPtr.h"
#include "tests/foundation/GameObjectTestUtil.h"

namespace {

class CShared : public CObjectBase {
 public:
  static inline int s_Live = 0;
  static inline int s_Resets = 0;

  explicit CShared(int v = 0) : value(v) { ++s_Live; }
  // A clone is a live object of its own, so the counter rises here as well; otherwise the
  // destructor would take it below zero.
  CShared(const CShared& other) : CObjectBase(other), value(other.value) { ++s_Live; }
  ~CShared() override { --s_Live; }

  // Runs when the owner lets go while an observer remains, so the 0 can still be read from the
  // dead object.
  void Reset() override {
    ++s_Resets;
    value = 0;
  }
  CShared* Clone() const override { return new CShared(*this); }

  int value;
};

class CCounted : public CRefCount {
 public:
  static inline int s_Live = 0;
  CCounted() { ++s_Live; }
  ~CCounted() override { --s_Live; }
};

class HolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CShared::s_Live = 0;
    CShared::s_Resets = 0;
    CCounted::s_Live = 0;
  }
  // Runs after the locals of the test body are destroyed, so holders still in scope at its end
  // have released by then.
  void TearDown() override {
    EXPECT_EQ(CShared::s_Live, 0);
    EXPECT_EQ(CCounted::s_Live, 0);
  }
};

}  // namespace

TEST_F(HolderTest, SecondOwnerGetsAClone) {
  CShared* fresh = new CShared(5);
  CObj<CShared> first(fresh);
  CObj<CShared> second;
  // fresh already has an owner, so second takes the result of Clone() and each of the two objects
  // keeps a count of 1.
  second = fresh;
  EXPECT_EQ(first.Get(), fresh);
  EXPECT_EQ(fresh->GetCount(), 1);
  EXPECT_TRUE(fresh->IsShared());
  ASSERT_NE(second.Get(), fresh);
  EXPECT_EQ(second->value, 5);
  EXPECT_EQ(second->GetCount(), 1);

  // Copying a holder clones too; assigning the held object changes nothing.
  CObj<CShared> third(first);
  EXPECT_NE(third.Get(), fresh);
  first = fresh;
  EXPECT_EQ(first.Get(), fresh);
  EXPECT_EQ(fresh->GetCount(), 1);
  EXPECT_EQ(CShared::s_Live, 3);
}

TEST_F(HolderTest, OwnerReleaseKillsAnObservedObject) {
  CShared* object = new CShared(7);
  CObj<CShared> owner(object);
  CPtr<CShared> observer(object);
  EXPECT_TRUE(IsLinkObjectAlive(object));
  // The observer still has a count, so the object is reset and marked dead but stays allocated.
  // Reading it through the raw pointer is valid only until observer.Release().
  owner.Release();
  EXPECT_EQ(owner.Get(), nullptr);  // holders clear their pointer
  EXPECT_EQ(CShared::s_Live, 1);
  EXPECT_EQ(CShared::s_Resets, 1);
  EXPECT_EQ(object->value, 0);
  EXPECT_TRUE(object->IsDead());
  EXPECT_FALSE(IsLinkObjectAlive(observer));
  // The count and flag word read as one negative 32-bit word once dead.
  int32_t word =
      static_cast<int32_t>(static_cast<uint32_t>(object->GetFlags()) << 16 | static_cast<uint16_t>(object->GetCount()));
  // The flags fill the upper 16 bits, so the sign depends on the highest flag bit alone, whatever
  // the count is.
  EXPECT_LT(word, 0);

  // A dead object is never taken again.
  CObj<CShared> late(object);
  EXPECT_EQ(late.Get(), nullptr);
  observer.Release();
  EXPECT_EQ(observer.Get(), nullptr);
  EXPECT_EQ(CShared::s_Live, 0);
}

TEST_F(HolderTest, UnobservedObjectIsDeletedWithoutReset) {
  CObj<CShared> owner(new CShared(1));
  owner = new CShared(2);  // the first goes at once
  EXPECT_EQ(CShared::s_Live, 1);
  EXPECT_EQ(CShared::s_Resets, 0);
  EXPECT_EQ(owner->value, 2);
}

// A list node whose next node only it holds.
class CNode : public CObjectBase {
 public:
  static inline int s_Live = 0;
  explicit CNode(int v) : value(v) { ++s_Live; }
  // Copying next copies a holder, which clones what it holds, so cloning a node clones the rest of
  // the chain behind it.
  CNode(const CNode& other) : CObjectBase(other), value(other.value), next(other.next) { ++s_Live; }
  ~CNode() override { --s_Live; }
  // Drops the rest of the chain when a node dies under an observer, since the destructor that
  // would release next has to wait for the last observer.
  void Reset() override { next.Release(); }
  CNode* Clone() const override { return new CNode(*this); }

  int value;
  CObj<CNode> next;
};

TEST_F(HolderTest, AssigningAnObjectHeldOnlyByTheOldOneKeepsIt) {
  CNode::s_Live = 0;
  {
    CObj<CNode> head(new CNode(1));
    head->next = new CNode(2);
    head->next->next = new CNode(3);
    std::vector<int> walked;
    while (head.Get()) {
      walked.push_back(head->value);
      // The next node is held only by the node that this assignment drops, so it must be secured
      // before the old one goes. After the last node next is null, which empties head and ends the
      // loop.
      head = head->next.Get();
    }
    EXPECT_EQ(walked, (std::vector<int>{1, 2, 3}));

    CObj<CNode> other(new CNode(4));
    other->next = new CNode(5);
    other.Assign(other->next.Get());
    ASSERT_NE(other.Get(), nullptr);
    EXPECT_EQ(other->value, 5);
  }
  EXPECT_EQ(CNode::s_Live, 0);
}

TEST_F(HolderTest, CountedHolders) {
  CPtr<CShared> empty;
  empty.Release();  // nothing happens
  CShared* object = new CShared;
  {
    CPtr<CShared> a(object);
    CPtr<CShared> b(a);
    std::list<CPtr<CShared>> list{a, b};
    // The temporary copies of the initializer list are gone by now, leaving a, b and the two list
    // elements.
    EXPECT_EQ(object->GetCount(), 4);
    EXPECT_FALSE(object->IsUnique());
  }
  EXPECT_EQ(CShared::s_Live, 0);

  // CObjectBase::Release deletes exactly at the step from 1 to 0.
  CShared* plain = new CShared;
  plain->AddRef();
  plain->AddRef();
  plain->Release();
  EXPECT_EQ(CShared::s_Live, 1);
  EXPECT_TRUE(plain->IsUnique());
  plain->Release();
  EXPECT_EQ(CShared::s_Live, 0);

  // More holders than 16 bits count (a peer's references can be that many):
  // letting one go never frees the object under the others.
  CShared* popular = new CShared;
  {
    std::vector<CPtr<CShared>> many(70000, CPtr<CShared>(popular));
    many.pop_back();
    EXPECT_EQ(CShared::s_Live, 1);
    // 69999 is above 65535, so a count cut to 16 bits would read 4463 here.
    EXPECT_EQ(popular->GetCount(), 69999);
  }
  EXPECT_EQ(CShared::s_Live, 0);

  CPtr<CCounted> counted(new CCounted);
  CPtr<CCounted> more;
  more = counted;
  EXPECT_EQ(counted->GetRefCount(), 2);
  counted = nullptr;
  EXPECT_EQ(CCounted::s_Live, 1);
  more.Release();
  EXPECT_EQ(CCounted::s_Live, 0);
}

TEST(SmartPtrTest, AssignmentAndReleaseCountTheGameObject) {
  CTestManager m;
  CTestObject* a = m.Make('A');
  CTestObject* b = m.Make('A');
  CSmartPtr<CTestObject> p(a);
  p = a;  // the held object: count unchanged
  EXPECT_EQ(a->m_RefCount, 1);
  CSmartPtr<CTestObject> q(p);
  EXPECT_EQ(a->m_RefCount, 2);
  // The count of p moves from a to b, which leaves q as the last holder of a; releasing q then
  // pools it.
  p = b;
  EXPECT_EQ(a->m_RefCount, 1);
  EXPECT_EQ(b->m_RefCount, 1);
  q.Release();
  EXPECT_EQ(q.Get(), nullptr);
  EXPECT_EQ(a->m_Key, -1);  // back in its pool
  EXPECT_EQ(m.GetPoolSize('A'), 1);
  CSmartPtr<CGameBase> base(p);  // converts to a holder of a base class
  EXPECT_EQ(b->m_RefCount, 2);
}
