/*
 * Checks the manager that registers objects under integer keys, pools them by kind once released,
 * and saves and loads them. Make registers an object with no reference; the last Release, or a
 * displacement while unheld, tears it down and puts it into the pool of its kind. Objects still
 * held when they leave the table, or when the manager goes, stay with their holders.
 * ExpectConsistent is called after most changes because the ordered list and the key map are
 * separate structures that must agree. The stream tests also pin down the byte layout.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "foundation/BaseManager.h"
#include "foundation/MemorySave.h"
#include "foundation/SmartPtr.h"
#include "foundation/FatalError.h"
#include "tests/foundation/GameObjectTestUtil.h"
#include "tests/foundation/StreamTestUtil.h"

namespace {

// Keys in list order, which is the order of registration and of saving, not of key value.
std::vector<int32_t> ListedKeys(const CBaseManager& m) {
  std::vector<int32_t> keys;
  for (CGameBase* o : m.GetInstanceList()) keys.push_back(o->m_Key);
  return keys;
}

// The instance list and the key map must always name the same objects.
void ExpectConsistent(const CBaseManager& m) {
  // Equal sizes together with a successful lookup for each listed object rule out map entries that
  // the list lacks.
  ASSERT_EQ(m.GetInstanceList().size(), m.GetInstanceMap().GetMap().size());
  for (CGameBase* o : m.GetInstanceList()) {
    EXPECT_EQ(m.Find(o->m_Key), o) << "key " << o->m_Key;
    EXPECT_EQ(o->m_Manager, &m);
  }
}

}  // namespace

TEST(NameToKeyTest, FoldsAsciiCaseOnly) {
  // h = h * 5 + upper(c), key = 1000000000 + h % 1000000000.
  EXPECT_EQ(NameToKey(""), 1000000000);
  EXPECT_EQ(NameToKey("a"), 1000000000 + 'A');
  // 65 * 5 + 66 = 391, so the key is 1000000391.
  EXPECT_EQ(NameToKey("ab"), 1000000000 + 'A' * 5 + 'B');
  EXPECT_EQ(NameToKey("Gate_Keeper"), NameToKey("gATE_kEEPER"));
  // Bytes outside ASCII are taken as they are, so every machine agrees.
  EXPECT_NE(NameToKey("\xe4"), NameToKey("\xc4"));
  // The byte counts as 228; read as a signed char it would be -28 and give another key.
  EXPECT_EQ(NameToKey("\xe4"), 1000000000 + 0xe4);
  // The hash wraps at 32 bits and the key stays in the named range.
  std::string longName(200, 'z');
  // The remainder lies between 0 and 999999999, so the key stays below 2000000000 however long the
  // name is.
  EXPECT_TRUE(IsNamedKey(NameToKey(longName.c_str())));
}

TEST(NameToKeyTest, NamedKeyRange) {
  struct Case {
    int32_t key;
    bool named;
  } cases[] = {{999999999, false}, {1000000000, true}, {1999999999, true}, {2000000000, false}, {-1, false}};
  for (const Case& c : cases) EXPECT_EQ(IsNamedKey(c.key), c.named) << c.key;
}

TEST(BaseManagerTest, FreshKeysCountUpFromTheLargestKeyEverRegistered) {
  CTestManager m;
  EXPECT_EQ(m.Make()->m_Key, 1);
  EXPECT_EQ(m.Make()->m_Key, 2);
  EXPECT_EQ(m.Make()->m_Key, 3);
  int32_t named = NameToKey("door");
  EXPECT_EQ(m.Make('A', named)->m_Key, named);
  // A named key raises the top like any other number, so the next fresh key follows it instead of
  // going on from 4.
  EXPECT_EQ(m.Make()->m_Key, named + 1);
  EXPECT_EQ(m.GetLastKey(), named + 1);
  ExpectConsistent(m);
}

TEST(BaseManagerTest, FreshKeysStayInsideTheKeyRange) {
  // The top key at the edge of the range: counting up would leave it.
  struct Case {
    int32_t low, high, registered;
  } cases[] = {
      {0, kKeyLimit, kKeyLimit - 1},  // top + 1 would be 2000000000
      {0, kKeyLimit, 2147483647},     // a key above the range
      {10, 20, 5},                    // top below the range
      {10, 20, 19},
  };
  for (const Case& c : cases) {
    CTestManager m;
    // When top + 1 falls outside this range, a free key inside it has to be found instead.
    m.SetKeyRange(c.low, c.high);
    m.Make('A', c.registered);
    for (int i = 0; i < 5; ++i) {
      int32_t key = m.Make()->m_Key;
      EXPECT_GE(key, c.low);
      EXPECT_LT(key, c.high);
      // 0 lies inside the first two ranges but is not handed out as a fresh key.
      EXPECT_NE(key, 0);
    }
    ExpectConsistent(m);
  }
}

TEST(BaseManagerTest, NoFreeKeyIsFatal) {
  CTestManager m;
  m.SetKeyRange(10, 20);
  // Takes the ten keys 10 to 19; the upper end of the range is exclusive.
  for (int32_t k = 10; k < 20; ++k) m.Make('A', k);
  EXPECT_EQ(m.FindFirstFreeKey(10, 20), -1);
  // Turns the fatal error into an exception, so the test can read its text and carry on.
  CFatalErrorCapture capture;
  try {
    m.Make();
    FAIL() << "expected a fatal error";
  } catch (const SFatalErrorRaised& raised) {
    EXPECT_EQ(raised.text, "CBaseManager::RegisterInstant.\n Can't find first free key.\n");
  }
  // The failed attempt must leave no half-registered object in the list or the map.
  EXPECT_EQ(m.GetInstanceCount(), 10);
  ExpectConsistent(m);
}

TEST(BaseManagerTest, ReleasedObjectIsPooledAndReused) {
  CTestManager m;
  CTestObject* o = m.Make('A');
  o->m_Flags = 0x55;
  o->m_UserWord = 77;
  int32_t firstKey = o->m_Key;
  {
    CSmartPtr<CTestObject> holder(o);
    EXPECT_EQ(o->m_RefCount, 1);
  }
  // Going into the pool cuts the object loose: its key becomes -1 and its manager null. The memory
  // stays valid, which is why the test may go on reading it.
  EXPECT_EQ(o->m_Key, -1);
  EXPECT_EQ(o->m_Manager, nullptr);
  EXPECT_EQ(o->destroys, 1);
  EXPECT_EQ(m.Find(firstKey), nullptr);
  EXPECT_EQ(m.GetPoolSize('A'), 1);
  EXPECT_EQ(m.GetInstanceCount(), 0);

  // Another kind does not take it.
  CTestObject* b = m.Make('B');
  EXPECT_NE(b, o);
  CTestObject* again = m.Make('A');
  // The same object comes back with its flags cleared and a second create call, so state from its
  // former life must not be relied on, apart from the user word.
  EXPECT_EQ(again, o);
  EXPECT_EQ(again->m_Flags, 0u);
  EXPECT_EQ(again->m_UserWord, 77);  // the user word is not touched
  EXPECT_EQ(again->creates, 2);
  EXPECT_NE(again->m_Key, -1);
  // Two objects were constructed for three Make calls; the third was served from the pool.
  EXPECT_EQ(m.made, 2);
  ExpectConsistent(m);
}

TEST(BaseManagerTest, PoolHandsOutOldestFirst) {
  CTestManager m;
  CTestObject* first = m.Make('A');
  CTestObject* second = m.Make('A');
  // A new object has a count of 0, so it takes an AddRef first for the Release to be the last one
  // and send it to the pool.
  first->AddRef();
  first->Release();
  second->AddRef();
  second->Release();
  EXPECT_EQ(m.Make('A'), first);
  EXPECT_EQ(m.Make('A'), second);
  EXPECT_EQ(m.Make('C'), nullptr);  // unknown kind, empty pool
}

TEST(BaseManagerTest, RegisteringOverAnotherObjectTakesItsPlace) {
  CTestManager m;
  CTestObject* a = m.Make('A', 5);
  CTestObject* mid = m.Make('A', 6);
  // Holding the first object keeps it out of the pool when it is displaced, so the displacement
  // and the later pooling can be checked apart.
  CSmartPtr<CTestObject> holdA(a);
  CTestObject* b = m.Make('B', 7);
  // The displaced object is returned to the caller.
  EXPECT_EQ(m.RegisterWithKey(5, b), a);
  // b moved from key 7 to key 5 and stands where a stood.
  EXPECT_EQ(ListedKeys(m), (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(m.GetInstanceList().front(), b);
  EXPECT_EQ(m.Find(7), nullptr);
  ExpectConsistent(m);

  // The displaced object's last release leaves b registered.
  holdA.Release();
  EXPECT_EQ(m.Find(5), b);
  EXPECT_EQ(a->m_Key, -1);
  EXPECT_EQ(m.GetPoolSize('A'), 1);
  ExpectConsistent(m);
  (void)mid;
}

TEST(BaseManagerTest, CreateObjectOverAnUnheldObjectPoolsIt) {
  CTestManager m;
  CTestObject* a = m.Make('A', 9);
  CTestObject* b = m.Make('A', 9);
  // The second object is a new one: the first is still registered when it is made and reaches the
  // pool on being displaced.
  EXPECT_NE(a, b);
  EXPECT_EQ(m.Find(9), b);
  EXPECT_EQ(m.GetPoolSize('A'), 1);
  EXPECT_EQ(a->destroys, 1);
  ExpectConsistent(m);
}

TEST(BaseManagerTest, SaveThenLoadRebuildsTheInstances) {
  CTestManager source;
  int32_t keys[] = {4, 1000000123, 2, 50};
  int32_t kinds[] = {'A', 'B', 'B', 'A'};
  // Gives 3, 65539, 131075 and 196611, so a user word cut to 16 bits would show.
  for (int i = 0; i < 4; ++i) source.Make(kinds[i], keys[i])->m_UserWord = 0x10000 * i + 3;
  CMemorySave s;
  source.Save(s);
  // A count of 4 bytes, then 12 bytes an object: key, kind and user word. The state is not part of
  // this stream.
  EXPECT_EQ(s.GetSize(), 4u + 4 * 12);

  CTestManager target;
  s.Seek(0);
  ASSERT_EQ(target.Load(s), 1);
  // Loading follows the saved order, so the unsorted keys come back in the same sequence.
  EXPECT_EQ(ListedKeys(target), (std::vector<int32_t>(keys, keys + 4)));
  int i = 0;
  for (CGameBase* o : target.GetInstanceList()) {
    EXPECT_EQ(o->m_Kind, kinds[i]);
    EXPECT_EQ(o->m_UserWord, 0x10000 * i + 3);
    ++i;
  }
  ExpectConsistent(target);
}

TEST(BaseManagerTest, LoadRefusesBadStreams) {
  // Appends one saved object as three 32-bit values, lowest byte first, with a user word of 0.
  auto entry = [](std::vector<uint8_t>& b, int32_t key, int32_t kind) {
    for (int32_t v : {key, kind, int32_t{0}})
      for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"short count", {1, 0}});
  cases.push_back({"count beyond the data", {2, 0, 0, 0}});
  // The count promises two objects but just one follows.
  entry(cases.back().bytes, 1, 'A');
  cases.push_back({"huge count", {0xff, 0xff, 0xff, 0x7f}});
  cases.push_back({"negative count", {0xff, 0xff, 0xff, 0xff}});
  cases.push_back({"unknown kind", {2, 0, 0, 0}});
  entry(cases.back().bytes, 1, 'A');
  // The first object is good and the second has a kind the manager cannot make, so loading fails
  // partway.
  entry(cases.back().bytes, 2, 'Z');
  for (Case& c : cases) {
    CTestManager m;
    CMemorySave s = FromBytes(c.bytes);
    EXPECT_EQ(m.Load(s), 0) << c.name;
    // A refused load may stop after some objects were registered; the list and the map must agree
    // even then.
    ExpectConsistent(m);
  }
  CTestManager m;
  CMemorySave none = FromBytes({0, 0, 0, 0});
  // An empty list is valid and differs from an empty stream, which lacks the count.
  EXPECT_EQ(m.Load(none), 1);
}

TEST(BaseManagerTest, StatesRoundTripIncludingTheEndMarkerKey) {
  CTestManager source;
  source.Make('A', 3)->state = 30;
  // This key equals the value that ends the stream, so a byte follows it in the stream: 1 for a
  // real object, 0 for the end.
  source.Make('A', kStateStreamEnd)->state = 1313;
  source.Make('B', 8)->state = 80;
  CMemorySave s;
  source.SaveStates(s);
  std::vector<uint8_t> bytes = Bytes(s);
  // key 3, state; -1313, byte 1, state; key 8, state; -1313, byte 0.
  ASSERT_EQ(bytes.size(), 8u + 9 + 8 + 5);
  // Offset 12 is 8 bytes for the first object plus 4 for the marker key, hence the byte that tells
  // a real object from the end.
  EXPECT_EQ(bytes[12], 1);
  EXPECT_EQ(bytes.back(), 0);

  CTestManager target;
  // LoadStates fills in objects that are already registered, so the target needs the same keys
  // beforehand.
  target.Make('A', 3);
  target.Make('A', kStateStreamEnd);
  target.Make('B', 8);
  s.Seek(0);
  ASSERT_EQ(target.LoadStates(s), 1);
  EXPECT_EQ(static_cast<CTestObject*>(target.Find(3))->state, 30);
  EXPECT_EQ(static_cast<CTestObject*>(target.Find(kStateStreamEnd))->state, 1313);
  EXPECT_EQ(static_cast<CTestObject*>(target.Find(8))->state, 80);
}

TEST(BaseManagerTest, LoadStatesFailsWhereItStops) {
  CTestManager source;
  source.Make('A', 3)->state = 30;
  source.Make('A', 4)->state = 40;
  CMemorySave s;
  source.SaveStates(s);
  std::vector<uint8_t> full = Bytes(s);

  // Key 4 is not registered in the target: it stops there and fails.
  CTestManager partial;
  partial.Make('A', 3);
  s.Seek(0);
  EXPECT_EQ(partial.LoadStates(s), 0);
  // What was read before the stop stays applied; a failed load does not roll back.
  EXPECT_EQ(static_cast<CTestObject*>(partial.Find(3))->state, 30);

  // Every cut of the stream fails.
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    CTestManager m;
    m.Make('A', 3);
    m.Make('A', 4);
    CMemorySave t = FromBytes(std::vector<uint8_t>(full.begin(), full.begin() + cut));
    EXPECT_EQ(m.LoadStates(t), 0) << cut;
  }
}

TEST(BaseManagerTest, ReleaseListedPoolsOnlyUnheldInstances) {
  CTestManager m;
  CTestObject* free1 = m.Make();
  CTestObject* held = m.Make();
  CTestObject* free2 = m.Make();
  CSmartPtr<CTestObject> holder(held);
  // The instance in the middle is held and must be passed over without ending the walk.
  m.ReleaseListed();
  EXPECT_EQ(m.GetInstanceCount(), 1);
  EXPECT_EQ(m.GetInstanceList().front(), held);
  EXPECT_EQ(free1->m_Key, -1);
  EXPECT_EQ(free2->m_Key, -1);
  EXPECT_EQ(m.GetPoolSize('A'), 2);
  ExpectConsistent(m);
}

TEST(BaseManagerTest, ReleaseListedSurvivesAnInstanceReleasingTheNextOne) {
  CTestManager m;
  CTestObject* first = m.Make();
  CTestObject* second = m.Make();
  CTestObject* kept = m.Make();
  // This count passes to the first object's hold, so pooling the first releases the second while
  // the list is being walked.
  second->AddRef();
  first->hold = second;  // the first holds the only count on the second
  CSmartPtr<CTestObject> holder(kept);
  m.ReleaseListed();
  EXPECT_EQ(m.GetInstanceCount(), 1);
  // Both end up in the pool once, though the second left through the first and not through the
  // walk itself.
  EXPECT_EQ(m.GetPoolSize('A'), 2);
  EXPECT_EQ(second->m_Key, -1);
  ExpectConsistent(m);
}

TEST(BaseManagerTest, IteratorSurvivesInstancesLeavingDuringTheWalk) {
  struct Case {
    const char* name;
    void (*act)(CTestManager& m, CTestObject& current, CTestObject& next);
  };
  const Case cases[] = {
      {"current releases the next", [](CTestManager&, CTestObject&, CTestObject& next) { next.Release(); }},
      {"next unregistered", [](CTestManager& m, CTestObject&, CTestObject& next) { m.Unregister(next.m_Key); }},
      {"current unregistered",
       [](CTestManager& m, CTestObject& current, CTestObject&) { m.Unregister(current.m_Key); }},
      {"everything cleared", [](CTestManager& m, CTestObject&, CTestObject&) { m.ClearInstances(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTestManager m;
    CTestObject* a = m.Make('A', 1);
    CTestObject* b = m.Make('A', 2);
    m.Make('A', 3);
    // With a count of their own the first two objects outlive being unregistered or cleared, so
    // the walk and the checks after it can still use them.
    a->AddRef();
    b->AddRef();
    std::vector<int32_t> seen;
    CBaseManagerIterator it;
    for (CGameBase* o = it.Start(&m); o; o = it.Next()) {
      seen.push_back(o->m_Key);
      if (o == a) c.act(m, *a, *b);
    }
    a->Release();
    // In the first case the callback has already given up this count. The object then sits in the
    // pool with a count of 0, and a second Release would be one too many.
    if (b->m_RefCount > 0) b->Release();
    // By default the second object has left before its turn. If the current one is unregistered
    // instead, the walk still reaches 2 and 3; after a full clear it ends at once.
    std::vector<int32_t> expected{1, 3};
    if (c.act == cases[2].act) expected = {1, 2, 3};
    if (c.act == cases[3].act) expected = {1};
    EXPECT_EQ(seen, expected);
  }
}

TEST(BaseManagerTest, IteratorWalksInRegistrationOrderHoldingTheManager) {
  CTestManager m;
  m.Make('A', 30);
  m.Make('A', 10);
  m.Make('A', 20);
  std::vector<int32_t> seen;
  {
    CBaseManagerIterator it;
    for (CGameBase* o = it.Start(&m); o; o = it.Next()) {
      // The iterator counts as a holder of the manager for as long as it walks.
      EXPECT_EQ(m.m_RefCount, 1);
      seen.push_back(o->m_Key);
    }
  }
  EXPECT_EQ(m.m_RefCount, 0);
  EXPECT_EQ(seen, (std::vector<int32_t>{30, 10, 20}));
  CTestManager empty;
  CBaseManagerIterator it;
  EXPECT_EQ(it.Start(&empty), nullptr);
  // Start takes its reference even when there is nothing to walk; a new Start or Stop gives it
  // back.
  EXPECT_EQ(empty.m_RefCount, 1);
  it.Start(&m);
  EXPECT_EQ(empty.m_RefCount, 0);
  it.Stop();
  EXPECT_EQ(m.m_RefCount, 0);
}

TEST(BaseManagerTest, ClearInstancesKeepsThePools) {
  CTestManager m;
  CTestObject* held = m.Make('A');
  CTestObject* unheld = m.Make('B');
  CTestObject* pooled = m.Make('A');
  pooled->AddRef();
  pooled->Release();
  CSmartPtr<CTestObject> holder(held);
  m.ClearInstances();
  EXPECT_EQ(m.GetInstanceCount(), 0);
  // The top key goes back to 0 along with the table.
  EXPECT_EQ(m.GetTopKey(), 0);
  EXPECT_EQ(m.GetPoolSize('A'), 1);
  EXPECT_EQ(m.GetPoolSize('B'), 1);
  EXPECT_EQ(unheld->destroys, 2);  // once by the clear, once on its way into the pool
  EXPECT_EQ(held->destroys, 1);
  holder.Release();  // the held one now reaches its pool too
  EXPECT_EQ(m.GetPoolSize('A'), 2);
  ExpectConsistent(m);
}

TEST(BaseManagerTest, DestroyedManagerLeavesHeldInstancesToTheirHolders) {
  // Static, so that the handler below can reach it without a capture; it is cleared in case the
  // test runs again in the same process.
  static std::vector<int32_t> reported;
  reported.clear();
  auto previous =
      CBaseManager::SetHeldInstanceHandler([](CBaseManager&, CGameBase& o) { reported.push_back(o.m_Key); });
  int liveBefore = CTestObject::s_Live;
  // Declared outside the block so that it outlives the manager.
  CSmartPtr<CTestObject> holder;
  CTestObject* stray = nullptr;
  {
    CTestManager m;
    m.Make('A');
    CTestObject* held = m.Make('A');
    stray = m.Make('B');
    stray->AddRef();  // a bare count: also still held
    holder = held;
  }
  CBaseManager::SetHeldInstanceHandler(previous);
  ASSERT_EQ(reported.size(), 2u);
  // The held objects have keys 2 and 3. The sum leaves the order of the reports open.
  EXPECT_EQ(reported[0] + reported[1], 2 + 3);
  // The held instance survives, torn down and detached.
  EXPECT_EQ(holder->m_Manager, nullptr);
  EXPECT_EQ(holder->m_Key, -1);
  EXPECT_TRUE(holder->IsOrphaned());
  EXPECT_EQ(holder->destroys, 1);
  // Two remain, the held one and the stray; the unheld one was deleted with the manager.
  EXPECT_EQ(CTestObject::s_Live, liveBefore + 2);
  holder.Release();  // its last release deletes it
  EXPECT_EQ(CTestObject::s_Live, liveBefore + 1);
  // With no manager to return to, the last release deletes the object instead of pooling it.
  stray->Release();
  EXPECT_EQ(CTestObject::s_Live, liveBefore);
}

// A fatal error ends the process through its exit-time destructors, which
// meet managers whose instances are still held: the end keeps its code.
TEST(BaseManagerDeathTest, AFatalErrorEndsWithItsCodeWhileManagersGoUnderHeldInstances) {
  // The block runs in a child process, so its exit and its static objects do not touch this one.
  EXPECT_EXIT(
      {
        static CSmartPtr<CTestObject> holder;  // made first, so destroyed after the manager
        static CTestManager manager;
        holder = manager.Make('A');
        FatalError("stopped mid-step");
      },
      testing::ExitedWithCode(255), testing::HasSubstr("stopped mid-step"));
}

TEST(BaseManagerTest, InstancesThatLeftTheTableWhileHeldAreOrphanedToo) {
  struct Case {
    const char* name;
    void (*leave)(CTestManager& m, CTestObject& held);
  };
  const Case cases[] = {
      {"unregistered", [](CTestManager& m, CTestObject& held) { m.Unregister(held.m_Key); }},
      {"another registered under its key", [](CTestManager& m, CTestObject& held) { m.Make('B', held.m_Key); }},
      {"instances cleared", [](CTestManager& m, CTestObject&) { m.ClearInstances(); }},
  };
  static int reported;
  auto previous = CBaseManager::SetHeldInstanceHandler([](CBaseManager&, CGameBase&) { ++reported; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reported = 0;
    int liveBefore = CTestObject::s_Live;
    CSmartPtr<CTestObject> holder;
    {
      CTestManager m;
      holder = m.Make('A', 7);
      c.leave(m, *holder);
      // Although it is out of the table, the object still points at the manager, so a manager that
      // goes first has to find and detach it too.
      EXPECT_EQ(holder->m_Manager, &m);  // while the manager lives, its release pools it
    }
    // In the second case the replacement is unheld, so it is not reported; the displaced object is
    // the single one.
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(holder->m_Manager, nullptr);
    EXPECT_TRUE(holder->IsOrphaned());
    holder.Release();  // deletes it without touching the manager
    // Back to the starting number, which also covers the unheld replacement made in the second
    // case.
    EXPECT_EQ(CTestObject::s_Live, liveBefore);
  }
  CBaseManager::SetHeldInstanceHandler(previous);

  // While the manager lives, an unregistered held instance still goes back to its pool.
  CTestManager m;
  CTestObject* o = m.Make('A', 9);
  o->AddRef();
  m.Unregister(9);
  o->Release();
  EXPECT_EQ(m.GetPoolSize('A'), 1);
  EXPECT_EQ(o->m_Manager, nullptr);
}

TEST(BaseManagerTest, WriteObjectListFormat) {
  CTestManager m;
  CTestObject* a = m.Make('A', 7);
  a->m_UserWord = 9;
  a->state = 5;
  std::list<CTestObject*> list{a};
  CMemorySave s;
  WriteObjectList(list, s);
  // A byte 1 comes before the object and a byte 0 ends the list. Between them lie key, kind, user
  // word and state, 4 bytes each with the lowest first, 18 bytes in total.
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{1, 7, 0, 0, 0, 'A', 0, 0, 0, 9, 0, 0, 0, 5, 0, 0, 0, 0}));
}
