/*
 * Builds serialized tracks in memory, reads them back and evaluates them at chosen times. Read
 * moves the caller's cursor past the entry on success; on failure it leaves the cursor alone and
 * the track empty. Evaluate takes a time counted in keys and stores the interpolated position,
 * rotation and vertex offsets in the track, where the tests inspect them.
 */
#include "render/AnimationTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tools/FigureFiles.h"

namespace {

// Four position keys along x, two rotation keys (a quarter turn about z),
// three frames of two vertices.
STrackDesc Walk() {
  // The counts differ (four positions, two rotations, three frames), so each channel reaches its
  // last key at a different time. The uneven steps show which pair of keys was blended.
  // Quaternions are written w, x, y, z.
  STrackDesc d;
  d.positions = {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {8, 0, 0}};
  const float h = std::sqrt(0.5f);
  d.rotations = {{1, 0, 0, 0}, {h, 0, 0, h}};
  d.verticesPerFrame = 2;
  d.frames = {{{0, 0, 0}, {0, 0, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{3, 0, 0}, {0, 3, 0}}};
  return d;
}

struct STrack {
  std::vector<uint8_t> bytes;
  CAnimationTrack track;
  explicit STrack(const STrackDesc& desc) : bytes(BuildTrack(desc)) {
    const uint8_t* at = bytes.data();
    EXPECT_EQ(track.Read(&at, bytes.data() + bytes.size()), 1);
    // The cursor must land exactly on the end, so that whatever follows an entry can be read next.
    EXPECT_EQ(at, bytes.data() + bytes.size());
  }
};

TEST(AnimationTrack, EvaluationTable) {
  STrack walk(Walk());
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct SCase {
    float t;
    float x;       // position x
    float offset;  // vertex 0's x offset
    float stored;  // the time kept
  } cases[] = {
      {0, 0, 0, 0},       {0.5f, 1, 0.5f, 0.5f}, {1, 2, 1, 1},       {1.5f, 3, 2, 1.5f},
      {2.5f, 6, 3, 2.5f}, {3, 8, 3, 3},          {3.5f, 8, 3, 3.5f}, {1e9f, 8, 3, 1e9f},
      {inf, 8, 3, inf},   {-1, 0, 0, 0},         {-0.5f, 0, 0, 0},   {nan, 0, 0, 0},
  };
  // At 1.5 the position is 2 + (4 - 2) * 0.5 = 3 and the offset 1 + (3 - 1) * 0.5 = 2. At 2.5 the
  // position still moves, 4 + (8 - 4) * 0.5 = 6, while the offset holds its last frame. Negative
  // times and NaN become 0; times past the end are kept as given.
  for (const SCase& c : cases) {
    walk.track.Evaluate(c.t);
    EXPECT_EQ(walk.track.m_Position.x, c.x) << c.t;
    EXPECT_EQ(walk.track.m_VertexOffsets[0].x, c.offset) << c.t;
    EXPECT_EQ(walk.track.m_Time, c.stored) << c.t;
  }
  // Rotation: halfway is an eighth turn; past the last key the last key.
  walk.track.Evaluate(0.5f);
  // A quaternion holds half the angle, so an eighth turn, pi / 4, shows as pi / 8.
  EXPECT_NEAR(walk.track.m_Rotation.w, std::cos(M_PI / 8), 1e-6);
  EXPECT_NEAR(walk.track.m_Rotation.z, std::sin(M_PI / 8), 1e-6);
  walk.track.Evaluate(2);
  EXPECT_NEAR(walk.track.m_Rotation.z, std::sqrt(0.5), 1e-7);
}

TEST(AnimationTrack, OppositeSignKeysTakeTheShortPath) {
  STrackDesc d;
  const float h = std::sqrt(0.5f);
  d.rotations = {{h, 0, 0, h}, {-h, 0, 0, -h}};  // one orientation, two signs
  STrack t(d);
  // Blending the raw keys halfway would cancel to zero. One key's sign has to be flipped first,
  // which leaves the orientation unchanged.
  t.track.Evaluate(0.5f);
  EXPECT_NEAR(t.track.m_Rotation.w, h, 1e-6);
  EXPECT_NEAR(t.track.m_Rotation.z, h, 1e-6);
}

TEST(AnimationTrack, EmptyTrackIsIdentityAndKeepsOffsets) {
  STrack t(STrackDesc{});
  t.track.m_VertexOffsets.SetSize(1);
  t.track.m_VertexOffsets[0] = {5, 6, 7};
  t.track.m_Position = {1, 1, 1};
  // Without keys, position and rotation are reset to identity, but without frames the offsets are
  // left as they were.
  t.track.Evaluate(2);
  EXPECT_TRUE(VectorEquals(t.track.m_Position, Vec3{0, 0, 0}));
  EXPECT_EQ(t.track.m_Rotation.w, 1.0f);
  EXPECT_EQ(t.track.m_VertexOffsets[0].y, 6.0f);
}

TEST(AnimationTrack, CountsPastTheEntryGiveTheEmptyTrack) {
  const std::vector<uint8_t> good = BuildTrack(Walk());
  // Overwrites one 32-bit count, low byte first, in a copy of the valid entry.
  auto patched = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> bytes = good;
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
    return bytes;
  };
  // Each section starts with its count: rotations at 0, positions at 4 + 32 = 36, frames at 36 + 4
  // + 48 = 88, and the vertex count at 92.
  const size_t positionsAt = 4 + 2 * 16, framesAt = positionsAt + 4 + 4 * 12;
  // Each entry breaks one size rule. A frame count of 0x80000000 times 2 vertices is 2^32, which
  // would wrap to 0 in 32 bits and look as if it fitted.
  struct SCase {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"no frame header", std::vector<uint8_t>(good.begin(), good.begin() + framesAt + 4)},
      {"rotation count", patched(0, 3)},
      {"huge rotation count", patched(0, 0xFFFFFFFF)},
      {"position count", patched(positionsAt, 20)},
      {"frame count", patched(framesAt, 4)},
      {"vertex count", patched(framesAt + 4, 3)},
      {"frames times vertices", patched(framesAt, 0x80000000)},
      {"vertices without frames",
       [&] {
         // Zero frames need no data whatever the vertex count, so a check on the product alone
         // would accept this huge count.
         std::vector<uint8_t> b = patched(framesAt, 0);
         for (int i = 0; i < 4; ++i) b[framesAt + 4 + i] = 0xFF;
         return b;
       }()},
  };
  for (const SCase& c : cases) {
    CAnimationTrack track;
    const uint8_t* at = c.bytes.data();
    EXPECT_EQ(track.Read(&at, c.bytes.data() + c.bytes.size()), 0) << c.name;
    EXPECT_EQ(at, c.bytes.data()) << c.name;
    EXPECT_EQ(track.m_PositionKeyCount + track.m_RotationKeyCount + track.m_FrameCount + track.m_VertexCount, 0u)
        << c.name;
    // A rejected track must still evaluate, as an empty one.
    track.Evaluate(1.5f);
    EXPECT_TRUE(VectorEquals(track.m_Position, Vec3{0, 0, 0})) << c.name;
  }
}

TEST(AnimationTrack, ClearKeepsTheNodeOnlyWhenAsked) {
  CAnimationTrack track;
  auto* node = reinterpret_cast<CAnimationNode*>(&track);  // any address: the track only keeps it
  track.m_Node = node;
  track.m_Position = {1, 2, 3};
  track.ClearKeepNode();
  EXPECT_EQ(track.m_Node, node);
  EXPECT_EQ(track.m_Position.x, 0.0f);
  track.Clear();
  EXPECT_EQ(track.m_Node, nullptr);
  EXPECT_EQ(track.GetClassId(), 34);
}

// The scale blends the first and third sizes by the last argument, then divides by the second: (1
// + (3 - 1) * 0.5) / 2 = 1, and 3 / 2 = 1.5 at full blend. A divisor of 0 gives 1, leaving the
// motion unscaled.
TEST(AnimationTrack, RootMotionScale) {
  EXPECT_EQ(CAnimationTrack::RootMotionScale(1, 0, 3, 0.5f), 1.0f);
  EXPECT_EQ(CAnimationTrack::RootMotionScale(1, 2, 3, 0.5f), 1.0f);
  EXPECT_EQ(CAnimationTrack::RootMotionScale(1, 2, 3, 1), 1.5f);
  EXPECT_EQ(CAnimationTrack::RootMotionScale(1, 4, 3, 0), 0.25f);
}

}  // namespace
