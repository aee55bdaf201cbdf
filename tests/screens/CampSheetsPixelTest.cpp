// The camp over the sample's interface sheets on the real device: every mode
// gets each sheet its screen and widgets ask for, and the mode buttons show
// the rectangles of "campinfo" their table gives.
#include <set>
#include <string>

#include "foundation/GameSettings.h"
#include "render/Texture.h"
#include "tests/interface/MissingInterfaceTextures.h"
#include "tests/render/PixelRenderer.h"
#include "tests/screens/CampFixture.h"
#include "tests/screens/SheetColours.h"
#include "tests/world/ClientWorldFixture.h"
#include "tools/ResWriter.h"

namespace ctest {
namespace {

// The camp fixture in a client world whose texture archive holds the sheets.
class CampSheets : public CampTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(client.ok);
    ASSERT_TRUE(CreatePixelRenderer(settings, 800, 600, settings.m_NearClipDistance, settings.m_FarClipDistance));
    g_Visualizator->SetClearColor(0xFF000000u);
    g_WorldClient.CreateOverlays(g_Visualizator->GetDevice());
    CResWriter archive;
    AddSampleInterfaceArt(archive);
    ASSERT_TRUE(archive.WriteFile("res/sheets.res"));
    ASSERT_TRUE(g_WorldClient.GetTextureManager()->OpenArchive("res\\sheets.res"));
    CampTest::SetUp();
  }
  void TearDown() override {
    CampTest::TearDown();
    DestroyVisualizator();
  }
  // The names of the textures the camp and its widgets hold.
  std::set<std::string> Held() const {
    std::set<std::string> names;
    auto note = [&](const CI3DObject& object) {
      for (const CTexture* texture : object.m_Textures)
        if (texture && !texture->m_Name.empty()) names.insert(texture->m_Name);
    };
    note(*camp);
    for (const CI3DObject* child : camp->m_Children) note(*child);
    return names;
  }

  CClientWorldFixture client;
  CGameSettings settings;
};

TEST_F(CampSheets, EveryModeGetsItsSheetsAndTheModeButtonsShowTheirRectangles) {
  CMissingInterfaceTextures missing;
  SetVar("constr.current", 3);
  Open();
  for (int mode = CI3DScreenCamp::kModeWeapons; mode <= CI3DScreenCamp::kModeRepair; ++mode) {
    camp->SetMode(mode);
    ASSERT_EQ(camp->m_Mode, mode);
  }
  for (const std::string& name : missing.Names()) ADD_FAILURE() << "missing " << name;
  const std::set<std::string> held = Held();
  std::vector<std::string> wanted = {"campinfo", "campslots", "modifiers2", "Inventory01", "Inventory02"};
  for (const char* table : {"camp", "trade", "repair", "constritem", "constrspell"})
    for (int q = 1; q <= 4; ++q) wanted.push_back(table + std::to_string(q));
  for (const std::string& name : wanted) EXPECT_TRUE(held.count(name)) << name;

  camp->SetMode(CI3DScreenCamp::kModeWeapons);
  ExpectSheetColours({
      {"mode 0", camp->m_pFigures[2], "campinfo", {2, 193, 42, 223}},
      {"mode 4", camp->m_pFigures[6], "campinfo", {43, 193, 83, 223}},
      {"quit", camp->m_pFigures[9], "campinfo", {125, 224, 165, 254}},
      {"accept", camp->m_pFigures[0], "campinfo", {165, 172, 205, 212}},
  });
}

}  // namespace
}  // namespace ctest
