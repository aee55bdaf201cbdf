// The save screen's list on the real device: the typed name is drawn in its
// row and the caret stands right after it, where the font measures it.
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "platform/TempFolder.h"
#include "render/DXDirect3D.h"
#include "screens/SaveLoad.h"
#include "tests/platform/DrawHarness.h"
#include "world/WorldBase.h"

namespace {

using namespace drawtest;

constexpr uint32_t kCaret = 0xFFFFB331u;  // the pen 0x31B3FF
constexpr uint32_t kName = 0xFFE4D7A7u;   // the text colour 0xA7D7E4

class SaveLoadPixels : public testing::Test {
 protected:
  void SetUp() override {
    savedWorkPath = g_WorkPath;
    g_WorkPath = work.GetPath();
    device = new CDXDirect3D(&SharedState()->window, nullptr, false, 800, 600, 32, 0, 1, 16, 0);
    MakeInterface3D();
    g_Interface3D->Create(device);
  }
  void TearDown() override {
    DestroyInterface3D();
    device = nullptr;
    g_WorkPath = savedWorkPath;
  }
  // The list surface alone over a black back buffer.
  Image List(CI3DScreenSaveLoad& screen) {
    EXPECT_TRUE(device->BeginScene());
    EXPECT_TRUE(device->Clear(0, nullptr, plat::kClearTarget, 0xFF000000u, 1.0f, 0));
    EXPECT_TRUE(device->EndScene());
    screen.m_pList->Blit();
    return Image{ReadPixels(*device->GetBackBuffer()->GetSurface()), 800, 600};
  }
  // The columns of the first row's band that hold the colour.
  static std::vector<int> Columns(const Image& image, uint32_t argb) {
    std::vector<int> columns;
    for (int x = 100; x < 400; ++x)
      for (int y = 108; y < 134; ++y)
        if (image.At(uint32_t(x), uint32_t(y)) == argb) {
          columns.push_back(x);
          break;
        }
    return columns;
  }

  plat::TempFolder work;
  CString savedWorkPath;
  CPtr<CDXDirect3D> device;
};

TEST_F(SaveLoadPixels, TheCaretStandsRightAfterTheTypedName) {
  auto* screen = new CI3DScreenSaveLoad(g_Interface3D);
  screen->m_SaveMode = true;
  g_Interface3D->PushScreen(screen, false, false);
  ASSERT_NE(screen->m_pList, nullptr);
  g_Interface3D->OnChar('W', 1, 0);
  g_Interface3D->OnChar('W', 1, 0);
  ASSERT_EQ(screen->m_EditText, "WW");
  const int width = g_Interface3D->MeasureText("WW", 1).x;
  ASSERT_GT(width, 8);

  Image image = List(*screen);
  std::vector<int> caret = Columns(image, kCaret);
  ASSERT_EQ(caret.size(), 1u) << "one pixel wide";
  EXPECT_EQ(caret[0], 100 + 12 + width);
  int tall = 0;
  for (int y = 100; y < 140; ++y) tall += image.At(uint32_t(caret[0]), uint32_t(y)) == kCaret;
  EXPECT_EQ(tall, 18);
  const std::vector<int> name = Columns(image, kName);
  ASSERT_FALSE(name.empty());
  EXPECT_GE(name.front(), 112);
  EXPECT_LT(name.back(), caret[0]);

  // Home: the caret goes before the name.
  g_Interface3D->OnKeyDown(36, 1, 0x47);
  image = List(*screen);
  caret = Columns(image, kCaret);
  ASSERT_EQ(caret.size(), 1u);
  EXPECT_EQ(caret[0], 112);
}

}  // namespace
