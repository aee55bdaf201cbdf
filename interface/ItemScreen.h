#pragma once
// The base of the screens that show and move items (camp, exchange, hero
// selection) and of their item widgets. Widgets never move items: a click
// asks the widget which item or area lies under the point and reports that
// to the screen, which decides. The screen keeps what its widgets share: the
// item under the cursor, the figure and picture caches and the camp
// background.
#include <cstdint>

#include "interface/I3DScreen.h"
#include "interface/ItemDraw.h"

class CItem;
class CMapObject;
class CParty;
class CPersonage;
class CVisualizator;
class CI3DObjectCampBG;

// Which panel of its screen a widget is.
enum EItemPanel : int32_t {
  kPanelEquipment = 0,
  kPanelInventory = 1,
  kPanelSpellStock = 2,
  kPanelItemStock = 3,
  kPanelSpellTrade = 4,
  kPanelItemTrade = 5,
  kPanelSpellConstruction = 6,
  kPanelItemConstruction = 7,
  kPanelRepair = 8,
  kPanelPreview = 9,
};

// What lies under a click when it holds no item.
enum EItemArea : int32_t {
  kAreaNone = 0,
  kAreaSpellSlot = 1,
  kAreaWeaponSlot = 2,
  kAreaQuickSlot = 3,
  kAreaArmourSlot0 = 4,  // armour slot k is 4 + k, to 10
  kAreaTradeUpper = 11,
  kAreaTradeLower = 12,
  kAreaConstrEquipment = 13,
  kAreaConstrInstruction = 14,
  kAreaConstrMaterial = 15,
  kAreaConstrScroll = 16,
  kAreaSpellTradeUpper = 17,
  kAreaSpellTradeLower = 18,
  kAreaSpellConstrScroll = 19,
  kAreaSpellConstrPrototype = 20,
  kAreaSpellConstrRune = 21,
  kAreaInventoryStrip = 22,
  kAreaItemStockStrip = 23,
  kAreaSpellStockStrip = 24,
  kAreaRepair = 25,
  kAreaSpellCaption1 = 26,
  kAreaSpellCaption2 = 27,
  kAreaExchangeUpper = 28,
  kAreaExchangeLower = 29,
};

class CI3DItemScreen : public CI3DScreen {
 public:
  explicit CI3DItemScreen(CInterface3D* owner);
  // The picture cache empties first, then the figure cache.
  ~CI3DItemScreen() override;

  // Slot order after the screen's is part of the design; keep it.
  virtual void OnItemClicked(CItem* /*item*/, int32_t /*panel*/) {}
  virtual bool CanMove(CItem* /*item*/, int32_t /*panel*/) { return false; }
  virtual void OnAreaClicked(int32_t /*area*/, int32_t /*panel*/) {}
  virtual void GetPartyMaxima(int32_t /*skillType*/, int32_t& bestSkill, int32_t& bestMana) {
    bestSkill = 0;
    bestMana = 0;
  }
  virtual void RedressFigure() {}
  virtual void RefreshFigure() {}
  virtual void NextHero() {}
  virtual void PreviousHero() {}
  virtual CMapObject* GetPersonageFigure(int32_t /*hero*/) { return nullptr; }
  virtual CPersonage* GetCurrentPersonage() { return nullptr; }
  virtual void OnFaceClicked(const char* /*prototypeName*/) {}
  virtual float GetEquipmentWeight() { return 0.0f; }
  virtual int32_t GetItemPrice(CItem* /*item*/, int32_t /*priceIndex*/) { return 0; }

  // Called from the derived layout after its own first texture: the
  // background child, the rune and slot textures 1 and 2, and the cache
  // limits (20 with low texture memory, else 30).
  void CreateCampBackground();

  // Draws an item inside the caller's draw: figure and picture by the item's
  // names, spin, glow, backdrop, rune ring and the veil over what may not move.
  void DrawItem(CVisualizator* renderer, const SItemDraw& r);
  void DrawFace(CVisualizator* renderer, const SFaceDraw& r);
  // A hero's unit figure turned by `angle` about the vertical, centred on
  // layout x, 6 units before the camera and clipped by the depth buffer to
  // the armour doll's six rectangles or to one panel (x 400 or less: the
  // middle, else the right). Position, turn, flags, scale and the ambient
  // colour are put back afterwards.
  void DrawPersonage(CVisualizator* renderer, CMapObject* figure, float angle, float x, bool sixRects);

  CItem* m_pHoveredItem = nullptr;
  CI3DObjectCampBG* m_pCampBackground = nullptr;
  CI3DFigureCache m_FigureCache;
  CI3DFigureCache m_PictureCache;

 private:
  // A temporary quad of the screen: built, drawn and removed.
  void DrawTemporaryQuad(CVisualizator* renderer, float depth, float left, float top, float right, float bottom,
                         int32_t texLeft, int32_t texTop, int32_t texRight, int32_t texBottom, int32_t texture,
                         uint32_t unlitDiffuse, bool unlit);
};

class CI3DItemObject : public CI3DObject {
 public:
  CI3DItemObject(CI3DItemScreen* screen, int32_t panel);

  // The item under a layout point, or null with the area written (0 here).
  virtual CItem* ItemAt(int32_t x, int32_t y, int32_t& area);

  // The item to the screen, else a non-zero area; never marked handled.
  void OnLButtonDown(uint32_t keys, int x, int y) override;

  int32_t m_PanelType;
  CI3DItemScreen* m_pScreen;
};

// The patterned field of the camp between y 100 and 500 with its frames,
// column strips and separator bars, on the screen's first texture.
class CI3DObjectCampBG : public CI3DObject {
 public:
  static constexpr int32_t kFigureCount = 31;
  explicit CI3DObjectCampBG(CInterface3D* owner) : CI3DObject(owner) {}
  void Build() override;
  // The left separator bar (figures 25 and 26) centred on y.
  void MoveLeftBar(int32_t y);
};

// The item classes the widgets sort into cells.
bool IsSpellPrototypeItem(const CItem* item);
bool IsModifierItem(const CItem* item);
bool IsInstructionItem(const CItem* item);
bool IsMaterialItem(const CItem* item);
bool IsSpellScrollItem(const CItem* item);
bool IsConstructibleEquipment(const CItem* item);

// Moves one unit, or the whole stack when allowed and Shift is held, of an
// entry of the source into the target (a table of at most `maximum`
// entries, below 1 for none). A full target takes only what stacks onto an
// equal entry. The item as it now stands in the target, or null when
// nothing moved (also when the item is not in the source).
CItem* MoveItem(CI3DItemScreen* screen, CItem* item, CParty* target, CParty* source, int32_t maximum, bool wholeAllowed,
                bool markShopGoods);
// Every entry of the source, whole and stacked; the last item added, or null.
CItem* MoveAllItems(CParty* target, CParty* source);

// Depth masking: the whole depth buffer to 0.0 and the layout rectangles to
// 1.0, so that only they take what is drawn next; EndDepthMask opens the
// whole buffer again. Each clear is made under the render lock.
void BeginDepthMask(CVisualizator* renderer, const SI3DRect* rects, int32_t count);
void EndDepthMask(CVisualizator* renderer);
// Draws a model close to the camera with stage 0's mip filter off, which
// would blur it; the device's filter is put back after.
void DrawWithoutMipLevels(CVisualizator* renderer, CMapObject& object);
