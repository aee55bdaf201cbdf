// Geometry containers and their manager: sharing by morph parameters, part
// lists and link lists, reblending in place or not, removing parts, and the
// colours a part is drawn with.
#include "render/GeometryManager.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "GeometryFixture.h"
#include "foundation/FatalError.h"
#include "render/Material.h"
#include "render/ModelData.h"

namespace {

using geomtest::CResourcesFolder;
using geomtest::QuadDesc;
using geomtest::QuadFig;

// The first vertex's (x, y, z) of a part.
Vec3 FirstVertex(const CGeometryContainer& c, const CString& part) {
  const SPositionBlock* positions = nullptr;
  int32_t blocks = 0;
  if (!c.GetPartArrays(part, &positions, nullptr, nullptr, &blocks, nullptr) || blocks == 0) return {-99, -99, -99};
  return {positions->x[0], positions->y[0], positions->z[0]};
}

// Two models: "unit" of .fig entries with a link list, "beast" in a model
// archive with its link list inside.
class GeometryManagerTest : public testing::Test {
 protected:
  GeometryManagerTest()
      : folder(
            {{"unitbody.fig", QuadFig(0, 0, 1, 1)},
             {"unithead.fig", QuadFig(0, 0, 2, 2, 1)},
             {"unitflat.fig", QuadFig(5, 5, 6, 6, 0, 1)},
             {"unit.lnk", BuildSkeletonLinks({{"body", ""}, {"head", "body"}})},
             {"beast.mod", BuildModelArchive("beast", {{"torso", QuadFig(0, 0, 3, 3)}, {"tail", QuadFig(3, 3, 4, 4)}},
                                             {{"torso", ""}, {"tail", "torso"}})}}),
        manager(new CGeometryManager(nullptr, folder.Path())) {}

  CResourcesFolder folder;
  CPtr<CGeometryManager> manager;
};

TEST_F(GeometryManagerTest, ParametersWithinTheToleranceShareAContainerInCacheOrder) {
  ASSERT_TRUE(folder.ok);
  CPtr<CGeometryContainer> a = manager->GetContainer("unit", {"body"}, 0.5f, 0.5f, 0.5f, false);
  EXPECT_EQ(manager->GetContainer("unit", {"body"}, 0.5f, 0.5f, 0.501f, false), a.Get()) << "squared distance 1e-6";
  CPtr<CGeometryContainer> b = manager->GetContainer("unit", {"body"}, 0.5f, 0.5f, 0.51f, false);
  EXPECT_NE(b.Get(), a.Get()) << "squared distance 1e-4";
  EXPECT_EQ(manager->GetCachedCount(), 2);
  // Blended for its own parameters: the quad moved by them.
  const Vec3 v = FirstVertex(*b, "body");
  EXPECT_FLOAT_EQ(v.x, 0.5f);
  EXPECT_FLOAT_EQ(v.z, 0.51f);

  // A forced one joins the cache beside the first; a request near both
  // gets the one cached first.
  CPtr<CGeometryContainer> forced = manager->GetContainer("unit", {"body"}, 0.5f, 0.5f, 0.502f, true);
  EXPECT_NE(forced.Get(), a.Get());
  EXPECT_EQ(manager->GetCachedCount(), 3);
  EXPECT_EQ(manager->GetContainer("unit", {"body"}, 0.5f, 0.5f, 0.501f, false), a.Get());
  EXPECT_EQ(manager->GetLinkedContainer("unit", 0.5f, 0.5f, 0.5015f, false), a.Get());

  // Each container's share of the total.
  EXPECT_EQ(manager->GetTotalSize(), a->GetMemorySize() + b->GetMemorySize() + forced->GetMemorySize());
  EXPECT_EQ(a->GetMemorySize(), 180 + 64 + 64 + 4 * 8 + 4 * 6 + 4 * 4 + 6 * 2 + 48);

  manager->ClearCache();
  EXPECT_EQ(manager->GetCachedCount(), 0);
  EXPECT_TRUE(a->HasPart("body")) << "holders keep their containers";
  EXPECT_NE(manager->GetContainer("unit", {"body"}, 0.5f, 0.5f, 0.5f, false), a.Get());
}

TEST_F(GeometryManagerTest, ALongerPartListAddsOnlyTheMissingPartsAndMissingPartsStayOut) {
  CPtr<CGeometryContainer> c = manager->GetContainer("unit", {"body"}, 0, 0, 0, false);
  const SPartRange before = *c->FindRange("body");
  EXPECT_EQ(manager->GetContainer("unit", {"head", "body", "nothing"}, 0, 0, 0, false), c.Get());
  EXPECT_EQ(c->FindRange("body")->firstIndex, before.firstIndex);
  EXPECT_EQ(c->GetPartCount(), 2);
  CStringArray names;
  c->GetPartNames(names);
  EXPECT_EQ(names, (CStringArray{"body", "head"}));
  EXPECT_EQ(c->FindRange("head")->firstPosition, 1u) << "appended behind the body";
  EXPECT_EQ(c->LoadPart("nothing"), 0);
  EXPECT_EQ(manager->GetModelEntry("unit"), nullptr) << "no model archive: nothing cached";
}

TEST_F(GeometryManagerTest, LinkListsComeFromTheModelArchiveOrTheLinkEntry) {
  CPtr<CGeometryContainer> beast = manager->GetLinkedContainer("beast", 1, 0, 0, false);
  CStringArray names;
  beast->GetPartNames(names);
  EXPECT_EQ(names, (CStringArray{"tail", "torso"}));
  EXPECT_NE(beast->GetModel(), nullptr);
  EXPECT_FLOAT_EQ(FirstVertex(*beast, "tail").x, 4.0f);
  CPtr<CGeometryContainer> unit = manager->GetLinkedContainer("unit", 0, 0, 0, false);
  EXPECT_TRUE(unit->HasPart("body") && unit->HasPart("head"));

  // A link list nobody has: fatal in a game of our own, refused host input
  // when the host of a network game named it.
  const std::string missing = FatalTextOf([&] { manager->GetLinkedContainer("ghost", 0, 0, 0, false); });
  EXPECT_EQ(missing.rfind("Can't find link file for \"ghost\": neither \"ghost.mod\" nor \"ghost.lnk\" is in ", 0), 0u)
      << missing;
  EXPECT_NE(missing.find(".res"), std::string::npos) << "the archives looked in: " << missing;
  manager->SetNamedByHost(true);
  CGeometryContainer* refused = nullptr;
  EXPECT_EQ(FatalTextOf([&] { refused = manager->GetLinkedContainer("ghost", 0, 0, 0, false); }), "");
  EXPECT_EQ(refused, nullptr);
}

TEST(GeometryManagerNames, NamesAreAsLongAsTheirEntriesAllow) {
  const std::string model(600, 'm');  // past a 512-byte name buffer
  const std::string part(5000, 'p');  // past a 4096-byte link buffer
  CResourcesFolder folder({{model + "a.fig", QuadFig(0, 0, 1, 1)},
                           {model + ".lnk", BuildSkeletonLinks({{"a", ""}, {part, "a"}})},
                           {"bad.lnk", {9, 0, 0, 0, 1, 0, 0, 0}}});
  ASSERT_TRUE(folder.ok);
  CPtr<CGeometryManager> manager = new CGeometryManager(nullptr, folder.Path());
  CPtr<CGeometryContainer> c = manager->GetLinkedContainer(model, 0, 0, 0, false);
  EXPECT_TRUE(c->HasPart("a"));
  EXPECT_FALSE(c->HasPart(part)) << "named, but no figure";
  // A count beyond the entry's bytes is damage, found before anything is read.
  EXPECT_THAT(FatalTextOf([&] { manager->GetLinkedContainer("bad", 0, 0, 0, false); }),
              testing::StartsWith("Damaged link file for \"bad\""));
}

TEST_F(GeometryManagerTest, ReblendChangesTheContainerInPlaceOnlyWhenNobodyElseHoldsIt) {
  CPtr<CGeometryContainer> c = manager->GetContainer("unit", {"body", "flat"}, 0, 0, 0, false);
  ASSERT_EQ(c->GetRefCount(), 2);  // the cache and this test
  const SPartView bodyBefore = *c->FindView("body");
  EXPECT_EQ(manager->Reblend(c, 1, 0, 0), c.Get());
  EXPECT_FLOAT_EQ(FirstVertex(*c, "body").x, 1.0f);
  EXPECT_EQ(c->GetMorph()[0], 1.0f);
  EXPECT_NE(c->FindView("body")->bounds.centre.x, bodyBefore.bounds.centre.x) << "bounds follow the positions";
  EXPECT_FLOAT_EQ(FirstVertex(*c, "flat").x, 5.0f) << "a single-variant part keeps its positions";
  const uint16_t* indices = nullptr;
  int32_t count = 0;
  ASSERT_TRUE(c->GetPartArrays("body", nullptr, nullptr, &indices, nullptr, &count));
  EXPECT_EQ(std::vector<uint16_t>(indices, indices + count), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));

  // A third holder: the first stays as it is and the caller gets another,
  // made from the first one's own parts (this model has a link list of
  // other parts, and needs none).
  CPtr<CGeometryContainer> other = c;
  CPtr<CGeometryContainer> moved = manager->Reblend(c, 0, 1, 0);
  EXPECT_NE(moved.Get(), c.Get());
  EXPECT_FLOAT_EQ(FirstVertex(*c, "body").x, 1.0f);
  EXPECT_FLOAT_EQ(FirstVertex(*moved, "body").y, 1.0f);
  CStringArray names;
  moved->GetPartNames(names);
  EXPECT_EQ(names, (CStringArray{"body", "flat"}));
}

TEST(GeometryManagerReblend, ASharedPartListContainerNeedsNoLinkFile) {
  CResourcesFolder folder({{"crateside.fig", QuadFig(0, 0, 1, 1)}});
  CPtr<CGeometryManager> manager = new CGeometryManager(nullptr, folder.Path());
  CPtr<CGeometryContainer> c = manager->GetContainer("crate", {"side"}, 0, 0, 0, false);
  CPtr<CGeometryContainer> second = c;
  CPtr<CGeometryContainer> moved;
  EXPECT_EQ(FatalTextOf([&] { moved = manager->Reblend(c, 0, 0, 1); }), "");
  ASSERT_NE(moved.Get(), nullptr);
  EXPECT_TRUE(moved->HasPart("side"));
  EXPECT_FLOAT_EQ(FirstVertex(*moved, "side").z, 1.0f);
}

TEST(GeometryContainerTest, EmptyFigureDataAddsAPartWithoutVerticesAndKeepsItsBounds) {
  SFigDesc empty;
  empty.positions.assign(8, {});
  empty.bounds.assign(8, SFigHeaderBounds{});
  empty.surfaceKind = 13;
  empty.surfaceParam = 7;
  CResourcesFolder folder({{"boxlid.fig", BuildFigFile(empty, '8')}, {"boxbase.fig", QuadFig(0, 0, 1, 1)}});
  CPtr<CGeometryManager> manager = new CGeometryManager(nullptr, folder.Path());
  CPtr<CGeometryContainer> c = manager->GetContainer("box", {"lid"}, 0, 0, 0, false);
  ASSERT_TRUE(c->HasPart("lid"));
  EXPECT_EQ(c->FindRange("lid")->positionCount, 0u);
  EXPECT_EQ(c->FindView("lid")->bounds.flags, 0u);
  EXPECT_EQ(c->FindView("lid")->surfaceKind, 13);
  EXPECT_EQ(c->FindView("lid")->surfaceParam, 7);
  EXPECT_EQ(manager->GetContainer("box", {"lid", "base"}, 0, 0, 0, false), c.Get());
  EXPECT_EQ(c->FindView("base")->bounds.flags & 3u, 3u);
}

// Parts p0 (one block), e (no positions, but a normal block and a texture
// coordinate) and p1 (one block) in this order.
TEST(GeometryContainerTest, RemovingAPartLowersEveryPartAddedAfterIt) {
  CGeometryContainer c(nullptr, "m", 0, 0, 0, nullptr);
  auto add = [&c](const CString& name, const SFigDesc& desc) {
    std::vector<SPositionBlock> blocks(desc.positions.empty() ? 0 : (desc.positions[0].size() + 3) / 4);
    for (size_t i = 0; i < (desc.positions.empty() ? 0 : desc.positions[0].size()); ++i) {
      blocks[i / 4].x[i % 4] = desc.positions[0][i].x;
      blocks[i / 4].y[i % 4] = desc.positions[0][i].y;
    }
    std::vector<SPositionBlock> normals(desc.normals.size() / 4);
    c.AddPart(name, blocks.data(), int32_t(blocks.size()), normals.data(), int32_t(normals.size()),
              desc.texCoords.data(), int32_t(desc.texCoords.size()), desc.corners.data(), int32_t(desc.corners.size()),
              desc.pairs.data(), int32_t(desc.pairs.size()), desc.indices.data(), int32_t(desc.indices.size()));
  };
  SFigDesc e;
  e.normals.assign(4, {0, 0, 1, 0});
  e.texCoords = {{0.5f, 0.5f}};
  add("p0", QuadDesc(0, 0, 1, 1, 0, 1));
  add("e", e);
  add("p1", QuadDesc(7, 7, 8, 8, 0, 1));
  EXPECT_FALSE(c.AddPart("e", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
  const int64_t full = c.GetMemorySize();

  // The empty part's position range starts where p1's does: p1 lies behind
  // it all the same, in the normals and texture coordinates.
  ASSERT_TRUE(c.RemovePart("e"));
  const SPartRange& p1 = *c.FindRange("p1");
  EXPECT_EQ(p1.firstPosition, 1u);
  EXPECT_EQ(p1.firstNormal, 1u);
  EXPECT_EQ(p1.firstTexCoord, 4u);
  EXPECT_EQ(p1.firstCorner, 4u);
  EXPECT_EQ(c.GetMemorySize(), full - 64 - 8 - 48);

  // Removing the first: the last keeps its triangles and positions.
  ASSERT_TRUE(c.RemovePart("p0"));
  const SPartRange& last = *c.FindRange("p1");
  EXPECT_EQ(last.firstPosition, 0u);
  EXPECT_EQ(last.firstNormal, 0u);
  EXPECT_EQ(last.firstIndex, 0u);
  EXPECT_FLOAT_EQ(FirstVertex(c, "p1").x, 7.0f);
  EXPECT_EQ(c.GetMemorySize(), 180 + 64 + 64 + 32 + 24 + 16 + 12 + 48);
  EXPECT_FALSE(c.RemovePart("p0"));
}

TEST(GeometryContainerTest, ColoursAreConstantOrLitWithTheMaterialsSpecular) {
  CResourcesFolder folder({{"lampglass.fig", QuadFig(0, 0, 1, 1)}});
  CPtr<CGeometryManager> manager = new CGeometryManager(nullptr, folder.Path());
  CPtr<CGeometryContainer> c = manager->GetContainer("lamp", {"glass"}, 0, 0, 0, false);
  CAArray<uint32_t> diffuse, specular;
  EXPECT_FALSE(c->FillColors("none", 1, 2, diffuse, specular));
  EXPECT_EQ(diffuse.GetSize(), 0);
  ASSERT_TRUE(c->FillColors("glass", 0xFF112233u, 0xFF000000u, diffuse, specular));
  EXPECT_EQ(diffuse.GetSize(), 4);
  EXPECT_EQ(diffuse[3], 0xFF112233u);

  CMaterial material;
  material.m_Desc.specular = {0.5f, 1.0f, 0.25f, 1.0f};
  ASSERT_TRUE(c->LightPart("glass", nullptr, 0, material, 0x80, diffuse, specular));
  EXPECT_EQ(specular[0], 0x80000000u) << "without the specular flag: alpha alone";
  material.m_Flags |= CMaterial::kUseSpecular;
  ASSERT_TRUE(c->LightPart("glass", nullptr, 0, material, 0x80, diffuse, specular));
  EXPECT_EQ(specular[2], 0x807FFF3Fu) << "255 x the colour, truncated";
}

}  // namespace
