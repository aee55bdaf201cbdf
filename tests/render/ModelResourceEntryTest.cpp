/*
 * Checks the data behind one model: bone offsets, skeleton links, and the entry that serves parts,
 * bones and animations from three archives. The archives are built in memory by the tools' writers
 * and handed to the entry as raw blocks with a callback that receives each block back. SetData
 * must succeed before parts are looked up, and the pointers it serves are passed on to the readers
 * for figures, links, bones and tracks. Animations are archives nested in an archive and are
 * opened when first asked for, so damage in one shows up only then.
 */
#include "render/ModelResourceEntry.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/FatalError.h"
#include "render/AnimationTrack.h"
#include "render/ModelData.h"
#include "tools/FigureFiles.h"
#include "tools/ResWriter.h"

namespace {

// The smallest useful figure. Seen from (1, 1, 0) its corners lie at (-1, -1), (1, -1) and (-1,
// 1), which fit the box of -1 to 1 and the radius 1.5, as the farthest is 1.414 away.
SFigDesc Triangle() {
  SFigDesc desc;
  desc.positions = {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}};
  desc.bounds = {SFigHeaderBounds{{1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, 1.5f}};
  desc.normals = {{0, 0, 1, 0}};
  desc.texCoords = {{0, 0}};
  // Each corner has its own position, but all three share the single normal and texture coordinate
  // at index 0.
  desc.corners = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  desc.indices = {0, 1, 2};
  return desc;
}

// Variant k is (k, 10k, -1), so a blended x names the variant reached, y must be ten times x, and
// z stays -1 only if the blend weights add up to 1.
std::vector<Vec3> BoneVariants(int n) {
  std::vector<Vec3> v;
  for (int k = 0; k < n; ++k) v.push_back({float(k), float(10 * k), -1});
  return v;
}

TEST(ModelData, BonesOfSeventyTwoBytesAreSixVariantsOthersEightAndShortOnesDamaged) {
  struct SCase {
    int variants;
    float a, b, c;
    int result;
    float x;  // the blended x (= the variant number at a corner)
  } cases[] = {
      {6, 0, 0, 0, 1, 0}, {6, 1, 0, 0, 1, 1}, {6, 0.5f, 1, 0, 1, 2},    {6, 1, 0, 1, 1, 4},       {6, 0, 1, 1, 1, 5},
      {8, 1, 1, 0, 1, 3}, {8, 0, 0, 1, 1, 4}, {8, 1, 1, 1, 1, 7},       {8, 0.5f, 0, 0, 1, 0.5f}, {5, 0, 0, 0, 0, 0},
      {7, 0, 0, 0, 0, 0}, {9, 1, 1, 1, 1, 7}, {9, 0.5f, 0, 0, 1, 0.5f}, {0, 0, 0, 0, 0, 0},
  };
  // With eight variants the expected x is a + 2b + 4c: 1, 1, 0 gives 3. With six there are three
  // for each end of c, and b leads from the blend of the first two to the third: 0.5, 1, 0 gives 2
  // whatever a is, and 0, 1, 1 gives 3 + 2 = 5. A variant takes 12 bytes, so 5 variants (60 bytes)
  // and 7 (84 bytes) fit neither layout, while 9 (108 bytes) are read as the first 8.
  for (const SCase& c : cases) {
    const std::vector<uint8_t> entry = BuildBoneEntry(BoneVariants(c.variants));
    // No blend of the variants can give -9, so an untouched offset is recognisable after a
    // refusal.
    Vec3 out = {-9, -9, -9};
    EXPECT_EQ(ReadBoneOffset(entry.data(), int(entry.size()), c.a, c.b, c.c, out), c.result) << c.variants;
    if (c.result) {
      EXPECT_EQ(out.x, c.x) << c.variants;
      EXPECT_EQ(out.y, 10 * c.x) << c.variants;
      EXPECT_EQ(out.z, -1.0f);
    } else {
      EXPECT_EQ(out.x, -9.0f);  // a missing bone leaves the offset
    }
  }
  Vec3 out;
  // The size is a valid one, so the null pointer alone has to cause the refusal.
  EXPECT_EQ(ReadBoneOffset(nullptr, 72, 0, 0, 0, out), 0);
  // Sizes that are no whole number of variants: the first 96 bytes count.
  std::vector<uint8_t> odd = BuildBoneEntry(BoneVariants(8));
  odd.resize(100, 0xEE);
  ASSERT_EQ(ReadBoneOffset(odd.data(), int(odd.size()), 1, 1, 1, out), 1);
  EXPECT_EQ(out.x, 7.0f);
  // One byte short of eight variants, and not the 72 that would mean six.
  EXPECT_EQ(ReadBoneOffset(odd.data(), 95, 1, 1, 1, out), 0);
}

TEST(ModelData, SkeletonLinksRoundTripAndRefuseDamage) {
  // Empty names are valid on either side: a link without a parent, and a node without a name.
  const std::vector<uint8_t> bytes = BuildSkeletonLinks({{"pelvis", ""}, {"spine", "pelvis"}, {"", "spine"}});
  std::vector<SSkeletonLink> links;
  ASSERT_EQ(ReadSkeletonLinks(bytes.data(), bytes.size(), links), 1);
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[1].node, "spine");
  EXPECT_EQ(links[1].parent, "pelvis");
  EXPECT_EQ(links[0].parent, "");
  EXPECT_EQ(links[2].node, "");

  std::vector<uint8_t> longName = BuildSkeletonLinks({{std::string(4096, 'n'), ""}});
  std::vector<uint8_t> hugeCount = bytes;
  // Raises the top byte of the leading count, turning 3 into 0x40000003. The reader has to refuse
  // a count that the few bytes present cannot hold.
  hugeCount[3] = 0x40;
  for (const auto& bad :
       {std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), std::vector<uint8_t>{1, 0, 0}, hugeCount, longName}) {
    std::string why;
    EXPECT_EQ(ReadSkeletonLinks(bad.data(), bad.size(), links, &why), 0);
    // The list still holds the three links of the good read when the first damaged input comes, so
    // a refusal must empty it rather than leave old links behind.
    EXPECT_TRUE(links.empty());
    EXPECT_FALSE(why.empty());
  }
}

// A model written by the tools and read back through its entry.
class ModelEntryTest : public ::testing::Test {
 protected:
  // The two positions put the pelvis at y = 1 halfway through the walk, and "idle" is an animation
  // without any track.
  void SetUp() override {
    STrackDesc walk;
    walk.positions = {{0, 0, 0}, {0, 2, 0}};
    walk.rotations = {{1, 0, 0, 0}};
    mod = BuildModelArchive("unhuma", {{"hd", BuildFigFile(Triangle())}}, {{"pelvis", ""}, {"hd", "pelvis"}});
    bon = BuildBonesArchive({{"hd", BuildBoneEntry(BoneVariants(8))}, {"pelvis", BuildBoneEntry(BoneVariants(6))}});
    anm = BuildAnimationsArchive({{"walk", {{"pelvis", BuildTrack(walk)}}}, {"idle", {}}});
  }

  std::vector<uint8_t> mod, bon, anm;
  std::vector<void*> givenBack;
};

TEST_F(ModelEntryTest, WrittenModelReadsBack) {
  {
    // The inner scope ends the entry's life before the list of returned blocks is compared.
    CModelResourceEntry entry([this](void* block) { givenBack.push_back(block); });
    ASSERT_TRUE(
        entry.SetData("unhuma", mod.data(), int(mod.size()), bon.data(), int(bon.size()), anm.data(), int(anm.size()))
            .Found());
    int size = 0;
    const void* part = entry.GetPart("hd", &size);
    SFigData fig;
    ASSERT_TRUE(CheckFigData(part, size, "unhuma.mod/hd", fig).Found());
    EXPECT_EQ(fig.corners, 3);

    const void* skeleton = entry.GetSkeleton(&size);
    std::vector<SSkeletonLink> links;
    ASSERT_EQ(ReadSkeletonLinks(skeleton, size_t(size), links), 1);
    EXPECT_EQ(links[1].parent, "pelvis");

    Vec3 bone;
    const void* hd = entry.GetBones("hd", &size);
    ASSERT_EQ(ReadBoneOffset(hd, size, 1, 1, 1, bone), 1);
    EXPECT_EQ(bone.x, 7.0f);
    EXPECT_EQ(entry.GetBones("foot", &size), nullptr);

    CWin32MappedResource* walk = entry.GetAnimationArchive("walk");
    ASSERT_NE(walk, nullptr);
    // The second request must return the same object: the opened archive is cached, not built
    // again.
    EXPECT_EQ(entry.GetAnimationArchive("walk"), walk);  // kept
    EXPECT_EQ(entry.GetAnimationArchive("run"), nullptr);
    const auto* track = static_cast<const uint8_t*>(walk->GetEntry("pelvis", &size));
    ASSERT_NE(track, nullptr);
    CAnimationTrack t;
    ASSERT_EQ(t.Read(&track, track + size), 1);
    t.Evaluate(0.5f);
    EXPECT_EQ(t.m_Position.y, 1.0f);
    CWin32MappedResource* idle = entry.GetAnimationArchive("idle");
    ASSERT_NE(idle, nullptr);
    // An animation without tracks still has an archive, in which the lookup fails; an unknown
    // animation such as "run" has no archive at all.
    EXPECT_EQ(idle->GetEntry("pelvis", &size), nullptr);
  }
  // Each block goes back to its owner once.
  EXPECT_EQ(givenBack, (std::vector<void*>{mod.data(), bon.data(), anm.data()}));
}

TEST_F(ModelEntryTest, MissingBonesAndAnimationsAreNoError) {
  CModelResourceEntry entry([this](void* block) { givenBack.push_back(block); });
  // A null block with size 0 stands for an absent archive; the result is still success, and later
  // lookups return null.
  ASSERT_TRUE(entry.SetData("unhuma", mod.data(), int(mod.size()), nullptr, 0, nullptr, 0).Found());
  int size = 0;
  EXPECT_NE(entry.GetPart("hd", &size), nullptr);
  EXPECT_EQ(entry.GetBonesArchive(), nullptr);
  EXPECT_EQ(entry.GetBones("hd", &size), nullptr);
  EXPECT_EQ(entry.GetAnimationArchive("walk"), nullptr);
}

TEST_F(ModelEntryTest, DamagedArchivesAreNamed) {
  std::vector<uint8_t> junk(64, 0x5A);
  {
    CModelResourceEntry entry([this](void* block) { givenBack.push_back(block); });
    const SFigAssetResult result =
        entry.SetData("unhuma", mod.data(), int(mod.size()), junk.data(), int(junk.size()), nullptr, 0);
    // The damage is reported, yet the parts archive, which was sound, stays usable.
    EXPECT_EQ(result.status, EFigAssetStatus::kDamaged);
    EXPECT_EQ(result.text, "Wrong format resource: unhuma.bon\n");
    EXPECT_EQ(entry.GetBonesArchive(), nullptr);
    EXPECT_NE(entry.GetPartsArchive(), nullptr);
  }
  // The two are the parts block and the junk; the absent animations have no block to return.
  EXPECT_EQ(givenBack.size(), 2u);  // the damaged block goes back too

  // A nested animation that is no archive is fatal, naming it.
  std::vector<uint8_t> badAnm = BuildAnimationsArchive({});
  {
    CResWriter writer;
    // The outer archive is well formed and only its content is junk, so SetData succeeds and the
    // failure waits for GetAnimationArchive.
    writer.Add("walk", junk.data(), junk.size());
    badAnm = writer.Build();
  }
  CModelResourceEntry entry([](void*) {});
  ASSERT_TRUE(
      entry.SetData("unhuma", mod.data(), int(mod.size()), nullptr, 0, badAnm.data(), int(badAnm.size())).Found());
  EXPECT_EQ(FatalTextOf([&] { entry.GetAnimationArchive("walk"); }), "Wrong format resource: walk in unhuma.anm\n");
}

}  // namespace
