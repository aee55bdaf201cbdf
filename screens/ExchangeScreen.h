#pragma once
// CI3DScreenExchange: two players of a network game trade items and money.
// Each side fills its own offer from the party's items and a money box, sees
// the partner's offer, and accepts; when both sides accepted the same
// versions of the two offers the chat session completes the trade and the
// party's goods are replaced by what was agreed.
#include <cstdint>
#include <vector>

#include "foundation/Types.h"
#include "interface/ItemScreen.h"

class CChatClient;
class CI3DEditBox;
class CI3DFigure;
class CI3DObjectInventoryFaces;
class CI3DObjectInventoryItems;
class CI3DObjectItemInfo;
class CI3DSurface;
class CI3DTradeTable;
class CParty;
struct STradeResult;

// What the exchange screen asks of the chat session and the game. The
// default reaches the chat client and the game session; tests install their own.
class IExchangeLink {
 public:
  virtual ~IExchangeLink() = default;
  // The local offer and the partner's, as the chat client holds them.
  virtual CParty* GetOwnOffer();
  virtual CParty* GetPartnerOffer();
  virtual CParty* GetParty();
  // An exchange exists and the own proposal is still in it (HasLiveExchange).
  virtual bool IsExchangeLive();
  virtual bool HasOwnProposal();
  virtual bool IsOwnAccepted();
  // The partner's proposal exists and every item of it was read.
  virtual bool IsPartnerValid();
  virtual bool IsPartnerAccepted();
  // Publishes the own offer when it changed (which withdraws an acceptance).
  virtual void Publish();
  virtual bool Accept(const CParty& party);
  virtual void Withdraw();
  virtual void Cancel();
  virtual void LeaveZone();
};

void SetExchangeLink(IExchangeLink* link);
IExchangeLink& ExchangeLink();

// The chat client holds an exchange this player trades in: alive, not done,
// and pairing its own proposal. The town opens the exchange screen only for
// one, and the screen stays only while it is so: an exchange the host keeps
// for a pair that traded already, or one that names no offer of this player,
// switches no screen.
bool HasLiveExchange(const CChatClient* chat);

class CI3DScreenExchange : public CI3DItemScreen {
 public:
  static constexpr int kScreenId = 9;
  static constexpr int32_t kOfferCapacity = 8;
  enum EFigure { kAcceptFigure = 0, kWithdrawFigure = 1, kSpareFigure = 2, kLeaveFigure = 3 };
  enum EHotspot { kAcceptSpot = 0, kWithdrawSpot = 1, kLeaveSpot = 2 };

  explicit CI3DScreenExchange(CInterface3D* owner);
  ~CI3DScreenExchange() override;

  void CreateLayout() override;
  bool Draw() override;
  void Update() override;
  void Close() override;
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnKeyDown(int key, int repeat, int flags) override;
  bool CanMove(CItem*, int32_t) override { return true; }
  void OnItemClicked(CItem* item, int32_t panel) override;
  // "party money M items ...; offer money M items ... accepted 0|1; partner
  // money M items ... accepted 0|1" (the partner's "-" until its offer is read).
  CString DescribeForScript() override;

  void Accept();
  void Withdraw();
  void Leave();
  // The trade as it was accepted: the party becomes the recorded party with
  // the partner's goods in place of the own offer.
  void CompleteTrade(const STradeResult& trade);

  CParty* m_pPartnerOffer = nullptr;
  CParty* m_pOwnOffer = nullptr;
  CI3DObjectInventoryItems* m_pPartyInventory = nullptr;
  CI3DObjectInventoryFaces* m_pFaces = nullptr;
  CI3DTradeTable* m_pTradeTable = nullptr;
  CI3DEditBox* m_pMoneyBox = nullptr;
  CI3DObjectItemInfo* m_pInfo = nullptr;
  CStringArray m_FacesList;
  CI3DSurface* m_pState = nullptr;
  CI3DSurface* m_pOfferHeader = nullptr;
  CI3DSurface* m_pPartnerMoney = nullptr;
  CI3DSurface* m_pPartnerState = nullptr;
  // The screen asked to leave: nothing more is given back or asked.
  uint8_t m_Leaving = 0;
  // The texts drawn last frame, surface by surface (state, header, partner's
  // money, partner's state), for the tests.
  std::vector<CString> m_Shown[4];

 private:
  void LeaveZone();
  void DrawSurfaceText(int index, CI3DSurface* surface, const CString& text, const SI3DRect& rect, bool block,
                       uint32_t colour = 0xFFFFFF);
};

// Where the trade's completion reaches the exchange screen, wherever it lies
// on the owner's stack; false when there is none.
bool DeliverTradeToExchangeScreen(const STradeResult& trade);
