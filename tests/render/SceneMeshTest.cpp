/*
 * Checks the steps that turn a figure's positions and faces into packed, indexed tables, and the
 * linking and key conversion of its nodes. Small figures are built in memory and changed in place:
 * welding renumbers faces and morph frames together, normals are built before corner tables, and
 * the results are compared with values worked out by hand. WeldMeshes is instead held against
 * WeldPosition applied point by point. The node tests use bare nodes without figures.
 */
#include "render/SceneMesh.h"

#include <gtest/gtest.h>

#include "SceneFixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// One texture coordinate goes in per position, so the same corner index is valid in the three
// index sets of a face: words 0 to 2 name positions, 3 to 5 texture coordinates, 6 to 8 normals.
// Face {0, 2, 3} becomes 0 2 3 0 2 3 0 2 3.
std::unique_ptr<CFakeFigure> Mesh(std::vector<Vec3> positions, std::vector<std::array<uint32_t, 3>> faces) {
  auto mesh = std::make_unique<CFakeFigure>();
  for (const Vec3& p : positions) {
    mesh->m_Positions.Add(p);
    mesh->m_TexCoords.Add({p.x, p.y});
  }
  for (const auto& f : faces) {
    SFakeFace face{};
    for (int k = 0; k < 3; ++k) face.words[k] = face.words[3 + k] = face.words[6 + k] = f[size_t(k)];
    mesh->m_Faces.Add(face);
  }
  return mesh;
}

// The distance is 0.00001 and must be undercut to weld. Near 3 a float moves in steps of about
// 2.4e-7, so the 0.00001 gap is stored as about 1.0014e-5 and stays apart, while 0.000009 is
// stored as about 9.06e-6 and welds.
TEST(SceneMeshTest, WeldingKeepsTheFirstEntryCloserThanTheDistance) {
  struct {
    float gap;
    int32_t entries;
  } const cases[] = {{0.000009f, 1}, {0.00001f, 2}, {0.0f, 1}, {1.0f, 2}};
  for (const auto& c : cases) {
    CAArray<Vec3> points;
    EXPECT_EQ(WeldPosition(points, {3, 4, 5}), 0);
    // The answer is the index of the entry used: 0 when the point joined the first one, 1 when it
    // was appended.
    EXPECT_EQ(WeldPosition(points, {3 + c.gap, 4, 5}), c.entries - 1) << c.gap;
    EXPECT_EQ(points.GetSize(), c.entries) << c.gap;
    EXPECT_EQ(points[0].x, 3.0f) << "the first occurrence is kept";
    CAArray<STexCoord> pairs;
    WeldTexCoord(pairs, {0.5f, 0.25f});
    WeldTexCoord(pairs, {0.5f, 0.25f + c.gap});
    EXPECT_EQ(pairs.GetSize(), c.entries) << c.gap;
  }
  // A chain of points each near the last welds each onto the first within reach.
  CAArray<Vec3> chain;
  EXPECT_EQ(WeldPosition(chain, {0, 0, 0}), 0);
  EXPECT_EQ(WeldPosition(chain, {0.000006f, 0, 0}), 0);
  // The point at 0.000006 was welded away and never stored, so this one is measured from 0 and
  // gets its own entry.
  EXPECT_EQ(WeldPosition(chain, {0.000012f, 0, 0}), 1);
  // Within reach of both entries, 0.000007 from the first and 0.000005 from the second: the
  // earlier one wins, not the nearer.
  EXPECT_EQ(WeldPosition(chain, {0.000007f, 0, 0}), 0);
}

TEST(SceneMeshTest, WeldMeshesRenumbersFacesAndMorphFramesLikeTheLinearWeld) {
  // Dense points on a 1e-5 grid with jitter, so that grid neighbours decide.
  std::vector<Vec3> positions;
  // A fixed seed gives the same points on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return float((seed >> 8) % 1000) / 1000.0f;
  };
  // The braces evaluate next() from left to right, which keeps the sequence of points defined. The
  // spread is only a few weld distances wide, so many points have several candidates and the order
  // of the search matters.
  for (int i = 0; i < 300; ++i) positions.push_back({next() * 4e-5f, next() * 4e-5f, next() * 2e-5f + 7.0f});
  // Far points weld like near ones; a point that is not a number never does.
  for (int i = 0; i < 2; ++i) {
    positions.push_back({1e30f, -1e30f, 3e38f});
    positions.push_back({NAN, 0, 0});
  }
  std::vector<std::array<uint32_t, 3>> faces;
  // A hundred faces use the first 300 positions once each; the four special points that follow are
  // in no face.
  for (uint32_t i = 0; i + 2 < 300; i += 3) faces.push_back({i, i + 1, i + 2});
  std::vector<std::unique_ptr<CFakeFigure>> meshes;
  meshes.push_back(Mesh(positions, faces));
  std::vector<SObjectNode> nodes(1);
  SSceneMorphFrame frame{3, {}};
  // The frame position carries the vertex number in x, so after welding a slot tells which vertex
  // was written to it.
  for (size_t i = 0; i < positions.size(); ++i) frame.positions.push_back({float(i), 0, 0});
  nodes[0].morphFrames.push_back(frame);

  CAArray<Vec3> expected;
  std::vector<int32_t> map;
  for (const Vec3& p : positions) map.push_back(WeldPosition(expected, p));
  // 304 points went in and one far point repeats another, so a size below 300 proves that at least
  // four of the near points welded.
  ASSERT_LT(expected.GetSize(), 300) << "the fixture has near points";
  EXPECT_EQ(map[300], map[302]);
  EXPECT_NE(map[301], map[303]);
  WeldMeshes(meshes, nodes);
  const CFakeFigure& mesh = *meshes[0];
  ASSERT_EQ(mesh.m_Positions.GetSize(), expected.GetSize());
  // Bytes are compared because one of the kept points holds NAN, which is unequal to itself under
  // a float comparison.
  for (int32_t i = 0; i < expected.GetSize(); ++i)
    EXPECT_EQ(std::memcmp(&mesh.m_Positions[i], &expected[i], sizeof(Vec3)), 0) << i;
  for (size_t f = 0; f < faces.size(); ++f)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(mesh.m_Faces[int32_t(f)].words[k], uint32_t(map[faces[f][size_t(k)]]));
  // Each welded slot holds the frame position of the last vertex that landed there.
  ASSERT_EQ(nodes[0].morphFrames[0].positions.size(), size_t(expected.GetSize()));
  // Only a vertex whose slot does not occur again later in the map is checked, since earlier ones
  // are overwritten.
  for (size_t i = 0; i < positions.size(); ++i)
    if (std::find(map.begin() + long(i) + 1, map.end(), map[i]) == map.end())
      EXPECT_EQ(nodes[0].morphFrames[0].positions[size_t(map[i])].x, float(i));
  // Texture coordinates are the x and y of the positions, so points that differ only in z have
  // equal pairs.
  EXPECT_LE(mesh.m_TexCoords.GetSize(), expected.GetSize());
}

TEST(SceneMeshTest, PackingNormalsAndBounds) {
  // A unit square in z = 2 from two faces, and a fifth position no face uses.
  std::vector<std::unique_ptr<CFakeFigure>> meshes;
  // Five positions need two blocks of four lanes, leaving three lanes of the second block to be
  // filled.
  meshes.push_back(Mesh({{0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}, {5, -1, 0}}, {{0, 1, 2}, {0, 2, 3}}));
  PackPositions(meshes);
  BuildNormals(meshes);
  ComputeMeshBounds(*meshes[0]);
  const CFakeFigure& m = *meshes[0];

  ASSERT_EQ(m.m_PositionBlocks.GetSize(), 2);
  EXPECT_EQ(m.m_PositionBlocks[0].x[1], 1.0f);
  EXPECT_EQ(m.m_PositionBlocks[1].x[0], 5.0f);
  for (int lane = 1; lane < 4; ++lane) {
    EXPECT_EQ(m.m_PositionBlocks[1].z[lane], 2.0f) << "position 0 fills the last block";
    EXPECT_EQ(m.m_PositionBlocks[1].w[lane], 1.0f);
  }

  ASSERT_EQ(m.m_Normals.GetSize(), 5);
  // The sign of z depends on the winding, so its size is checked here and the stored normal serves
  // as the reference below.
  const Vec3 up = m.m_Faces[0].Normal();
  EXPECT_NEAR(std::fabs(up.z), 1.0f, 1e-6f);
  for (int k = 0; k < 4; ++k) ExpectVec(m.m_Normals[k], up);
  ExpectVec(m.m_Normals[4], {0, 0, 0});
  // The second corner of face {0, 2, 3} is (1, 1, 2), so a normal of (0, 0, 1) gives 2 and (0, 0,
  // -1) gives -2.
  EXPECT_NEAR(m.m_Faces[1].Distance(), up.z * 2.0f, 1e-6f) << "the normal's product with the second corner";
  for (const SFakeFace& f : m.m_Faces)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f.words[6 + k], f.words[k]);
  ASSERT_EQ(m.m_NormalBlocks.GetSize(), 2);
  for (int lane = 1; lane < 4; ++lane) EXPECT_EQ(m.m_NormalBlocks[1].x[lane], 0.0f) << "the last normal repeats";

  EXPECT_EQ(m.m_Bounds.flags & 3u, 3u);
  // The position no face uses still counts: x runs 0 to 5, y -1 to 1, z 0 to 2. The box corners
  // are stored relative to the centre, so min and max are the half sizes, negated and plain.
  ExpectVec(m.m_Bounds.centre, {2.5f, 0.0f, 1.0f});
  ExpectVec(m.m_Bounds.min, {-2.5f, -1.0f, -1.0f});
  ExpectVec(m.m_Bounds.max, {2.5f, 1.0f, 1.0f});
  // The root of 6.25 + 1 + 1 is about 2.87, the distance from the centre to the fifth position.
  EXPECT_NEAR(m.m_Bounds.radius, std::sqrt(2.5f * 2.5f + 2.0f), 1e-5f);
}

TEST(SceneMeshTest, CornerTablesShareCornersSortAndPadTheLightingPairs) {
  struct SCase {
    const char* what;
    int positions;
    std::vector<std::array<uint32_t, 3>> faces;
    std::vector<std::pair<uint16_t, uint16_t>> padding;  // the pairs after the real ones
  };
  // A padding pair keeps the last position and counts the normal on. In the second case five
  // corners need three more pairs: after normals 6 and 7 the next would be 8, past the eight slots
  // of two normal blocks, so the pair (5, 5) returns.
  const SCase cases[] = {
      {"seven pairs become eight", 7, {{0, 1, 2}, {2, 3, 4}, {4, 5, 6}}, {{6, 7}}},
      {"a padding pair past the last normal slot repeats the last pair",
       6,
       {{0, 1, 5}, {1, 2, 5}, {2, 3, 5}},
       {{5, 6}, {5, 7}, {5, 5}}},
      {"four pairs need none", 4, {{0, 1, 2}, {0, 2, 3}}, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Vec3> points;
    for (int i = 0; i < c.positions; ++i) points.push_back({float(i), float(i * i % 5), float(i % 2)});
    std::vector<std::unique_ptr<CFakeFigure>> meshes;
    meshes.push_back(Mesh(points, c.faces));
    BuildNormals(meshes);
    ASSERT_TRUE(BuildCornerTables(meshes));
    const CFakeFigure& m = *meshes[0];
    // Corners sorted, each distinct once; every triangle index names its corner.
    for (int i = 1; i < m.m_Corners.GetSize(); ++i) EXPECT_LT(m.m_Corners[i - 1].position, m.m_Corners[i].position);
    ASSERT_EQ(m.m_Indices.GetSize(), int32_t(c.faces.size() * 3));
    for (size_t f = 0; f < c.faces.size(); ++f)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(m.m_Corners[m.m_Indices[int32_t(f * 3 + size_t(k))]].position, c.faces[f][size_t(k)]);
    const int used = m.m_Corners.GetSize();
    // The three indices of a corner are equal in these meshes, so there is one lighting pair per
    // corner before padding.
    ASSERT_EQ(m.m_LightingPairs.GetSize(), int32_t(used + c.padding.size()));
    EXPECT_EQ(m.m_LightingPairs.GetSize() % 4, 0);
    for (size_t i = 0; i < c.padding.size(); ++i) {
      const STLLightingPair& pair = m.m_LightingPairs[used + int32_t(i)];
      EXPECT_EQ(pair.position, c.padding[i].first) << i;
      EXPECT_EQ(pair.normal, c.padding[i].second) << i;
      EXPECT_LT(pair.normal, m.m_NormalBlocks.GetSize() * 4);
    }
  }
  // Faces sharing a corner with equal indices share its entry; another texture coordinate makes another.
  std::vector<std::unique_ptr<CFakeFigure>> meshes;
  meshes.push_back(Mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}));
  // The first corner of the second face now has position 0 with texture coordinate 3. The corners
  // are then position 0 twice and positions 1, 2 and 3 once, five where the untouched mesh would
  // have four.
  meshes[0]->m_Faces[1].words[3] = 3;
  BuildNormals(meshes);
  ASSERT_TRUE(BuildCornerTables(meshes));
  EXPECT_EQ(meshes[0]->m_Corners.GetSize(), 5) << "corner 2 shared, position 0 twice by texture coordinate";
}

TEST(SceneMeshTest, LinkingFindsTheLastTopLevelNodeAndCopiesRestTransformsDownItsTree) {
  std::vector<SObjectNode> nodes(4);
  const char* names[][2] = {{"hip", ""}, {"leg", "hip"}, {"foot", "leg"}, {"loose", "nowhere"}};
  for (size_t i = 0; i < nodes.size(); ++i) {
    nodes[i].name = names[i][0];
    nodes[i].parentName = names[i][1];
    nodes[i].restPosition = {float(i), 0, 0};
  }
  // The answer is the index of the node with an empty parent name. "loose" names a parent that is
  // not in the list and is not taken for the root.
  EXPECT_EQ(LinkObjectNodes(nodes), 0);
  ASSERT_EQ(nodes[0].children.size(), 1u);
  // Children are pointers into the vector, so growing or reordering it after linking would leave
  // them dangling.
  EXPECT_EQ(nodes[0].children[0], &nodes[1]);
  EXPECT_EQ(nodes[2].basePosition.x, 2.0f);
  EXPECT_EQ(nodes[3].basePosition.x, 0.0f) << "not below the root";

  // A name repeated up the tree makes a loop; linking still ends.
  nodes[2].name = "hip";
  // Node 2 now answers to "hip" as well, so "leg" finds it as a parent while it is itself a child
  // of "leg". The root is still node 0, the one with no parent name.
  EXPECT_EQ(LinkObjectNodes(nodes), 0);
  // With this parent name set, no node is top-level any more, which is answered with -1.
  nodes[0].parentName = "x";
  EXPECT_EQ(LinkObjectNodes(nodes), -1);
}

TEST(SceneMeshTest, ConvertedKeysHoldTheChangeToTheNextKey) {
  SSceneNode root;
  root.name = "root";
  // These angles are absolute, and their steps are 0.3, 0.2 and 3.5.
  for (float angle : {0.0f, 0.3f, 0.5f, 4.0f}) root.rotationKeys.push_back({0, 1, {1, 0, 0, 0}, {0, 0, 1}, angle});
  auto child = std::make_unique<SSceneNode>();
  child->parent = &root;
  child->positionKeys = {{0, 1, {1, 2, 3}, {}}};
  root.positionKeys = {{0, 1, {1, 1, 1}, {}}};
  child->rotationKeys = {{0, 1, {1, 0, 0, 0}, {0, 0, 1}, 0.4f}};
  child->position = {2, 0, 0};
  root.position = {1, 0, 0};
  root.rotation = QuaternionFromAxisAngle({0, 0, 1}, 1.5707964f);
  // Moving the unique_ptr into the root leaves the node where it is, so this pointer stays good.
  SSceneNode* c = child.get();
  root.children.push_back(std::move(child));
  // Converting the root also converts its child. Keys go in ascending order, since step a writes
  // the change into key a - 1.
  for (int32_t a = 0; a < 4; ++a) ConvertNodeKeys(nullptr, root, a);

  // The root's keys turn by the negated angle; key a - 1 holds the change to key a.
  const float changes[] = {0.3f, 0.2f};
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(root.rotationKeys[size_t(i)].angle, changes[i], 1e-5f) << i;
    ExpectVec(root.rotationKeys[size_t(i)].axis, {0, 0, -1}, 1e-5f);
  }
  // A change past half a turn is taken the short way round.
  EXPECT_NEAR(root.rotationKeys[2].angle, 2 * 3.14159265f - 3.5f, 1e-4f);
  // A turn of 3.5 exceeds pi, so it becomes 2 pi - 3.5, about 2.78, about the opposite axis.
  ExpectVec(root.rotationKeys[2].axis, {0, 0, 1}, 1e-5f);

  // The child: its key relative to the parent's, its offset in the parent's frame.
  ExpectVec(c->positionKeys[0].position, {0, 1, 2});
  // A quaternion holds half the angle: the child's 0.4 gives 0.2, with z negated because keys are
  // kept conjugated. The parent's key 0 has angle 0 and adds nothing.
  EXPECT_NEAR(c->rotationKeys[0].rotation.w, std::cos(0.2f), 1e-5f);
  EXPECT_NEAR(c->rotationKeys[0].rotation.z, -std::sin(0.2f), 1e-5f);
  ExpectVec(c->position, {1, 0, 0});
  // The rest points differ by (1, 0, 0); undoing the root's quarter turn about z makes that (0,
  // -1, 0).
  ExpectVec(c->offset, {0, -1, 0}, 1e-5f);
  // The child was given no rotation of its own, so what remains is the inverse of the root's
  // quarter turn, with half angle pi / 4.
  EXPECT_NEAR(c->rotation.z, -std::sin(0.7853982f), 1e-5f);
}

// A name without a match comes back unchanged, so the caller gets a usable name either way.
TEST(SceneMeshTest, FindNameInListIgnoresCaseAndAnswersTheEntrysOwnSpelling) {
  const std::vector<CString> list = {"Body", "HEAD"};
  EXPECT_EQ(FindNameInList(list, "head"), "HEAD");
  EXPECT_EQ(FindNameInList(list, "arm"), "arm");
}

}  // namespace
