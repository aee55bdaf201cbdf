// The item panels on the offscreen renderer at 800 x 600: a camp-like frame
// (a strip of 8, a repair table of 16, the equipment slots with the armour
// doll and the information preview), one item drawn with its caches hit and
// missed, a description drawn again, and 60 frames of strip scrolling.
// Pictures are textures without pixels (white): the archives are not part
// of what is measured.
#include <benchmark/benchmark.h>

#include <memory>

#include "OffscreenRenderer.h"
#include "interface/Interface3D.h"
#include "interface/InventoryStrip.h"
#include "interface/ItemInfo.h"
#include "interface/ItemSlots.h"
#include "interface/ItemTables.h"
#include "render/Texture.h"
#include "tests/rules/RulesTestWorld.h"

namespace {

class CBenchScreen : public CI3DItemScreen {
 public:
  using CI3DItemScreen::CI3DItemScreen;
  bool CanMove(CItem*, int32_t) override { return true; }
  int32_t GetItemPrice(CItem*, int32_t index) override { return 10 + index; }
  CPersonage* GetCurrentPersonage() override { return &hero; }
  CPersonage hero;
};

CGameBase* WhitePicture(const char*) {
  auto* picture = new CTexture;
  picture->AddRef();
  return picture;
}

// An owner, the rule databases, a party of 24 items and a screen with the
// camp's widgets; none when there is no display.
struct SCamp {
  SCamp() {
    if (!StartOffscreenRenderer(window, settings, "item panels")) return;
    MakeInterface3D();
    g_Interface3D->SetScreenSize(800, 600);
    ReadSampleRuleDatabases();
    party.Init();
    const char* names[4] = {"sword.iron", "cap.iron", "spell container [heal]", "old key"};
    for (int i = 0; i < 24; ++i) {
      CSmartPtr<CItem> item = party.m_ItemManager->CreateItem(names[i % 4]);
      if (item) party.AddItem(item.Get(), true, false);
    }
    screen = new CBenchScreen(g_Interface3D);
    g_Interface3D->SetScreen(screen);
    screen->m_PictureCache.SetLoader(WhitePicture);
    for (size_t i = 0; i < 4 && i < party.m_Inventory.size(); ++i) screen->hero.weapons.push_back(party.m_Inventory[i]);
    strip = new CI3DObjectInventoryItems(screen, kPanelInventory);
    screen->AddChild(strip);
    strip->SetupPage(&party.m_Inventory, false);
    strip->SetMode(0);
    strip->SetPriceIndex(4);
    repair = new CI3DRepairTable(screen);
    screen->AddChild(repair);
    repair->Setup(&party.m_Inventory);
    slots = new CI3DObjectQuickSlots(screen);
    screen->AddChild(slots);
    slots->Setup(true);
    info = new CI3DObjectItemInfo(g_Interface3D, screen);
    screen->AddChild(info);
    info->Create(600, 100);
    info->SetItem(party.m_Inventory[0].Get());
    ready = true;
  }
  ~SCamp() {
    if (!ready) return;
    party.Clear(true);
    DestroyInterface3D();
    DestroyVisualizator();
    g_SpellDatabase.Reset();
    g_ItemDatabase.Reset();
  }
  void Frame() {
    g_Visualizator->BeginFrame();
    g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
    for (CI3DObject* child : screen->m_Children) child->Draw();
    EndFrameWithReadBack();
  }

  plat::CWindow window;
  CGameSettings settings;
  CParty party;
  CBenchScreen* screen = nullptr;
  CI3DObjectInventoryItems* strip = nullptr;
  CI3DRepairTable* repair = nullptr;
  CI3DObjectQuickSlots* slots = nullptr;
  CI3DObjectItemInfo* info = nullptr;
  bool ready = false;
};

void BM_CampFrame(benchmark::State& state) {
  SCamp camp;
  if (!camp.ready) return state.SkipWithError("no display");
  for (auto _ : state) camp.Frame();
}
BENCHMARK(BM_CampFrame)->Unit(benchmark::kMillisecond);

void BM_DrawItem(benchmark::State& state) {
  SCamp camp;
  if (!camp.ready) return state.SkipWithError("no display");
  const bool hits = state.range(0) != 0;
  CItem* item = camp.party.m_Inventory[0].Get();
  for (auto _ : state) {
    if (!hits) {
      state.PauseTiming();
      camp.screen->m_FigureCache.Clear();
      camp.screen->m_PictureCache.Clear();
      state.ResumeTiming();
    }
    camp.screen->DrawItem(g_Visualizator, {item, 400, 300, 6.0f, 100.0f, kPanelInventory});
  }
  state.SetLabel(hits ? "cache hits" : "cache misses");
}
BENCHMARK(BM_DrawItem)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_DescriptionRedraw(benchmark::State& state) {
  SCamp camp;
  if (!camp.ready) return state.SkipWithError("no display");
  for (auto _ : state) camp.info->Redraw();
}
BENCHMARK(BM_DescriptionRedraw)->Unit(benchmark::kMicrosecond);

void BM_StripScrolling60Frames(benchmark::State& state) {
  SCamp camp;
  if (!camp.ready) return state.SkipWithError("no display");
  for (auto _ : state) {
    camp.strip->Scroll() = 0;
    camp.strip->m_Pending = 10;
    for (int i = 0; i < 60; ++i) camp.strip->Step(1.0f / 60.0f);
  }
}
BENCHMARK(BM_StripScrolling60Frames)->Unit(benchmark::kMicrosecond);

}  // namespace
