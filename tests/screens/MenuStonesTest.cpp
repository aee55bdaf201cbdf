// The stones the menus show as screen models, in a client world that holds
// small figures of them: which figure, textures and parts each screen shows
// and where the stone stands once the screen has opened. Without the
// figures the screens open all the same, with empty models.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "interface/I3DScreenModel.h"
#include "interface/I3DSurface.h"
#include "objects/Object3D.h"
#include "screens/ConnectionScreen.h"
#include "screens/EscapeMenu.h"
#include "screens/OptionsScreen.h"
#include "screens/SaveLoad.h"
#include "tests/interface/StoneFigures.h"
#include "tests/screens/SessionScreenFixture.h"
#include "tools/SampleContent.h"

namespace {

constexpr float kHalfWidth = 0.48157462f;

class MenuStonesTest : public SessionScreenTest {
 protected:
  struct SCase {
    const char* what;
    CI3DScreen* (*open)();
    const char* figure;
    const char* texture;
    const char* skin;
    std::set<std::string> shown;
    float x, y, depth;  // the layout point and depth once opened
  };
  static CI3DScreen* SaveScreen(bool save) {
    auto* screen = new CI3DScreenSaveLoad(g_Interface3D);
    screen->m_SaveMode = save;
    return screen;
  }
  static CI3DScreenModel* ModelOf(CI3DScreen& screen) {
    return screen.m_Models.size() == 1 ? screen.m_Models[0] : nullptr;
  }
  static const SCase* Cases(size_t& n) {
    static const SCase cases[] = {
        {"save screen",
         [] { return SaveScreen(true); },
         "unmoco1",
         "escMenu00",
         "escMenu00labels",
         {"save", "savelabel"},
         400,
         620,
         4.8f},
        {"load screen",
         [] { return SaveScreen(false); },
         "unmoco1",
         "escMenu00",
         "escMenu00labels",
         {"load", "loadlabel"},
         400,
         550,
         4.8f},
        {"options",
         [] { return static_cast<CI3DScreen*>(new CI3DScreenOptions(g_Interface3D)); },
         "unmoco1",
         "escMenu00",
         "escMenu00labels",
         {"options", "optionslabel"},
         400,
         480,
         4.8f},
        {"connection",
         [] { return static_cast<CI3DScreen*>(new CI3DScreenConnection(g_Interface3D)); },
         "unmoco2",
         "MainMenu00",
         "MainMenu00labels",
         {"but03", "button03_multiplayer"},
         400,
         350,
         8},
    };
    n = std::size(cases);
    return cases;
  }
  void CheckEachMenu();
};

// Opens each case's screen over the probe and checks its stone.
void MenuStonesTest::CheckEachMenu() {
  size_t n = 0;
  const SCase* cases = Cases(n);
  for (size_t i = 0; i < n; ++i) {
    const SCase& c = cases[i];
    SCOPED_TRACE(c.what);
    CI3DScreen* screen = c.open();
    g_Interface3D->PushScreen(screen, false, false);
    screen->Draw();  // opened: the stone stands where it stays
    CI3DScreenModel* model = ModelOf(*screen);
    ASSERT_NE(model, nullptr);
    CObject3D* stone = model->GetObject();
    ASSERT_NE(stone, nullptr);
    EXPECT_EQ(stone->m_FigureName, c.figure);
    auto* half = dynamic_cast<CObject3DClientSpecific*>(stone->GetHalf3D());
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->m_TextureName, c.texture);
    EXPECT_EQ(half->m_SkinName, c.skin);
    for (CFigure* part : stone->m_Parts)
      EXPECT_EQ(model->IsPartShown(part->m_Name.c_str()), c.shown.count(part->m_Name.c_str()) == 1)
          << part->m_Name.c_str();
    EXPECT_NEAR(stone->m_Position.x, (c.x * 0.0025f - 1) * kHalfWidth * c.depth, 1e-5f);
    EXPECT_NEAR(stone->m_Position.y, (c.y * 0.0025f - 0.75f) * kHalfWidth * c.depth, 1e-5f);
    EXPECT_EQ(stone->m_Position.z, c.depth);
    EXPECT_GT(stone->m_Orientation.x, 0.5f) << "turned upright about the x axis";
    g_Interface3D->RequestPop(0);
    Frame();
    ASSERT_EQ(Top(), below);
  }
}

TEST_F(MenuStonesTest, EachMenuShowsItsStoneWithItsOwnParts) {
  ASSERT_TRUE(stones::InstallStones());
  CheckEachMenu();
}

// The sample content's own stones: the same parts, and every animation the
// escape menu plays (its slots 1 to 7) and the rest pose are in the table.
TEST_F(MenuStonesTest, TheSampleContentsStonesServeEveryMenu) {
  std::string error;
  const std::vector<std::string> menuOnly = {"ZoneMainMenuNew"};
  ASSERT_TRUE(WriteSampleContent("sample", &error, &menuOnly)) << error;
  CFigureManager* figures = g_WorldClient.GetFigureManager();
  CMapObjectManager* objects = g_WorldClient.GetMapObjectManager();
  ASSERT_TRUE(figures && objects);
  ASSERT_TRUE(figures->OpenArchive("sample\\res\\figures.res"));
  ASSERT_TRUE(objects->OpenArchive("sample\\res\\figures.res"));
  ASSERT_TRUE(objects->OpenArchive("sample\\res\\database.res"));
  CheckEachMenu();

  auto* escape = new CI3DScreenEscapeMenu(g_Interface3D);
  g_Interface3D->PushScreen(escape, false, false);
  CI3DScreenModel* model = ModelOf(*escape);
  ASSERT_NE(model, nullptr);
  ASSERT_FALSE(model->IsEmpty());
  for (CFigure* part : model->GetObject()->m_Parts)
    EXPECT_TRUE(model->IsPartShown(part->m_Name.c_str())) << part->m_Name.c_str();
  std::set<std::string> played;
  for (int n = 0; n < 7; ++n) {
    model->PlayAnimation(n);
    played.insert(stones::Playing(*model));
  }
  model->PlayDefaultAnimation();
  EXPECT_EQ(stones::Playing(*model), "rest");
  played.erase("");
  EXPECT_EQ(played.size(), 7u) << "seven animations of their own";
  g_Interface3D->RequestPop(0);
  Frame();
}

// Opened over the escape menu, the save and options screens slide the stone
// up from below the screen with their list hidden.
TEST_F(MenuStonesTest, OpenedFromTheEscapeMenuTheStoneSlidesUpAlone) {
  ASSERT_TRUE(stones::InstallStones());
  auto* save = new CI3DScreenSaveLoad(g_Interface3D);
  save->m_SaveMode = true;
  save->m_Sliding = true;
  auto* options = new CI3DScreenOptions(g_Interface3D);
  options->m_FromEscapeMenu = 1;
  const struct {
    CI3DScreen* screen;
    float* progress;
    float rise;  // layout units the stone climbs in all
    CI3DSurface* const* list;
  } slides[] = {{save, &save->m_Slide, 80, &save->m_pList},
                {options, &options->m_AnimationProgress, 220, &options->m_pPage}};
  for (const auto& slide : slides) {
    g_Interface3D->PushScreen(slide.screen, false, false);
    CObject3D* stone = ModelOf(*slide.screen)->GetObject();
    ASSERT_NE(stone, nullptr);
    // Eased: a quarter of the way takes an eighth of the rise.
    for (const auto& [t, y] : {std::pair{0.0f, 700.0f}, {0.25f, 700 - slide.rise / 8}, {0.5f, 700 - slide.rise / 2}}) {
      *slide.progress = t;
      slide.screen->Draw();
      EXPECT_NEAR(stone->m_Position.y, (y * 0.0025f - 0.75f) * kHalfWidth * 4.8f, 1e-5f) << t;
      ASSERT_NE(*slide.list, nullptr);
      EXPECT_FALSE((*slide.list)->IsVisible()) << t;
    }
    g_Interface3D->RequestPop(0);
    Frame();
  }
}

TEST_F(MenuStonesTest, WithoutTheFiguresTheMenusOpenWithEmptyModels) {
  size_t n = 0;
  const SCase* cases = Cases(n);
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].what);
    CI3DScreen* screen = cases[i].open();
    g_Interface3D->PushScreen(screen, false, false);
    screen->Draw();
    ASSERT_NE(ModelOf(*screen), nullptr);
    EXPECT_TRUE(ModelOf(*screen)->IsEmpty());
    g_Interface3D->RequestPop(0);
    Frame();
    ASSERT_EQ(Top(), below);
  }
}

}  // namespace
