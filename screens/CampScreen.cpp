/*
 * Runs the camp screen, where the party's heroes change weapons, raise skills and, when a shop is
 * present, trade, construct and repair items. CreateLayout reads the party's variables to decide
 * which parts exist, builds the widgets and hero models, then picks a hero and a mode; SetMode
 * shows the widgets of that mode. Each frame Draw finds what is under the cursor, fills the hover
 * panel and updates the deal, while clicks on hotspots accept, cancel, turn the model or change
 * mode. Game access such as the party, shops and client objects largely goes through the
 * replaceable CampSession. Leaving or closing first reverts unpaid raises and returns picked
 * items.
 */
#include "screens/CampScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/MusicSystem.h"
#include "foundation/BaseManager.h"
#include "foundation/FatalError.h"
#include "foundation/Isaac.h"
#include "foundation/TextManager.h"
#include "foundation/TextReader.h"
#include "interface/ConstructionTables.h"
#include "interface/HeroSheets.h"
#include "interface/I3DFigure.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "interface/InventoryStrip.h"
#include "interface/ItemInfo.h"
#include "interface/ItemSlots.h"
#include "interface/ItemTables.h"
#include "net/Party.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "render/Visualizator.h"
#include "rules/PartyRoster.h"
#include "rules/Shop.h"
#include "world/GameSession.h"
#include "world/PartyVars.h"
#include "world/ScenarioTable.h"
#include "world/WorldClient.h"

// ---------------------------------------------------------------------------
// The session

CParty* ICampSession::GetParty() { return g_GameSession.GetParty(); }
CParty* ICampSession::GetHeroParty() { return &g_GameSession.NetworkHeroParty(); }
CShop* ICampSession::FindShop(int32_t id) { return g_PartyRoster.FindShop(id); }
void ICampSession::SetPaused(int paused) { g_GameSession.SetPaused(paused); }
void ICampSession::SendLeaveZone() { g_GameSession.SendLeaveZone(); }
// If the next keys are 100, 99 and 98, a count of 3 returns 98, and the caller numbers its objects
// upwards as 98, 99 and 100. A count of zero still uses up one key.
int32_t ICampSession::ReserveClientIds(int32_t count) {
  // Client-only keys count down: the last one taken opens the block.
  int32_t first = g_WorldClient.NextClientOnlyKey();
  for (int32_t i = 1; i < count; ++i) first = g_WorldClient.NextClientOnlyKey();
  return first;
}
void ICampSession::CreateHeroFigures(const std::vector<SHeroFigure>& heroes, bool allArmour) {
  g_GameSession.CreateHeroFigures(heroes, allArmour);
}
void ICampSession::RemoveClientObjects(const std::vector<int32_t>& ids) { g_GameSession.RemoveClientObjects(ids); }
// Gives null when the id belongs to an object that is not a CUnit, so callers must check the
// result.
CUnit* ICampSession::GetClientUnit(int32_t id) { return dynamic_cast<CUnit*>(g_GameSession.GetUnitById(id)); }
void ICampSession::PlayCampMusic(const char* ostel) {
  if (CMusicSystem* music = g_WorldClient.GetMusicSystem()) music->PlayConstructor(ostel);
}

namespace {

ICampSession g_ForwardingCampSession;
ICampSession* g_pCampSession = &g_ForwardingCampSession;

constexpr int32_t kTextureFormat = 3;
constexpr int kHumanKind = 50;
constexpr float kTwoPi = 6.2831855f;
// The animation table entry of kind 1 the heroes stand idle by, and "none".
constexpr int kIdleAnimation = 33;
constexpr uint8_t kNoAnimation = 255;

// The model takes the hero's record: the look it has in a zone (its build
// and height) and the values the record gives it.
void ApplyRecord(CUnit& model, const CPersonage& hero) {
  model.SetVisualParams(hero.visual);
  model.RecalcCombatValues(hero.params);
}

// The row number in kModes is the mode number. `tutorial` is the name GetModeName hands out, while
// `caption` is a text key that CreateLayout looks up once.
struct SModeInfo {
  const char* tutorial;
  const char* caption;
};
constexpr SModeInfo kModes[7] = {
    {"camp_weapons", "mode_weapons"},        {"camp_skills", "mode_spells"},
    {"camp_spell_trade", "mode_spelltrade"}, {"camp_spell_constr", "mode_spellconstr"},
    {"camp_item_trade", "mode_itemtrade"},   {"camp_item_constr", "mode_itemconstr"},
    {"camp_repair", "mode_itemrepair"},
};

struct SHotspotInfo {
  SI3DRect rect;
  int tooltip;
};
// Entries 0 and 1 accept and cancel the deal, 2 and 3 turn the hero's model, 4 to 10 select modes
// 0 to 6, and 11 leaves the camp. The handlers rely on these positions: the mode is the hotspot
// number minus 4.
constexpr SHotspotInfo kHotspotTable[CI3DScreenCamp::kHotspots] = {
    {{12, 450, 52, 490}, 20200},   {{148, 450, 188, 490}, 20201}, {{300, 470, 330, 500}, 0},
    {{470, 470, 500, 500}, 0},     {{620, 430, 660, 460}, 20100}, {{620, 460, 660, 490}, 20101},
    {{660, 460, 700, 490}, 20105}, {{700, 460, 740, 490}, 20106}, {{660, 430, 700, 460}, 20102},
    {{700, 430, 740, 460}, 20103}, {{740, 430, 780, 460}, 20104}, {{740, 460, 780, 490}, 20107},
};

struct SFigureInfo {
  SI3DRect screen;
  SI3DRect texture;
};
// The two turning hotspots have no figure here, so the button of a mode is figure mode + 2 but
// hotspot mode + 4. Repair, mode 6, is figure 8 and hotspot 10. Texture rectangles have the size
// of their screen rectangles, so the pictures are not scaled.
constexpr SFigureInfo kFigureTable[CI3DScreenCamp::kFigures] = {
    {{12, 450, 52, 490}, {165, 172, 205, 212}},   {{148, 450, 188, 490}, {165, 214, 205, 254}},
    {{620, 430, 660, 460}, {2, 193, 42, 223}},    {{620, 460, 660, 490}, {2, 224, 42, 254}},
    {{660, 460, 700, 490}, {43, 224, 83, 254}},   {{700, 460, 740, 490}, {84, 224, 124, 254}},
    {{660, 430, 700, 460}, {43, 193, 83, 223}},   {{700, 430, 740, 460}, {84, 193, 124, 223}},
    {{740, 430, 780, 460}, {125, 193, 165, 223}}, {{740, 460, 780, 490}, {125, 224, 165, 254}},
};

CString Text(const char* key) {
  CString text;
  FindInterfaceText(key, text);
  return text;
}

bool IsHuman(const CPersonage& hero) {
  return g_unitDatabase.GetUnitKindByName(hero.prototypeName.c_str()) == kHumanKind;
}

// The deal lists are whole parties of which the camp uses the inventory, so they can go to the
// same widgets as the party's and the shop's stock.
std::unique_ptr<CParty> NewList() {
  auto list = std::make_unique<CParty>();
  list->Init();
  return list;
}

void ShowWidget(CI3DObject* widget, bool visible) {
  if (widget) widget->SetVisible(visible ? 1 : 0, true);
}

}  // namespace

ICampSession& CampSession() { return *g_pCampSession; }
// Null brings the forwarding session back, which is why CampSession can dereference the pointer
// unchecked. Only the pointer is kept, so a session set here has to live until it is replaced.
void SetCampSession(ICampSession* session) { g_pCampSession = session ? session : &g_ForwardingCampSession; }

// The old layers are cleared first so that armour the hero no longer wears leaves no trace in the
// params.
void RebuildBodyParts(CPersonage& hero) {
  hero.params.ClearEquipmentLayers();
  for (const auto& armour : hero.equipment)
    if (armour) hero.params.AddItemArmor(*armour);
}

// A null item, or one whose rotate item is not a CRotateItem, does not count as shop goods.
bool IsShopGoods(const CItem* item) {
  const auto* state = item ? dynamic_cast<const CRotateItem*>(item->GetRotateItem()) : nullptr;
  return state && state->m_ShopGoods != 0;
}

// ---------------------------------------------------------------------------
// Life

CI3DScreenCamp::CI3DScreenCamp(CInterface3D* owner, bool openedFromHeroSelection)
    : CI3DItemScreen(owner), m_OpenedFromHeroSelection(openedFromHeroSelection ? 1 : 0) {}

CI3DScreenCamp::~CI3DScreenCamp() {
  // The owner closes a screen before it deletes it; a screen that was never
  // closed still gives its models and lists up.
  if (!m_Closed) Close();
}

CParty* CI3DScreenCamp::Party() const {
  // Before a game is joined there is no player: the hero selection lends its hero.
  return m_OpenedFromHeroSelection ? CampSession().GetHeroParty() : CampSession().GetParty();
}

// Leaving is not one of the seven modes and gets null, as does a number out of range.
const char* CI3DScreenCamp::GetModeName(int32_t mode) {
  return mode >= 0 && mode < 7 ? kModes[mode].tutorial : nullptr;
}

// Leaving falls under the default and is reported unavailable, so callers handle its button
// separately. A shop that sells only magic, with construction forbidden, offers weapons, skills
// and spell trade.
bool CI3DScreenCamp::ModeAvailable(int32_t mode) const {
  switch (mode) {
    case kModeWeapons:
    case kModeSkills: return true;
    case kModeSpellTrade: return m_SpellPartOn != 0;
    case kModeSpellConstruction: return m_SpellPartOn && !m_ConstructionForbidden;
    case kModeItemTrade:
    case kModeRepair: return m_ItemPartOn != 0;
    case kModeItemConstruction: return m_ItemPartOn && !m_ConstructionForbidden;
    default: return false;
  }
}

// The order matters: the shop and the party's variables settle which parts exist, the lists come
// before the widgets that point into them, and the models come before the first hero is chosen.
// The early returns happen before m_HasWidgets is set, which keeps SetMode and the mouse handlers
// from touching widgets that were not made.
void CI3DScreenCamp::CreateLayout() {
  m_SpellPartOn = m_ItemPartOn = 0;
  m_pShop = nullptr;
  m_pShopSpellStock = m_pShopItemStock = nullptr;
  CampSession().SetPaused(1);
  CParty* party = Party();
  // Without a party there is nobody to look after.
  if (!party) return;

  const auto constr = static_cast<int32_t>(PartyVar(*party, "constr.current"));
  // A value of zero or less means a camp without a shop: both parts stay off, and only weapons and
  // skills can be chosen.
  if (constr > 0) {
    m_pShop = CampSession().FindShop(constr);
    // The party names a shop that cannot be found, so the camp asks to leave the zone and does not
    // build its widgets.
    if (!m_pShop) {
      CampSession().SendLeaveZone();
      return;
    }
    m_SpellPartOn = m_pShop->m_SellsMagic ? 1 : 0;
    m_ItemPartOn = m_pShop->m_SellsCrafted ? 1 : 0;
    for (int i = 0; i < 9; ++i) m_PriceFactors[i] = m_pShop->m_Factors[i];
    // The stock pointers lead into the shop itself, so trading works on the shop's own goods and
    // the shop must outlive the widgets.
    m_pShopSpellStock = &m_pShop->m_MagicGoods;
    m_pShopItemStock = &m_pShop->m_CraftedGoods;
  }
  m_ConstructionForbidden = PartyVar(*party, "i.noconstr") == 1.0f ? 1 : 0;
  // The variables can override what the shop sells; "on" is tested after "off" and wins when both
  // are 1. Without a shop they are ignored, because a part switched on would make
  // MakeShopInventory dereference a null stock.
  if (m_pShop) {
    if (PartyVar(*party, "i.offspellconstr") == 1.0f) m_SpellPartOn = 0;
    if (PartyVar(*party, "i.onspellconstr") == 1.0f) m_SpellPartOn = 1;
    if (PartyVar(*party, "i.offitemconstr") == 1.0f) m_ItemPartOn = 0;
    if (PartyVar(*party, "i.onitemconstr") == 1.0f) m_ItemPartOn = 1;
  }
  // From here on, code that sees this flag may use the hero sheet, perks and panels unchecked. The
  // shop widgets can still be null, as they depend on their part.
  m_HasWidgets = 1;

  CTexture* campinfo = AddTexture("campinfo", kTextureFormat);
  for (const SHotspotInfo& h : kHotspotTable) {
    CI3DHotspot* hotspot = AddHotspot();
    hotspot->SetRect(h.rect.left, h.rect.top, h.rect.right, h.rect.bottom);
  }
  // All the button figures share the campinfo texture and differ only in the rectangle they cut
  // from it.
  for (int i = 0; i < kFigures; ++i) {
    CI3DFigure* figure = AddFigure(nullptr);
    m_pFigures[i] = figure;
    if (!figure) continue;
    const SFigureInfo& f = kFigureTable[i];
    figure->BuildQuad(3.0f, 100.0f, float(f.screen.left), float(f.screen.top), float(f.screen.right),
                      float(f.screen.bottom), f.texture.left, f.texture.top, f.texture.right, f.texture.bottom);
    figure->m_pTexture = campinfo;
  }
  // The mode buttons of parts the camp lacks stay hidden without tooltips;
  // the accept and cancel tips follow the mode.
  for (int h = 4; h < kHotspots; ++h)
    if (h == 11 || ModeAvailable(h - 4)) m_Hotspots[size_t(h)]->SetTooltipById(kHotspotTable[h].tooltip);
  for (int mode = 0; mode < 7; ++mode)
    if (m_pFigures[2 + mode]) m_pFigures[2 + mode]->m_Visible = ModeAvailable(mode) ? 1 : 0;
  // The leave button has no mode to depend on, so it stays visible and is only dimmed like the
  // inactive mode buttons.
  if (m_pFigures[9]) m_pFigures[9]->SetColour(0.5f, 0.5f, 0.5f);
  CreateCampBackground();

  const int flags = CI3DSurface::kColorKey | CI3DSurface::kVisible;
  m_pDealSurface = AddSurface(new CI3DSurface(m_pOwner, SI3DRect{0, 400, 200, 500}, flags));
  m_pCaptionSurface = AddSurface(new CI3DSurface(m_pOwner, SI3DRect{600, 400, 800, 430}, flags));

  // These lists must exist before the tables below, which keep pointers to their inventories.
  m_SpellBuyList = NewList();
  m_SpellSellList = NewList();
  m_SpellConstructionList = NewList();
  m_ItemBuyList = NewList();
  m_ItemSellList = NewList();
  m_ItemConstructionList = NewList();
  m_RepairList = NewList();
  m_BuiltItem = nullptr;
  m_BuiltSpellScroll = nullptr;

  m_pHoverPanel = new CI3DObjectItemInfo(m_pOwner, this);
  AddChild(m_pHoverPanel);
  m_pHoverPanel->Create(600, 100);
  m_pHeroSheet = new CI3DObjectNameStats(this);
  AddChild(m_pHeroSheet);
  m_pHeroSheet->KeepTexture(campinfo);
  m_pHeroSheet->Build();
  m_pDealPanel = new CI3DObjectItemInfo(m_pOwner, this);
  AddChild(m_pDealPanel);
  m_pDealPanel->Create(0, 100);
  m_pPartyInventory = new CI3DObjectInventoryItems(this, kPanelInventory);
  AddChild(m_pPartyInventory);
  m_pPartyInventory->SetupPage(&party->m_Inventory, false);
  m_pPartyInventory->SetMode(0);
  // The texture is picked by its position, so adding textures in another order above would give
  // the slots a different picture. With fewer than three textures the slots receive null.
  CTexture* slots = m_Textures.size() > 2 ? m_Textures[2] : nullptr;
  m_pQuickSlots = new CI3DObjectQuickSlots(this);
  AddChild(m_pQuickSlots);
  m_pQuickSlots->KeepTexture(slots);
  m_pQuickSlots->Setup(true);
  m_pSpellSlots = new CI3DObjectSpellSlots(this);
  AddChild(m_pSpellSlots);
  m_pSpellSlots->KeepTexture(slots);
  m_pSpellSlots->Setup(true);
  m_pPerks = new CI3DObjectPerks(this);
  AddChild(m_pPerks);
  m_pPerks->SetParty(party);
  m_pPerks->KeepTexture(campinfo);
  m_pPerks->Build();
  // The widgets of a missing part are not created; ShowWidget and the search in Draw skip such
  // null pointers.
  if (m_SpellPartOn) {
    m_pShopSpellInventory = MakeShopInventory(kPanelSpellStock, m_pShopSpellStock, 1, 0);
    m_pSpellTradeTable = MakeTradeTable(kPanelSpellTrade, m_SpellBuyList.get(), m_SpellSellList.get());
    m_pSpellConstruction = new CI3DConstrSpell(this);
    AddChild(m_pSpellConstruction);
    m_pSpellConstruction->Setup(m_SpellConstructionList.get());
  }
  if (m_ItemPartOn) {
    m_pShopItemInventory = MakeShopInventory(kPanelItemStock, m_pShopItemStock, 2, 4);
    m_pItemTradeTable = MakeTradeTable(kPanelItemTrade, m_ItemBuyList.get(), m_ItemSellList.get());
    m_pItemConstruction = new CI3DConstrItem(this);
    AddChild(m_pItemConstruction);
    m_pItemConstruction->Setup(m_ItemConstructionList.get());
    m_pRepairTable = new CI3DRepairTable(this);
    AddChild(m_pRepairTable);
    m_pRepairTable->Setup(&m_RepairList->m_Inventory);
  }

  m_ModelAngle = 0;
  m_ModelTurn = 0;
  BuildHeroModels();

  // Starting at -1 makes the first step land on hero 0, and any human found differs from the
  // current index, so the name and figure are set up. If hero 0 is not human and hero 1 is, hero 1
  // is chosen; with no human at all the index stays -1.
  m_CurrentHero = -1;
  NextHero();

  m_ModeCaptions.clear();
  for (const SModeInfo& mode : kModes) m_ModeCaptions.push_back(Text(mode.caption));
  m_ModeCaptions.push_back("quit");

  // Item trade is preferred, then spell trade, then weapons. Setting m_Mode before the call means
  // SetMode sees no change and plays no button sound on opening.
  m_Mode = m_ItemPartOn ? kModeItemTrade : m_SpellPartOn ? kModeSpellTrade : kModeWeapons;
  SetMode(m_Mode);
  UpdateDeal();

  Restock();
  PlayMusic();
  SetCampAntialias(true);
}

// The camp's figures are drawn anti-aliased where the device can do so
// without sorting; leaving the camp switches anti-aliasing off again.
void CI3DScreenCamp::SetCampAntialias(bool on) {
  CDXDirect3D* device = m_pOwner ? m_pOwner->GetDevice() : nullptr;
  if (!device || !device->GetDevice()) return;
  // Switching off needs no knowledge of the device's capabilities, so it is done before they are
  // queried; a failed query is fatal.
  if (!on) {
    device->SetRenderState(plat::kRsAntialias, plat::kAntialiasNone);
    return;
  }
  plat::DeviceCaps caps;
  const plat::DxResult result = device->GetDevice()->GetCaps(&caps);
  if (result != plat::kDxOk) FatalDXError(result, "Can't get device description.\n");
  if (caps.rasterCaps & plat::kRasterCapsAntialiasSortIndependent)
    device->SetRenderState(plat::kRsAntialias, plat::kAntialiasSortIndependent);
}

// The stock must not be null, as its inventory is taken at once. Spells use set 1 with price index
// 0, items set 2 with price index 4.
CI3DObjectInventoryItems* CI3DScreenCamp::MakeShopInventory(int32_t panel, CParty* stock, int32_t set,
                                                            int32_t priceIndex) {
  auto* inventory = new CI3DObjectInventoryItems(this, panel);
  AddChild(inventory);
  inventory->SetupPage(&stock->m_Inventory, true);
  inventory->SetMode(set);
  inventory->SetPriceIndex(priceIndex);
  return inventory;
}

CI3DTradeTable* CI3DScreenCamp::MakeTradeTable(int32_t panel, CParty* buy, CParty* sell) {
  auto* table = new CI3DTradeTable(this);
  // The panel type is set before the table joins the screen and gets its pages; it also tells the
  // spell table from the item table in the setup call.
  table->m_PanelType = panel;
  AddChild(table);
  table->SetupTablePages(&buy->m_Inventory, &sell->m_Inventory, panel == kPanelSpellTrade, false);
  return table;
}

// m_ModelIds and m_HasModel run parallel to the party, so a hero's index finds its model. With
// three heroes, a first id of 98 and a second hero who is not human, the ids are 98, 99 and 100,
// and m_HasModel is true, false, true, provided both figures were created.
void CI3DScreenCamp::BuildHeroModels() {
  CParty* party = Party();
  m_HasModel.clear();
  m_ModelIds.clear();
  if (!party || party->m_Personages.empty()) return;
  const auto count = int32_t(party->m_Personages.size());
  const int32_t first = CampSession().ReserveClientIds(count);
  std::vector<SHeroFigure> figures = HeroFiguresOf(*party, first);
  std::vector<SHeroFigure> humans;
  // Figures are matched to heroes by position. Filtering happens after numbering, so skipping a
  // hero does not shift the ids of those behind it.
  for (size_t i = 0; i < figures.size(); ++i)
    if (IsHuman(party->m_Personages[i])) humans.push_back(figures[i]);
  CampSession().CreateHeroFigures(humans, true);
  // The heroes' body parts follow the armour they wear.
  for (CPersonage& hero : party->m_Personages)
    if (IsHuman(hero)) RebuildBodyParts(hero);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t id = first + i;
    m_ModelIds.push_back(id);
    // The session may fail to deliver a model even for a human; the null is recorded in m_HasModel
    // and later lookups answer null.
    CUnit* model = IsHuman(party->m_Personages[size_t(i)]) ? CampSession().GetClientUnit(id) : nullptr;
    m_HasModel.push_back(model != nullptr);
    if (!model) continue;
    StartIdleAnimation(*model);
    // The record is applied only after the body parts were rebuilt above, so the values worked out
    // for the model start from the armour the hero wears now.
    ApplyRecord(*model, party->m_Personages[size_t(i)]);
  }
}

void CI3DScreenCamp::StartIdleAnimation(CUnit& model) {
  const uint8_t* idle = model.FindPartSlot(kIdleAnimation);
  if (!idle) return;
  // FindPartSlot yields a record but SetAnimation wants its number, so the records are searched
  // for the same address. The search ends at 255 at the latest, which fits the uint8_t cast below
  // and equals kNoAnimation.
  int32_t number = 0;
  while (number < 255 && model.GetAdbRecord(number) != idle) ++number;
  // Each hero starts somewhere else in the loop, so that they do not move in step.
  const int32_t frame = FrameTime() - RandomInt(g_IsaacState, 0, 50);
  model.SetAnimation(kNoAnimation, static_cast<uint8_t>(number), frame, 0);
  RestartFigure(model);
}

// Turns the host's clock into frames, 15 for every 1024 ticks: a clock of 10240 gives frame 150.
// The product is taken in 64 bits because in 32 bits it would wrap once the clock passes
// 286,331,153. Without an owner the frame is 0.
int32_t CI3DScreenCamp::FrameTime() const {
  const uint32_t now = m_pOwner ? m_pOwner->Host().Now() : 0;
  return static_cast<int32_t>(uint64_t(now) * 15 / 1024);
}

void CI3DScreenCamp::RestartFigure(CUnit& model) {
  // The model poses its animation anew at the frame the camp draws it at.
  if (CUnitSpecific* look = model.GetUnitHalf()) look->RestartAnimationChannel(float(FrameTime()));
}

// The ids of heroes without a model are handed over too. Clearing both lists makes a second call
// do nothing and lets GetPersonageFigure answer null.
void CI3DScreenCamp::RemoveHeroModels() {
  if (!m_ModelIds.empty()) CampSession().RemoveClientObjects(m_ModelIds);
  m_ModelIds.clear();
  m_HasModel.clear();
}

// Runs only while the shop's m_Restock flag is set and clears it at the end, so opening the camp
// again does not renew the goods until the flag is set anew.
void CI3DScreenCamp::Restock() {
  CParty* party = Party();
  if (!m_pShop || !m_pShop->m_Restock || !party) return;
  // Collects the party's range for each of eight skills. The extreme start values make the first
  // hero replace both ends: heroes with 10, 40 and 25 in a skill give a lowest of 10 and a highest
  // of 40.
  float lowest[8], highest[8];
  for (int k = 0; k < 8; ++k) {
    lowest[k] = 1e20f;
    highest[k] = -1e20f;
  }
  for (const CPersonage& hero : party->m_Personages)
    for (int k = 0; k < 8; ++k) {
      const float s = hero.params.GetSkill(k);
      lowest[k] = std::min(lowest[k], s);
      highest[k] = std::max(highest[k], s);
    }
  // The limits have to be in place before the two restock calls.
  m_pShop->SetSkillLimits(lowest, highest);
  m_pShop->RestockMagicGoods();
  m_pShop->RestockCraftedGoods();
  m_pShop->m_Restock = 0;
}

void CI3DScreenCamp::PlayMusic() {
  CParty* party = Party();
  // A party whose zone is not in the scenario table gets the same fallback music as no party at
  // all.
  const SScenarioZone* zone = party ? g_ScenarioTable.FindZone(party->m_ZoneName.c_str()) : nullptr;
  const CString ostel = zone ? zone->ostel : CString("zediv");
  CampSession().PlayCampMusic(ostel.c_str());
}

void CI3DScreenCamp::Close() {
  // The flag is set before any work, so the destructor or a second call does not return items or
  // remove models again.
  if (m_Closed) return;
  m_Closed = 1;
  CampSession().SetPaused(0);
  SetCampAntialias(false);
  // Closed without leaving (the server moved the party on): nothing picked
  // for a deal that was never accepted may be lost, and no raise that was
  // never paid may stay.
  if (m_HasWidgets) {
    m_pPerks->Refresh(false, true);
    ReturnEverything();
  }
  RemoveHeroModels();
  m_BuiltSpellScroll = nullptr;
  m_BuiltItem = nullptr;
  // The panels may still show an item that was just returned or dropped, so they are emptied
  // before the lists are.
  if (m_pHoverPanel) m_pHoverPanel->SetItem(nullptr);
  if (m_pDealPanel) m_pDealPanel->SetItem(nullptr);
  // The widgets keep pointers to the lists until they go with the screen;
  // emptied now, the lists themselves go with the screen too.
  for (auto* list : {&m_SpellBuyList, &m_SpellSellList, &m_SpellConstructionList, &m_ItemBuyList, &m_ItemSellList,
                     &m_ItemConstructionList, &m_RepairList})
    if (*list) (*list)->ClearInventory();
}

// ---------------------------------------------------------------------------
// Modes

void CI3DScreenCamp::SetMode(int mode) {
  // Hides every widget that belongs to particular modes and then shows those of the new one. The
  // party inventory is not in the list, so its visibility is left alone.
  if (!m_HasWidgets) return;
  if (mode == kModeLeave) {
    LeaveCamp();
    return;
  }
  for (CI3DObject* w : std::initializer_list<CI3DObject*>{
           m_pQuickSlots, m_pSpellSlots, m_pPerks, m_pHeroSheet, m_pDealPanel, m_pSpellTradeTable, m_pSpellConstruction,
           m_pShopSpellInventory, m_pItemTradeTable, m_pRepairTable, m_pItemConstruction, m_pShopItemInventory})
    ShowWidget(w, false);
  // Index 9 applies outside the two trade modes, which replace it below with 1 for spells or 5 for
  // items. Resetting it here keeps the index of an earlier trade from lingering.
  if (m_pPartyInventory) m_pPartyInventory->SetPriceIndex(9);
  // A mode that is unknown or lacks its part falls back to the current one. The widgets are
  // already hidden at this point, so the switch still has to run to bring them back.
  if (mode < 0 || mode > 6 || !ModeAvailable(mode)) mode = m_Mode;
  switch (mode) {
    case kModeWeapons:
      ShowWidget(m_pHeroSheet, true);
      ShowWidget(m_pQuickSlots, true);
      break;
    case kModeSkills:
      ShowWidget(m_pHeroSheet, true);
      ShowWidget(m_pSpellSlots, true);
      ShowWidget(m_pPerks, true);
      break;
    case kModeSpellTrade:
      ShowWidget(m_pDealPanel, true);
      // The panel starts with the help of the mode, the same id that Draw shows when the cursor
      // rests on the mode's button.
      ShowInPanel(m_pDealPanel, m_DealShown, nullptr, 101, nullptr);
      ShowWidget(m_pSpellTradeTable, true);
      ShowWidget(m_pShopSpellInventory, true);
      m_pPartyInventory->SetPriceIndex(1);
      break;
    case kModeSpellConstruction:
      ShowWidget(m_pDealPanel, true);
      ShowWidget(m_pSpellConstruction, true);
      ShowWidget(m_pShopSpellInventory, true);
      break;
    case kModeItemTrade:
      ShowWidget(m_pDealPanel, true);
      ShowInPanel(m_pDealPanel, m_DealShown, nullptr, 100, nullptr);
      ShowWidget(m_pItemTradeTable, true);
      ShowWidget(m_pShopItemInventory, true);
      m_pPartyInventory->SetPriceIndex(5);
      break;
    case kModeItemConstruction:
      ShowWidget(m_pDealPanel, true);
      ShowWidget(m_pItemConstruction, true);
      ShowWidget(m_pShopItemInventory, true);
      break;
    case kModeRepair:
      ShowWidget(m_pDealPanel, true);
      ShowInPanel(m_pDealPanel, m_DealShown, nullptr, 104, nullptr);
      ShowWidget(m_pRepairTable, true);
      ShowWidget(m_pShopItemInventory, true);
      break;
    default: break;
  }
  // The comparison needs the old mode, so m_Mode is updated only afterwards.
  if (mode != m_Mode) PlayInterfaceSound("buttons\\camp\\slot.wav", false);
  m_Mode = mode;
  m_pHeroSheet->SetMode(mode);
  m_pPerks->SetPersonage(m_CurrentHero);
  if (m_pCaptionSurface) {
    m_pCaptionSurface->Clear();
    if (size_t(mode) < m_ModeCaptions.size())
      m_pCaptionSurface->DrawText(m_ModeCaptions[size_t(mode)].c_str(), SI3DRect{0, 10, 200, 30}, 1, 0xFFFFFF,
                                  plat::kTextCenter, true);
  }
  // In weapons mode the accept and cancel buttons appear only where items can be constructed. When
  // hidden they also lose their tooltips, since the hotspots themselves remain.
  const bool buttons = mode != kModeWeapons || (m_ItemPartOn && !m_ConstructionForbidden);
  for (int i = 0; i < 2; ++i) {
    if (m_pFigures[i]) m_pFigures[i]->m_Visible = buttons ? 1 : 0;
    if (size_t(i) < m_Hotspots.size()) m_Hotspots[size_t(i)]->SetTooltipById(buttons ? kHotspotTable[i].tooltip : 0);
  }
  // All mode buttons and the leave button are dimmed first, so that only the button of the current
  // mode ends up bright.
  for (int i = 2; i < kFigures; ++i)
    if (m_pFigures[i]) m_pFigures[i]->SetColour(0.5f, 0.5f, 0.5f);
  if (m_pFigures[2 + mode]) m_pFigures[2 + mode]->SetColour(1, 1, 1);
  if (m_pOwner) m_pOwner->ShowTutorialForScreen(false);
}

// Raises are reverted and picked items returned while the party is still at hand. A camp opened
// from the hero selection is then popped from the owner; otherwise the session is asked to leave
// the zone.
void CI3DScreenCamp::LeaveCamp() {
  if (m_pPerks) m_pPerks->Refresh(false, true);
  ReturnEverything();
  PlayInterfaceSound("buttons\\globalmap\\transit.wav", false);
  if (m_OpenedFromHeroSelection) {
    if (m_pOwner) m_pOwner->RequestPop(0);
  } else {
    CampSession().SendLeaveZone();
  }
}

// ---------------------------------------------------------------------------
// Heroes

void CI3DScreenCamp::SelectHero(int32_t step) {
  CParty* party = Party();
  if (!party || party->m_Personages.empty()) return;
  const auto count = int32_t(party->m_Personages.size());
  // Steps round the party until it meets a human. With three heroes and the current one at 2, a
  // step of 1 tries 0, then 1, then 2. If the search comes back to the current hero, nothing is
  // redrawn; the limit on tries ends it when nobody is human.
  int32_t index = m_CurrentHero;
  for (int32_t tries = 0; tries <= count; ++tries) {
    index += step;
    if (index >= count) index = 0;
    if (index < 0) index = count - 1;
    if (!IsHuman(party->m_Personages[size_t(index)])) continue;
    if (index != m_CurrentHero) {
      m_CurrentHero = index;
      ShowHeroName();
      RedressFigure();
    }
    return;
  }
  // No human hero: the arrows do nothing (the party may come from a save or a host).
}

void CI3DScreenCamp::NextHero() { SelectHero(1); }
void CI3DScreenCamp::PreviousHero() { SelectHero(-1); }

namespace {

// The items of a list by the names the texts give them (else their figure
// keys), joined by ", "; "-" for none.
CString DescribeItems(const CItemList& items) {
  // An axe and three potions read "axe, potion x3"; a count of one is not written, and null
  // entries are skipped.
  CString text;
  CTextManager* texts = g_WorldClient.GetTextManager();
  for (const CSmartPtr<CItem>& item : items) {
    if (!item) continue;
    CString name, description, kind;
    if (texts) texts->FormatItemDescription(*item, name, description, kind);
    if (!text.empty()) text += ", ";
    text += name.empty() ? item->GetTextKey() : name;
    if (item->m_Count > 1) text += " x" + std::to_string(item->m_Count);
  }
  return text.empty() ? CString("-") : text;
}

}  // namespace

// Sections whose hero, party or shop stock is missing are left out of the line. Price and accept
// state are read as they stand, without running UpdateDeal first.
CString CI3DScreenCamp::DescribeForScript() {
  CString about =
      "mode " + std::to_string(m_Mode) + " shop " + (m_pShop ? "yes" : "no") + " hero " + std::to_string(m_CurrentHero);
  if (const CPersonage* hero = GetCurrentPersonage())
    about += " weapons " + DescribeItems(hero->weapons) + "; quick " + DescribeItems(hero->quickItems) + ";";
  if (const CParty* party = Party())
    about += " party " + DescribeItems(party->m_Inventory) + "; money " + std::to_string(party->m_Money);
  if (m_pShopItemStock && m_ItemBuyList)
    about += " stock " + DescribeItems(m_pShopItemStock->m_Inventory) + "; buy " +
             DescribeItems(m_ItemBuyList->m_Inventory) + ";";
  return about + " price " + std::to_string(m_DealPrice) + " accept " + std::to_string(m_CanAccept);
}

// The pointer leads into the party's own list, so changes reach the real hero; fetch it anew after
// anything that may alter the party.
CPersonage* CI3DScreenCamp::GetCurrentPersonage() {
  CParty* party = Party();
  if (!party || m_CurrentHero < 0 || size_t(m_CurrentHero) >= party->m_Personages.size()) return nullptr;
  return &party->m_Personages[size_t(m_CurrentHero)];
}

CMapObject* CI3DScreenCamp::GetPersonageFigure(int32_t hero) {
  // Found by its id each time: the client world can drop its objects under the
  // camp (the party moved on, a connection lost), and a kept pointer would
  // outlive the model.
  if (hero < 0 || size_t(hero) >= m_HasModel.size() || !m_HasModel[size_t(hero)]) return nullptr;
  // The result is a CUnit behind a CMapObject pointer, which is what lets the callers cast it back
  // statically. It can still be null if the client world has dropped the model.
  return CampSession().GetClientUnit(m_ModelIds[size_t(hero)]);
}

void CI3DScreenCamp::ShowHeroName() {
  CPersonage* hero = GetCurrentPersonage();
  if (!hero) return;
  // The model's own name comes first; failing that, the first line of the text "pers " plus the
  // hero's objectName. If neither exists the sheet gets an empty name.
  CString name;
  if (CUnit* model = static_cast<CUnit*>(GetPersonageFigure(m_CurrentHero))) name = model->GetName();
  if (name.empty()) {
    CTextReader* texts = m_pOwner ? m_pOwner->Host().GetTexts() : nullptr;
    CString line;
    if (texts && texts->OpenText(("pers " + hero->objectName).c_str()) && texts->ReadLine(line, 0)) name = line;
  }
  if (m_pHeroSheet) m_pHeroSheet->SetPersonage(m_CurrentHero, name.c_str());
  if (m_pPerks) m_pPerks->SetPersonage(m_CurrentHero);
}

void CI3DScreenCamp::RedressFigure() {
  CPersonage* hero = GetCurrentPersonage();
  auto* model = static_cast<CUnit*>(GetPersonageFigure(m_CurrentHero));
  // The model's weapons are removed from every slot and added again from the hero's list, so call
  // this after the weapons change. RefreshFigure follows even without a model, because the hero
  // sheet must be updated as well.
  if (hero && model) {
    for (int i = CUnit::kWeaponSlots - 1; i >= 0; --i) model->RemoveWeapon(i);
    for (const auto& weapon : hero->weapons)
      if (weapon) model->AddWeapon(weapon.Get());
    model->activeWeapon = hero->activeQuickItem;
  }
  RefreshFigure();
}

void CI3DScreenCamp::RefreshFigure() {
  CPersonage* hero = GetCurrentPersonage();
  auto* model = static_cast<CUnit*>(GetPersonageFigure(m_CurrentHero));
  // Applies changed values without touching the weapons, which is enough when only the hero's
  // record changed. The animation is restarted after the record has been applied.
  if (hero && model) {
    ApplyRecord(*model, *hero);
    model->GetSelectState();
    RestartFigure(*model);
  }
  if (m_pHeroSheet) m_pHeroSheet->SetPersonage(m_CurrentHero, nullptr);
}

// ---------------------------------------------------------------------------
// Frame

void CI3DScreenCamp::Update() {
  CI3DScreen::Update();
  const float dt = GetTimeSeconds();
  // The model turns 2 radians per second, so a frame of 0.05 seconds moves it by 0.1 and a full
  // turn takes about 3.14 seconds. The remainder keeps its sign, so turning backwards gives angles
  // between minus and plus one full turn.
  if (m_ModelTurn == 1) m_ModelAngle += 2.0f * dt;
  if (m_ModelTurn == 2) m_ModelAngle -= 2.0f * dt;
  m_ModelAngle = std::fmod(m_ModelAngle, kTwoPi);
}

bool CI3DScreenCamp::Draw() {
  if (!m_HasWidgets) return CI3DScreen::Draw();
  m_pHoveredItem = nullptr;
  const int x = m_pOwner ? m_pOwner->m_CursorX : 0, y = m_pOwner ? m_pOwner->m_CursorY : 0;
  int32_t help = 0;
  // Buttons come first: if one under the cursor has help, the widgets are not searched. The button
  // of a missing part gives 0, and the search goes on below.
  switch (HotspotAt(x, y)) {
    case 4: help = 105; break;
    case 5: help = 106; break;
    case 11: help = 107; break;
    case 6: help = m_SpellPartOn ? 101 : 0; break;
    case 7: help = ModeAvailable(kModeSpellConstruction) ? 103 : 0; break;
    case 8: help = m_ItemPartOn ? 100 : 0; break;
    case 9: help = ModeAvailable(kModeItemConstruction) ? 102 : 0; break;
    case 10: help = m_ItemPartOn ? 104 : 0; break;
    default: break;
  }
  CItem* found = nullptr;
  // Only visible widgets are asked, in this order, and the first to answer with an item or an area
  // ends the search.
  if (!help) {
    for (CI3DItemObject* w : std::initializer_list<CI3DItemObject*>{
             m_pQuickSlots, m_pSpellSlots, m_pPartyInventory, m_pSpellTradeTable, m_pSpellConstruction,
             m_pShopSpellInventory, m_pItemTradeTable, m_pItemConstruction, m_pRepairTable, m_pShopItemInventory}) {
      if (!w || !w->m_Visible) continue;
      int32_t area = kAreaNone;
      found = w->ItemAt(x, y, area);
      // An empty cell answers with its area, whose help the panel shows.
      if (!found) help = area;
      if (found || help) break;
    }
  }
  m_pHoveredItem = found;
  SStatHover stat;
  // Stats are looked up last, and the perks are asked before the hero sheet. A negative type means
  // that no stat was hit.
  if (!found && !help) {
    if (m_pPerks->m_Visible) stat = m_pPerks->PerkAt(x, y);
    if (stat.type < 0 && m_pHeroSheet->m_Visible) stat = m_pHeroSheet->StatAt(x, y);
  }
  ShowInPanel(m_pHoverPanel, m_HoverShown, found, help, stat.type >= 0 ? &stat : nullptr);
  // Runs every frame so that the deal follows items moved since the last one.
  UpdateDeal();
  CI3DScreen::Draw();
  // The model is drawn after the screen's widgets and therefore lies over them; without a model
  // the figure passed on is null.
  if (m_Mode == kModeWeapons)
    DrawPersonage(g_Visualizator, GetPersonageFigure(m_CurrentHero), m_ModelAngle, 400.0f, true);
  return true;
}

// ---------------------------------------------------------------------------
// Input

void CI3DScreenCamp::OnLButtonDown(uint32_t keys, int x, int y) {
  CI3DScreen::OnLButtonDown(keys, x, y);
  if (!m_HasWidgets) return;
  const int h = HotspotAt(x, y);
  switch (h) {
    case 0:
      // The deal may have changed since the last frame, so m_CanAccept is brought up to date
      // before it is trusted; cancelling does the same.
      UpdateDeal();
      if (m_CanAccept) AcceptDeal();
      break;
    case 1:
      UpdateDeal();
      if (m_CanCancel) CancelDeal();
      break;
    case 2:
    case 3:
      if (m_Mode != kModeWeapons) break;
      PlayInterfaceSound("buttons\\camp\\move.wav", false);
      // The turn goes on in Update until the button is released. Capturing the mouse marks this
      // screen as the one holding it until OnLButtonUp lets go.
      m_ModelTurn = h == 2 ? 1 : 2;
      if (m_pOwner) m_pOwner->m_pCaptured = this;
      break;
    default:
      // Clicking the button of the current mode does nothing. Hotspot 11 becomes 7, which m_Mode
      // cannot equal, so it is passed on each time.
      if (h >= 4 && h <= 11 && h - 4 != m_Mode) SetMode(h - 4);
      break;
  }
}

void CI3DScreenCamp::OnLButtonUp(uint32_t keys, int x, int y) {
  CI3DScreen::OnLButtonUp(keys, x, y);
  // The capture is released only if this screen holds it, but the turning stops in any case.
  if (m_pOwner && m_pOwner->m_pCaptured == this) m_pOwner->m_pCaptured = nullptr;
  m_ModelTurn = 0;
}

void CI3DScreenCamp::OnKeyDown(int key, int repeat, int flags) {
  // Key 27 is Escape and leaves the camp. Enter (13) and Backspace (8) serve the chat in network
  // games only; otherwise they go to the base screen like other keys.
  if (key == 27) {
    SetMode(kModeLeave);
    m_Handled = 1;
    return;
  }
  if (m_pOwner && m_pOwner->Host().IsNetworkGame()) {
    if (key == 13) {
      m_pOwner->ActivateChat();
      m_Handled = 1;
      return;
    }
    if (key == 8) {
      m_pOwner->ClearChat();
      m_Handled = 1;
      return;
    }
  }
  CI3DScreen::OnKeyDown(key, repeat, flags);
}

// A click on an area switches the inventories to matching goods. Area 14 sets the party to
// category 0 and cycles the shop's items over four categories from 0; area 13 sets the party to 2
// and the shop straight to 5.
void CI3DScreenCamp::OnAreaClicked(int32_t area, int32_t) {
  // The party inventory's category, then what the shop inventory does:
  // switch to `first` (count 0) or cycle over `count` categories from it.
  struct SAreaFilter {
    int32_t area, partyCategory;
    bool spells;
    int32_t first, count;
  };
  static constexpr SAreaFilter kFilters[] = {
      {13, 2, false, 5, 0}, {14, 0, false, 0, 4}, {15, 0, false, 4, 0},
      {19, 2, true, 5, 0},  {20, 1, true, 0, 3},  {21, 1, true, 3, 2},
  };
  // These areas concern the party inventory alone, so the shop's category is left as it is.
  if ((area >= 1 && area <= 10) || area == 16) {
    if (m_pPartyInventory) m_pPartyInventory->SwitchCategory(2);
    return;
  }
  for (const SAreaFilter& f : kFilters) {
    if (f.area != area) continue;
    if (m_pPartyInventory) m_pPartyInventory->SwitchCategory(f.partyCategory);
    // The shop inventory is null when its part is off; the party's category has been switched by
    // then anyway.
    CI3DObjectInventoryItems* shop = f.spells ? m_pShopSpellInventory : m_pShopItemInventory;
    if (shop && f.count)
      shop->CycleCategory(f.first, f.count);
    else if (shop)
      shop->SwitchCategory(f.first);
  }
}

void CI3DScreenCamp::OnChildClosed(int result) {
  if (result != kPutAwayWeaponResult) return;
  CPersonage* hero = GetCurrentPersonage();
  CParty* party = Party();
  if (!hero || !party || hero->weapons.empty()) return;
  // The smart pointer holds the weapon while it is moved from the hero to the party. Only the
  // first weapon is put away.
  CSmartPtr<CItem> weapon = hero->weapons.front();
  CItem* added = party->AddItem(weapon.Get(), true, true);
  hero->RemoveFromList2(weapon.Get());
  // The active item is reset before RedressFigure, which copies it to the model.
  hero->activeQuickItem = -1;
  SelectIn(m_pPartyInventory, added);
  RedressFigure();
}

void CI3DScreenCamp::ShowInPanel(CI3DObjectItemInfo* panel, CString& shown, CItem* item, int32_t help,
                                 const SStatHover* stat) {
  // `shown` remembers what the panel displays, so calling this every frame with the same help does
  // not fill the panel again. An item takes precedence over help, and help over a stat.
  if (!panel) return;
  if (item) {
    // The panel itself skips an equal item.
    panel->SetItem(item);
    // This mark differs from every help, stat or empty key, so the next call without an item does
    // change the panel.
    shown = "item";
    return;
  }
  CString key = "-";
  if (help)
    key = "help " + std::to_string(help);
  else if (stat)
    key = "stat " + std::to_string(stat->type) + " " + std::to_string(stat->index) + " " +
          std::to_string(stat->location) + " " + stat->key;
  // Help 105 gives the key "help 105"; the next frame builds the same key and stops here.
  if (key == shown) return;
  shown = key;
  if (help)
    panel->ShowHelp(help);
  else if (stat)
    panel->ShowStatHelp(*stat);
  else
    panel->SetItem(nullptr);
}

void CI3DScreenCamp::SelectIn(CI3DObjectInventoryItems* inventory, CItem* item) {
  if (inventory && item) inventory->SelectItem(item);
}
