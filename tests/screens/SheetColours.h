#pragma once
// Checks figures cut from the sample's interface sheets on the real device:
// each drawn alone (hidden ones too) on a black frame, unlit in white with
// its texture, shows round its middle mostly the flat colour of the region
// its table gives (its word, where it has one, takes the rest).
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "foundation/GameSettings.h"
#include "interface/I3DFigure.h"
#include "interface/I3DScreen.h"
#include "render/DXDirect3D.h"
#include "render/Texture.h"
#include "render/Visualizator.h"
#include "tests/platform/DrawHarness.h"
#include "tests/render/PixelRenderer.h"
#include "tools/ResWriter.h"
#include "tools/SampleInterfaceArt.h"
#include "world/WorldClient.h"

// In a client world made by the test (its work folder current): the real
// device at 800 x 600 clearing to black, the world's overlays on it, and its
// texture archives with one more that holds the sheets.
inline ::testing::AssertionResult OpenSampleSheets(CGameSettings& settings) {
  if (!CreatePixelRenderer(settings, 800, 600, settings.m_NearClipDistance, settings.m_FarClipDistance))
    return ::testing::AssertionFailure() << "no device";
  g_Visualizator->SetClearColor(0xFF000000u);
  g_WorldClient.CreateOverlays(g_Visualizator->GetDevice());
  CResWriter archive;
  AddSampleInterfaceArt(archive);
  if (!archive.WriteFile("res/sheets.res") || !g_WorldClient.GetTextureManager()->OpenArchive("res\\sheets.res"))
    return ::testing::AssertionFailure() << "no sheets";
  return ::testing::AssertionSuccess();
}

// The names of the textures the screen and its widgets hold.
inline std::set<std::string> HeldTextures(const CI3DScreen& screen) {
  std::set<std::string> names;
  auto note = [&](const CI3DObject& object) {
    for (const CTexture* texture : object.m_Textures)
      if (texture && !texture->m_Name.empty()) names.insert(texture->m_Name);
  };
  note(screen);
  for (const CI3DObject* child : screen.m_Children) note(*child);
  return names;
}

struct SSheetCase {
  const char* what;
  CI3DFigure* figure;
  const char* sheet;
  SPictureRect texels;  // as the table gives them (a mirrored one too)
};

inline void ExpectSheetColours(const std::vector<SSheetCase>& cases) {
  using namespace drawtest;
  for (const SSheetCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.figure, nullptr);
    ASSERT_NE(c.figure->m_pTexture, nullptr) << "no texture " << c.sheet;
    EXPECT_EQ(c.figure->m_pTexture->m_Name, c.sheet);
    const SInterfaceSheet* sheet = FindInterfaceSheet(c.sheet);
    ASSERT_NE(sheet, nullptr);
    const uint32_t expected = PaintInterfaceSheet(*sheet).At(SheetPlateX(c.texels), SheetPlateY(c.texels));
    EXPECT_NE(expected, kInterfaceSheetGround);
    float x = 0, y = 0, depth = 0;
    c.figure->GetScreenPosition(x, y, depth);
    const uint32_t px = uint32_t(std::lround(x)), py = uint32_t(std::lround(y));
    ASSERT_LT(px, 800u);
    ASSERT_LT(py, 600u);
    c.figure->m_Visible = 1;  // drawn alone, shown or not
    c.figure->m_Flags |= CFigure::kUnlit;
    c.figure->m_UnlitDiffuse = 0xFFFFFFFFu;
    EXPECT_TRUE(g_Visualizator->BeginFrame());
    g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
    c.figure->Draw(g_Visualizator);
    EXPECT_TRUE(g_Visualizator->EndFrame());
    const Image image{ReadPixels(*g_Visualizator->GetDevice()->GetBackBuffer()->GetSurface()), 800, 600};
    // Round the middle, of the pixels the figure covers (the frame is
    // black), most show the region's flat colour: a word or a bevel takes
    // the rest.
    int plate = 0, covered = 0;
    for (uint32_t y = py >= 10 ? py - 10 : 0; y <= py + 10 && y < 600; ++y)
      for (uint32_t x = px >= 10 ? px - 10 : 0; x <= px + 10 && x < 800; ++x) {
        if (ColorNear(image.At(x, y), 0xFF000000u, 8)) continue;
        ++covered;
        plate += ColorNear(image.At(x, y), expected, 4);
      }
    EXPECT_GT(plate * 5, covered * 2) << Hex(image.At(px, py)) << " at " << px << "," << py << ": " << plate << " of "
                                      << covered;
  }
}
