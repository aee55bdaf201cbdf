#include "objects/Object3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "environment/ParticleManager.h"
#include "foundation/Quaternion.h"
#include "objects/StaticObjects.h"
#include "render/FigureManager.h"
#include "render/GeometryManager.h"
#include "render/Light.h"
#include "render/Material.h"
#include "render/Texture.h"
#include "platform/Crt.h"
#include "platform/TempFolder.h"
#include "tools/FigureFiles.h"
#include "tools/ResWriter.h"
#include "world/WorldBase.h"
#include "tests/ai/AITestUtil.h"
#include "tests/objects/GrowingQuad.h"
#include "tests/objects/MapObjectRoundTrip.h"

namespace {

// A map-object manager over a "database.res" of the resources folder that
// holds the given .adb entries.
class CAdbManager : public CMapObjectManager {
 public:
  explicit CAdbManager(const std::vector<std::pair<const char*, std::vector<uint8_t>>>& entries) {
    CResWriter writer;
    for (const auto& [name, bytes] : entries) writer.Add(name, bytes.data(), bytes.size());
    EXPECT_TRUE(writer.WriteFile(folder / "database.res"));
    const CString saved = g_ResourcesPath;
    g_ResourcesPath = folder.GetPath();
    Create();
    g_ResourcesPath = saved;
  }
  plat::TempFolder folder;
};

TEST(Object3DTest, AdbFlagMatching) {
  struct SCase {
    uint32_t record, wanted;
    bool match;
  } cases[] = {
      {0x00041000, 0x00041000, true},  {0x00041000, 0x00043000, false},  // bit 13 wanted, not set
      {0x00041000, 0x00040000, false},                                   // nothing wanted, bit 12 set
      {0x00040000, 0x00040000, true},  {0x00041003, 0x00041001, true},
      {0x00081000, 0x00041000, false},  // bits 15-31 differ
  };
  for (const SCase& c : cases) EXPECT_EQ(AdbFlagsMatch(c.record, c.wanted), c.match) << std::hex << c.record;
}

TEST(Object3DTest, AdbTablesAreCheckedAgainstTheirSize) {
  std::vector<uint8_t> table = BuildAdbTable({{"a", 0, 100}, {"b", 0, 100}, {"c", 0, 100}});
  EXPECT_NE(CAdbTable::Check(table.data(), int(table.size())), nullptr);
  EXPECT_EQ(CAdbTable::Check(table.data(), int(table.size()) - 1), nullptr);
  EXPECT_EQ(CAdbTable::Check(table.data(), 43), nullptr);
  CSave::ToLittle(int32_t(-1), table.data() + 4);
  EXPECT_EQ(CAdbTable::Check(table.data(), int(table.size())), nullptr);
  CSave::ToLittle(int32_t(0x7FFFFFFF), table.data() + 4);
  EXPECT_EQ(CAdbTable::Check(table.data(), int(table.size())), nullptr);

  // A name filling its whole field ends at the flags word.
  std::vector<uint8_t> full = BuildAdbTable({{"abcdefghijklmnopqrst", 0x00041000, 5}});
  const CAdbTable* t = CAdbTable::Check(full.data(), int(full.size()));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Record(0).Name(), "abcdefghijklmnopqrst");
  EXPECT_EQ(t->Record(0).Chance(), 5);
}

TEST(Object3DTest, AdbLookupsThroughTheManager) {
  std::vector<uint8_t> shortTable = BuildAdbTable({{"Leaf", 0x00041000, 50}});
  shortTable.pop_back();
  CAdbManager manager(
      {{"tree.adb", BuildAdbTable({{"Leaf", 0x00041000, 50}, {"slot3", (1u << 18) | (3u << 22), 100}}, 1, 2, 5)},
       {"short.adb", shortTable}});
  EXPECT_EQ(manager.GetArchiveCount(), 1);
  const uint8_t* leaf = manager.FindAdbRecordByName("tree", "LEAF");
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(std::memcmp(leaf, "Leaf", 4), 0);
  const uint8_t* slot3 = leaf + 88;
  EXPECT_EQ(manager.FindAdbRecordByFlags("tree", 0x00041000), leaf);
  EXPECT_EQ(manager.FindAdbRecordByFlags("tree", 0x00040000), nullptr);
  EXPECT_EQ(manager.FindAdbRecordByFlags("bush", 0x00041000), nullptr);

  CMapObject* o = manager.CreateMapObject(kCodeTree);
  o->SetFigureName("tree");
  EXPECT_EQ(o->GetAdbRecord(1), slot3);
  EXPECT_EQ(o->GetAdbRecord(2), nullptr);
  EXPECT_EQ(o->GetAdbRecord(257), o->GetAdbRecord(1));  // taken as a byte
  EXPECT_EQ(o->FindPartSlot(3), slot3);
  EXPECT_EQ(o->FindPartSlot(2), nullptr);
  EXPECT_EQ(o->GetAdbSpeedFactor(0.5f), 1.0f);  // not a unit
  EXPECT_EQ(o->PickAdbRecordExact(0x00040000), leaf);

  // A short entry is no table.
  CMapObject* other = manager.CreateMapObject(kCodeTree);
  other->SetFigureName("short");
  EXPECT_EQ(other->GetAdbTable(), nullptr);
}

TEST(Object3DTest, WithoutTheRuleArchiveObjectsHaveNoTables) {
  plat::TempFolder empty;
  const CString saved = g_ResourcesPath;
  g_ResourcesPath = empty.GetPath();
  CMapObjectManager manager;
  manager.Create();
  g_ResourcesPath = saved;
  EXPECT_EQ(manager.GetArchiveCount(), 0);
  EXPECT_EQ(manager.FindAdbRecordByFlags("tree", 0x00041000), nullptr);
}

TEST(Object3DTest, PickByChance) {
  CAdbManager manager(
      {{"rock.adb", BuildAdbTable({{"a", 0x00041000, 100}, {"b", 0x00041000, 50}, {"c", 0x00041000, 10}})}});
  CMapObject* o = manager.CreateMapObject(kCodeStone);
  o->SetFigureName("rock");
  const uint8_t* first = manager.FindAdbRecordByName("rock", "a");
  const uint8_t* second = first + 88;
  bool sawSecond = false;
  bool sawOnlyFirst = false;
  for (uint32_t i = 1; i < 300; ++i) {
    const uint32_t seed = i * 2654435761u;  // spread: the first draws of near seeds lie close together
    plat::CrtSrand(seed);
    const int r = int(int64_t(plat::CrtRand()) * 100 / 32767 % 100);
    plat::CrtSrand(seed);
    const uint8_t* pick = o->PickAdbRecord(0x00041000);
    if (r > 50) {
      EXPECT_EQ(pick, first) << r;
      sawOnlyFirst = true;
    } else if (r > 10) {
      EXPECT_TRUE(pick == first || pick == second) << r;
      sawSecond |= pick == second;
    } else {
      EXPECT_NE(pick, nullptr);
    }
  }
  EXPECT_TRUE(sawSecond);
  EXPECT_TRUE(sawOnlyFirst);
  EXPECT_EQ(o->PickAdbRecord(0x00081000), nullptr);
}

// A client's picks (its idle animations) must not move the rules' generator,
// or how often a client draws would change how a game plays.
TEST(Object3DTest, AClientsPicksDrawFromItsWorldsGenerator) {
  plat::TempFolder folder;
  CResWriter writer;
  const std::vector<uint8_t> table = BuildAdbTable({{"a", 0x00041000, 100}, {"b", 0x00041000, 50}});
  writer.Add("rock.adb", table.data(), table.size());
  ASSERT_TRUE(writer.WriteFile(folder / "database.res"));
  CObjectTestWorld client(false), server(true);
  for (CObjectTestWorld* world : {&client, &server})
    ASSERT_TRUE(world->GetMapObjectManager()->OpenArchive((folder / "database.res").c_str()));
  CMapObject* shown = client.Make(kCodeStone);
  CMapObject* ruled = server.Make(kCodeStone);
  shown->SetFigureName("rock");
  ruled->SetFigureName("rock");

  plat::CrtSrand(5);
  const int next = plat::CrtRand();
  plat::CrtSrand(5);
  const uint32_t before = client.m_CrtRandState;
  for (int i = 0; i < 20; ++i) ASSERT_NE(shown->PickAdbRecord(0x00041000), nullptr);
  EXPECT_EQ(plat::CrtRand(), next) << "the client's picks moved the rules' generator";
  EXPECT_NE(client.m_CrtRandState, before) << "they draw from the client world's own";

  plat::CrtSrand(5);
  ASSERT_NE(ruled->PickAdbRecord(0x00041000), nullptr);
  EXPECT_NE(plat::CrtRand(), next) << "the server's picks stay on the rules' generator";
}

TEST(Object3DTest, PartFlagsOfNamePrefixes) {
  struct SCase {
    const char* name;
    uint32_t flags;
  } cases[] = {{"base01", 0x400}, {"BaSe", 0x400}, {"crownTop", 0x90}, {"EMPTY_x", 0x890}, {"trunk", 0}, {"bas", 0}};
  for (const SCase& c : cases) EXPECT_EQ(PartFlagsOfName(c.name), c.flags) << c.name;
}

TEST(Object3DTest, FiguresPartsAndBounds) {
  CObjectTestWorld world(false);
  plat::TempFolder folder;
  CResWriter writer;
  const std::vector<uint8_t> links = BuildSkeletonLinks({{"trunk", ""}, {"crown01", "trunk"}});
  const std::vector<uint8_t> trunk = GrowingQuad(3, 17), crown = GrowingQuad(4, 18);
  writer.Add("oak.lnk", links.data(), links.size());
  writer.Add("oaktrunk.fig", trunk.data(), trunk.size());
  writer.Add("oakcrown01.fig", crown.data(), crown.size());
  ASSERT_TRUE(writer.WriteFile(folder / "figures.res"));
  auto* geometry = new CGeometryManager(nullptr, folder.GetPath());
  world.SetAttachedObject(geometry);
  world.GetFigureManager()->OpenArchive((folder / "figures.res").c_str());
  CMapObject* o = world.Make(kCodeTree);
  o->PlacePosition({10, 10, 0});
  o->LoadFigure("oak", {}, 1);  // the link list's parts
  EXPECT_EQ(o->m_Parts.size(), 2u);
  ASSERT_NE(o->FindPartExact("crown01"), nullptr);
  // The crown's name bits go to its bounds' flag word (hiding nothing), the
  // made bit to the part's own.
  EXPECT_EQ(o->FindPartExact("crown01")->m_Volume.flags & 0x93, 0x93u);
  EXPECT_EQ(o->FindPartExact("crown01")->m_Flags & 0x94, 0x4u);
  EXPECT_EQ(o->FindPartExact("crown01")->m_SurfaceKind, 4) << "the figure's surface kind";
  EXPECT_EQ(o->FindPartExact("crown01")->m_SurfaceParam, 18) << "and its surface parameter";
  EXPECT_TRUE(o->m_Flags & kObjFigureLoaded);
  EXPECT_EQ(o->m_Bounds.flags, 3u);
  EXPECT_FLOAT_EQ(o->m_Bounds.half.x, 0.5f);
  // Parts are placed relative to the object, and so is the bounds' centre:
  // every part's world position lies in the object's box around (10, 10).
  for (CFigure* part : o->m_Parts) {
    const Vec3 at = o->GetPartPosition(*part);
    const Vec3 centre = {10 + o->m_Bounds.centre.x, 10 + o->m_Bounds.centre.y, o->m_Bounds.centre.z};
    EXPECT_LE(std::fabs(at.x - centre.x), o->m_Bounds.half.x + 1e-4f) << part->m_Name.c_str();
    EXPECT_LE(std::fabs(at.y - centre.y), o->m_Bounds.half.y + 1e-4f) << part->m_Name.c_str();
    EXPECT_LE(std::fabs(at.z - centre.z), o->m_Bounds.half.z + 1e-4f) << part->m_Name.c_str();
  }
  // Parts sit relative to the object, as the draw and the shadow read them:
  // the bounds' centre stays put and a part follows when the object moves.
  o->PlacePosition({30, -5, 2});
  o->UpdateBounds();
  EXPECT_FLOAT_EQ(o->m_Bounds.centre.x, 0.0f);
  EXPECT_FLOAT_EQ(o->m_Bounds.centre.y, 0.0f);
  const Vec3 trunkAt = o->GetPartPosition(*o->FindPartExact("trunk"));
  EXPECT_FLOAT_EQ(trunkAt.x, 30.0f);
  EXPECT_FLOAT_EQ(trunkAt.y, -5.0f);
  // From the figures' own placements the box turns with the parts: a cube
  // turned by 45 degrees about z reaches out by half its diagonal.
  for (CFigure* part : o->m_Parts) {
    part->m_Position = {0, 0, 0};
    part->m_Orientation = QuaternionFromAxisAngle({0, 0, 1}, 0.785398163f);
  }
  o->UpdateBounds();
  EXPECT_FLOAT_EQ(o->m_Bounds.half.x, 0.5f) << "the parts' boxes as they stand";
  o->m_Flags &= ~kObjFigureLoaded;
  o->UpdateBoundsFromFigures();
  EXPECT_FLOAT_EQ(o->m_Bounds.half.x, 0.5f) << "nothing before the figure is loaded";
  o->m_Flags |= kObjFigureLoaded;
  o->UpdateBoundsFromFigures();
  EXPECT_NEAR(o->m_Bounds.half.x, 0.70710678f, 1e-5f);
  EXPECT_NEAR(o->m_Bounds.half.y, 0.70710678f, 1e-5f);
  EXPECT_NEAR(o->m_Bounds.half.z, 0.5f, 1e-5f);
  EXPECT_NEAR(o->m_Bounds.centre.x, 0.0f, 1e-5f);
  for (CFigure* part : o->m_Parts) part->m_Orientation = {1, 0, 0, 0};

  // Parts the container lacks are left out.
  CMapObject* p = world.Make(kCodeTree);
  p->LoadFigure("oak", {"trunk"}, 1);
  p->LoadFigures("oak", {"trunk2"}, 1);
  EXPECT_EQ(p->m_Parts.size(), 1u);

  // The same visual parameters change nothing; new ones rebuild the bounds.
  CGeometryContainer* before = o->m_Geometry;
  const float same[3] = {0, 0, 0};
  o->SetVisualParams(same);
  EXPECT_EQ(o->m_Geometry, before);
  const float bigger[3] = {1, 0, 0};
  o->SetVisualParams(bigger);
  EXPECT_NE(o->m_Geometry, before) << "shared with p: another container";
  EXPECT_FLOAT_EQ(o->m_Bounds.half.x, 1.0f);
  EXPECT_EQ(o->GetAnimationSystem()->m_Morph[0], 1.0f);

  EXPECT_EQ(o->RemovePartByName("trunk"), 1);
  EXPECT_EQ(o->RemovePartByName("trunk"), 0);
}

TEST(Object3DTest, SetFigureBuildsNodeVolumesFromTheFigureHeaders) {
  plat::TempFolder folder;
  CResWriter writer;
  const std::vector<uint8_t> links = BuildSkeletonLinks({{"head", ""}, {"body", "head"}, {"base01", "body"}});
  const std::vector<uint8_t> quad = GrowingQuad(0, 0);
  writer.Add("man.lnk", links.data(), links.size());
  writer.Add("manhead.fig", quad.data(), quad.size());
  writer.Add("manbody.fig", quad.data(), quad.size());
  ASSERT_TRUE(writer.WriteFile(folder / "figures.res"));
  CObjectTestWorld world(true);
  const CString saved = g_ResourcesPath;
  g_ResourcesPath = folder.GetPath();  // the world's start set it from the settings
  world.GetFigureManager()->OpenArchive((folder / "figures.res").c_str());
  {
    CMapObject* o = world.Make(kCodeStone);
    EXPECT_EQ(o->SetFigure("man"), 1);
    ASSERT_EQ(o->m_Volumes.size(), 3u);
    EXPECT_EQ(o->FindNodeName("body"), 1);
    EXPECT_EQ(o->FindNodeName("leg"), -1);
    EXPECT_TRUE(o->m_Parts.empty());  // the server loads no parts
    EXPECT_FLOAT_EQ(o->m_Bounds.radius, VectorLength({0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(o->m_Volumes[1].flags, 3u);
    // A node without a figure keeps its name's bits.
    EXPECT_EQ(o->m_Volumes[2].flags & 0x400u, 0x400u);
  }
  g_ResourcesPath = saved;
}

// The game's figures come with their link lists in the figures archive, so
// that an object has nodes and bounds (a unit its eye height) before anything
// is drawn. A figure without a list is fatal, unless a network game's host
// names it (refused); a damaged list is fatal, naming the figure.
TEST(Object3DTest, ASkeletonIsReadFromTheFiguresArchive) {
  plat::TempFolder folder;
  CResWriter writer;
  const std::vector<uint8_t> links = BuildSkeletonLinks({{"body", ""}, {"head", "body"}});
  const std::vector<uint8_t> cut(links.begin(), links.end() - 2);
  const std::vector<uint8_t> huge = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};  // more links than bytes
  const std::vector<uint8_t> longName = {1, 0, 0, 0, 0x00, 0x10, 0, 0};    // a name of 4096 bytes
  // The nodes' figures give the bounds.
  const std::vector<uint8_t> body = GrowingQuad(0, 0), head = GrowingQuad(0, 0);
  for (const auto& [name, bytes] :
       std::vector<std::pair<const char*, const std::vector<uint8_t>*>>{{"beast.lnk", &links},
                                                                        {"cut.lnk", &cut},
                                                                        {"huge.lnk", &huge},
                                                                        {"long.lnk", &longName},
                                                                        {"beastbody.fig", &body},
                                                                        {"beasthead.fig", &head}})
    ASSERT_TRUE(writer.Add(name, bytes->data(), bytes->size()));
  ASSERT_TRUE(writer.WriteFile(folder / "figures.res"));
  CObjectTestWorld world(true);
  CMapObject* o = world.Make(kCodeStone);
  const CString saved = g_ResourcesPath;
  g_ResourcesPath = folder.GetPath();
  world.GetFigureManager()->OpenArchive((folder / "figures.res").c_str());

  EXPECT_EQ(o->SetFigure("beast"), 1);
  EXPECT_EQ(o->m_Volumes.size(), 2u);
  EXPECT_EQ(o->FindNodeName("head"), 1);
  EXPECT_GT(o->m_Bounds.half.z, 0.0f) << "it has a height";
  EXPECT_EQ(FatalTextOf([&] { o->SetFigure("tree"); }), "Can't load skeleton file for \"tree\"\n");
  for (const char* name : {"cut", "huge", "long"})
    EXPECT_EQ(FatalTextOf([&] { o->SetFigure(name); }), "Damaged skeleton file for \"" + std::string(name) + "\"\n");
  world.GetFigureManager()->SetNamedByHost(true);
  EXPECT_EQ(o->SetFigure("tree"), 0) << "a host's figure without a skeleton is refused";
  world.GetFigureManager()->SetNamedByHost(false);
  EXPECT_EQ(o->SetFigure(""), 1) << "no figure, no skeleton";
  EXPECT_TRUE(o->m_Volumes.empty());

  g_ResourcesPath = saved;
}

// Parts go to the group of their texture id (0 the object's texture, 1 its
// skin) and, once each, to the material of their material id there; each
// group's texture and each material are made once.
TEST(Object3DTest, MaterialGroupsSortPartsByTextureAndMaterial) {
  CMaterialWorld world;
  CMapObject* o = world.Make(kCodeStone);
  auto* half = dynamic_cast<CObject3DClientSpecific*>(o->GetHalf3D());
  ASSERT_NE(half, nullptr);
  struct SPart {
    const char* name;
    int32_t texture, material;
    int group;
  } table[] = {{"body", 1, 17, 0},  {"arm", 16, 17, 0}, {"leg", 3, 18, 0}, {"skin", 2, 17, 1},
               {"face", 12, 19, 1}, {"hat", 17, 19, 1}, {"none", 0, 17, 1}};
  std::vector<std::unique_ptr<CFigure>> parts;
  for (const SPart& p : table) {
    parts.push_back(std::make_unique<CFigure>());
    parts.back()->m_Name = p.name;
    parts.back()->m_SurfaceKind = p.texture;
    parts.back()->m_SurfaceParam = p.material;
    EXPECT_EQ(half->OnPartAdded(parts.back().get()), 1) << p.name;
    EXPECT_EQ(CObject3DClientSpecific::GroupOfTextureId(p.texture), p.group) << p.name;
  }
  EXPECT_EQ(half->OnPartAdded(parts[0].get()), 1) << "again: no second entry";
  EXPECT_EQ(parts[0]->GetRefCount(), 1);

  const auto& g0 = half->Group(0);
  const auto& g1 = half->Group(1);
  ASSERT_NE(g0.texture.Get(), nullptr);
  ASSERT_NE(g1.texture.Get(), nullptr);
  EXPECT_EQ(g0.textureIds, (std::vector<int32_t>{1, 16, 3}));
  EXPECT_EQ(g1.textureIds, (std::vector<int32_t>{2, 12, 17, 0}));
  ASSERT_EQ(g0.materials.size(), 2u);
  EXPECT_EQ(g0.materials[0].id, 17);
  EXPECT_EQ(g0.materials[0].parts.size(), 2u) << "body and arm share a material";
  ASSERT_EQ(g1.materials.size(), 2u) << "17 and 19 again, apart from group 0's";
  EXPECT_NE(g1.materials[0].material.Get(), g0.materials[0].material.Get());
  EXPECT_EQ(half->m_MaterialsInUse.size(), 4u);
  EXPECT_EQ(world.materials->GetInstanceCount(), 4);
  EXPECT_EQ(world.textures->GetInstanceCount(), 2);

  // Removed or taken parts leave every list and are let go.
  EXPECT_EQ(half->OnPartRemoved(parts[1].get()), 1);
  EXPECT_EQ(half->OnPartRemoved(parts[1].get()), 0);
  EXPECT_EQ(parts[1]->GetRefCount(), 0);
  EXPECT_EQ(half->TakePart("hat"), 1);
  EXPECT_EQ(half->TakePart("hat"), 0);
  EXPECT_EQ(g0.materials[0].parts, (std::vector<CFigure*>{parts[0].get()}));
  EXPECT_EQ(g1.materials[1].parts, (std::vector<CFigure*>{parts[4].get()}));
  for (auto& part : parts) half->OnPartRemoved(part.get());  // the parts go before the half
}

// A highlight draws the materials in full colour, a stun pulses their
// specular red; both are undone, and the parts are lit again each time.
TEST(Object3DTest, HighlightAndStunReachTheMaterials) {
  CMaterialWorld world;
  CMapObject* o = world.Make(kCodeStone);
  auto* half = dynamic_cast<CObject3DClientSpecific*>(o->GetHalf3D());
  ASSERT_NE(half, nullptr);
  // A part of texture 1 and the material, and that material.
  auto put = [&](CFigure& part, const char* name, int32_t materialId) {
    part.m_Name = name;
    part.m_SurfaceKind = 1;
    part.m_SurfaceParam = materialId;
    EXPECT_EQ(half->OnPartAdded(&part), 1);
    return half->GetMaterial(1, materialId);
  };
  CFigure part;
  CMaterial* material = put(part, "body", 17);
  ASSERT_NE(material, nullptr);
  const SMaterialDesc own = material->m_Desc;
  ASSERT_NE(own.diffuse.r, 1.0f) << "the fixture's colour is not white already";
  auto lit = [&] { return (part.m_Flags & CFigure::kColoursValid) != 0; };
  auto relit = [&] { part.m_Flags |= CFigure::kColoursValid; };

  relit();
  half->PushTint(true);
  EXPECT_EQ(material->m_Desc.diffuse.r, 1.0f);
  EXPECT_EQ(material->m_Desc.diffuse.b, 1.0f);
  EXPECT_EQ(material->m_Desc.diffuse.a, own.diffuse.a) << "the opacity is not the colour";
  EXPECT_FALSE(lit());
  half->ApplyMaterials();
  EXPECT_EQ(material->m_Desc.diffuse.g, 1.0f) << "a reload keeps the highlight";
  CFigure later;  // put on while highlighted
  CMaterial* laterMaterial = put(later, "helmet", 18);
  ASSERT_NE(laterMaterial, nullptr);
  EXPECT_EQ(laterMaterial->m_Desc.diffuse.r, 1.0f) << "it joins the highlight";
  half->PushTint(false);
  EXPECT_EQ(material->m_Desc.diffuse.r, own.diffuse.r);
  EXPECT_EQ(material->m_Desc.diffuse.g, own.diffuse.g);
  EXPECT_EQ(laterMaterial->m_Desc.diffuse.r, own.diffuse.r) << "and leaves it";
  half->OnPartRemoved(&later);

  relit();
  half->Tint(5.0f);  // the swing at 5 of 30: 5 / 15 x 0.5 + 0.2
  EXPECT_NEAR(material->m_Desc.specular.r, 0.2f + 0.5f / 3.0f, 1e-6f);
  EXPECT_EQ(material->m_Desc.specular.g, 0.0f);
  EXPECT_EQ(material->m_Desc.specular.b, 0.0f);
  EXPECT_NE(material->m_Flags & CMaterial::kUseSpecular, 0u);
  EXPECT_FALSE(lit());
  relit();
  half->EndTint();
  EXPECT_EQ(material->m_Flags & CMaterial::kUseSpecular, 0u);
  EXPECT_EQ(material->m_Desc.specular.r, 0.0f);
  EXPECT_FALSE(lit());
  half->OnPartRemoved(&part);  // the part goes before the half
}

// The shadow falls along the sun, pulled by near lights, never flatter than 20 degrees.
TEST(Object3DTest, ShadowDirectionKeepsTwentyDegrees) {
  const float low = -std::tan(10.0f * float(M_PI) / 180.0f);
  struct SCase {
    Vec3 sun;
    float elevation;  // degrees below the horizon
  } cases[] = {{{0, 0, -1}, 90}, {{1, 0, low}, 20}, {{0, 3, -3}, 45}};
  for (const SCase& c : cases) {
    const Vec3 d = ShadowDirection(c.sun, {}, {0, 0, 0});
    EXPECT_NEAR(VectorLength(d), 1.0f, 1e-5f);
    EXPECT_NEAR(std::atan2(-d.z, std::hypot(d.x, d.y)) * 180.0f / float(M_PI), c.elevation, 1e-3f) << c.elevation;
  }
  // A bright point light beside the object pulls the shadow away from it.
  CLight light;
  light.m_Kind = 49;
  light.m_Record.type = CLight::kPoint;
  light.m_Record.diffuse = {1, 1, 1, 1};
  light.m_Record.position = {-2, 0, 0};
  light.m_Record.range = 10;
  const Vec3 pulled = ShadowDirection({0, 0, -1}, {&light}, {0, 0, 0});
  EXPECT_GT(pulled.x, 0.0f);
  light.m_Flags |= CLight::kHidden;
  EXPECT_EQ(ShadowDirection({0, 0, -1}, {&light}, {0, 0, 0}).x, 0.0f) << "a hidden light pulls nothing";
}

TEST(Object3DTest, ParticlesAreHeldOnce) {
  CStone o;
  CParticleManager particles;
  CParticle* p = particles.Add(8211);
  p->AttachTo(&o);
  o.AddParticle(p);  // listed once however often it is added
  EXPECT_EQ(p->GetRefCount(), 2);
  EXPECT_EQ(p->attached, &o);
  o.Detach();  // map objects keep their particles on Detach
  EXPECT_EQ(p->GetRefCount(), 2);
  o.ReleaseParticles();
  EXPECT_EQ(p->GetRefCount(), 1);
  EXPECT_EQ(p->attached, nullptr);

  // Added or removed by the object, the emitter follows: attached to it, then
  // to nothing (never left pointing at an object that may go).
  CStone other;
  o.AddParticle(p);
  EXPECT_EQ(p->attached, &o);
  other.AddParticle(p);
  EXPECT_EQ(p->attached, &other);
  EXPECT_EQ(p->GetRefCount(), 2) << "the first object let it go";
  other.RemoveParticle(p);
  EXPECT_EQ(p->attached, nullptr);
  EXPECT_EQ(p->GetRefCount(), 1);
}

}  // namespace
