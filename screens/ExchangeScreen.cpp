/*
 * Lets two players trade goods and money, reaching the chat session only through IExchangeLink.
 * Clicked items move at once between the party and the own offer, while offered money stays in the
 * party and is only noted in the offer; each change is published to the partner. Update watches
 * the exchange: when it is no longer live, the offered items go back to the party and the screen
 * leaves the zone. A completed trade arrives instead through DeliverTradeToExchangeScreen, and
 * CompleteTrade rebuilds the party from its result. m_Leaving marks that either end has been
 * reached and stops further moves.
 */
#include "screens/ExchangeScreen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "interface/I3DEditBox.h"
#include "interface/I3DFigure.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "interface/InventoryStrip.h"
#include "interface/ItemInfo.h"
#include "interface/ItemTables.h"
#include "net/ChatClient.h"
#include "net/ChatGame.h"
#include "net/Party.h"
#include "net/SessionObjects.h"
#include "rules/Item.h"
#include "screens/ScriptWords.h"
#include "world/GameSession.h"

namespace {

constexpr int32_t kTextureFormat = 3;
constexpr uint32_t kPartnerStateColour = 10999780;

// Answers from the real chat client and game session whenever no other link is set.
IExchangeLink g_DefaultExchangeLink;
IExchangeLink* g_ExchangeLink = nullptr;

CChatClient* Chat() { return g_pChatClient.Get(); }

CString Text(const char* key) {
  CString text;
  FindInterfaceText(key, text);
  return text;
}

}  // namespace

// --- the chat session as the screen sees it ---

void SetExchangeLink(IExchangeLink* link) { g_ExchangeLink = link; }
// Setting a null link brings the default one back.
IExchangeLink& ExchangeLink() { return g_ExchangeLink ? *g_ExchangeLink : g_DefaultExchangeLink; }

CParty* IExchangeLink::GetOwnOffer() { return Chat() ? Chat()->m_TradeParty.get() : nullptr; }
CParty* IExchangeLink::GetPartnerOffer() { return Chat() ? Chat()->m_PartnerParty.get() : nullptr; }
CParty* IExchangeLink::GetParty() { return g_GameSession.GetParty(); }
// True while the exchange object is alive and not done, and the own proposal is still one of its
// two sides. A proposal that exists but belongs to neither side does not count, and Update then
// closes the screen.
bool HasLiveExchange(const CChatClient* chat) {
  if (!chat || !IsLinkObjectAlive(chat->m_Exchange) || chat->m_Exchange->m_Done) return false;
  // Left after accepting: the screen stays for the host's word on the trade.
  if (chat->m_Leaving) return true;
  if (!chat->m_OwnProposal) return false;
  const CChatItemXCHG& exchange = *chat->m_Exchange;
  const CChatItemProposal* own = chat->m_OwnProposal.Get();
  return exchange.m_FirstProposal.Get() == own || exchange.m_SecondProposal.Get() == own;
}

bool IExchangeLink::IsExchangeLive() { return HasLiveExchange(Chat()); }
bool IExchangeLink::HasOwnProposal() { return Chat() && Chat()->m_OwnProposal; }
bool IExchangeLink::IsOwnAccepted() { return HasOwnProposal() && Chat()->m_OwnProposal->m_Accepted != 0; }
// Needs the partner's proposal as well as the valid mark on the offer; until both hold, the screen
// shows nothing of the partner's goods or money.
bool IExchangeLink::IsPartnerValid() { return Chat() && Chat()->FindPartnerProposal() && Chat()->m_PartnerOfferValid; }
bool IExchangeLink::IsPartnerAccepted() {
  CChatItemProposal* partner = Chat() ? Chat()->FindPartnerProposal() : nullptr;
  return partner && partner->m_Accepted != 0;
}
void IExchangeLink::Publish() {
  // An offer made again as it stands would take a new stamp and withdraw the
  // partner's acceptance of the very same goods.
  if (Chat() && Chat()->m_OwnProposal && !Chat()->OwnOfferStands()) Chat()->BuildExchangeItemList();
}
bool IExchangeLink::Accept(const CParty& party) { return Chat() && Chat()->AcceptOffer(party) != nullptr; }
void IExchangeLink::Withdraw() {
  if (Chat()) Chat()->WithdrawExchange();
}
void IExchangeLink::Cancel() {
  if (Chat()) Chat()->CancelExchange();
}
void IExchangeLink::LeaveZone() { g_GameSession.SendLeaveZone(); }

// --- the screen ---

CI3DScreenExchange::CI3DScreenExchange(CInterface3D* owner) : CI3DItemScreen(owner) {}

CI3DScreenExchange::~CI3DScreenExchange() = default;

void CI3DScreenExchange::CreateLayout() {
  m_LayoutRect = {0, 0, 800, 600};
  m_Leaving = 0;
  AddTexture("campinfo", kTextureFormat);
  // The order matters: OnLButtonDown compares HotspotAt's index with the accept, withdraw and
  // leave constants.
  const struct {
    SI3DRect spot;
    int tip;
  } spots[] = {{{12, 450, 52, 490}, 41000}, {{148, 450, 188, 490}, 41001}, {{740, 460, 780, 490}, 41003}};
  for (const auto& s : spots) {
    CI3DHotspot* hotspot = AddHotspot();
    hotspot->SetRect(s.spot.left, s.spot.top, s.spot.right, s.spot.bottom);
    hotspot->SetTooltipById(s.tip);
  }
  // The figures are reached by index as well, but there are four of them against three hotspots:
  // the spare one has no hotspot and is hidden below, so figure and hotspot numbers are not
  // interchangeable.
  const struct {
    SI3DRect place;
    int32_t texels[4];
  } figures[] = {{{12, 450, 52, 490}, {165, 172, 205, 212}},
                 {{148, 450, 188, 490}, {165, 214, 205, 254}},
                 {{12, 150, 52, 190}, {165, 172, 205, 212}},
                 {{740, 460, 780, 490}, {125, 224, 165, 254}}};
  for (const auto& f : figures)
    if (CI3DFigure* figure = AddFigure(nullptr))
      figure->BuildQuad(3, 100, float(f.place.left), float(f.place.top), float(f.place.right), float(f.place.bottom),
                        f.texels[0], f.texels[1], f.texels[2], f.texels[3]);
  // AddFigure's result is tested above, so the count is checked before the list is indexed up to
  // the leave figure.
  if (m_Figures.size() > size_t(kLeaveFigure)) {
    m_Figures[kSpareFigure]->m_Visible = 0;
    m_Figures[kLeaveFigure]->SetColour(0.5f, 0.5f, 0.5f);
  }
  CreateCampBackground();
  if (m_pCampBackground) m_pCampBackground->MoveLeftBar(300);

  IExchangeLink& link = ExchangeLink();
  // Both offers are looked up once here and kept as plain pointers for the life of the screen, so
  // they must stay in place that long. The party is asked for again wherever it is needed.
  m_pOwnOffer = link.GetOwnOffer();
  m_pPartnerOffer = link.GetPartnerOffer();
  // The screen starts with an empty offer; nothing from an earlier exchange may be offered again.
  if (m_pOwnOffer) m_pOwnOffer->Clear(true);
  CParty* party = link.GetParty();

  m_pInfo = static_cast<CI3DObjectItemInfo*>(AddChild(new CI3DObjectItemInfo(m_pOwner, this)));
  m_pInfo->Create(600, 100);
  m_pPartyInventory =
      static_cast<CI3DObjectInventoryItems*>(AddChild(new CI3DObjectInventoryItems(this, kPanelInventory)));
  if (party) m_pPartyInventory->SetupPage(&party->m_Inventory, false);
  m_pPartyInventory->SetMode(0);
  m_pFaces = static_cast<CI3DObjectInventoryFaces*>(AddChild(new CI3DObjectInventoryFaces(this, kPanelInventory)));
  m_pFaces->SetupMerchantPage(&m_FacesList, true, true);
  m_pTradeTable = static_cast<CI3DTradeTable*>(AddChild(new CI3DTradeTable(this)));
  // The table works on the offers' own inventories, partner's first and own second; a side without
  // an offer gets a null page.
  m_pTradeTable->SetupTablePages(m_pPartnerOffer ? &m_pPartnerOffer->m_Inventory : nullptr,
                                 m_pOwnOffer ? &m_pOwnOffer->m_Inventory : nullptr, false, true);
  m_pMoneyBox = static_cast<CI3DEditBox*>(AddChild(new CI3DEditBox(m_pOwner, 0, 350, 200, 366)));
  // The limit of nine digits is what Update's conversion relies on: 999999999 still fits an int32,
  // whose largest value is 2147483647.
  m_pMoneyBox->SetLayout(CI3DEditBox::kDigits, true, 1, 9, 0xFFFFFF, 3257343);
  m_pMoneyBox->SetText("");
  // The empty text counts as a change: the first frame offers money 0
  // (published only where the proposal offers something else).
  m_pMoneyBox->m_Changed = 1;

  m_pState = AddSurface(new CI3DSurface(m_pOwner, SI3DRect{0, 410, 200, 450}, CI3DSurface::kColorKey));
  m_pOfferHeader = AddSurface(new CI3DSurface(m_pOwner, SI3DRect{0, 310, 200, 350}, CI3DSurface::kColorKey));
  m_pPartnerMoney = AddSurface(new CI3DSurface(m_pOwner, SI3DRect{0, 210, 200, 270}, CI3DSurface::kColorKey));
  m_pPartnerState = AddSurface(new CI3DSurface(m_pOwner, SI3DRect{0, 110, 200, 170}, CI3DSurface::kColorKey));
}

// Moves a clicked item to the other side: from the party's strip into the own offer, from the
// trade table back to the party. Clicks on other panels, and any click after the screen began
// leaving, change nothing.
void CI3DScreenExchange::OnItemClicked(CItem* item, int32_t panel) {
  IExchangeLink& link = ExchangeLink();
  CParty* party = link.GetParty();
  if (!item || !party || !m_pOwnOffer || m_Leaving) return;
  if (panel == kPanelInventory) {
    PlayInterfaceSound("buttons\\camp\\put_on.wav", false);
    // The destination comes before the source, and kOfferCapacity limits the offer. Accept applies
    // the same limit to the partner's side.
    MoveItem(this, item, m_pOwnOffer, party, kOfferCapacity, true, false);
  } else if (panel == kPanelItemTrade) {
    // Only the own offer's items go back; the partner's stay where they are.
    const auto& own = m_pOwnOffer->m_Inventory;
    if (std::none_of(own.begin(), own.end(), [item](const auto& entry) { return entry.Get() == item; })) return;
    PlayInterfaceSound("buttons\\camp\\put_off.wav", false);
    // The selection goes by the item MoveItem returns, not by the one clicked; a null result
    // selects nothing.
    if (CItem* back = MoveItem(this, item, party, m_pOwnOffer, 0, false, false))
      if (m_pPartyInventory) m_pPartyInventory->SelectItem(back);
  } else {
    return;
  }
  // Reached even if MoveItem moved nothing; the default link then sends nothing, because the
  // published offer still stands.
  link.Publish();
}

CString CI3DScreenExchange::DescribeForScript() {
  IExchangeLink& link = ExchangeLink();
  const CParty* party = link.GetParty();
  CString about = "party " + (party ? DescribeGoodsForScript(*party) : CString("-"));
  about += "; offer " + (m_pOwnOffer ? DescribeGoodsForScript(*m_pOwnOffer) : CString("-")) + " accepted " +
           (link.IsOwnAccepted() ? "1" : "0");
  about += "; partner ";
  if (link.IsPartnerValid() && m_pPartnerOffer)
    about += DescribeGoodsForScript(*m_pPartnerOffer) + " accepted " + (link.IsPartnerAccepted() ? "1" : "0");
  else
    about += "-";
  return about;
}

// Accepts only with an own proposal that is not accepted yet and enough money in the party. The
// offered sum has not been taken from the party, so it is compared in full: offering 300 with 250
// at hand is refused. Any failed condition, or a refusal by the link, ends in the cancel sound.
void CI3DScreenExchange::Accept() {
  IExchangeLink& link = ExchangeLink();
  CParty* party = link.GetParty();
  // A partner offer beyond the table's capacity is never taken.
  const bool partnerFits = !m_pPartnerOffer || m_pPartnerOffer->m_Inventory.size() <= size_t(kOfferCapacity);
  if (party && m_pOwnOffer && link.HasOwnProposal() && !link.IsOwnAccepted() && partnerFits &&
      party->m_Money >= m_pOwnOffer->m_Money && link.Accept(*party)) {
    PlayInterfaceSound("buttons\\camp\\buy.wav", false);
    return;
  }
  PlayInterfaceSound("buttons\\messbox\\cancel.wav", false);
}

// Takes back the own acceptance, not the offer: without an acceptance it does nothing and stays
// silent.
void CI3DScreenExchange::Withdraw() {
  IExchangeLink& link = ExchangeLink();
  if (!link.HasOwnProposal() || !link.IsOwnAccepted()) return;
  PlayInterfaceSound("buttons\\messbox\\cancel.wav", false);
  link.Withdraw();
}

// Only cancels the exchange. The screen itself goes later, when Update finds the exchange no
// longer live or a completed trade is delivered.
void CI3DScreenExchange::Leave() {
  PlayInterfaceSound("buttons\\globalmap\\transit.wav", false);
  ExchangeLink().Cancel();
}

void CI3DScreenExchange::OnLButtonDown(uint32_t keys, int x, int y) {
  CI3DItemScreen::OnLButtonDown(keys, x, y);
  switch (HotspotAt(x, y)) {
    case kAcceptSpot: Accept(); break;
    case kWithdrawSpot: Withdraw(); break;
    case kLeaveSpot: Leave(); break;
    default: break;
  }
}

void CI3DScreenExchange::OnKeyDown(int key, int repeat, int flags) {
  CI3DItemScreen::OnKeyDown(key, repeat, flags);
  // A key the base screen has used is not acted on twice.
  if (m_Handled) return;
  switch (key) {
    // 27 is Escape, which cancels like the leave button but without its sound; 13 is Enter and 8
    // Backspace. Other keys return before m_Handled is set and so stay unhandled.
    case 27: ExchangeLink().Cancel(); break;
    case 13: m_pOwner->ActivateChat(); break;
    case 8: m_pOwner->ClearChat(); break;
    default: return;
  }
  m_Handled = 1;
}

void CI3DScreenExchange::LeaveZone() {
  // Set with the request to leave, so that Update stops at its first test and asks no second time.
  m_Leaving = 1;
  ExchangeLink().LeaveZone();
}

void CI3DScreenExchange::Update() {
  CI3DItemScreen::Update();
  if (m_Leaving) return;
  IExchangeLink& link = ExchangeLink();
  CParty* party = link.GetParty();
  // A missing party or own offer also ends the screen, since no trade can go on without them.
  if (!link.IsExchangeLive() || !party || !m_pOwnOffer) {
    // Gone without completing: the own offer goes back to the party, once.
    if (party && m_pOwnOffer) MoveAllItems(party, m_pOwnOffer);
    LeaveZone();
    return;
  }
  if (m_pMoneyBox && m_pMoneyBox->m_Changed) {
    // The mark is cleared before the text is read, so each edit is published once. An empty text
    // converts to 0.
    m_pMoneyBox->m_Changed = 0;
    // Digits only, at most nine: always an int32.
    m_pOwnOffer->m_Money = int32_t(std::strtol(m_pMoneyBox->m_Text.c_str(), nullptr, 10));
    link.Publish();
  }
}

// Replaces the party's goods with those of trade.ownParty plus the partner's. The items of
// trade.ownGoods are simply not added; only its money is used. trade.ownParty must be a separate
// object from the live party, whose inventory is emptied before the copying starts.
void CI3DScreenExchange::CompleteTrade(const STradeResult& trade) {
  CParty* party = ExchangeLink().GetParty();
  if (!party || !trade.ownParty || !trade.partnerGoods || !trade.ownGoods) return;
  party->ClearInventory();
  for (const CParty* from : {trade.ownParty, trade.partnerGoods})
    for (const CSmartPtr<CItem>& item : from->m_Inventory)
      if (item) party->AddItem(item.Get(), true, true);
  // With 500 in the party, 120 from the partner and 200 given, 420 remain. The sum is made in 64
  // bits so that large amounts cannot overflow before PartyMoney turns it into the party's money.
  party->m_Money = PartyMoney(int64_t(trade.ownParty->m_Money) + trade.partnerGoods->m_Money - trade.ownGoods->m_Money);
  // Both offers are spent: nothing of them may go back to the party after.
  if (m_pOwnOffer) m_pOwnOffer->ClearInventory(), m_pOwnOffer->m_Money = 0;
  if (m_pPartnerOffer) m_pPartnerOffer->ClearInventory(), m_pPartnerOffer->m_Money = 0;
  // The strip still lists the goods from before the trade, so it is rebuilt once the inventory is
  // final.
  if (m_pPartyInventory) m_pPartyInventory->RebuildList();
  LeaveZone();
}

// Records each text under its group number even when there is no surface to draw on, so m_Shown
// holds what the frame meant to show. With block set the text goes through DrawTextBlock,
// otherwise it is drawn as a single text.
void CI3DScreenExchange::DrawSurfaceText(int index, CI3DSurface* surface, const CString& text, const SI3DRect& rect,
                                         bool block, uint32_t colour) {
  m_Shown[index].push_back(text);
  if (!surface) return;
  if (block)
    surface->DrawTextBlock(text.c_str(), rect, 2, 1, colour, plat::kTextCenter, true);
  else
    surface->DrawText(text.c_str(), rect, 1, colour, plat::kTextCenter, true);
}

bool CI3DScreenExchange::Draw() {
  IExchangeLink& link = ExchangeLink();
  // What lies under the mouse: an item of the party, else of the table, else a
  // help number. The widgets take screen points, as their clicks do.
  const SI3DPoint point{m_pOwner->m_CursorX, m_pOwner->m_CursorY};
  // ItemAt reports a help number through its last argument. The two are kept apart so that the
  // party's number wins over the table's when neither has an item under the mouse.
  int32_t area = 0, tableArea = 0;
  CItem* hovered = m_pPartyInventory ? m_pPartyInventory->ItemAt(point.x, point.y, area) : nullptr;
  if (!hovered && m_pTradeTable) hovered = m_pTradeTable->ItemAt(point.x, point.y, tableArea);
  if (m_pInfo) {
    if (hovered)
      m_pInfo->SetItem(hovered);
    else if (area || tableArea)
      m_pInfo->ShowHelp(area ? area : tableArea);
    else
      m_pInfo->SetItem(nullptr);
  }
  for (std::vector<CString>& shown : m_Shown) shown.clear();
  // Surfaces and records start empty each frame: the partner's texts are drawn only while the
  // offer is valid, and old ones would otherwise stay on show.
  for (CI3DSurface* surface : m_Surfaces) surface->Clear();
  const CParty* party = link.GetParty();
  char money[64];
  // The buffer's size bounds the line: a longer translated text is cut off, not written past the
  // end.
  std::snprintf(money, sizeof money, "%s %d", Text("xch_current_money").c_str(), party ? int(party->m_Money) : 0);
  DrawSurfaceText(0, m_pState, money, {0, 0, 200, 20}, false);
  DrawSurfaceText(0, m_pState, Text("xch_accept"), {0, 20, 200, 40}, false);
  DrawSurfaceText(1, m_pOfferHeader, Text("xch_money_offer"), {20, 0, 180, 20}, true);
  if (link.IsPartnerValid()) {
    DrawSurfaceText(2, m_pPartnerMoney, Text("xch_money_remote"), {20, 0, 180, 20}, true);
    DrawSurfaceText(2, m_pPartnerMoney, std::to_string(m_pPartnerOffer ? m_pPartnerOffer->m_Money : 0),
                    {0, 40, 200, 60}, false);
    DrawSurfaceText(3, m_pPartnerState, Text("xch_remote_header"), {20, 0, 180, 20}, true);
    DrawSurfaceText(3, m_pPartnerState, Text(link.IsPartnerAccepted() ? "xch_remote_ok" : "xch_remote_cancel"),
                    {0, 40, 200, 60}, false, kPartnerStateColour);
  }
  if (m_Figures.size() > size_t(kWithdrawFigure)) {
    // The two buttons are opposites: the one that can act now has full brightness, the other half.
    const bool accepted = link.IsOwnAccepted();
    const float accept = accepted ? 0.5f : 1.0f, withdraw = accepted ? 1.0f : 0.5f;
    m_Figures[kAcceptFigure]->SetColour(accept, accept, accept);
    m_Figures[kWithdrawFigure]->SetColour(withdraw, withdraw, withdraw);
  }
  return CI3DItemScreen::Draw();
}

void CI3DScreenExchange::Close() {
  // The info panel lets go of its item before the base class closes the screen.
  if (m_pInfo) m_pInfo->SetItem(nullptr);
  CI3DItemScreen::Close();
}

// Searches from the top screen down and gives the trade to the first exchange screen found.
// Without an interface the index starts at -1, the loop is skipped and the result is false, which
// tells the caller that no screen took the trade.
bool DeliverTradeToExchangeScreen(const STradeResult& trade) {
  for (int i = g_Interface3D ? g_Interface3D->GetScreenCount() - 1 : -1; i >= 0; --i)
    if (auto* exchange = dynamic_cast<CI3DScreenExchange*>(g_Interface3D->GetScreen(i))) {
      exchange->CompleteTrade(trade);
      return true;
    }
  return false;
}
