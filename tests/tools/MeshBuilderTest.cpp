/*
 * Builds simple shapes and a jointed humanoid and checks their geometry by rules instead of stored
 * data. Each figure goes through one shared check, which turns it into file bytes, parses those
 * with the reader and then tests winding, normals and bounds on the description it was built from.
 * The shape table supplies a reference point and a sign for that check; the humanoid test also
 * places the parts through their parents.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "render/FigData.h"
#include "tools/MeshBuilder.h"

namespace {

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Checks a built figure against what a figure file must hold (through the
// reader's own check) and that each triangle faces the way `outward` says
// (+1 away from `centre`, -1 towards it), its stored normals agreeing.
void ExpectSoundFigure(const SFigDesc& desc, const Vec3& centre, int outward, const std::string& what) {
  SCOPED_TRACE(what);
  // A fatal failure here only leaves this helper; the calling test goes on with its next figure.
  ASSERT_FALSE(desc.indices.empty());
  EXPECT_EQ(desc.indices.size() % 3, 0u);
  EXPECT_EQ(desc.pairs.size() % 4, 0u);
  EXPECT_LE(desc.corners.size(), size_t(fig::kMaxCorners));
  const std::vector<uint8_t> bytes = BuildFigFile(desc);
  SFigData parsed;
  std::string why;
  ASSERT_EQ(ParseFigData(bytes.data(), bytes.size(), parsed, &why), 1) << why;
  const auto& p = desc.positions[0];
  for (size_t t = 0; t < desc.indices.size(); t += 3) {
    const SFigCorner& a = desc.corners[desc.indices[t]];
    const SFigCorner& b = desc.corners[desc.indices[t + 1]];
    const SFigCorner& c = desc.corners[desc.indices[t + 2]];
    const Vec3 face = Cross(Sub(p[b.position], p[a.position]), Sub(p[c.position], p[a.position]));
    // The cross product's length is twice the triangle's area; one this small has no direction
    // worth testing.
    if (VectorLength(face) < 1e-6f) continue;
    const Vec3 mid = {(p[a.position].x + p[b.position].x + p[c.position].x) / 3,
                      (p[a.position].y + p[b.position].y + p[c.position].y) / 3,
                      (p[a.position].z + p[b.position].z + p[c.position].z) / 3};
    // A face turned away from the centre gives a positive product; the sign in outward turns the
    // test round for shapes seen from inside.
    EXPECT_GT(float(outward) * Dot(face, Sub(mid, centre)), 0.0f) << "triangle " << t / 3;
    const auto& n = desc.normals[a.normal];
    // Only the first corner's normal is looked at; it need not match the face exactly, just lie on
    // the same side.
    EXPECT_GT(Dot(face, {n[0], n[1], n[2]}), 0.0f) << "stored normal of triangle " << t / 3;
  }
  // The header bounds hold every point.
  const SFigHeaderBounds& bounds = desc.bounds[0];
  for (const Vec3& q : p) {
    // The height limits are relative to the bounding centre, so the point is shifted before it is
    // compared; the small slack absorbs rounding.
    const Vec3 d = Sub(q, bounds.centre);
    EXPECT_LE(VectorLength(d), bounds.radius * 1.0001f);
    EXPECT_GE(d.z, bounds.min.z - 1e-5f);
    EXPECT_LE(d.z, bounds.max.z + 1e-5f);
  }
}

}  // namespace

TEST(MeshBuilderTest, EveryShapeReadsBackAndFacesTheWayItShould) {
  struct SCase {
    const char* name;
    std::function<void(CMeshBuilder&)> make;
    Vec3 centre;
    int outward;
  };
  const SCase cases[] = {
      {"box",
       [](CMeshBuilder& m) {
         m.Box({-1, -2, 0}, {1, 2, 3});
       },
       {0, 0, 1.5f},
       1},
      {"quad",
       [](CMeshBuilder& m) {
         // A flat quad has no inside, so its centre is put one unit below it: the upward face then
         // counts as outward.
         m.Quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
       },
       {0.5f, 0.5f, -1},
       1},
      {"cylinder",
       [](CMeshBuilder& m) {
         m.Cylinder({2, 2, 0}, 0.5f, 4, 7);
       },
       {2, 2, 2},
       1},
      {"cone",
       [](CMeshBuilder& m) {
         m.Cone({0, 0, 1}, 2, 3, 9);
       },
       {0, 0, 1.5f},
       1},
      {"dome outside",
       [](CMeshBuilder& m) {
         m.Dome({0, 0, 0}, 10, 4, 12, false);
       },
       {0, 0, -1},
       1},
      {"sky dome",
       [](CMeshBuilder& m) {
         m.Dome({0, 0, 0}, 10, 4, 12, true);
       },
       {0, 0, 0.5f},
       -1},
  };
  for (const SCase& c : cases) {
    CMeshBuilder mesh;
    c.make(mesh);
    SFigDesc desc;
    ASSERT_TRUE(mesh.Build(desc, 22, 1)) << c.name;
    EXPECT_EQ(desc.surfaceParam, 22);
    EXPECT_EQ(desc.surfaceKind, 1);
    ExpectSoundFigure(desc, c.centre, c.outward, c.name);
  }
}

TEST(MeshBuilderTest, AMeshBeyondWhatAFigureIndexesIsRefused) {
  CMeshBuilder empty;
  SFigDesc desc;
  EXPECT_FALSE(empty.Build(desc));
  CMeshBuilder huge;
  huge.Dome({0, 0, 0}, 1, 100, 200, true);  // 80 000 corners
  ASSERT_GT(huge.CornerCount(), size_t(fig::kMaxCorners));
  // A marker value, to show that a refused build leaves the description alone.
  desc.surfaceParam = 5;
  EXPECT_FALSE(huge.Build(desc));
  EXPECT_EQ(desc.surfaceParam, 5) << "left untouched";
}

TEST(MeshBuilderTest, TheHumanoidStandsOnTheGroundWithOnePartPerNode) {
  const auto parts = BuildHumanoid(1.8f, "hr.00", {"rh3.sword01"});
  std::map<std::string, const SJointedPart*> byNode;
  // The map points into parts, which must outlive it; emplace fails on a name already present, so
  // duplicates show here.
  for (const SJointedPart& p : parts) EXPECT_TRUE(byNode.emplace(p.node, &p).second) << "node twice: " << p.node;
  for (const char* node : {"bd", "hd", "hp", "hr.00", "lh1", "lh2", "lh3", "rh1", "rh2", "rh3", "ll1", "ll2", "ll3",
                           "rl1", "rl2", "rl3", "baserh3", "rh3.sword01"})
    EXPECT_TRUE(byNode.count(node)) << node;
  EXPECT_FALSE(byNode.at("baserh3")->hasFigure);
  // Place every node by its bones; the lowest point is the ground, the
  // highest near the height.
  std::function<Vec3(const SJointedPart&)> place = [&](const SJointedPart& p) -> Vec3 {
    // The root ends the climb; any other node adds its own offset to its parent's place, with no
    // rotation.
    if (p.parent.empty()) return p.offset;
    const auto parent = byNode.find(p.parent);
    EXPECT_NE(parent, byNode.end()) << p.node << " has no parent " << p.parent;
    if (parent == byNode.end()) return p.offset;
    const Vec3 at = place(*parent->second);
    return {at.x + p.offset.x, at.y + p.offset.y, at.z + p.offset.z};
  };
  float lowest = 1e9f, highest = -1e9f;
  int roots = 0;
  for (const SJointedPart& p : parts) {
    roots += p.parent.empty();
    if (!p.hasFigure) continue;
    // The figure's own bounding centre serves as the reference point, so each part must face
    // outwards as seen from there.
    ExpectSoundFigure(p.figure, p.figure.bounds[0].centre, 1, p.node);
    const Vec3 at = place(p);
    for (const Vec3& q : p.figure.positions[0]) {
      lowest = std::min(lowest, at.z + q.z);
      highest = std::max(highest, at.z + q.z);
    }
  }
  EXPECT_EQ(roots, 1);
  // The ground is held tightly, while the top may miss the 1.8 by up to 0.1.
  EXPECT_NEAR(lowest, 0.0f, 1e-4f);
  EXPECT_NEAR(highest, 1.8f, 0.1f);
}
