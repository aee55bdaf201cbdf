// The camp on the offscreen renderer at 800 x 600 with every list full: the
// interface time of a frame in each mode, the full assortment, and prices and
// move rules over a party of 200 items. Pictures are textures without pixels
// (white): the archives are not part of what is measured.
#include <benchmark/benchmark.h>

#include <memory>

#include "OffscreenRenderer.h"
#include "interface/Interface3D.h"
#include "net/Party.h"
#include "render/Texture.h"
#include "rules/Shop.h"
#include "screens/CampScreen.h"
#include "tests/objects/UnitFixture.h"
#include "tests/rules/RulesTestWorld.h"
#include "world/PartyVars.h"

namespace {

// Stands in for the game behind the camp screen: it answers with its own party and its one shop,
// and the remaining calls do nothing or return a constant.
class CBenchCampSession : public ICampSession {
 public:
  CParty* GetParty() override { return &party; }
  // Any id but the shop's gives null, so m_Id must be set before the screen asks.
  CShop* FindShop(int32_t id) override { return id == shop.m_Id ? &shop : nullptr; }
  void SetPaused(int) override {}
  void SendLeaveZone() override {}
  int32_t ReserveClientIds(int32_t) override { return 900; }
  void CreateHeroFigures(const std::vector<SHeroFigure>&, bool) override {}
  void RemoveClientObjects(const std::vector<int32_t>&) override {}
  CUnit* GetClientUnit(int32_t) override { return nullptr; }
  void PlayCampMusic(const char*) override {}

  CParty party;
  CShop shop;
};

// Ignores the name and makes a new texture per call, returned with one reference already taken.
CGameBase* WhitePicture(const char*) {
  auto* picture = new CTexture;
  picture->AddRef();
  return picture;
}

// Appends up to `entries` items, cycling through the names by i % 4. The array therefore needs
// four names, or at least `entries` of them when fewer are asked for.
void Fill(CParty& list, const char* const* names, int32_t entries, int32_t count) {
  for (int32_t i = 0; i < entries; ++i) {
    CSmartPtr<CItem> item = list.m_ItemManager->CreateItem(names[i % 4]);
    // A name that yields no item is skipped, so the list can end up shorter than `entries`.
    if (!item) continue;
    item->m_Count = count;
    // Worn a little, each differently, so that no two entries stack.
    item->m_Durability = item->m_MaxDurability * (0.5f + 0.01f * float(i));
    list.AddItem(item.Get(), true, false);
  }
}

// The camp of a shop with both parts over a party of two heroes and 200
// items; none when there is no display.
struct SCampBench {
  SCampBench() {
    // Leaves `ready` false; the benchmarks then skip and the destructor has nothing to take down.
    if (!StartOffscreenRenderer(window, settings, "camp")) return;
    MakeInterface3D();
    g_Interface3D->SetScreenSize(800, 600);
    // Comes before the first Fill, which creates items by name.
    ReadSampleRuleDatabases();
    units = std::make_unique<CUnitDatabaseScope>();
    CParty& party = session.party;
    party.Init();
    for (int i = 0; i < 2; ++i) {
      CPersonage hero;
      hero.prototypeName = "Human Hero";
      hero.params.intelligence = 25;
      party.m_Personages.push_back(hero);
    }
    party.m_Money = 1000000;
    const char* const equipment[4] = {"sword.iron", "cap.iron", "spell container [heal]", "material.iron"};
    Fill(party, equipment, 200, 1);
    CShop& shop = session.shop;
    shop.m_Id = 1;
    shop.m_SellsCrafted = shop.m_SellsMagic = 1;
    shop.m_Restock = 0;
    for (int i = 0; i < CShop::kFactorCount; ++i) shop.m_Factors[i] = CShop::kDefaultFactors[i];
    // Two names repeated to make up the four that Fill cycles through; 24 entries give 12 of each.
    const char* const magic[4] = {"spell container [heal]", "prototype.heal", "spell container [heal]",
                                  "prototype.heal"};
    Fill(shop.m_MagicGoods, magic, 24, 3);
    Fill(shop.m_CraftedGoods, equipment, 24, 3);
    SetPartyVar(party, "constr.current", 1);
    // Registered before the screen is constructed, with party and shop already filled.
    SetCampSession(&session);
    camp = new CI3DScreenCamp(g_Interface3D, false);
    // Set before the first frame, so that drawing takes its pictures from WhitePicture.
    camp->m_PictureCache.SetLoader(WhitePicture);
    g_Interface3D->SetScreen(camp);
    const char* const spells[4] = {"spell container [heal]", "prototype.heal", "spell container [heal]",
                                   "prototype.heal"};
    Fill(*camp->m_SpellBuyList, spells, 8, 2);
    Fill(*camp->m_SpellSellList, spells, 8, 2);
    Fill(*camp->m_ItemBuyList, equipment, 8, 2);
    Fill(*camp->m_ItemSellList, equipment, 8, 2);
    Fill(*camp->m_RepairList, equipment, 16, 1);
    // Starting at the second name puts a single "prototype.heal" in the list; with one entry only
    // names[0] is read.
    Fill(*camp->m_SpellConstructionList, spells + 1, 1, 1);
    // Four entries use each slot once: one instruction and three materials.
    const char* const construction[4] = {"instruction weapon.sword", "material.iron", "material.iron", "material.iron"};
    Fill(*camp->m_ItemConstructionList, construction, 4, 1);
    ready = true;
  }
  // The interface goes first, while the session it works on is still registered; the item lists
  // are emptied before the databases are reset.
  ~SCampBench() {
    if (!ready) return;
    DestroyInterface3D();
    SetCampSession(nullptr);
    session.party.Clear(true);
    session.shop.m_CraftedGoods.Clear(true);
    session.shop.m_MagicGoods.Clear(true);
    units.reset();
    DestroyVisualizator();
    g_SpellDatabase.Reset();
    g_ItemDatabase.Reset();
  }
  void Frame() {
    g_Visualizator->BeginFrame();
    g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
    camp->Update();
    camp->Draw();
    EndFrameWithReadBack();
  }

  plat::CWindow window;
  CGameSettings settings;
  CBenchCampSession session;
  std::unique_ptr<CUnitDatabaseScope> units;
  // Handed to g_Interface3D by SetScreen; nothing in this struct deletes it, and it must not be
  // used after DestroyInterface3D.
  CI3DScreenCamp* camp = nullptr;
  bool ready = false;
};

void BM_CampFrame(benchmark::State& state) {
  SCampBench bench;
  if (!bench.ready) return state.SkipWithError("no display");
  const auto mode = int32_t(state.range(0));
  bench.camp->SetMode(mode);
  // SetMode may leave another mode in place; without this check the time would be reported under
  // the wrong argument.
  if (bench.camp->m_Mode != mode) return state.SkipWithError("mode not available");
  for (auto _ : state) bench.Frame();
}
BENCHMARK(BM_CampFrame)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

void BM_FullAssortment(benchmark::State& state) {
  SCampBench bench;
  if (!bench.ready) return state.SkipWithError("no display");
  size_t made = 0;
  for (auto _ : state) {
    bench.camp->RefreshConstruction();
    // Overwritten on each pass, so the counter shows the stock after the last refresh, not a
    // total.
    made = bench.session.shop.m_CraftedGoods.m_Inventory.size() + bench.session.shop.m_MagicGoods.m_Inventory.size();
  }
  state.counters["items"] = double(made);
}
BENCHMARK(BM_FullAssortment)->Unit(benchmark::kMillisecond);

void BM_PricesOfTheParty(benchmark::State& state) {
  SCampBench bench;
  if (!bench.ready) return state.SkipWithError("no display");
  const CItemList& items = bench.session.party.m_Inventory;
  for (auto _ : state) {
    int64_t sum = 0;
    // Nine prices per item, so 200 items make 1 800 calls an iteration; the sum keeps them from
    // being optimised away.
    for (const auto& item : items)
      for (int32_t index = 0; index < 9; ++index) sum += bench.camp->GetItemPrice(item.Get(), index);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["items"] = double(items.size());
}
BENCHMARK(BM_PricesOfTheParty)->Unit(benchmark::kMicrosecond);

void BM_MoveRulesOfTheParty(benchmark::State& state) {
  SCampBench bench;
  if (!bench.ready) return state.SkipWithError("no display");
  const CItemList& items = bench.session.party.m_Inventory;
  for (auto _ : state) {
    int32_t movable = 0;
    for (int32_t mode = 0; mode < 7; ++mode) {
      // Written directly instead of through SetMode, so only the rules are timed and not a mode
      // switch. Seven modes over 200 items make 1 400 CanMove calls an iteration.
      bench.camp->m_Mode = mode;
      for (const auto& item : items) movable += bench.camp->CanMove(item.Get(), kPanelInventory) ? 1 : 0;
    }
    benchmark::DoNotOptimize(movable);
  }
  state.counters["items"] = double(items.size());
}
BENCHMARK(BM_MoveRulesOfTheParty)->Unit(benchmark::kMicrosecond);

}  // namespace
