/*
 * Checks what a map object looks like when the object manager hands it out: the class behind each
 * factory code, the server or client halves attached to it, and the state a new or reused object
 * starts in. CObjectTestWorld supplies the manager, and its constructor flag chooses between the
 * server and the client side. The test of server halves needs no world and asks a
 * CServerSpecificManager directly.
 */
#include "objects/MapObjectManager.h"

#include <gtest/gtest.h>

#include "objects/StaticObjects.h"
#include "tests/objects/MapObjectRoundTrip.h"

namespace {

TEST(MapObjectManagerTest, FactoryTableOnBothSides) {
  struct SCase {
    int32_t code;
    const char* className;  // null: not made
    int classId;
  } cases[] = {
      {kCodeTree, "CTree", 82},   {kCodeBuilding, "CBuilding", 84},
      {kCodeStone, "CStone", 83}, {kCodeStuff, "CStuffObject", 86},
      {61, nullptr, 0},           {0, nullptr, 0},
      {49, nullptr, 0},
  };
  // The object's own class, id and kind must be the same on both sides; only its halves differ,
  // for example id 56 on the server against 55 on the client for the 3D half.
  for (bool server : {true, false}) {
    CObjectTestWorld world(server);
    for (const SCase& c : cases) {
      CGameBase* made = world.GetMapObjectManager()->CreateObject(c.code, -1);
      // Codes outside the factory table must give null instead of some default object, and there
      // is then nothing more to check.
      if (!c.className) {
        EXPECT_EQ(made, nullptr) << c.code;
        continue;
      }
      auto* object = dynamic_cast<CMapObject*>(made);
      ASSERT_NE(object, nullptr) << c.code;
      EXPECT_STREQ(object->GetClassName(), c.className);
      EXPECT_EQ(object->GetClassId(), c.classId);
      EXPECT_EQ(object->GetKind(), c.code);
      EXPECT_EQ(object->GetWorld(), &world);
      ASSERT_NE(object->GetAnimationSystem(), nullptr);
      EXPECT_EQ(object->GetAnimationSystem()->m_Owner, object);
      ASSERT_NE(object->GetHalf3D(), nullptr);
      ASSERT_NE(object->GetHalf(), nullptr);
      EXPECT_EQ(object->GetHalf3D()->owner, object);
      EXPECT_EQ(object->GetHalf()->owner, object);
      EXPECT_STREQ(object->GetHalf3D()->GetClassName(), server ? "CObject3DServer" : "CObject3DClientSpecific");
      EXPECT_EQ(object->GetHalf3D()->GetClassId(), server ? 56 : 55);
      EXPECT_STREQ(object->GetHalf()->GetClassName(), server ? "CMapObjectServer" : "CMapObjectClientSpecific");
      EXPECT_EQ(object->GetHalf()->GetClassId(), server ? 57 : 58);
      EXPECT_EQ(CMapObjectManager::FurtherHalfOf(c.code), 0);
      // A new object is in its initial state.
      EXPECT_EQ(object->m_ActivityCounter, 5);
      EXPECT_EQ(object->m_ChangeStamp, -1);
      EXPECT_EQ(object->GetHistory().ChannelCount(), kMapObjectChannels);
    }
  }
  // These calls need no world. The codes made above have no further half and give 0.
  for (int32_t code : {50, 51, 52, 57}) EXPECT_EQ(CMapObjectManager::FurtherHalfOf(code), kHalfUnit);
  EXPECT_EQ(CMapObjectManager::FurtherHalfOf(58), kHalfTorch);
}

TEST(MapObjectManagerTest, ServerHalvesByKind) {
  CServerSpecificManager halves;
  halves.Create();
  struct SCase {
    int32_t kind;
    int classId;  // 0: none
  } cases[] = {{70, 56}, {71, 57}, {69, 0}, {74, 0}, {76, 0}};
  for (const SCase& c : cases) {
    CGameBase* half = halves.CreateSpecific(c.kind);
    EXPECT_EQ(half ? half->GetClassId() : 0, c.classId) << c.kind;
    // The caller owns the half it gets. Kinds without one give null, which delete accepts.
    delete half;
  }
  EXPECT_EQ(halves.GetClassId(), 49);
}

TEST(MapObjectManagerTest, ReusedObjectStartsAfresh) {
  CObjectTestWorld world(true);
  CMapObject* first = world.Make(kCodeTree);
  first->AddRef();
  CSpellEffect e;
  e.kind = 9;
  first->AddSpellEffect(e);
  first->SetScriptName("gate");
  // Kept before the release, so that the half of the second object can be compared with it.
  CMapObjectSpecific* firstHalf = first->GetHalf();
  first->Release();  // back to the pool; its halves go back to theirs

  CMapObject* second = world.Make(kCodeTree);
  // The same address shows that the pool gave the object out again. The checks after it would fail
  // if the effect or the script name of its first use had survived.
  EXPECT_EQ(second, first);
  EXPECT_TRUE(second->m_Effects.empty());
  EXPECT_TRUE(second->m_ScriptName.empty());
  EXPECT_EQ(second->GetChangeMask(), 0);
  ASSERT_NE(second->GetHalf(), nullptr);
  EXPECT_EQ(second->GetHalf(), firstHalf);  // the pooled half, given to its new owner
  EXPECT_EQ(second->GetHalf()->owner, second);
}

TEST(MapObjectManagerTest, DefaultParams) {
  CObjectTestWorld world(true);
  CMapObject* o = world.Make(kCodeStone);
  // Set to a non-zero value so that the 0 expected after the reset proves something.
  o->SetUserWord(7);
  world.GetMapObjectManager()->ResetToDefaultParams(*o);
  // A reference, not a copy, so the checks after ClearBaseProtection see its effect: the base
  // falls to 0 while the current value stays at 100.
  const SMapObjectParams& p = static_cast<CMapObjectServer*>(o->GetHalf())->params;
  EXPECT_EQ(p.hitPoints, 1000.0f);
  EXPECT_EQ(p.maxMana, 1000.0f);
  EXPECT_EQ(p.hitPointRegen, 10.0f);
  EXPECT_EQ(p.protection[6].current, 100.0f);
  EXPECT_EQ(o->GetUserWord(), 0);
  EXPECT_EQ(o->GetChangeMask() & 1, 1);
  o->ClearBaseProtection();
  EXPECT_EQ(p.protection[3].base, 0.0f);
  EXPECT_EQ(p.protection[3].current, 100.0f);
}

}  // namespace
