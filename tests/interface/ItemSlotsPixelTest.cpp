// Item drawing on the real device: the armour doll's depth mask keeps an
// armour item inside its cell.
#include "foundation/GameSettings.h"
#include "interface/I3DFigure.h"
#include "interface/ItemSlots.h"
#include "objects/MapObject.h"
#include "render/DXDirect3D.h"
#include "render/Texture.h"
#include "render/Visualizator.h"
#include "tests/interface/ItemPanelsFixture.h"
#include "tests/interface/WhiteScreen.h"
#include "tests/objects/UnitFixture.h"
#include "tests/platform/DrawHarness.h"
#include "tests/render/PixelRenderer.h"

namespace itest {
namespace {

using namespace drawtest;

constexpr uint32_t kBackground = 0xFF102030u;

class ItemPixels : public ItemPanelsTest {
 protected:
  // The renderer keeps reading its settings.
  CGameSettings m_Settings;
  void SetUp() override {
    ASSERT_TRUE(CreatePixelRenderer(m_Settings, 800, 600, m_Settings.m_NearClipDistance, m_Settings.m_FarClipDistance));
    g_Visualizator->SetClearColor(kBackground);
    ItemPanelsTest::SetUp();
    // No archives: every picture is a texture without pixels, which draws white.
    screen->m_PictureCache.SetLoader([](const char*) -> CGameBase* {
      auto* picture = new CTexture;
      picture->AddRef();
      return picture;
    });
  }
  void TearDown() override {
    ItemPanelsTest::TearDown();
    DestroyVisualizator();
  }
  Image Frame(CI3DObject& widget) {
    EXPECT_TRUE(g_Visualizator->BeginFrame());
    g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
    widget.Draw();
    EXPECT_TRUE(g_Visualizator->EndFrame());
    return Image{ReadPixels(*g_Visualizator->GetDevice()->GetBackBuffer()->GetSurface()), 800, 600};
  }
};

TEST_F(ItemPixels, AnArmourItemInSlotFourStaysInsideItsCell) {
  CPersonage hero;
  hero.equipment.emplace_back(Give(a, "greaves.iron"));
  ASSERT_EQ(hero.equipment[0]->GetArmorSlot(), 4);
  screen->hero = &hero;
  auto* slots = new CI3DObjectQuickSlots(screen);
  screen->AddChild(slots);
  slots->Setup(true);
  // An item figure about 112 pixels wide, wider than its 70-pixel cell but
  // short of the doll's other cells: only the mask keeps it in.
  screen->m_FigureCache.SetLoader([](const char*) -> CGameBase* {
    auto* figure = new CI3DFigure;
    figure->BuildQuad(10.0f, 1.0f, -1.5f, 1.5f, 1.5f, -1.5f, 0, 0, 255, 255);  // turned over when drawn
    figure->AddRef();
    return figure;
  });
  // Only the armour: the strip's own figures stay out of the picture.
  for (CI3DFigure* figure : slots->m_Figures) figure->m_Visible = 0;

  const Image image = Frame(*slots);
  int inside = 0;
  for (uint32_t y = 0; y < 600; ++y)
    for (uint32_t x = 0; x < 800; ++x) {
      const bool cell = x >= 515 && x < 585 && y >= 315 && y < 385;
      const bool changed = !ColorNear(image.At(x, y), kBackground, 2);
      if (cell && changed) ++inside;
      if (!cell && changed) {
        ADD_FAILURE() << "drawn outside the cell at " << x << "," << y << ": " << Hex(image.At(x, y));
        return;
      }
    }
  EXPECT_GT(inside, 70 * 70 / 2) << "the backdrop and the item fill the cell";
}

TEST_F(ItemPixels, ThePreviewIsHalfBrightWhereAMovableItemIsFull) {
  CItem* potion = Give(a, "potion");
  struct SCase {
    int32_t panel;
    uint32_t colour;
  } const cases[] = {{kPanelPreview, 0xFF808080u}, {kPanelInventory, 0xFFFFFFFFu}};
  for (const SCase& c : cases) {
    EXPECT_TRUE(g_Visualizator->BeginFrame());
    g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
    screen->DrawItem(g_Visualizator, {potion, 400, 300, 6.0f, 100.0f, c.panel});
    EXPECT_TRUE(g_Visualizator->EndFrame());
    const Image image{ReadPixels(*g_Visualizator->GetDevice()->GetBackBuffer()->GetSurface()), 800, 600};
    EXPECT_TRUE(ColorNear(image.At(400, 300), c.colour, 3)) << c.panel << " " << Hex(image.At(400, 300));
  }
}

// A hero figure that fills the whole screen with a white quad wherever it
// stands, and notes where it was put and how it was drawn.
class CScreenFillingFigure : public CMapObject {
 public:
  const char* GetClassName() const override { return "CScreenFillingFigure"; }
  int GetClassId() const override { return -1; }
  int Draw(void*) override {
    drawnAt = m_Position;
    drawnFlags = m_Flags;
    drawnAmbient = g_Visualizator->GetAmbientColor();
    DrawWhiteScreen();
    return 1;
  }
  Vec3 drawnAt{0, 0, 0};
  uint32_t drawnFlags = 0;
  uint32_t drawnAmbient = 0;
};

TEST_F(ItemPixels, AHeroFigureIsClippedToItsPanelAndPutBackWhereItStood) {
  CScreenFillingFigure figure;
  figure.PlacePosition({10, 20, 30});
  figure.m_Flags = 0x1;
  struct SCase {
    float x;
    bool doll;
    SI3DRect inside;
  } const cases[] = {
      {400, false, {200, 100, 600, 500}},
      {554, false, {410, 100, 700, 500}},
      {400, true, {290, 100, 510, 500}},  // the doll's middle; its side cells lie beside it
  };
  for (const SCase& c : cases) {
    EXPECT_TRUE(g_Visualizator->BeginFrame());
    g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
    screen->DrawPersonage(g_Visualizator, &figure, 0.5f, c.x, c.doll);
    EXPECT_TRUE(g_Visualizator->EndFrame());
    const Image image{ReadPixels(*g_Visualizator->GetDevice()->GetBackBuffer()->GetSurface()), 800, 600};
    int outside = 0;
    for (uint32_t y = 0; y < 600; y += 4)
      for (uint32_t x = 0; x < 800; x += 4) {
        const bool white = ColorNear(image.At(x, y), 0xFFFFFFFFu, 8);
        const bool in = c.inside.Holds(int32_t(x), int32_t(y));
        const bool dollCell = c.doll && !in && y >= 190 && y < 410 && ((x >= 272 && x < 290) || (x >= 510 && x < 528));
        if (in) EXPECT_TRUE(white) << c.x << ": " << x << "," << y;
        if (!in && !dollCell && white) ++outside;
      }
    EXPECT_EQ(outside, 0) << c.x;
    EXPECT_NEAR(figure.drawnAt.z, 6.0f, 1e-5f) << "six units before the camera";
    EXPECT_NEAR(figure.drawnAt.x, (c.x * 0.0025f - 1.0f) * CI3DFigure::kHalfWidth * 6.0f, 1e-4f);
    EXPECT_EQ(figure.drawnFlags, 0x1u | kObjNoEdgeFade);
    EXPECT_EQ(figure.drawnAmbient, 0xFFFFFFFFu);
    EXPECT_TRUE(figure.m_Position.x == 10 && figure.m_Position.y == 20 && figure.m_Position.z == 30) << "put back";
    EXPECT_EQ(figure.m_Flags, 0x1u);
  }
}

// A face's head figure is named by the prototype's head number (its hair
// number) and its picture by its face number (its skin number), as the
// mission's and the town's faces name theirs.
TEST_F(ItemPixels, AFaceTakesItsHeadFromTheHairNumberAndItsPictureFromTheSkinNumber) {
  CUnitDatabaseScope scope(OneHeroUnits("unhuma", "Human Hero", 2, 7));
  std::vector<std::string> figures, pictures;
  screen->m_FigureCache.SetLoader([&figures](const char* name) -> CGameBase* {
    figures.push_back(name);
    return nullptr;
  });
  screen->m_PictureCache.SetLoader([&pictures](const char* name) -> CGameBase* {
    pictures.push_back(name);
    return nullptr;
  });
  SFaceDraw face;
  face.prototypeName = "Human Hero";
  face.x = 400, face.y = 300, face.depth = 6.0f;
  screen->DrawFace(g_Visualizator, face);
  EXPECT_EQ(figures, std::vector<std::string>{"infaunhumame3face"});
  EXPECT_EQ(pictures, std::vector<std::string>{"facem07"});
}

}  // namespace
}  // namespace itest
