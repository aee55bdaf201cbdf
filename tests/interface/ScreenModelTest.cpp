// Screen models in a client world: each its own object out of the world's
// key table, placed for the interface camera, animated by its .adb records,
// its parts shown and hidden by name, and let go with its widget; a figure
// the content lacks leaves the model empty and the screen unharmed.
#include <gtest/gtest.h>

#include <cmath>

#include "interface/I3DObject.h"
#include "interface/I3DScreenModel.h"
#include "objects/Object3D.h"
#include "render/Figure.h"
#include "tests/interface/InterfaceHarness.h"
#include "tests/interface/StoneFigures.h"
#include "tests/world/ClientWorldFixture.h"

namespace {

// Each test starts from a client world that came up, with the stone figures written to an archive
// and opened in that world's managers, so that Create can find "unmoco1" and "unmoco2". The tests
// drive CI3DScreenModel directly or through a CI3DObject widget that owns the models, and judge
// the result on the CObject3D behind GetObject: its position, parts, playing record and reference
// count. The last test stands outside the fixture and makes no world.
class ScreenModelTest : public itest::InterfaceTest {
 protected:
  void SetUp() override {
    // The order matters: InstallStones opens its archive in the managers of g_WorldClient, so the
    // world must stand first. A failed ASSERT here ends SetUp, and the test body is then not run.
    ASSERT_TRUE(world.ok);
    ASSERT_TRUE(stones::InstallStones());
    InterfaceTest::SetUp();
  }
  // As a member it is built before SetUp runs and destroyed after TearDown, yet before the
  // InterfaceTest base.
  CClientWorldFixture world;
};

TEST_F(ScreenModelTest, EachModelIsAnInterfaceObjectOfItsOwnOutsideTheWorldsKeys) {
  CI3DObject widget(&owner());
  CI3DScreenModel* a = widget.AddModel();
  CI3DScreenModel* b = widget.AddModel();
  ASSERT_TRUE(a->Create("unmoco1", "escMenu00", "escMenu00labels"));
  ASSERT_TRUE(b->Create("unmoco2", "none", "none"));
  ASSERT_NE(a->GetObject(), nullptr);
  ASSERT_NE(b->GetObject(), nullptr);
  EXPECT_NE(a->GetObject(), b->GetObject());
  CMapObjectManager* objects = g_WorldClient.GetMapObjectManager();
  EXPECT_EQ(objects->Find(CI3DScreenModel::kObjectKey), nullptr) << "neither takes the shared key";
  // Find asks for one key only; walking the list shows that neither object was entered under
  // another key either.
  for (const CGameBase* listed : objects->GetInstanceList()) {
    EXPECT_NE(listed, a->GetObject());
    EXPECT_NE(listed, b->GetObject());
  }
  CObject3D& stone = *a->GetObject();
  EXPECT_EQ(stone.m_Kind, CI3DScreenModel::kObjectKind);
  EXPECT_TRUE(stone.m_Flags & CI3DScreenModel::kInterfaceObject);
  EXPECT_EQ(stone.m_Position.z, 3.0f);
  EXPECT_EQ(stone.m_FigureName, "unmoco1");
  // The root "stone" and the eight names of kParts make nine.
  EXPECT_EQ(stone.m_Parts.size(), 1 + stones::kParts.size());
  auto* half = dynamic_cast<CObject3DClientSpecific*>(stone.GetHalf3D());
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->m_LightRegistrations, 1);
  EXPECT_EQ(half->m_TextureName, "escMenu00");
  EXPECT_EQ(half->m_SkinName, "escMenu00labels");

  // The widget holds the only count: its end gives the object back.
  CSmartPtr<CObject3D> kept(&stone);
  // One count is the model's and one is kept's. The extra handle also keeps stone valid, so its
  // count can still be read once the models are gone.
  EXPECT_EQ(stone.GetRefCount(), 2);
  widget.DeleteModels();
  EXPECT_TRUE(widget.m_Models.empty());
  EXPECT_EQ(stone.GetRefCount(), 1);
}

TEST_F(ScreenModelTest, ALayoutPointLiesUnderTheModelsOriginAtItsDepth) {
  CI3DScreenModel model;
  ASSERT_TRUE(model.Create("unmoco1", "none", "none"));
  constexpr float t = 0.48157462f;  // the half width of the view at depth 1
  // Offsets from the layout's centre are divided by 400 on both axes, then scaled by t and the
  // depth. For (800, 600) at depth 2, x is 400 / 400 * t * 2 = 2t and y is 300 / 400 * t * 2 =
  // 1.5t. The point at y 700 lies below the layout and is not clamped.
  struct SCase {
    float x, y, depth;
    Vec3 at;
  } cases[] = {
      {400, 300, 4.8f, {0, 0, 4.8f}},
      {0, 0, 1, {-t, -0.75f * t, 1}},
      {800, 600, 2, {2 * t, 1.5f * t, 2}},
      {400, 700, 4.8f, {0, t * 4.8f, 4.8f}},
  };
  for (const SCase& c : cases) {
    model.SetScreenPosition(c.x, c.y, c.depth);
    const Vec3& p = model.GetObject()->m_Position;
    EXPECT_NEAR(p.x, c.at.x, 1e-5f) << c.x << "," << c.y;
    EXPECT_NEAR(p.y, c.at.y, 1e-5f) << c.x << "," << c.y;
    EXPECT_EQ(p.z, c.at.z);
  }
  model.SetOrientation({1, 0, 0}, 3.14159265f / 2);
  const CQuaternion& q = model.GetObject()->m_Orientation;
  // A quaternion holds half the angle: a quarter turn about x gives w = cos 45° and x = sin 45°,
  // both the root of 0.5.
  EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(q.x, std::sqrt(0.5f), 1e-5f);
}

TEST_F(ScreenModelTest, AnimationsAreTheRecordsOfKindOneAfterTheNumberAndTheRestingOne) {
  CI3DScreenModel model;
  ASSERT_TRUE(model.Create("unmoco1", "none", "none"));
  EXPECT_EQ(stones::Playing(model), "") << "made stopped";
  // The index counts from 0 while the records count from 1, so 0 plays "anim1" and 6 plays
  // "anim7". With eight records, 20 finds none.
  model.PlayAnimation(0);
  EXPECT_EQ(stones::Playing(model), "anim1");
  model.PlayAnimation(6);
  EXPECT_EQ(stones::Playing(model), "anim7");
  model.PlayAnimation(20);
  EXPECT_EQ(stones::Playing(model), "anim7") << "no record of that index: nothing changes";
  model.PlayDefaultAnimation();
  EXPECT_EQ(stones::Playing(model), "rest");
}

TEST_F(ScreenModelTest, PartsAreShownAndHiddenByExactName) {
  CI3DScreenModel model;
  ASSERT_TRUE(model.Create("unmoco1", "none", "none"));
  model.SetVisible(false);
  for (const std::string& part : stones::kParts) EXPECT_FALSE(model.IsPartShown(part.c_str())) << part;
  EXPECT_FALSE(model.IsPartShown("stone"));
  model.ShowPart("save", true);
  EXPECT_TRUE(model.IsPartShown("save"));
  EXPECT_FALSE(model.IsPartShown("savelabel")) << "an exact name, not a prefix";
  CFigure* part = FindFigurePart(model, "save", false);
  ASSERT_NE(part, nullptr);
  EXPECT_TRUE(part->m_Flags & CFigure::kHidden);
  EXPECT_EQ(FindFigurePart(model, "sav", true), nullptr);
  // The call for the whole model overrides what was set part by part: "save", already shown, and
  // the seven still hidden end alike.
  model.SetVisible(true);
  for (const std::string& part : stones::kParts) EXPECT_TRUE(model.IsPartShown(part.c_str())) << part;
}

TEST_F(ScreenModelTest, AFigureTheContentLacksLeavesAnEmptyModelThatDoesNothing) {
  CI3DObject widget(&owner());
  CI3DScreenModel* model = widget.AddModel();
  // The count shows that a failed Create leaves no object behind in the manager.
  const int before = g_WorldClient.GetMapObjectManager()->GetInstanceCount();
  EXPECT_FALSE(model->Create("unmoco9", "escMenu00", "none"));
  EXPECT_FALSE(model->Create(nullptr, nullptr, nullptr));
  EXPECT_TRUE(model->IsEmpty());
  EXPECT_EQ(g_WorldClient.GetMapObjectManager()->GetInstanceCount(), before);
  model->SetScreenPosition(400, 300, 4);
  model->SetOrientation({1, 0, 0}, 1);
  model->PlayAnimation(1);
  model->PlayDefaultAnimation();
  model->SetVisible(false);
  model->ShowPart("save", true);
  EXPECT_FALSE(model->IsPartShown("save"));
  EXPECT_EQ(FindFigurePart(*model, "save", true), nullptr);
  EXPECT_TRUE(widget.Draw());
  // A model made again over a made one lets the first object go.
  ASSERT_TRUE(model->Create("unmoco1", "none", "none"));
  // Holding the first object lets its count be read after the second Create; 1 means that the
  // model has dropped its own.
  CSmartPtr<CObject3D> first(model->GetObject());
  ASSERT_TRUE(model->Create("unmoco2", "none", "none"));
  EXPECT_EQ(first->GetRefCount(), 1);
}

TEST(ScreenModelWithoutWorldTest, WithoutAClientWorldTheModelStaysEmpty) {
  CI3DScreenModel model;
  EXPECT_FALSE(model.Create("unmoco1", "escMenu00", "escMenu00labels"));
  EXPECT_TRUE(model.IsEmpty());
  // An empty model must get through Draw even with a null argument; returning from the call is the
  // whole check.
  model.Draw(nullptr);
}

}  // namespace
