// A sample humanoid's figure in a server world: every skeleton node has a
// figure, also the shapeless weapon node, so loading it is never fatal and
// the unit takes the figure's own height.
#include <gtest/gtest.h>

#include <algorithm>

#include "render/Figure.h"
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
  const float height = unit->GetBodyHeight();
  EXPECT_GT(height, 1.0f) << "no taller than a plain one-unit box";

  ASSERT_EQ(unit->LoadFigure("unhuma", {}, 1), 1);
  bool weaponNode = false;
  for (const CFigure* part : unit->m_Parts) weaponNode = weaponNode || part->m_Name == "baserh3";
  EXPECT_TRUE(weaponNode) << "the weapon node's empty figure is a part";
  EXPECT_FLOAT_EQ(unit->GetBodyHeight(), height);
}

}  // namespace
