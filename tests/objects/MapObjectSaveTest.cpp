// Full-state save and load of map objects and of references to them.
#include <gtest/gtest.h>

#include "objects/StaticObjects.h"
#include "tests/objects/MapObjectRoundTrip.h"

namespace {

// Builds a building whose saved fields hold recognisable values, so a field that Load skips shows
// up in the comparisons. The tests depend on these exact values: the string lengths and the single
// effect fix the byte offsets that CountsAreBoundedByTheBytesThatRemain overwrites.
CMapObject* Filled(CObjectTestWorld& world) {
  CMapObject* o = world.Make(kCodeBuilding);
  SMapObjectParams p{};
  CMapObjectManager::FillDefaultParams(p);
  p.hitPoints = 321.5f;
  o->SetParams(p);
  // The cast holds only in a server world, so callers pass a world made with true.
  auto& half = *static_cast<CMapObjectServer*>(o->GetHalf());
  half.textureName = "wall";
  half.skinName = "none";
  half.partNames = {"base01", "roof"};
  o->m_AnimTimeScale = 0.5f;
  o->PlacePosition({1, 2, 3});
  // The braces list w first, so this is x = 1, as FullStateRoundTrip reads back.
  o->PlaceOrientation({0, 1, 0, 0});
  o->SetFigureName("house");
  const float visual[3] = {0.1f, 0.2f, 0.3f};
  o->SetBaseVisual(visual);
  o->ResetVisualParams();
  CSpellEffect e;
  e.kind = 31;
  e.power = 20;
  // Does not fit in 16 bits: the step blocks sent to clients would cut it to 4464, while a save
  // must return all of 70000.
  e.remaining = 70000;
  e.strength = 2.5f;
  e.radius = -4.5f;
  e.quiet = 1;
  o->AddSpellEffect(e);
  o->SetScriptName("townhall");
  o->m_Flags |= kObjSpecial;
  return o;
}

TEST(MapObjectSaveTest, FullStateRoundTrip) {
  CObjectTestWorld world(true);
  CMapObject* a = Filled(world);
  CMemorySave stream;
  a->Save(stream);
  stream.Seek(0);
  CMapObject* b = world.Make(kCodeBuilding);
  ASSERT_EQ(b->Load(stream), 1);
  // A Load that reads fewer bytes than Save wrote could still return 1; the position shows that
  // both agree on the length.
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());
  EXPECT_EQ(b->GetChangeMask(), 0);  // loading marks nothing
  auto& ha = *static_cast<CMapObjectServer*>(a->GetHalf());
  auto& hb = *static_cast<CMapObjectServer*>(b->GetHalf());
  EXPECT_EQ(std::memcmp(&ha.params, &hb.params, sizeof(ha.params)), 0);
  EXPECT_EQ(hb.textureName, "wall");
  EXPECT_EQ(hb.skinName, "none");
  EXPECT_EQ(hb.partNames, (CStringArray{"base01", "roof"}));
  EXPECT_EQ(b->m_AnimTimeScale, 0.5f);
  EXPECT_EQ(b->m_Position.z, 3.0f);
  EXPECT_EQ(b->m_Orientation.x, 1.0f);
  EXPECT_EQ(b->m_FigureName, "house");
  EXPECT_EQ(b->m_Visual[2], 0.3f);
  ASSERT_EQ(b->m_Effects.size(), 1u);
  EXPECT_EQ(b->m_Effects[0].remaining, 70000);
  EXPECT_EQ(b->m_Effects[0].strength, 2.5f);
  EXPECT_EQ(b->m_Effects[0].radius, -4.5f);
  EXPECT_EQ(b->m_Effects[0].quiet, 0);  // not saved
  EXPECT_EQ(b->m_Flags, a->m_Flags);
  EXPECT_EQ(b->m_ScriptName, "townhall");
  EXPECT_EQ(b->m_BaseVisual[1], 0.2f);
}

TEST(MapObjectSaveTest, BaseVisualOnlyFromVersion79) {
  CObjectTestWorld world(true);
  CMapObject* a = Filled(world);
  for (int32_t version : {78, 79}) {
    CMemorySave stream;
    a->Save(stream);
    stream.Seek(0);
    // Set after Save, so both passes load the same bytes and only the version Load sees differs.
    // At 78 the object keeps its own 9s, at 79 it takes 0.1 from the stream.
    stream.version = version;
    CMapObject* b = world.Make(kCodeBuilding);
    const float mine[3] = {9, 9, 9};
    b->SetBaseVisual(mine);
    ASSERT_EQ(b->Load(stream), 1);
    EXPECT_EQ(b->m_BaseVisual[0], version == 78 ? 9.0f : 0.1f) << version;
  }
}

TEST(MapObjectSaveTest, CountsAreBoundedByTheBytesThatRemain) {
  CObjectTestWorld world(true);
  CMapObject* a = Filled(world);
  CMemorySave good;
  a->Save(good);
  // The effect count stands after the half's state and the fixed fields.
  CMemorySave half;
  a->GetHalf()->Save(half);
  // The 6 is "house" with its ending zero, so another figure name in Filled moves this offset. The
  // assertion below catches that, as it must find the count 1 here.
  const uint32_t effectCount = half.GetSize() + 4 + 12 + 16 + 6 + 12;
  ASSERT_EQ(CSave::FromLittle<int32_t>(good.GetBuffer() + effectCount), 1);
  for (int32_t bad : {-1, 256, 1000000, 0x7FFFFFFF}) {
    CMemorySave stream(good);
    CSave::ToLittle(bad, stream.GetBuffer() + effectCount);
    stream.Seek(0);
    CMapObject* b = world.Make(kCodeBuilding);
    EXPECT_EQ(b->Load(stream), 0) << bad;
    EXPECT_TRUE(b->m_Effects.empty());
  }
  // The part-name count of the half.
  const uint32_t partCount = SMapObjectParams::kSize + 5 + 5;
  // The half's state opens the stream, so the offset counts from its start; each 5 in it is "wall"
  // or "none" with its ending zero.
  for (int32_t bad : {-3, 5000, 0x40000000}) {
    CMemorySave stream(good);
    CSave::ToLittle(bad, stream.GetBuffer() + partCount);
    stream.Seek(0);
    EXPECT_EQ(world.Make(kCodeBuilding)->Load(stream), 0) << bad;
  }
  // Cut short anywhere: refused, never read beyond.
  for (uint32_t cut = 0; cut < good.GetSize(); cut += 7) {
    // The first pass writes nothing, so an empty stream must be refused too.
    CMemorySave stream;
    stream.Write(good.GetBuffer(), cut);
    stream.Seek(0);
    EXPECT_EQ(world.Make(kCodeBuilding)->Load(stream), 0) << cut;
  }
}

// The stream holds three keys, -1, 77 and 12345, and each Load takes the next one.
TEST(MapObjectSaveTest, PointersSaveKeys) {
  CObjectTestWorld world(true);
  CMapObject* target = world.Make(kCodeTree, 77);
  CMapObjectPtr ptr;
  CMemorySave stream;
  ptr.Save(stream);
  ptr = target;
  ptr.Save(stream);
  stream.Write<int32_t>(12345);  // not registered
  stream.Seek(0);
  EXPECT_EQ(stream.Read<int32_t>(), -1);
  stream.Seek(0);

  CMapObjectPtr loaded;
  // Starts out holding an object, so that the null after loading -1 proves a release and not just
  // an untouched pointer.
  loaded = world.Make(kCodeStone);
  loaded.Load(stream, &world);
  EXPECT_EQ(loaded.Get(), nullptr);  // -1 lets go
  loaded.Load(stream, &world);
  EXPECT_EQ(loaded.Get(), target);
  // One count is ptr's and one is loaded's.
  EXPECT_EQ(target->GetRefCount(), 2);
  loaded.Load(stream, &world);
  // An unknown key also clears the pointer instead of leaving the old target in place, which drops
  // the count back to ptr's one.
  EXPECT_EQ(loaded.Get(), nullptr);
  EXPECT_EQ(target->GetRefCount(), 1);
}

}  // namespace
