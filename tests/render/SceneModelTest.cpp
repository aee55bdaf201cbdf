/*
 * Checks the way from scene bytes to a tree that can be posed: material names become texture and
 * material codes, a mapping file moves texture coordinates into a sheet, and keyed nodes are
 * resolved against their parents. Scenes are written to bytes in memory, while mapping files go
 * into a temporary work folder. Input that cannot be used ends either in a return of 0 with an
 * empty model or in a fatal error whose text is compared.
 */
#include "render/SceneModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "SceneFixture.h"
#include "foundation/FatalError.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "tools/RegWriter.h"
#include "tools/SceneWriter.h"

using testing::HasSubstr;

namespace {

// The second and third of three dotted parts select the codes, whatever their case. A name with
// another number of parts, such as "plain" or "a.b.c.d", is no error and gets 1 and 21, the same
// as "um" and "sk".
TEST(SceneModelTest, MaterialNamesGiveTextureAndMaterialCodes) {
  struct {
    const char* name;
    int32_t texture, material;
  } const cases[] = {
      {"body.um.sk", 1, 21}, {"Body.UM.SK", 1, 21}, {"x.spm.cr", 6, 25}, {"x.at4.wt", 16, 24}, {"x.nn.le", 0, 17},
      {"x.sps.st", 12, 22},  {"plain", 1, 21},      {"a.b.c.d", 1, 21},  {"", 1, 21},
  };
  for (const auto& c : cases) {
    // Neither code is ever -1, so an output left unwritten would show.
    int32_t texture = -1, material = -1;
    EXPECT_EQ(ParseMaterialName(c.name, texture, material), 1);
    EXPECT_EQ(texture, c.texture) << c.name;
    EXPECT_EQ(material, c.material) << c.name;
  }
  int32_t t, m;
  EXPECT_EQ(FatalTextOf([&] { ParseMaterialName("cape.xx.sk", t, m); }),
            "ParseMaterialName.\n Unknown texture type \"xx\" in material \"cape.xx.sk\"\n");
  // "um" is a known texture type, so the material part is reached. The message quotes the name as
  // it was spelled.
  EXPECT_EQ(FatalTextOf([&] { ParseMaterialName("cape.um.Silk", t, m); }),
            "ParseMaterialName.\n Unknown material type \"Silk\" in material \"cape.um.Silk\"\n");
}

// A leading scenes folder, in either case, is exchanged for Ini's, and another folder is kept. The
// name is cut at ".amf", dropping what follows, before ".reg" is added; a path without ".amf"
// gives an empty answer.
TEST(SceneModelTest, TheMappingFileOfAScenePath) {
  EXPECT_EQ(SceneMappingPath("scenes\\hero.amf"), "Ini's\\hero.reg");
  EXPECT_EQ(SceneMappingPath("Scenes\\hero.amf.bak"), "Ini's\\hero.reg");
  EXPECT_EQ(SceneMappingPath("other\\hero.amf"), "other\\hero.reg");
  EXPECT_EQ(SceneMappingPath("scenes\\hero.sc"), "");
}

class MappingTest : public testing::Test {
 protected:
  // The member folder exists before this body runs, and the destructor body runs before it is
  // removed, so the work path is changed while the folder is still there. Relative paths in these
  // tests land inside it.
  MappingTest() { plat::SetWorkPath(folder.GetPath()); }
  ~MappingTest() override { plat::SetWorkPath(""); }
  plat::TempFolder folder;
};

TEST_F(MappingTest, CoordinatesMoveIntoTheirSheetRectangleOncePerFigure) {
  // Two groups share texture coordinate 0; the second group's texture has incomplete values.
  auto figure = std::make_unique<CFakeFigure>();
  for (STexCoord t : {STexCoord{0, 0}, STexCoord{1, 1}, STexCoord{0.5f, 0.25f}, STexCoord{1, 0}})
    figure->m_TexCoords.Add(t);
  SFakeFace a{}, b{};
  // The first face takes texture coordinates 0, 1 and 2, the second 0, 2 and 3. Coordinates 0 and
  // 2 are therefore met twice and must be moved once, by the first group.
  for (int k = 0; k < 3; ++k) {
    a.words[3 + k] = uint32_t(k);
    b.words[3 + k] = uint32_t(k == 0 ? 0 : k + 1);
  }
  figure->m_Faces.Add(a);
  figure->m_Faces.Add(b);
  // The third group has no material of that name. It lists the same face as the second, whose
  // coordinates have been dealt with by then.
  figure->m_Groups = {{"coat.um.cl", {0}}, {"coat.tm.me", {1}}, {"ghost.hm.le", {1}}};
  std::vector<std::unique_ptr<CFakeFigure>> figures;
  figures.push_back(std::move(figure));
  std::vector<std::unique_ptr<CMaterial>> materials;
  // "Coat.BMP" has to find the section "coat.bmp", so the lookup must ignore case.
  for (auto [name, texture] : {std::pair{"coat.um.cl", "Coat.BMP"}, std::pair{"coat.tm.me", "trim.bmp"}}) {
    materials.push_back(std::make_unique<CMaterial>());
    materials.back()->m_Name = name;
    materials.back()->m_TextureName = texture;
  }
  CRegWriter reg;
  reg.SetInt("Dimentions", "Width", 512);
  reg.SetInt("Dimentions", "Height", 256);
  for (auto [key, value] : {std::pair{"X", 64}, std::pair{"Y", 32}, std::pair{"Width", 128}, std::pair{"Height", 64}})
    reg.SetInt("coat.bmp", key, value);
  reg.SetString("coat.bmp", "Main Texture Name", "sheet01");
  // Width, Height and Y are left out for this texture, which makes its rectangle incomplete.
  reg.SetInt("trim.bmp", "X", 5);
  reg.SetString("trim.bmp", "Main Texture Name", "sheet02");
  plat::MakeFolder("Ini's\\");
  ASSERT_TRUE(reg.WriteFile("Ini's\\coat.reg"));

  // The list starts with an entry of its own, to show that results are appended and not written
  // over it.
  std::vector<STextureMaterialRespect> pairs = {{7, 7}};
  std::vector<STextureNameRespect> names;
  ASSERT_EQ(CorrectMappings("Ini's\\coat.reg", figures, materials, pairs, names, false), 1);
  // Coordinate 2 is (0.5, 0.25): u becomes (64 + 64) / 512 = 0.25 and v becomes 1 - (32 + 48) /
  // 256 = 0.6875. Coordinate 3 belongs to the incomplete texture alone and comes out as if the
  // whole rectangle were 0, so the X of 5 has no effect.
  const CAArray<STexCoord>& uv = figures[0]->m_TexCoords;
  // u' = (X + u W) / Ws, v' = 1 - (Y + (1 - v) H) / Hs.
  const STexCoord expected[] = {{64.0f / 512, 1 - 96.0f / 256},
                                {192.0f / 512, 1 - 32.0f / 256},
                                {0.5f * 128 / 512 + 0.125f, 1 - (32 + 0.75f * 64) / 256},
                                {0, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(uv[i].u, expected[i].u, 1e-6f) << i;
    EXPECT_NEAR(uv[i].v, expected[i].v, 1e-6f) << i;
  }
  // The last group's name gives the codes, even without a material of its own.
  EXPECT_EQ(figures[0]->m_TextureType, 4);
  EXPECT_EQ(figures[0]->m_MaterialType, 17);
  // One pair is added for the figure although it has three groups.
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[1].textureType, 4);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].name, "sheet02") << "the main texture of the last group with a material";

  EXPECT_EQ(FatalTextOf([&] { CorrectMappings("Ini's\\none.reg", figures, materials, pairs, names, false); }),
            "Can't open .reg file \"Ini's\\none.reg\".\n");
}

// A textured triangle "body" with a child "arm"; `second` adds a second top-level object.
std::vector<uint8_t> HeroScene(bool second = false) {
  SSceneWriterScene s;
  SSceneWriterObject body;
  body.name = "body";
  body.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  body.texVertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  body.faces = {{{0, 1, 2}, {0, 1, 2}}};
  body.groups = {{"body.um.sk", {0}}};
  HoldPose(body, 1, {0, 0, 0}, {0, 0, 1}, 0);
  // Copied after HoldPose, so the arm has the same geometry and keys and differs only in name,
  // parent and group.
  SSceneWriterObject arm = body;
  arm.name = "arm";
  arm.parent = "body";
  arm.groups = {{"arm.tm.me", {0}}};
  s.meshes = {body, arm};
  if (second) {
    // Copied from the body, which names no parent, so the scene gets a second root.
    SSceneWriterObject cape = body;
    cape.name = "cape";
    s.meshes.push_back(cape);
  }
  // Only the body's group has a material; "arm.tm.me" has none.
  SSceneWriterMaterial m;
  m.name = "body.um.sk";
  m.texture = "hero.bmp";
  s.materials = {m};
  return WriteScene(s);
}

TEST_F(MappingTest, ASceneModelIsMappedByTheFileOfItsPathOnlyWhenThePathNamesAnAmfFile) {
  // No sheet size is written to this file. The expected u of 0.75 comes from a sheet width of 256.
  CRegWriter reg;
  for (auto [key, value] : {std::pair{"X", 64}, std::pair{"Y", 0}, std::pair{"Width", 128}, std::pair{"Height", 256}})
    reg.SetInt("hero.bmp", key, value);
  reg.SetString("hero.bmp", "Main Texture Name", "heroes");
  plat::MakeFolder("Ini's\\");
  ASSERT_TRUE(reg.WriteFile("Ini's\\hero.reg"));
  const std::vector<uint8_t> bytes = HeroScene();

  SSceneModel model;
  ASSERT_EQ(BuildSceneModel(bytes.data(), bytes.size(), "scenes\\hero.amf", nullptr, false, model), 1);
  ASSERT_EQ(model.scene.figures.size(), 2u);
  const CFakeFigure& body = *model.scene.figures[0];
  EXPECT_EQ(body.m_TexCoords[1].u, 0.75f) << "(64 + 1 x 128) / 256";
  EXPECT_EQ(body.m_TextureType, 1);
  EXPECT_EQ(model.scene.figures[1]->m_TextureType, 3);
  // There is one entry per figure, the arm included, though no material bears the name of its
  // group.
  ASSERT_EQ(model.textureNames.size(), 2u);
  EXPECT_EQ(model.textureNames[0].name, "heroes");
  // Every step ran: blocks, normals, corners, pairs, bounds, tracks and the tree.
  EXPECT_EQ(body.m_PositionBlocks.GetSize(), 1);
  EXPECT_EQ(body.m_NormalBlocks.GetSize(), 1);
  EXPECT_EQ(body.m_Corners.GetSize(), 3);
  EXPECT_EQ(body.m_Indices.GetSize(), 3);
  // Three corners give three lighting pairs, padded to a multiple of four.
  EXPECT_EQ(body.m_LightingPairs.GetSize(), 4);
  EXPECT_EQ(body.m_Bounds.flags & 3u, 3u);
  ASSERT_EQ(model.tracks.size(), 2u);
  EXPECT_EQ(model.tracks[1].size(), 1u);
  ASSERT_NE(model.tree.root, nullptr);
  EXPECT_EQ(model.tree.root->children.size(), 1u);

  // Without ".amf" in the path nothing is mapped; a named mapping file replaces the derived one.
  ASSERT_EQ(BuildSceneModel(bytes.data(), bytes.size(), "scenes\\hero.sc", nullptr, false, model), 1);
  EXPECT_EQ(model.scene.figures[0]->m_TexCoords[1].u, 1.0f);
  EXPECT_EQ(model.scene.figures[0]->m_TexCoords[2].v, 1.0f);
  // The same model was filled with two names before, so a build has to drop what the last one
  // left.
  EXPECT_TRUE(model.textureNames.empty());
  // The derived file Ini's\hero.reg exists in the work folder, so a fatal error about x.reg shows
  // that the given name is used in its place.
  EXPECT_EQ(
      FatalTextOf([&] { BuildSceneModel(bytes.data(), bytes.size(), "scenes\\hero.amf", "x.reg", false, model); }),
      "Can't open .reg file \"x.reg\".\n");

  // Refused bytes leave the model empty; two top-level objects are fatal, naming them.
  EXPECT_EQ(BuildSceneModel(bytes.data(), bytes.size() - 1, "scenes\\hero.sc", nullptr, false, model), 0);
  EXPECT_TRUE(model.scene.figures.empty());
  // The message lists "body" and "cape" but not "arm", which has a parent.
  const std::vector<uint8_t> two = HeroScene(true);
  EXPECT_EQ(
      FatalTextOf([&] { BuildSceneModel(two.data(), two.size(), "scenes\\two.sc", nullptr, false, model); }),
      "Scene \"scenes\\two.sc\" have more then one top-level object!\nCheck links!\n TopLevelObjects:\nbody\ncape\n");
}

// Nodes as the reader gives them: one key of each kind at frame 0.
std::vector<SObjectNode> Nodes(std::initializer_list<std::tuple<const char*, const char*, Vec3>> list) {
  std::vector<SObjectNode> nodes;
  for (auto [name, parent, position] : list) {
    SObjectNode n;
    n.name = name;
    n.parentName = parent;
    n.positionKeys = {{0, position}};
    n.rotationKeys = {{0, 0, {0, 0, 1}}};
    nodes.push_back(n);
  }
  return nodes;
}

TEST(SceneModelTest, ResolvingRefusesWhatCannotBePosed) {
  // No figures are passed: the nodes alone decide whether a scene can be resolved.
  std::vector<std::unique_ptr<CFakeFigure>> figures;
  SSceneTree tree;
  auto late = Nodes({{"body", "", {0, 0, 0}}});
  late[0].positionKeys[0].frame = 1;
  EXPECT_EQ(FatalTextOf([&] { ResolveNodesAMF(figures, late, 0, tree); }),
            "ResolveNodesAMF.\n This version requires start from position 0 !\n");
  // Each names the other as its parent, so neither is top-level and there is nowhere to start the
  // tree.
  auto orphans = Nodes({{"body", "arm", {0, 0, 0}}, {"arm", "body", {0, 0, 0}}});
  EXPECT_EQ(FatalTextOf([&] { ResolveNodesAMF(figures, orphans, 0, tree); }),
            "Can't find top-level object in hierarchy\n");
  auto pivoted = Nodes({{"body", "", {0, 0, 0}}, {"arm", "body", {0, 0, 0}}});
  // One component other than 0 is enough for a refusal, and the message prints the three of them.
  pivoted[1].pivot = {0, 0.5f, 0};
  EXPECT_EQ(FatalTextOf([&] { ResolveNodesAMF(figures, pivoted, 0, tree); }),
            "node arm have NONULL pivot\nx = 0\ty = 0.5\tz = 0\n");
}

TEST(SceneModelTest, ATwoNodeSceneResolvesIntoATreeWhoseRestPosePlacesTheChildAtItsOffset) {
  SSceneWriterScene s;
  s.frameCount = 2;
  SSceneWriterObject body;
  body.name = "body";
  body.vertices = {{1, 2, 3}, {2, 2, 3}, {1, 3, 3}};
  body.faces = {{{0, 1, 2}, {0, 0, 0}}};
  body.groups = {{"body.um.sk", {0}}};
  // The rest point is the body's first vertex and the rotation a quarter turn about z. Vertex 1
  // lies at (1, 0, 0) from that point and is turned to (0, 1, 0).
  HoldPose(body, 2, {1, 2, 3}, {0, 0, 1}, 1.5707964f);
  SSceneWriterObject arm = body;
  arm.name = "arm";
  arm.parent = "body";
  arm.vertices = {{1, 4, 3}, {1, 5, 3}, {1, 4, 4}};
  arm.groups = {{"arm.um.sk", {0}}};
  // Replaces the keys copied from the body: the arm rests on its own first vertex, without
  // rotation.
  HoldPose(arm, 2, {1, 4, 3}, {0, 0, 1}, 0);
  arm.positions[1].value = {1, 4, 5};  // the arm rises by 2 in frame 1
  s.meshes = {body, arm};
  const std::vector<uint8_t> bytes = WriteScene(s);
  SScene scene;
  ASSERT_EQ(ReadScene(bytes.data(), bytes.size(), scene), 1);
  WeldMeshes(scene.figures, scene.nodes);
  SSceneTree tree;
  // The argument is the number of the last frame, not the count of frames: 1 for a scene of two.
  ASSERT_EQ(ResolveNodesAMF(scene.figures, scene.nodes, scene.frameCount - 1, tree), 1);

  // Each figure now sits in its node's frame: the rest point at the origin, turned by the rest rotation.
  ExpectVec(scene.figures[0]->m_Positions[0], {0, 0, 0});
  ExpectVec(scene.figures[0]->m_Positions[1], {0, 1, 0});
  ExpectVec(scene.figures[1]->m_Positions[1], {0, 1, 0});
  // The rest orientation is kept conjugated in the first placement.
  ASSERT_EQ(scene.nodes[0].placements.size(), 1u);
  EXPECT_NEAR(scene.nodes[0].placements[0].orientation.z, -std::sin(0.7853982f), 1e-6f);
  ExpectVec(scene.nodes[1].placements[0].position, {1, 4, 3});

  ASSERT_NE(tree.root, nullptr);
  EXPECT_EQ(tree.root->name, "body");
  ASSERT_EQ(tree.nodes.size(), 2u);
  ASSERT_EQ(tree.root->children.size(), 1u);
  SSceneNode& child = *tree.root->children[0];
  EXPECT_EQ(child.parent, tree.root.get());
  EXPECT_EQ(child.lastFrame, 1);
  // Keys relative to the parent's; the difference to the next key on all but the last.
  ExpectVec(child.positionKeys[1].position, {0, 2, 2});
  // Relative to the body the arm goes from (0, 2, 0) to (0, 2, 2), a change of (0, 0, 2). The last
  // key has no successor, so its difference is zero.
  ExpectVec(child.positionKeys[0].difference, {0, 0, 2});
  ExpectVec(child.positionKeys[1].difference, {0, 0, 0});
  // The child's offset is its rest point from the parent's, in the parent's turned frame.
  ExpectVec(child.offset, {2, 0, 0});

  // The posed values are filled in by this call, so the checks on them come after it.
  tree.ResetPose();
  // Posed, the child's rotation cancels the parent's, and it sits at its offset turned back.
  EXPECT_NEAR(std::fabs(child.posedOrientation.w), 1.0f, 1e-5f);
  ExpectVec(tree.root->posedPosition, {0, 0, 0});
  // Turning keeps lengths, so the offset of 2 must survive whatever the direction. The orientation
  // above is checked by the size of w because a quaternion and its negative are the same rotation.
  EXPECT_NEAR(VectorLength(child.posedPosition), 2.0f, 1e-5f);
  EXPECT_EQ(child.currentRotationKey, 0);

  // The reference child points into the tree, so it must not be used after this call.
  tree.ClearForUnit();
  EXPECT_EQ(tree.root, nullptr);
  EXPECT_TRUE(tree.nodes.empty());
  EXPECT_EQ(tree.name, "none");
}

TEST(SceneModelTest, MorphKeysAreResampledOncePerFrame) {
  std::vector<std::unique_ptr<CFakeFigure>> figures;
  auto nodes = Nodes({{"body", "", {0, 0, 0}}});
  // Six rotation keys cover frames 0 to 5, the last frame passed below. The added keys are copies
  // of the first, so the node does not turn.
  nodes[0].rotationKeys.resize(6, nodes[0].rotationKeys[0]);
  nodes[0].morphFrames = {{1, {{0, 0, 0}}}, {4, {{3, 6, 0}}}};
  SSceneTree tree;
  ASSERT_EQ(ResolveNodesAMF(figures, nodes, 5, tree), 1);
  const std::vector<SMorphingTrackTag>& tags = tree.root->morphTags;
  ASSERT_EQ(tags.size(), 6u);
  // Frames before the first key and after the last hold that key's value. Between the keys at 1
  // and 4, x runs in a straight line from 0 to 3: frame 2 is a third of the way, which gives 1.
  const float expectedX[] = {0, 0, 1, 2, 3, 3};
  for (size_t m = 0; m < 6; ++m) {
    EXPECT_EQ(tags[m].frame, int32_t(m));
    ASSERT_EQ(tags[m].positions.size(), 1u);
    EXPECT_NEAR(tags[m].positions[0].x, expectedX[m], 1e-6f) << m;
  }
  EXPECT_EQ(tree.root->restVertexOffsets.size(), 1u);
  // Placements stop one short of the last frame: frames 0 to 4 have one, just as the two-frame
  // scene has a single placement.
  EXPECT_EQ(nodes[0].placements.size(), 5u);
}

}  // namespace
