// A fake unit's body from a scene file: one figure per mesh, posed by the
// scene's tree, textured through the scene's mapping file.
#include <gtest/gtest.h>

#include <cstring>

#include "MapObjectRoundTrip.h"
#include "objects/MapObjectManager.h"
#include "objects/Unit.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "render/FigureHalf.h"
#include "tools/RegWriter.h"
#include "tools/SceneWriter.h"

namespace {

class FakeUnitTest : public testing::Test {
 protected:
  FakeUnitTest() {
    plat::SetWorkPath(folder.GetPath());
    plat::MakeFolder("scenes\\");
    plat::MakeFolder("Ini's\\");
    SSceneWriterScene s;
    s.frameCount = 2;
    SSceneWriterObject body;
    body.name = "body";
    body.vertices = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    body.texVertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    body.faces = {{{0, 1, 2}, {0, 1, 2}}};
    body.groups = {{"body.um.sk", {0}}};
    HoldPose(body, 2, {0, 0, 1}, {0, 0, 1}, 0);
    SSceneWriterObject arm = body;
    arm.name = "arm";
    arm.parent = "body";
    arm.groups = {{"arm.hs.me", {0}}};
    HoldPose(arm, 2, {0, 3, 1}, {0, 0, 1}, 0);
    arm.morphs = {{0, arm.vertices}, {1, arm.vertices}};  // a vertex-animated part
    s.meshes = {body, arm};
    SSceneWriterMaterial m;
    m.name = "body.um.sk";
    m.texture = "hero.bmp";
    SSceneWriterMaterial skin;
    skin.name = "arm.hs.me";
    skin.texture = "skin.bmp";
    s.materials = {m, skin};
    const std::vector<uint8_t> bytes = WriteScene(s);
    ok = plat::WriteWholeFile("scenes\\hero.amf", bytes.data(), bytes.size());
    CRegWriter reg;
    for (const char* section : {"hero.bmp", "skin.bmp"}) {
      for (const char* key : {"X", "Y"}) reg.SetInt(section, key, 0);
      for (const char* key : {"Width", "Height"}) reg.SetInt(section, key, 256);
    }
    reg.SetString("hero.bmp", "Main Texture Name", "Heroes.BMP");
    reg.SetString("skin.bmp", "Main Texture Name", "skin");
    ok = ok && reg.WriteFile("Ini's\\hero.reg");
  }
  ~FakeUnitTest() override { plat::SetWorkPath(""); }

  plat::TempFolder folder;
  bool ok = false;
};

TEST_F(FakeUnitTest, ASceneBecomesFiguresPosedByItsTree) {
  ASSERT_TRUE(ok);
  CObjectTestWorld world(false);
  auto* unit = dynamic_cast<CFakeUnit*>(world.Make(kCodeFakeUnit));
  ASSERT_NE(unit, nullptr);
  ASSERT_EQ(unit->LoadModel("scenes\\hero.amf", nullptr), 1);

  ASSERT_EQ(unit->m_Figures.size(), 2u);
  CFigure* body = unit->FindPartExact("body");
  CFigure* arm = unit->FindPartExact("arm");
  ASSERT_NE(body, nullptr);
  ASSERT_NE(arm, nullptr);
  EXPECT_EQ(body->m_SurfaceKind, 1) << "the texture code is the surface kind";
  EXPECT_EQ(body->m_SurfaceParam, 21);
  ASSERT_NE(unit->m_Scene.root, nullptr);
  EXPECT_EQ(unit->m_Scene.root->figure, body);
  ASSERT_EQ(unit->m_Scene.root->children.size(), 1u);
  EXPECT_EQ(unit->m_Scene.root->children[0]->figure, arm);
  // The arm is posed three units along y from the body, in its local frame
  // too (a part's placement is relative to its unit), and takes its node's
  // vertex offsets: one a vertex, none for the still body.
  EXPECT_NEAR(arm->m_Position.y, 3.0f, 1e-5f);
  EXPECT_NEAR(arm->m_LocalPosition.y, 3.0f, 1e-5f);
  EXPECT_NEAR(body->m_Position.y, 0.0f, 1e-5f);
  EXPECT_EQ(arm->m_VertexOffsets.GetSize(), 3);
  EXPECT_EQ(body->m_VertexOffsets.GetSize(), 0);
  EXPECT_EQ(unit->m_Position.z, 2000.0f);
  ASSERT_EQ(unit->m_TextureNames.size(), 2u);
  EXPECT_EQ(unit->m_TextureNames[0].name, "Heroes") << "a picture's name without \".bmp\", any case";
  EXPECT_EQ(unit->m_TextureNames[1].name, "skin");
  ASSERT_EQ(unit->m_Tracks.size(), 2u);
  EXPECT_EQ(unit->m_Tracks[1].size(), 1u);

  // Each figure draws its mesh: the prepared blocks, topology and bounds of
  // its scene mesh, a colour per normal slot, and a half of its own.
  for (CFigure* figure : {body, arm}) {
    SCOPED_TRACE(figure->m_Name);
    const CFakeFigure* fake = nullptr;
    for (const auto& f : unit->m_FakeFigures)
      if (f->m_Name == figure->m_Name) fake = f.get();
    ASSERT_NE(fake, nullptr);
    ASSERT_EQ(figure->m_Positions.count, 1) << "three vertices, one block";
    EXPECT_EQ(std::memcmp(figure->m_Positions.data, fake->m_PositionBlocks.GetData(), 64), 0);
    ASSERT_EQ(figure->m_Normals.count, fake->m_NormalBlocks.GetSize());
    EXPECT_EQ(std::memcmp(figure->m_Normals.data, fake->m_NormalBlocks.GetData(), 64 * size_t(figure->m_Normals.count)),
              0);
    EXPECT_EQ(figure->m_Indices.count, 3);
    EXPECT_EQ(figure->m_Corners.count, fake->m_Corners.GetSize());
    EXPECT_EQ(figure->m_Pairs.count, fake->m_LightingPairs.GetSize());
    EXPECT_EQ(figure->m_TexCoords.count, fake->m_TexCoords.GetSize());
    EXPECT_EQ(figure->m_Diffuse.GetSize(), 4 * figure->m_Normals.count);
    EXPECT_EQ(figure->m_Specular.GetSize(), 4 * figure->m_Normals.count);
    EXPECT_EQ(figure->m_Volume.radius, fake->m_Bounds.radius);
    EXPECT_GT(figure->m_Volume.radius, 0.0f);
    EXPECT_TRUE(figure->IsLoaded());
    EXPECT_NE(dynamic_cast<CFigureClientSpecific*>(figure->GetClientSpecific()), nullptr);
  }

  // Loading again starts empty; clearing empties the figures and the tree.
  ASSERT_EQ(unit->LoadScene("scenes\\hero.amf", "Ini's\\hero.reg"), 1);
  EXPECT_EQ(unit->m_Figures.size(), 2u);
  unit->Destroy();
  EXPECT_TRUE(unit->m_Figures.empty());
  EXPECT_EQ(unit->m_Scene.root, nullptr);
  EXPECT_EQ(unit->FindPartExact("body"), nullptr);
}

// The scene's textures and materials reach the figures through the unit's 3D
// half: each texture code's texture takes the sheet's name, and the material
// of each (texture, material) pair takes that name and the table's description.
TEST_F(FakeUnitTest, TheFiguresDrawWithTheScenesTexturesAndMaterials) {
  ASSERT_TRUE(ok);
  CMaterialWorld world;
  auto* unit = dynamic_cast<CFakeUnit*>(world.Make(kCodeFakeUnit));
  ASSERT_NE(unit, nullptr);
  auto* half = dynamic_cast<CObject3DClientSpecific*>(unit->GetHalf3D());
  ASSERT_NE(half, nullptr);
  // A material kept from before the load with a stale description.
  CMaterial* before = half->GetMaterial(1, 21);
  ASSERT_NE(before, nullptr);
  before->m_Desc.diffuse.r = 42.0f;
  ASSERT_EQ(unit->LoadModel("scenes\\hero.amf", nullptr), 1);

  struct SCase {
    const char* part;
    int32_t texture, material;
    int group;
    const char* name;
  } cases[] = {{"body", 1, 21, 0, "Heroes"}, {"arm", 5, 19, 1, "skin"}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.part);
    CTexture* texture = half->GetTexture(c.texture);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture, half->Group(c.group).texture.Get()) << "the texture the part is drawn with";
    EXPECT_EQ(texture->GetName(), c.name);
    CMaterial* material = half->GetMaterial(c.texture, c.material);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->m_Name, c.name);
    const SMaterialDesc& table = world.materials->Describe(c.material);
    EXPECT_EQ(std::memcmp(&material->m_Desc, &table, sizeof table), 0) << "the table's description";
    // The part draws with that very material.
    const CObject3DClientSpecific::SMaterialUse* use = nullptr;
    for (const auto& u : half->Group(c.group).materials)
      if (u.id == c.material) use = &u;
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use->material.Get(), material);
    EXPECT_EQ(use->parts, (std::vector<CFigure*>{unit->FindPartExact(c.part)}));
  }
  EXPECT_EQ(half->GetMaterial(1, 21), before) << "kept, not made again";
  EXPECT_EQ(half->Group(0).materials.size(), 1u);
  EXPECT_EQ(half->Group(1).materials.size(), 1u);
  EXPECT_EQ(world.textures->GetInstanceCount(), 2) << "one texture a group";
}

TEST_F(FakeUnitTest, ASceneThatDoesNotOpenOrReadLeavesTheUnitEmpty) {
  ASSERT_TRUE(ok);
  CObjectTestWorld world(false);
  auto* unit = dynamic_cast<CFakeUnit*>(world.Make(kCodeFakeUnit));
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->LoadModel("scenes\\nobody.amf", nullptr), 0);
  const std::vector<uint8_t> cut = {1, 2, 3};
  ASSERT_TRUE(plat::WriteWholeFile("scenes\\cut.amf", cut.data(), cut.size()));
  EXPECT_EQ(unit->LoadModel("scenes\\cut.amf", nullptr), 0);
  EXPECT_TRUE(unit->m_Figures.empty());
  EXPECT_EQ(unit->m_Scene.root, nullptr);
}

}  // namespace
