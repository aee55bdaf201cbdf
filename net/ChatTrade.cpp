// The client's side of trades between players: the own proposal built from
// the trade party, the partner's goods read back into the partner party,
// acceptances with snapshots of the agreed pair, and the finished trade
// handed to the interface.
#include <algorithm>

#include "foundation/CaptionFormat.h"
#include "foundation/MemorySave.h"
#include "net/ChatClient.h"
#include "net/ChatGame.h"
#include "net/NetLog.h"
#include "net/Party.h"

// An item as it travels in a CChatItem: its spell (key -1 when none; else the
// key, kind, type word and state), then its kind, type word and state.
void WriteTradeItem(CItem& item, CMemorySave& out) {
  out.Clear();
  CSpell* spell = item.GetSpell();
  out.Write<int32_t>(spell ? spell->GetKey() : -1);
  if (spell) {
    out.Write<int32_t>(spell->GetKind());
    out.Write<int32_t>(spell->GetUserWord());
    spell->Save(out);
  }
  out.Write<int32_t>(item.GetKind());
  out.Write<int32_t>(item.GetUserWord());
  item.Save(out);
  out.Seek(0);
}

// Reads one item into the party: false (nothing kept) for an unknown kind, a
// spell key the party already uses, or a state cut short.
bool ReadTradeItem(CMemorySave& data, CParty& party) {
  data.Seek(0);
  int32_t spellKey = -1;
  if (!data.Read(spellKey)) return false;
  CSmartPtr<CGameBase> spell;
  if (spellKey != -1) {
    int32_t kind = 0, word = 0;
    if (!data.Read(kind) || !data.Read(word)) return false;
    if (party.m_SpellManager->Find(spellKey)) return false;
    spell = party.m_SpellManager->CreateObject(kind, spellKey);
    if (!spell) return false;
    spell->SetUserWord(word);
    if (!spell->Load(data)) return false;
  }
  int32_t kind = 0, word = 0;
  if (!data.Read(kind) || !data.Read(word)) return false;
  CSmartPtr<CGameBase> made = party.m_ItemManager->CreateObject(kind, -1);
  CItem* item = dynamic_cast<CItem*>(made.Get());
  if (!item) return false;
  item->SetUserWord(word);
  // A stack the peer makes up is refused like a state cut short.
  if (!item->Load(data) || item->m_Count < 1 || item->m_Count > kMaxTradeStack) return false;
  // The item made in the party's own managers stays (with its spell under
  // its key), unless it stacks onto an equal one.
  const bool equal = std::any_of(party.m_Inventory.begin(), party.m_Inventory.end(),
                                 [item](const CSmartPtr<CItem>& held) { return held && held->IsEqual(*item); });
  if (equal)
    party.AddItem(item, true, true);
  else
    party.m_Inventory.emplace_back(item);
  return true;
}

bool IsOfferWhole(const CChatItemProposal& offer) {
  return std::all_of(offer.m_Items.begin(), offer.m_Items.end(), [](const CPtr<CChatItem>& item) {
    return IsLinkObjectAlive(item) && item->m_ItemData.GetSize() != 0;
  });
}

bool HearOffer(const CChatItemProposal& offer, std::string& heard) {
  heard.assign(reinterpret_cast<const char*>(&offer.m_OfferStamp), sizeof offer.m_OfferStamp);
  heard.append(reinterpret_cast<const char*>(&offer.m_Money), sizeof offer.m_Money);
  for (const CPtr<CChatItem>& item : offer.m_Items) {
    const bool here = IsLinkObjectAlive(item);
    const uint32_t size = here ? item->m_ItemData.GetSize() : 0xFFFFFFFFu;
    heard.append(reinterpret_cast<const char*>(&size), sizeof size);
    if (here) heard.append(reinterpret_cast<const char*>(item->m_ItemData.GetBuffer()), size);
  }
  return IsOfferWhole(offer);
}

SOfferSnapshot::SOfferSnapshot()
    : ownGoods(std::make_unique<CParty>()),
      partnerGoods(std::make_unique<CParty>()),
      ownParty(std::make_unique<CParty>()) {
  ownGoods->Init();
  partnerGoods->Init();
  ownParty->Init();
}
SOfferSnapshot::~SOfferSnapshot() = default;

void CChatClient::InitTradeParties() {
  m_TradeParty = std::make_unique<CParty>();
  m_PartnerParty = std::make_unique<CParty>();
  m_TradeParty->Init();
  m_PartnerParty->Init();
}

void CChatClient::StartProposal(CChatPerson* partner) {
  CChatPerson* own = GetOwnPerson();
  // Not while an exchange left after accepting waits for the host's word.
  if (!own || m_Leaving) return;
  CChatItemProposal* proposal = new CChatItemProposal;
  proposal->m_FromPerson = own;
  proposal->m_ToPerson = partner;
  m_OwnProposal = proposal;
  m_PartnerOfferHeard.clear();
}

CChatItemProposal* CChatClient::GetOwnProposal() {
  WithdrawExchange();
  return m_OwnProposal;
}

void CChatClient::WithdrawExchange() {
  if (m_OwnProposal && m_OwnProposal->m_Accepted) {
    m_OwnProposal->m_Accepted = 0;
    m_OwnProposal->Changed();
  }
}

void CChatClient::BuildExchangeItemList() {
  CChatItemProposal* own = m_OwnProposal;
  if (!own) return;
  std::vector<CPtr<CChatItem>> kept;
  kept.swap(own->m_Items);
  own->m_Money = m_TradeParty->m_Money;
  for (auto& item : m_TradeParty->m_Inventory) {
    if (!item) continue;
    CPtr<CChatItem> made = new CChatItem;
    WriteTradeItem(*item, made->m_ItemData);
    // An item offered again as it was keeps its object: its number and
    // change number on the link stay, the partner sees nothing go and come.
    const CMemorySave& data = made->m_ItemData;
    auto same = std::find_if(kept.begin(), kept.end(), [&](const CPtr<CChatItem>& old) {
      const CMemorySave& o = old->m_ItemData;
      return o.GetSize() == data.GetSize() && std::equal(o.GetBuffer(), o.GetBuffer() + o.GetSize(), data.GetBuffer());
    });
    if (same != kept.end()) {
      made = *same;
      kept.erase(same);
    }
    own->m_Items.push_back(made);
  }
  ++own->m_OfferStamp;
  own->m_Accepted = 0;
  own->Changed();
  // The items left in `kept` go with it: the link withdraws them.
}

bool CChatClient::OwnOfferStands() const {
  const CChatItemProposal* own = m_OwnProposal;
  if (!own || own->m_Money != m_TradeParty->m_Money) return false;
  size_t at = 0;
  CMemorySave data;
  for (const auto& item : m_TradeParty->m_Inventory) {
    if (!item) continue;
    if (at == own->m_Items.size() || !IsLinkObjectAlive(own->m_Items[at])) return false;
    WriteTradeItem(*item, data);
    const CMemorySave& offered = own->m_Items[at++]->m_ItemData;
    if (offered.GetSize() != data.GetSize() ||
        !std::equal(data.GetBuffer(), data.GetBuffer() + data.GetSize(), offered.GetBuffer()))
      return false;
  }
  return at == own->m_Items.size();
}

CChatItemProposal* CChatClient::FindPartnerProposal() const {
  return FindCounterProposalIn(m_Proposals, m_OwnProposal.Get());
}

SOfferSnapshot* CChatClient::AcceptOffer(const CParty& ownParty) {
  CChatItemProposal* partner = FindPartnerProposal();
  // Only an offer read whole is accepted: the snapshot is what this side
  // applies when the host says done, and the partner gives what it offers.
  // Without the exchange here, its arrival would clear the snapshot.
  if (!partner || !m_PartnerOfferValid || !IsLinkObjectAlive(m_Exchange) || m_Exchange->m_Done) return nullptr;
  // What this side accepts is the offer as heard: a partner may change its
  // goods under a stamp it wrote before.
  std::string heard;
  if (!HearOffer(*partner, heard)) return nullptr;
  // Money the party could not hold after the trade would be lost to it: the
  // trade is not accepted, and the player is told why.
  if (int64_t(ownParty.m_Money) - m_TradeParty->m_Money + partner->m_Money > INT32_MAX) {
    ChatGame().AddChatMessage(
        FormatCaption(ChatGame().LookUpText("lmp_trade_refused"),
                      {IsLinkObjectAlive(partner->m_FromPerson) ? partner->m_FromPerson->m_PlayerName.c_str() : "?",
                       "more money than the party can hold"}),
        0);
    return nullptr;
  }
  CChatItemProposal& own = *m_OwnProposal;
  // A partner may make a new proposal, or change its goods, under a stamp an
  // acceptance of this side names already, and the host may have finished
  // that pair: the own offer is made anew under a new stamp, so that the
  // host's word on the exchange names one pair only.
  if (std::any_of(m_Snapshots.begin(), m_Snapshots.end(), [&](const SOfferSnapshot& s) {
        return s.offerStamp == own.m_OfferStamp && s.seenStamp == partner->m_OfferStamp && s.heard != heard;
      }))
    ++own.m_OfferStamp;
  own.m_Accepted = 1;
  own.m_SeenStamp = partner->m_OfferStamp;
  own.Changed();
  if (SOfferSnapshot* existing = FindSnapshot(own.m_OfferStamp, own.m_SeenStamp, heard)) return existing;
  SOfferSnapshot& s = m_Snapshots.emplace_back();
  s.seenStamp = own.m_SeenStamp;
  s.offerStamp = own.m_OfferStamp;
  s.heard = std::move(heard);
  s.ownGoods->CopyFrom(*m_TradeParty);
  s.partnerGoods->CopyFrom(*m_PartnerParty);
  s.ownParty->CopyFrom(ownParty);
  return &s;
}

// The exchange goes with the own proposal: its removal, heard later, would
// otherwise take a proposal made after it. After an acceptance given in it,
// though, the host may have finished it already: the exchange and the
// snapshots stay until its word comes, done (the trade is carried out) or
// gone (nothing moved), so that the goods given are never kept as well.
void CChatClient::CancelExchange() {
  CChatItemProposal* own = m_OwnProposal.Get();
  CChatItemXCHG* exchange = m_Exchange.Get();
  if (own && !m_Snapshots.empty() && IsLinkObjectAlive(exchange) && !exchange->m_Done &&
      (exchange->m_FirstProposal.Get() == own || exchange->m_SecondProposal.Get() == own)) {
    m_LeftFirst = exchange->m_FirstProposal.Get() == own;
    m_Leaving = true;
    m_OwnProposal = nullptr;
    m_PartnerOfferHeard.clear();
    return;
  }
  if (!m_Leaving) DropExchange();
}

SOfferSnapshot* CChatClient::FindSnapshot(int32_t offerStamp, int32_t seenStamp, const std::string& heard) {
  for (SOfferSnapshot& s : m_Snapshots)
    if (s.offerStamp == offerStamp && s.seenStamp == seenStamp && s.heard == heard) return &s;
  return nullptr;
}

void CChatClient::RefreshPartnerOffer() {
  CChatItemProposal* partner = FindPartnerProposal();
  if (!partner) return;
  if (!IsOfferWhole(*partner)) {
    // Not all there yet: the party keeps what was read, but it is not this
    // offer, so it cannot be accepted until the rest arrives.
    m_PartnerOfferValid = false;
    return;
  }
  m_PartnerParty->Clear(true);
  // Money offered is what a party holds: never below 0.
  m_PartnerOfferValid = partner->m_Money >= 0;
  if (!m_PartnerOfferValid) NetLogLine("ERROR: negative money in the partner's offer");
  m_PartnerParty->m_Money = std::max(partner->m_Money, 0);
  for (const CPtr<CChatItem>& item : partner->m_Items) {
    if (!ReadTradeItem(item->m_ItemData, *m_PartnerParty)) {
      NetLogLine("ERROR: unreadable item in the partner's offer");
      m_PartnerOfferValid = false;
    }
  }
  // The snapshots stay until the exchange ends: the host may have finished
  // an older pair before the partner's new offer reached it.
}

void CChatClient::OnProposalAdded(CChatItemProposal& proposal) {
  m_Proposals.emplace_back(&proposal);
  if (&proposal != FindPartnerProposal()) return;
  OnPartnerOfferHeard();
}

void CChatClient::OnProposalChanged(CChatItemProposal& proposal) {
  if (&proposal != FindPartnerProposal()) return;
  OnPartnerOfferHeard();
}

void CChatClient::OnProposalRemoved(CChatItemProposal& proposal) {
  EraseHolding(m_Proposals, &proposal);
  // The partner's offer may now be another proposal of the partner's, whose
  // changes were not the partner's offer while this one stood.
  OnPartnerOfferHeard();
}

void CChatClient::OnPartnerOfferHeard() {
  CChatItemProposal* partner = FindPartnerProposal();
  if (!partner) return;
  std::string heard;
  HearOffer(*partner, heard);
  if (heard != m_PartnerOfferHeard) {
    m_PartnerOfferHeard = std::move(heard);
    WithdrawExchange();
  }
  RefreshPartnerOffer();
}

void CChatClient::OnItemData(CChatItem&) { OnPartnerOfferHeard(); }

void CChatClient::OnExchangeAdded(CChatItemXCHG& exchange) {
  // Only an exchange of the own proposal is this player's: one of a proposal
  // withdrawn since (or never this player's) changes nothing here, and its
  // removal takes no proposal made after it.
  CChatItemProposal* own = m_OwnProposal.Get();
  if (!own || (exchange.m_FirstProposal.Get() != own && exchange.m_SecondProposal.Get() != own)) return;
  m_Exchange = &exchange;
  // Heard first when already done (its first news was lost on the way): the
  // snapshots are of its offers, and the trade is carried out as any other.
  if (exchange.m_Done) {
    OnExchangeChanged(exchange);
    return;
  }
  m_Snapshots.clear();
  // An acceptance given before was of an earlier exchange, whose snapshots
  // are gone: it is withdrawn, and the own offer is made anew under a new
  // stamp, so that the host tells an acceptance given in this exchange from
  // that one (the link sends only the latest of a withdrawal and an
  // acceptance given again).
  if (m_OwnProposal) {
    ++m_OwnProposal->m_OfferStamp;
    m_OwnProposal->m_Accepted = 0;
    m_OwnProposal->Changed();
  }
  // The own offer stays: goods placed in the trade are this player's until a
  // trade it accepted takes them, whatever the host publishes.
  m_PartnerParty->Clear(true);
  // The partner's offer may have come first: read it again, or the cleared
  // party would stand for it.
  m_PartnerOfferValid = false;
  RefreshPartnerOffer();
}

void CChatClient::OnExchangeChanged(CChatItemXCHG& exchange) {
  if (!exchange.m_Done || m_Exchange.Get() != &exchange || (!m_OwnProposal && !m_Leaving)) return;
  const bool first = m_OwnProposal ? exchange.m_FirstProposal.Get() == m_OwnProposal.Get() : m_LeftFirst;
  const int32_t ownStamp = first ? exchange.m_FirstStamp : exchange.m_SecondStamp;
  const int32_t partnerStamp = first ? exchange.m_SecondStamp : exchange.m_FirstStamp;
  // Only a pair this side accepted is carried out, and only when it heard
  // one offer under the partner's stamp: otherwise it cannot tell which the
  // host finished, and the own offer goes back to the party.
  const SOfferSnapshot* agreed = nullptr;
  bool plain = true;
  for (const SOfferSnapshot& s : m_Snapshots) {
    if (s.offerStamp != ownStamp || s.seenStamp != partnerStamp) continue;
    plain = plain && (!agreed || agreed->heard == s.heard);
    agreed = &s;
  }
  if (agreed && plain) {
    ChatGame().NotifyExchangeChanged({agreed->partnerGoods.get(), agreed->ownGoods.get(), agreed->ownParty.get()});
    // The goods changed hands: neither offer may be handed back after it.
    m_TradeParty->Clear(true);
  } else {
    NetLogLine("ERROR: a finished exchange names no offers this player accepted; its own offer goes back");
  }
  m_PartnerParty->Clear(true);
  DropExchange();
}

void CChatClient::OnExchangeRemoved(CChatItemXCHG& exchange) {
  if (m_Exchange.Get() == &exchange) DropExchange();
}

void CChatClient::DropExchange() {
  m_Leaving = false;
  m_Exchange = nullptr;
  m_OwnProposal = nullptr;
  m_Snapshots.clear();
  m_PartnerOfferHeard.clear();
}
