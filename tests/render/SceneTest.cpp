/*
 * Checks that the scene reader returns what was written and refuses malformed files whole. Two
 * sample objects, a dummy and a material are described in memory, turned into bytes by the scene
 * writer and read back, so no file on disk is involved. The refusal tests start from the same
 * sample and break one rule at a time, or alter the finished bytes directly where the damage is a
 * cut or a false count.
 */
#include "render/Scene.h"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/LogChannels.h"
#include "tools/SceneWriter.h"

namespace {

// HoldPose writes this many keys per object; a mesh with fewer keys than the scene has frames is
// refused.
constexpr int kFrames = 3;

// A quad of two faces in one group, with texture vertices, and a morph key.
SSceneWriterObject Body() {
  SSceneWriterObject o;
  o.name = "body";
  o.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  o.texVertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  o.faces = {{{0, 1, 2}, {0, 1, 2}}, {{0, 2, 3}, {0, 2, 3}}};
  o.groups = {{"body.um.sk", {0, 1}}};
  HoldPose(o, kFrames, {0, 0, 1}, {0, 0, 1}, 0.5f);
  // The morph key doubles the quad, so its corners cannot be mistaken for the object's own
  // vertices.
  o.morphs = {{0, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}}};
  return o;
}

// A triangle without texture vertices hanging from the body; its first face
// is in two groups, its second in none.
SSceneWriterObject Arm() {
  SSceneWriterObject o;
  o.name = "arm";
  o.parent = "body";
  o.vertices = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // The texture indices of 7 name nothing, yet the scene reads: without texture vertices these
  // indices are not held against a count.
  o.faces = {{{0, 1, 2}, {7, 7, 7}}, {{2, 1, 0}, {0, 0, 0}}, {{0, 1, 2}, {0, 0, 0}}};
  o.groups = {{"arm.tm.me", {0, 2}}, {"arm.hm.cl", {0}}};
  HoldPose(o, kFrames, {1, 0, 0}, {1, 0, 0}, 0.25f);
  return o;
}

SSceneWriterScene TwoNodes() {
  SSceneWriterScene s;
  s.frameCount = kFrames;
  s.meshes = {Body(), Arm()};
  SSceneWriterObject dummy;
  dummy.name = "marker";
  dummy.parent = "body";
  dummy.dummyGeomCount = 2;
  // Two position keys for three frames would get a mesh refused, but a dummy is read past and
  // leaves no node behind.
  dummy.positions = {{0, {1, 2, 3}, 0}, {1, {1, 2, 3}, 0}};
  dummy.rotations = {{0, {0, 0, 1}, 0}, {1, {0, 0, 1}, 0}, {2, {0, 0, 1}, 0}};
  dummy.morphs = {{0, {{1, 1, 1}, {2, 2, 2}}}};
  s.dummies = {dummy};
  SSceneWriterMaterial m;
  m.name = "body.um.sk";
  m.texture = "Body.BMP";
  m.texture2 = "";
  // Each colour gets a value in a different channel, so swapped colours or channels would show in
  // the result.
  m.ambient[0] = 0.1f;
  m.diffuse[1] = 0.5f;
  m.specular[2] = 0.25f;
  m.power = 12;
  m.alpha = 0.75f;
  s.materials = {m};
  return s;
}

// The bytes are gone when this returns and callers then look into the scene, so the reader must
// have copied what it keeps. The answer is 1 for a scene read and 0 for one refused.
int Read(const SSceneWriterScene& s, SScene& scene) {
  const std::vector<uint8_t> bytes = WriteScene(s);
  return ReadScene(bytes.data(), bytes.size(), scene);
}

TEST(SceneTest, ATwoNodeSceneReadsWhole) {
  SScene scene;
  ASSERT_EQ(Read(TwoNodes(), scene), 1);
  EXPECT_EQ(scene.frameCount, kFrames);
  ASSERT_EQ(scene.figures.size(), 2u) << "the dummy adds nothing";
  ASSERT_EQ(scene.nodes.size(), 2u);

  // The body: four corners shared by the group's two faces.
  const CFakeFigure& body = *scene.figures[0];
  EXPECT_EQ(body.GetName(), "body");
  EXPECT_EQ(body.GetClassId(), 71);
  ASSERT_EQ(body.m_Positions.GetSize(), 4);
  EXPECT_EQ(body.m_TexCoords[2].u, 1.0f);
  EXPECT_EQ(body.m_TexCoords[2].v, 1.0f);
  ASSERT_EQ(body.m_Faces.GetSize(), 2);
  // Group corners are numbered in the order they are met: the first face makes 0, 1 and 2, and the
  // second shares 0 and 2 and adds 3. That number stands in the position, texture and normal words
  // alike.
  const uint32_t second[9] = {0, 2, 3, 0, 2, 3, 0, 2, 3};
  for (int w = 0; w < 9; ++w) EXPECT_EQ(body.m_Faces[1].words[w], second[w]) << "word " << w;
  const SObjectNode& bodyNode = scene.nodes[0];
  EXPECT_EQ(bodyNode.parentName, "");
  ASSERT_EQ(bodyNode.positionKeys.size(), size_t(kFrames));
  EXPECT_EQ(bodyNode.positionKeys[2].frame, 2);
  EXPECT_EQ(bodyNode.positionKeys[2].position.z, 1.0f);
  EXPECT_EQ(bodyNode.rotationKeys[1].angle, 0.5f);
  EXPECT_EQ(bodyNode.rotationKeys[1].axis.z, 1.0f);
  EXPECT_EQ(bodyNode.scaleKeys.size(), size_t(kFrames));
  ASSERT_EQ(bodyNode.morphFrames.size(), 1u);
  EXPECT_EQ(bodyNode.morphFrames[0].positions[2].x, 2.0f);

  // The arm: no texture vertices; its first face in two groups gets its own
  // vertices in each; the face no group lists is dropped.
  const CFakeFigure& arm = *scene.figures[1];
  // In the first group the two faces give texture indices 7 and 0 for the same corners and still
  // share three vertices, because the object has no texture vertices.
  EXPECT_EQ(arm.m_Positions.GetSize(), 6) << "three for the first group, three for the second";
  for (const STexCoord& t : arm.m_TexCoords) EXPECT_TRUE(t.u == 0 && t.v == 0);
  ASSERT_EQ(arm.m_Faces.GetSize(), 2);
  EXPECT_EQ(arm.m_Faces[0].words[0], 3u) << "rewritten by the second group";
  EXPECT_EQ(arm.m_Faces[1].words[8], 2u) << "the third face keeps its geometry indices";
  ASSERT_EQ(arm.m_Groups.size(), 2u);
  // The group listed faces 0 and 2. Face 1 is dropped, so face 2 moves down to 1 and the list must
  // follow.
  EXPECT_EQ(arm.m_Groups[0].faces, (std::vector<uint32_t>{0, 1})) << "renumbered past the dropped face";
  EXPECT_EQ(scene.nodes[1].parentName, "body");
  EXPECT_EQ(scene.nodes[1].rotationKeys[0].axis.x, 1.0f);

  ASSERT_EQ(scene.materials.size(), 1u);
  const CMaterial& m = *scene.materials[0];
  EXPECT_EQ(m.m_Name, "body.um.sk");
  EXPECT_EQ(m.m_TextureName, "Body.BMP");
  EXPECT_EQ(m.m_Desc.ambient.r, 0.1f);
  EXPECT_EQ(m.m_Desc.diffuse.g, 0.5f);
  EXPECT_EQ(m.m_Desc.specular.b, 0.25f);
  EXPECT_EQ(m.m_Desc.power, 12.0f);
  // The material's single alpha value ends up in the diffuse colour.
  EXPECT_EQ(m.m_Desc.diffuse.a, 0.75f);
  EXPECT_EQ(m.m_Desc.emissive.r, 0.0f) << "the rest keeps its default";
}

// Such a file goes straight from rotation keys to morph keys. Looking for scale keys there would
// misread the rest, which is why the morph values are checked too.
TEST(SceneTest, FilesWithoutTheMarkCarryNoScaleKeys) {
  SSceneWriterScene s = TwoNodes();
  s.scaleKeys = false;
  SScene scene;
  ASSERT_EQ(Read(s, scene), 1);
  EXPECT_TRUE(scene.nodes[0].scaleKeys.empty());
  ASSERT_EQ(scene.nodes[0].morphFrames.size(), 1u) << "the morph key follows the rotation keys";
  EXPECT_EQ(scene.nodes[0].morphFrames[0].positions[1].x, 2.0f);
}

TEST(SceneTest, UngroupedFacesAreLogged) {
  const int32_t filter = g_LogFilterMask;
  // Setting the bits of the mask lets the message through whatever the filter was before.
  g_LogFilterMask = -1;
  CString logged;
  ConsolePrintSink old = SetConsolePrintSink([&](const CString& text) { logged += text; });
  SScene scene;
  // EXPECT and not ASSERT: a failed read must still reach the lines that put back the sink and the
  // filter. The sink holds a reference to a local string and must not outlive the test.
  EXPECT_EQ(Read(TwoNodes(), scene), 1);
  SetConsolePrintSink(old);
  g_LogFilterMask = filter;
  EXPECT_NE(logged.find("\"arm\": 1 faces without a material group dropped"), CString::npos) << logged;
}

TEST(SceneTest, FilesThatBreakTheRulesAreRefusedWhole) {
  const struct {
    const char* what;
    std::function<void(SSceneWriterScene&)> breakIt;
  } cases[] = {
      {"no frames", [](SSceneWriterScene& s) { s.frameCount = 0; }},
      {"negative frames", [](SSceneWriterScene& s) { s.frameCount = -4; }},
      {"fewer position keys than frames", [](SSceneWriterScene& s) { s.meshes[1].positions.pop_back(); }},
      {"fewer rotation keys than frames",
       [](SSceneWriterScene& s) {
         // The scale key goes with the rotation key, so the two lists keep equal lengths.
         s.meshes[0].rotations.pop_back();
         s.meshes[0].scales.pop_back();
       }},
      {"no keys", [](SSceneWriterScene& s) { s.meshes[0].positions.clear(); }},
      {"a geometry index past the vertices", [](SSceneWriterScene& s) { s.meshes[0].faces[1].geom[2] = 4; }},
      {"a texture index past the texture vertices", [](SSceneWriterScene& s) { s.meshes[0].faces[0].tex[1] = 4; }},
      {"a group naming a face past the faces", [](SSceneWriterScene& s) { s.meshes[0].groups[0].faces.push_back(2); }},
      {"a corner index of 65536",
       [](SSceneWriterScene& s) {
         // With 65537 vertices the index 65536 does exist in the object, but it is one more than
         // 16 bits can hold.
         s.meshes[0].vertices.resize(65537);
         s.meshes[0].faces[0].geom[0] = 65536;
       }},
  };
  for (const auto& c : cases) {
    SSceneWriterScene s = TwoNodes();
    c.breakIt(s);
    SScene scene;
    EXPECT_EQ(Read(s, scene), 0) << c.what;
    // A refusal may come late, after objects have been read, and still nothing of them may be left
    // in the scene.
    EXPECT_TRUE(scene.figures.empty() && scene.nodes.empty() && scene.materials.empty()) << c.what;
  }
  // One frame needs one key: the smallest scene reads.
  SSceneWriterScene one = TwoNodes();
  one.frameCount = 1;
  // Writes one key per mesh in place of the three, to match the new frame count.
  for (auto& mesh : one.meshes) HoldPose(mesh, 1, {0, 0, 0}, {0, 0, 1}, 0);
  SScene scene;
  EXPECT_EQ(Read(one, scene), 1);
}

TEST(SceneTest, CountsPastTheEndAreRefused) {
  const std::vector<uint8_t> whole = WriteScene(TwoNodes());
  SScene scene;
  // Every cut of the file is refused, however it ends.
  for (size_t size = 0; size < whole.size(); ++size) ASSERT_EQ(ReadScene(whole.data(), size, scene), 0) << size;
  // A huge count with few bytes behind it allocates nothing.
  std::vector<uint8_t> bytes = whole;
  // The first object header starts at byte 20, and its face count lies 12 bytes into it.
  const size_t faceCountAt = 20 + 12;  // the first object header's face count
  // Four bytes of 0xFF make the count 4294967295, or -1 if taken as signed.
  for (int i = 0; i < 4; ++i) bytes[faceCountAt + i] = 0xFF;
  EXPECT_EQ(ReadScene(bytes.data(), bytes.size(), scene), 0);
  bytes = whole;
  // Read low byte first, these three bytes make a count of 8355711 meshes in a file that holds
  // two.
  bytes[4] = bytes[5] = bytes[6] = 0x7F;  // mesh count
  EXPECT_EQ(ReadScene(bytes.data(), bytes.size(), scene), 0);
}

}  // namespace
