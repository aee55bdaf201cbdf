/*
 * Checks the containers in which scripts keep world objects: sorted groups, areas and typed
 * variables. A fixture world makes the objects and holds its own reference to them, so reference
 * counts are judged against that. Removal is played by setting kObjRemove by hand; a purge then
 * drops the flagged objects, and the test clears the flag again.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScriptTestWorld.h"
#include "foundation/MemorySave.h"

using testing::ElementsAre;

namespace {

std::vector<int32_t> Keys(const CScriptObjectGroup& group) {
  std::vector<int32_t> keys;
  for (int i = 0; i < group.Size(); ++i) keys.push_back(group.At(i) ? group.At(i)->GetKey() : -1);
  return keys;
}

class ScriptObjectTest : public testing::Test {
 protected:
  // Members are built in the order written, so the world has to stay ahead of the objects it
  // makes.
  CScriptTestWorld world;
  CMapObject* a = world.Make(1);
  CMapObject* b = world.Make(2);
  CMapObject* c = world.Make(3);
};

TEST_F(ScriptObjectTest, GroupsKeepKeyOrderAndOneReferencePerObject) {
  CScriptObjectGroup group;
  const int32_t before = b->GetRefCount();
  group.Insert(c);
  group.Insert(b);
  group.Insert(b);
  group.Insert(nullptr);
  group.Insert(a);
  EXPECT_THAT(Keys(group), ElementsAre(1, 2, 3));
  EXPECT_EQ(b->GetRefCount(), before + 1);
  // The key an object entered with stays its place.
  b->m_Key = 100;
  EXPECT_TRUE(group.Contains(b));
  group.Insert(b);
  EXPECT_EQ(group.Size(), 3);
  group.Remove(b);
  group.Remove(b);
  EXPECT_THAT(Keys(group), ElementsAre(1, 3));
  EXPECT_EQ(b->GetRefCount(), before);
  b->m_Key = 2;
}

TEST_F(ScriptObjectTest, ListsInsertSortedAndOnce) {
  std::vector<CMapObject*> many;
  for (int key = 40; key > 10; --key) many.push_back(world.Make(key));
  // Key 37 (after 40, 39 and 38) now stands in the list twice, and key 40 is in the group already;
  // each may be held only once.
  many.push_back(many[3]);
  many.push_back(nullptr);
  CScriptObjectGroup group;
  group.Insert(a);
  group.Insert(many[0]);
  group.InsertList(many);
  std::vector<int32_t> expected = {1};
  for (int key = 11; key <= 40; ++key) expected.push_back(key);
  EXPECT_EQ(Keys(group), expected);
  EXPECT_EQ(many[3]->GetRefCount(), 2);  // the world's and the group's
}

TEST_F(ScriptObjectTest, SetOperations) {
  CScriptObjectGroup ab, bc, out;
  ab.InsertList({a, b});
  bc.InsertList({c, b});
  out.Union(ab, bc);
  EXPECT_THAT(Keys(out), ElementsAre(1, 2, 3));
  out.Difference(ab, bc);
  EXPECT_THAT(Keys(out), ElementsAre(1));
  out.Intersection(ab, bc);
  EXPECT_THAT(Keys(out), ElementsAre(2));
  // The result is also both inputs here, so an operation that emptied its result first would lose
  // the objects.
  out.Union(out, out);
  EXPECT_THAT(Keys(out), ElementsAre(2));
  out.Assign(out);
  EXPECT_THAT(Keys(out), ElementsAre(2));
  CScriptObjectGroup empty;
  out.Difference(ab, empty);
  EXPECT_THAT(Keys(out), ElementsAre(1, 2));
  out.Intersection(empty, ab);
  EXPECT_EQ(out.Size(), 0);
}

TEST_F(ScriptObjectTest, SavedGroupsLoadAgainstTheWorld) {
  CMemorySave stream;
  // A saved group is a count followed by that many ids. The world knows neither 9 nor -1, which
  // gives the two empty entries.
  stream.Write<int32_t>(5);
  for (int32_t id : {3, 2, 9, -1, 3}) stream.Write<int32_t>(id);
  stream.Seek(0);
  CScriptObjectGroup group;
  ASSERT_TRUE(group.Load(stream, [this](int32_t id) { return world.Lookup(id); }));
  // Gone objects leave empty entries, first; a repeated object is held once.
  EXPECT_THAT(Keys(group), ElementsAre(-1, -1, 2, 3));
  c->m_Flags |= kObjRemove;
  group.Purge();
  EXPECT_THAT(Keys(group), ElementsAre(2));
  c->m_Flags &= ~kObjRemove;

  CMemorySave saved;
  group.Save(saved);
  // Four bytes for the count and four for the one id left, 2.
  EXPECT_EQ(saved.GetSize(), 8u);

  CMemorySave damaged;
  // The count promises three ids, but the stream ends after one.
  damaged.Write<int32_t>(3);
  damaged.Write<int32_t>(1);
  damaged.Seek(0);
  EXPECT_FALSE(group.Load(damaged, [](int32_t) { return nullptr; }));
  CMemorySave negative;
  negative.Write<int32_t>(-1);
  negative.Seek(0);
  EXPECT_FALSE(group.Load(negative, [](int32_t) { return nullptr; }));
}

TEST_F(ScriptObjectTest, AreaEdges) {
  SScriptArea area;
  // The first x, 2, lies past the second, 1, so this rectangle holds no point, not even 1.5
  // between them.
  area.AddRect(2, 0, 1, 5);
  EXPECT_FALSE(area.Contains(1.5f, 1));
  area.AddRect(0, 0, 1, 1);
  EXPECT_TRUE(area.Contains(1, 1));
  EXPECT_TRUE(area.Contains(0, 0.5f));
  EXPECT_FALSE(area.Contains(1.01f, 0.5f));
  area.AddRound(10, 10, 2);
  // The radius is stored squared: at x 11.9 the squared distance is 3.61, below 4, while at 12 it
  // is exactly 4 and counts as outside, unlike a rectangle's edge.
  EXPECT_EQ(area.elements.back().value[2], 4.0f);
  EXPECT_TRUE(area.Contains(11.9f, 10));
  EXPECT_FALSE(area.Contains(12, 10));
}

TEST_F(ScriptObjectTest, VariableLookupsAndPurge) {
  SScriptVariables v;
  v.Add(kScriptGroup, "x");
  v.Add(kScriptFloat, "x");
  v.Add(kScriptObject, "o");
  int type, index;
  ASSERT_TRUE(v.FindVariable("x", type, index));
  // A group and a float are both called x; the float is found although the group was added first.
  EXPECT_EQ(type, kScriptFloat);
  EXPECT_FALSE(v.FindVariable("X", type, index));
  EXPECT_EQ(index, -1);
  EXPECT_TRUE(v.IsDeclared("o"));
  v.objectValues[0].Assign(a);
  v.groupValues[0].InsertList({a, b});
  a->m_Flags |= kObjRemove;
  v.PurgeRemoved();
  EXPECT_EQ(v.objectValues[0].Get(), nullptr);
  EXPECT_THAT(Keys(v.groupValues[0]), ElementsAre(2));
  EXPECT_EQ(v.objectNames[0], "o");
  a->m_Flags &= ~kObjRemove;
}

}  // namespace
