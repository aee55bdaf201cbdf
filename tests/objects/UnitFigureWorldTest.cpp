// The sample's unit figures in a server world: every skeleton node has a
// figure, also the shapeless weapon node, so loading it is never fatal; the
// unit's box is its figure's as the bones put the parts together, standing on
// the ground, and its eyes are where a figure of that height has them.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/TempFolder.h"
#include "render/Figure.h"
#include "render/FigureManager.h"
#include "tests/objects/GrowingQuad.h"
#include "tools/FigureFiles.h"
#include "tools/ResWriter.h"
#include "tests/objects/UnitWorldFixture.h"

namespace {

class UnitFigureWorldTest : public CUnitWorldTest {};

TEST_F(UnitFigureWorldTest, TheSampleHumanoidLoadsEveryNodeAndStandsItsOwnHeight) {
  CUnit* unit = Place({20, 20, 0}, 0);
  ASSERT_NE(unit, nullptr);
  ASSERT_EQ(unit->SetFigure("unhuma"), 1);
  const CStringArray& nodes = unit->m_NodeNames;
  ASSERT_NE(std::find(nodes.begin(), nodes.end(), CString("baserh3")), nodes.end());
  ASSERT_EQ(unit->m_Volumes.size(), nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i)
    EXPECT_TRUE(unit->m_Volumes[i].flags & SBoundingVolume::kBoxValid) << nodes[i] << " has no figure bounds";
  // Built 1.8 tall from the feet; the hair stands 0.01 over the head. The
  // sword hanging from the hand and the legs hanging from the hips reach no
  // lower than the soles.
  const float height = unit->GetBodyHeight();
  EXPECT_NEAR(height, 1.81f, 1e-4f);
  EXPECT_NEAR(unit->m_Bounds.centre.z - unit->m_Bounds.half.z, 0.0f, 1e-4f) << "the box stands on the ground";
  EXPECT_NEAR(unit->GetFullHeight(), 1.8f * 1.81f * 0.5f, 1e-4f) << "the eyes are in the head";
  // Each node's box keeps its own frame; the three further floats carry
  // where its bones put it, as the lock boxes read them.
  const auto hd = std::find(nodes.begin(), nodes.end(), CString("hd"));
  ASSERT_NE(hd, nodes.end());
  const SBoundingVolume& head = unit->m_Volumes[size_t(hd - nodes.begin())];
  EXPECT_NEAR(head.offset.z, 1.54f, 1e-4f);
  EXPECT_NEAR(head.BoxMin().z, 0.0f, 1e-4f);

  // The parts loaded onto the nodes make the same box.
  ASSERT_EQ(unit->LoadFigure("unhuma", {}, 1), 1);
  bool weaponNode = false;
  for (const CFigure* part : unit->m_Parts) weaponNode = weaponNode || part->m_Name == "baserh3";
  EXPECT_TRUE(weaponNode) << "the weapon node's empty figure is a part";
  EXPECT_FLOAT_EQ(unit->GetBodyHeight(), height);
  EXPECT_NEAR(unit->m_Bounds.centre.z - unit->m_Bounds.half.z, 0.0f, 1e-4f);
}

TEST_F(UnitFigureWorldTest, TheSampleBeastStandsOnItsLegsWithItsHeadHighest) {
  CUnit* unit = Place({20, 20, 0}, 0);
  ASSERT_NE(unit, nullptr);
  ASSERT_EQ(unit->SetFigure("unbeast"), 1);
  // Built at scale 1.2: the head, raised before the body, is its highest
  // point at 0.95 of the scale, and the legs hang down to the ground.
  EXPECT_NEAR(unit->GetBodyHeight(), 0.95f * 1.2f, 1e-4f);
  EXPECT_NEAR(unit->m_Bounds.centre.z - unit->m_Bounds.half.z, 0.0f, 1e-4f);
}

}  // namespace

namespace {

// A size spell loads the figure again at the new scale: the box, and with
// it the unit's footprint on the AI map, grows and shrinks with the body.
TEST_F(UnitFigureWorldTest, ASizeSpellReloadsTheFigureAndTheFootprint) {
  plat::TempFolder folder;
  CResWriter writer;
  const std::vector<uint8_t> links = BuildSkeletonLinks({{"body", ""}});
  const std::vector<uint8_t> body = GrowingQuad();
  writer.Add("grow.lnk", links.data(), links.size());
  writer.Add("growbody.fig", body.data(), body.size());
  ASSERT_TRUE(writer.WriteFile(folder / "figures.res"));
  ASSERT_TRUE(world.GetFigureManager()->OpenArchive((folder / "figures.res").c_str()));
  unitCode = kCodeUnit1;
  CUnit* unit = Place({20, 20, 0}, 0);
  ASSERT_NE(unit, nullptr);
  ASSERT_EQ(unit->LoadFigure("grow", {}, 1), 1);
  unit->UpdateMoveLayerAndRadius();
  ASSERT_NEAR(unit->m_Bounds.half.x, 0.5f, 1e-4f);
  const float size = unit->size;
  const size_t parts = unit->m_Parts.size();
  CSpellEffect grow;
  grow.kind = 29;
  grow.power = 16;
  grow.remaining = 100;
  ASSERT_EQ(unit->AddSpellEffect(grow), 1);
  EXPECT_NEAR(unit->m_Bounds.half.x, 0.7f, 1e-4f);
  EXPECT_NEAR(unit->size, 0.9f * 0.7f + 0.05f, 1e-4f);
  EXPECT_EQ(unit->m_Parts.size(), parts) << "the parts are loaded again, not added twice";
  unit->RemoveAllSpellEffects();
  EXPECT_NEAR(unit->m_Bounds.half.x, 0.5f, 1e-4f);
  EXPECT_NEAR(unit->size, size, 1e-4f);
}

}  // namespace
