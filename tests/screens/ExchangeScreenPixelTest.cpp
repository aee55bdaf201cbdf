// The exchange screen laid out and drawn on the real device: the camp's
// background, the strips, the table, the money box and the four text
// surfaces with the party's money in white.
#include "foundation/GameSettings.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "net/Party.h"
#include "render/DXDirect3D.h"
#include "render/Visualizator.h"
#include "rules/ItemDatabase.h"
#include "rules/SpellDatabase.h"
#include "screens/ExchangeScreen.h"
#include "tests/interface/InterfaceHarness.h"
#include "tests/platform/DrawHarness.h"
#include "tests/render/PixelRenderer.h"
#include "tests/rules/RulesTestWorld.h"
#include "tests/screens/ExchangeTestLink.h"

namespace {

using namespace drawtest;

TEST(ExchangeScreenPixels, TheScreenDrawsItsTextsOverTheCampBackground) {
  CGameSettings settings;
  ASSERT_TRUE(CreatePixelRenderer(settings, 800, 600, settings.m_NearClipDistance, settings.m_FarClipDistance));
  g_Visualizator->SetClearColor(0xFF000000u);
  itest::CFakeHost host;
  MakeInterface3D(&host);
  g_Interface3D->Create(g_Visualizator->GetDevice());
  ReadSampleRuleDatabases();
  CScriptedLink link;
  link.partnerAccepted = true;
  for (CParty* p :
       {&link.party, &link.own, &link.partner, &link.recordedParty, &link.recordedOwn, &link.recordedPartner})
    p->Init();
  CSmartPtr<CItem> sword = link.party.m_ItemManager->CreateItem("sword.iron");
  ASSERT_NE(sword.Get(), nullptr);
  link.party.AddItem(sword, true, false);
  link.party.m_Money = 100;
  SetExchangeLink(&link);
  auto* screen = new CI3DScreenExchange(g_Interface3D);
  g_Interface3D->PushScreen(screen, false, false);
  screen->Update();
  ASSERT_TRUE(g_Visualizator->BeginFrame());
  g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
  g_Interface3D->Draw();
  ASSERT_TRUE(g_Visualizator->EndFrame());
  g_Interface3D->DrawFrame();
  EXPECT_EQ(screen->m_Shown[0].front(), "xch_current_money 100");
  EXPECT_EQ(screen->m_Shown[3].back(), "xch_remote_ok");
  // The money line is drawn in white somewhere in the state surface's first row.
  ASSERT_NE(screen->m_pState, nullptr);
  bool lit = false;
  for (int x = 0; x < screen->m_pState->GetWidth() && !lit; ++x)
    for (int y = 0; y < 20 && !lit; ++y) lit = screen->m_pState->GetPixel(x, y) == 0xFFFFFFu;
  EXPECT_TRUE(lit);
  DestroyInterface3D();
  SetExchangeLink(nullptr);
  for (CParty* p :
       {&link.party, &link.own, &link.partner, &link.recordedParty, &link.recordedOwn, &link.recordedPartner})
    p->Clear(true);
  g_SpellDatabase.Reset();
  g_ItemDatabase.Reset();
  DestroyVisualizator();
}

}  // namespace
