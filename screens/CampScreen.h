#pragma once
// The camp: the full-screen item screen in which the player looks after the
// heroes between missions. By mode it equips the current hero (0), raises
// skills and perks (1), trades spells (2), builds and takes apart spells (3),
// trades items (4), builds and takes apart items (5) and repairs (6). Items
// the player picks for a deal wait in the camp's own lists until the deal is
// accepted; cancelling or leaving gives every one back where it came from.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/SmartPtr.h"
#include "foundation/Types.h"
#include "interface/ItemDescription.h"
#include "interface/ItemScreen.h"

class CI3DConstrItem;
class CI3DConstrSpell;
class CI3DObjectInventoryItems;
class CI3DObjectItemInfo;
class CI3DObjectNameStats;
class CI3DObjectQuickSlots;
class CI3DObjectSpellSlots;
class CI3DRepairTable;
class CI3DTradeTable;
class CI3DObjectPerks;
class CShop;
class CUnit;
struct SHeroFigure;

// What the camp asks of the game around it. The default forwards to the game
// session, the party roster and the client world; tests install their own.
class ICampSession {
 public:
  virtual ~ICampSession() = default;
  // The local player's party; null outside a game.
  virtual CParty* GetParty();
  // The hero the hero selection copied out for re-dressing, a party of one.
  virtual CParty* GetHeroParty();
  virtual CShop* FindShop(int32_t id);
  virtual void SetPaused(int paused);
  virtual void SendLeaveZone();
  // A block of `count` client-only object ids (never a real unit's, outside
  // the named-key range); the first of them.
  virtual int32_t ReserveClientIds(int32_t count);
  virtual void CreateHeroFigures(const std::vector<SHeroFigure>& heroes, bool allArmour);
  virtual void RemoveClientObjects(const std::vector<int32_t>& ids);
  virtual CUnit* GetClientUnit(int32_t id);
  virtual void PlayCampMusic(const char* ostel);
};

ICampSession& CampSession();
// Null: the forwarding session again.
void SetCampSession(ICampSession* session);

class CI3DScreenCamp : public CI3DItemScreen {
 public:
  static constexpr int kScreenId = 5;
  enum : int32_t {
    kModeWeapons = 0,
    kModeSkills = 1,
    kModeSpellTrade = 2,
    kModeSpellConstruction = 3,
    kModeItemTrade = 4,
    kModeItemConstruction = 5,
    kModeRepair = 6,
    kModeLeave = 7,
  };
  // Trade lists hold 8 entries, the repair list 16.
  static constexpr int32_t kTradeCapacity = 8;
  static constexpr int32_t kRepairCapacity = 16;
  // A child screen closing with this result asks the hero to put the first
  // weapon away.
  static constexpr int kPutAwayWeaponResult = 65537;
  static constexpr int kHotspots = 12;
  static constexpr int kFigures = 10;

  // From the hero selection the camp pops itself when left; by screen id it
  // asks the server to leave the zone.
  CI3DScreenCamp(CInterface3D* owner, bool openedFromHeroSelection);
  ~CI3DScreenCamp() override;

  // CI3DScreen
  void CreateLayout() override;
  bool Draw() override;
  void Update() override;
  void Close() override;
  void OnChildClosed(int result) override;
  void RefreshConstruction() override;
  const char* GetTutorialName() override { return GetModeName(m_Mode); }
  void SetMode(int mode) override;
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnLButtonUp(uint32_t keys, int x, int y) override;
  void OnKeyDown(int key, int repeat, int flags) override;
  // "mode M shop S hero H weapons ...; quick ...; party ...; money N",
  // with a shop's item stock "stock ...; buy ...;", then "price P accept
  // A": the items by their names (counts above one as " xN"), the
  // deal's price and whether it may be accepted.
  CString DescribeForScript() override;

  // CI3DItemScreen
  void OnItemClicked(CItem* item, int32_t panel) override;
  bool CanMove(CItem* item, int32_t panel) override;
  void OnAreaClicked(int32_t area, int32_t panel) override;
  void GetPartyMaxima(int32_t school, int32_t& bestSkill, int32_t& bestMana) override;
  void RedressFigure() override;
  void RefreshFigure() override;
  void NextHero() override;
  void PreviousHero() override;
  CMapObject* GetPersonageFigure(int32_t hero) override;
  CPersonage* GetCurrentPersonage() override;
  int32_t GetItemPrice(CItem* item, int32_t priceIndex) override;

  static const char* GetModeName(int32_t mode);
  // An information panel shows the item, else the help number, else the
  // value help, else nothing; what it showed last is kept in `shown`, so
  // that asking again every frame draws nothing new.
  static void ShowInPanel(CI3DObjectItemInfo* panel, CString& shown, CItem* item, int32_t help, const SStatHover* stat);
  void ShowHeroName();

  // The deals.
  void UpdateDeal();
  void AcceptDeal();
  void CancelDeal();
  // Puts a party item on the current hero; whether it was put on.
  bool PutOn(CItem* item);
  // The hero's item back to the party; the party's entry, or null.
  CItem* TakeOff(CItem* item);
  void OnPartyItemClicked(CItem* item);
  void ReturnSpellIngredient(CItem* item);
  void ReturnItemIngredient(CItem* item);
  bool TestSpellConstruction();
  bool TestItemConstruction();
  void TakeSpellApart();
  void TakeItemApart();

  // Whether the layout found the camp's workshop (no shop at all is fine;
  // a workshop that does not exist leaves the screen without widgets).
  bool HasWidgets() const { return m_HasWidgets != 0; }
  bool ModeAvailable(int32_t mode) const;
  CParty* Party() const;

  int32_t m_Mode = 0;
  uint8_t m_OpenedFromHeroSelection = 0;
  uint8_t m_SpellPartOn = 0;
  uint8_t m_ItemPartOn = 0;
  CShop* m_pShop = nullptr;
  std::vector<bool> m_HasModel;  // per hero: a model was made (humans)
  std::vector<int32_t> m_ModelIds;
  int32_t m_CurrentHero = -1;
  CParty* m_pShopItemStock = nullptr;
  std::unique_ptr<CParty> m_ItemBuyList, m_ItemSellList, m_ItemConstructionList, m_RepairList;
  CParty* m_pShopSpellStock = nullptr;
  std::unique_ptr<CParty> m_SpellBuyList, m_SpellSellList, m_SpellConstructionList;
  CI3DObjectItemInfo* m_pHoverPanel = nullptr;
  CI3DObjectNameStats* m_pHeroSheet = nullptr;
  CI3DObjectItemInfo* m_pDealPanel = nullptr;
  CI3DObjectInventoryItems* m_pPartyInventory = nullptr;
  CI3DObjectQuickSlots* m_pQuickSlots = nullptr;
  CI3DObjectSpellSlots* m_pSpellSlots = nullptr;
  CI3DObjectInventoryItems* m_pShopSpellInventory = nullptr;
  CI3DObjectInventoryItems* m_pShopItemInventory = nullptr;
  CI3DObjectPerks* m_pPerks = nullptr;
  CI3DTradeTable* m_pSpellTradeTable = nullptr;
  CI3DConstrSpell* m_pSpellConstruction = nullptr;
  CI3DTradeTable* m_pItemTradeTable = nullptr;
  CI3DConstrItem* m_pItemConstruction = nullptr;
  CI3DRepairTable* m_pRepairTable = nullptr;
  int32_t m_DealPrice = 0;
  uint8_t m_CanAccept = 0;
  uint8_t m_CanCancel = 0;
  uint8_t m_TakeApart = 0;
  CSmartPtr<CItem> m_BuiltItem;
  CSmartPtr<CItem> m_BuiltSpellScroll;
  float m_PriceFactors[9] = {};
  CStringArray m_ModeCaptions;
  uint8_t m_ConstructionForbidden = 0;
  float m_ModelAngle = 0;
  int32_t m_ModelTurn = 0;
  uint8_t m_HasWidgets = 0;
  // The deal caption's key, and what the deal surface shows (drawn again
  // only when it changes).
  CString m_DealCaption;
  CString m_DealCaptionText, m_DealPriceText, m_DealFirstLine;
  uint8_t m_DealDrawn = 0;
  CI3DSurface* m_pDealSurface = nullptr;
  CI3DSurface* m_pCaptionSurface = nullptr;
  CI3DFigure* m_pFigures[kFigures] = {};
  CString m_HoverShown, m_DealShown;

 private:
  void SetCampAntialias(bool on);
  CI3DObjectInventoryItems* MakeShopInventory(int32_t panel, CParty* stock, int32_t set, int32_t priceIndex);
  CI3DTradeTable* MakeTradeTable(int32_t panel, CParty* buy, CParty* sell);
  void AcceptConstruction(bool spells);
  void BuildHeroModels();
  void StartIdleAnimation(CUnit& model);
  // The frame time the camp poses its models at: milliseconds x 15 / 1024.
  int32_t FrameTime() const;
  void RestartFigure(CUnit& model);
  void RemoveHeroModels();
  void LeaveCamp();
  // Every list back to the shop and the party.
  void ReturnEverything();
  void Restock();
  void PlayMusic();
  void SelectHero(int32_t step);
  // The deal of a trade mode over its two lists.
  void TradeDeal(CParty* buy, CParty* sell, int32_t buyIndex, int32_t sellIndex, const char* caption);
  // The deal of a construction mode; whether it can be accepted.
  void ConstructionDeal(bool spells);
  bool CanMoveSpellIngredient(CItem* item);
  bool CanMoveItemIngredient(CItem* item);
  // One move into the construction list, and for a material with Shift the
  // rest of the stack while the rules allow it.
  void MoveToConstruction(CItem* item, CParty* source, int32_t panel, bool shopGoods);
  void SelectIn(CI3DObjectInventoryItems* inventory, CItem* item);
  void AcceptSpellTrade();
  void AcceptItemTrade();
  void DrawDeal(const char* firstCaption, int32_t value);

  uint8_t m_Closed = 0;
};

// The hero's body parts from the armour the hero wears.
void RebuildBodyParts(CPersonage& hero);
// Whether the item carries the camp's shop-goods mark.
bool IsShopGoods(const CItem* item);
