/*
 * Exercises sets of game object pointers: sorting with removal of repeats, and the diff of an old
 * set against a new one into entered, left and stayed objects. After a diff the old array has the
 * new content with one count per object, so it can serve as the old set of the next diff until
 * DeletePointerArray gives the counts back. The tests follow this through m_RefCount and the pool
 * size. A last test releases the objects of a map.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "foundation/ObjectSet.h"
#include "tests/foundation/GameObjectTestUtil.h"

namespace {

// Adds the pointers as given, with repeats and without taking counts. A result used as a filled
// old set must first be sorted and have AddRef called on each object.
CAArray<CGameBase*> SetOf(std::initializer_list<CGameBase*> objects) {
  CAArray<CGameBase*> set;
  for (CGameBase* o : objects) set.Add(o);
  return set;
}

std::vector<CGameBase*> Items(const CAArray<CGameBase*>& set) { return {set.begin(), set.end()}; }

// Gives the order in which a diff lists its results, by ascending address. The comparison goes
// through uintptr_t because < on pointers to unrelated objects has no specified result.
std::vector<CGameBase*> Sorted(std::vector<CGameBase*> v) {
  std::sort(v.begin(), v.end(),
            [](CGameBase* a, CGameBase* b) { return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b); });
  return v;
}

class ObjectSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto*& o : obj) {
      o = m.Make('A');
      o->AddRef();  // the world's own count, so set releases never pool them
    }
  }
  // Runs before the member m is destroyed, so the objects return to a manager that still exists.
  void TearDown() override {
    for (auto* o : obj) o->Release();
  }
  CTestManager m;
  CTestObject* obj[4] = {};
  CAArray<CGameBase*> entered, left, stayed;
};

}  // namespace

TEST(ObjectSetSortTest, SortsOnTheWholePointerAndDropsRepeats) {
  // Values that differ only above bit 31 must not compare equal.
  std::vector<uintptr_t> values;
  std::mt19937_64 rng(7);
  // The cleared low three bits make the values look like 8-byte aligned pointers. No objects lie
  // behind them, so the sort may compare them but must not follow them.
  for (int i = 0; i < 3000; ++i) values.push_back(static_cast<uintptr_t>(rng()) & ~uintptr_t{7});
  if constexpr (sizeof(uintptr_t) == 8) {
    values.push_back(uintptr_t{0x0000000100001000});
    values.push_back(uintptr_t{0x0000000200001000});
  }
  values.push_back(values[5]);
  values.push_back(values[5]);
  CAArray<CGameBase*> set;
  for (uintptr_t v : values) set.Add(reinterpret_cast<CGameBase*>(v));

  ObjectSetSortUnique(set);

  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  ASSERT_EQ(set.GetSize(), static_cast<int>(values.size()));
  for (int i = 0; i < set.GetSize(); ++i) EXPECT_EQ(reinterpret_cast<uintptr_t>(set[i]), values[i]) << i;

  CAArray<CGameBase*> one;
  one.Add(reinterpret_cast<CGameBase*>(uintptr_t{64}));
  ObjectSetSortUnique(one);
  EXPECT_EQ(one.GetSize(), 1);
}

TEST_F(ObjectSetTest, RepeatedObjectIsListedOnce) {
  CAArray<CGameBase*> old;
  CAArray<CGameBase*> now = SetOf({obj[1], obj[0], obj[1], obj[1]});
  ObjectSetDiff(old, now, entered, left, stayed);
  EXPECT_EQ(Items(entered), Sorted({obj[0], obj[1]}));
  // 1 from SetUp plus 1 from the diff, although obj[1] was added three times.
  EXPECT_EQ(obj[1]->m_RefCount, 2);  // one count for the set
  EXPECT_EQ(Items(old), Items(now));
  DeletePointerArray(old);
  EXPECT_EQ(old.GetCapacity(), 0);
  EXPECT_EQ(obj[1]->m_RefCount, 1);
}

TEST_F(ObjectSetTest, EnteredLeftAndStayed) {
  CGameBase *a = obj[0], *b = obj[1], *c = obj[2];
  CAArray<CGameBase*> old = SetOf({a, b});
  ObjectSetSortUnique(old);
  // Brings the old set into the state a diff would have left: sorted, with one count per object.
  // The diff gives back the count of a when it leaves.
  for (CGameBase* o : old) o->AddRef();
  CAArray<CGameBase*> now = SetOf({c, b});
  ObjectSetDiff(old, now, entered, left, stayed);
  EXPECT_EQ(Items(entered), std::vector<CGameBase*>{c});
  EXPECT_EQ(Items(left), std::vector<CGameBase*>{a});
  EXPECT_EQ(Items(stayed), std::vector<CGameBase*>{b});
  EXPECT_EQ(a->m_RefCount, 1);
  EXPECT_EQ(b->m_RefCount, 2);
  EXPECT_EQ(c->m_RefCount, 2);
  EXPECT_EQ(Items(old), Sorted({b, c}));
  DeletePointerArray(old);
}

TEST_F(ObjectSetTest, EqualSetsChangeNothing) {
  CAArray<CGameBase*> old = SetOf({obj[0], obj[1], obj[2]});
  ObjectSetSortUnique(old);
  for (CGameBase* o : old) o->AddRef();
  CAArray<CGameBase*> now = SetOf({obj[2], obj[0], obj[1]});
  ObjectSetDiff(old, now, entered, left, stayed);
  EXPECT_EQ(entered.GetSize(), 0);
  EXPECT_EQ(left.GetSize(), 0);
  EXPECT_EQ(stayed.GetSize(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(obj[i]->m_RefCount, 2);
  DeletePointerArray(old);
}

TEST_F(ObjectSetTest, LastReleaseThroughTheSetPoolsTheObject) {
  CTestObject* temp = m.Make('B');
  CAArray<CGameBase*> old;
  CAArray<CGameBase*> now = SetOf({temp});
  // temp has no count from the fixture, so this diff takes it from 0 to 1 and the second one back
  // to 0, which pools it.
  ObjectSetDiff(old, now, entered, left, stayed);
  CAArray<CGameBase*> none;
  ObjectSetDiff(old, none, entered, left, stayed);
  // left still names temp after its last count is gone, so an entry there does not keep the object
  // in use.
  EXPECT_EQ(Items(left), std::vector<CGameBase*>{temp});
  EXPECT_EQ(old.GetSize(), 0);
  EXPECT_EQ(m.GetPoolSize('B'), 1);
}

TEST_F(ObjectSetTest, ReleaseAllEmptiesTheMap) {
  CObjectHashMap map;
  map.SetAt(40, obj[0]);
  map.SetAt(7, obj[1]);
  // These calls supply the count that ReleaseAll takes from each object, from 2 back to 1.
  obj[0]->AddRef();
  obj[1]->AddRef();
  EXPECT_EQ(map.GetTopKey(), 40);
  CObjectHashMap::ReleaseAll(map);
  EXPECT_EQ(map.GetCount(), 0);
  EXPECT_EQ(map.GetTopKey(), 0);
  EXPECT_EQ(obj[0]->m_RefCount, 1);
  EXPECT_EQ(obj[1]->m_RefCount, 1);
}
