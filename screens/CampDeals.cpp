// The camp's deals: what may move where in each mode, prices, accepting and
// cancelling, construction and taking apart, and the full assortment.
#include <algorithm>
#include <cstdio>

#include "foundation/CheckedFloat.h"
#include "interface/ConstructionTables.h"
#include "interface/HeroSheets.h"
#include "interface/I3DFigure.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "interface/InventoryStrip.h"
#include "interface/ItemInfo.h"
#include "interface/ItemSlots.h"
#include "net/Party.h"
#include "objects/Unit.h"
#include "rules/Shop.h"
#include "rules/SpellDatabase.h"
#include "screens/CampScreen.h"

namespace {

// "ic" and "it" as their four zero-padded bytes read little-endian.
constexpr int32_t kRuneCodeIC = 25449;
// 29801 is 0x7469, so its low byte is 0x69, 'i', and the next one 0x74, 't'.
constexpr int32_t kRuneCodeIT = 29801;
// Limits modifier entries in the spell construction list: with seven listed an eighth may still be
// added, with eight the next is refused.
constexpr int32_t kScrollRuneLimit = 8;

const char* const kSoundPutOn = "buttons\\camp\\put_on.wav";
const char* const kSoundPutOff = "buttons\\camp\\put_off.wav";
const char* const kSoundCancel = "buttons\\messbox\\cancel.wav";

// A deal's price after count x each more. The party's stacks may come from a
// peer's trade, so the sum is held within +-INT32_MAX (the price is shown
// negated) instead of wrapping.
void AddToPrice(int32_t& price, int64_t count, int64_t each) {
  // The product is formed in 64 bits, so 10 pieces at 100 on top of 2147483000 stop at 2147483647.
  // INT32_MIN is left out of the range because DrawDeal negates the price and that value has no
  // positive counterpart.
  price = int32_t(std::clamp<int64_t>(price + count * each, -INT32_MAX, INT32_MAX));
}

// Gives null for a null item as well as for an item of another class, so the helpers below can be
// handed the result of a search that found nothing.
const CItemLoot* Loot(const CItem* item) { return dynamic_cast<const CItemLoot*>(item); }

bool IsWeaponOrArmour(const CItem* item) {
  return item && (item->GetKind() == kItemKindWeapon || item->GetKind() == kItemKindArmor);
}

bool IsWorn(const CItem* item) { return item && item->m_Durability < item->m_MaxDurability; }

// m_RecordIndex means something only together with the item's kind. This helper reads it as a
// prototype index and RuneOf reads it as a rune index, so callers establish the kind first.
const SSpellPrototype* PrototypeOf(const CItem* item) {
  const CItemLoot* loot = Loot(item);
  return loot ? g_SpellDatabase.GetPrototype(loot->m_RecordIndex) : nullptr;
}

const SSpellRune* RuneOf(const CItem* item) {
  const CItemLoot* loot = Loot(item);
  return loot ? g_SpellDatabase.GetRune(loot->m_RecordIndex) : nullptr;
}

// The shape an instruction names, with the kind of item it builds.
const SIDBItemGeneralShape* InstructionShape(const CItem* item, int32_t* kind = nullptr) {
  const CItemLoot* loot = Loot(item);
  if (!loot) return nullptr;
  // The numbers 0, 1 and 2 select weapon, armour and quick item tables, and AcceptItemTrade uses
  // the same numbering. With any other number *kind is left untouched, so it must not be used when
  // the result is null.
  switch (loot->m_InstructionKind) {
    case 0:
      if (kind) *kind = kItemKindWeapon;
      return GetWeaponShape(loot->m_RecordIndex);
    case 1:
      if (kind) *kind = kItemKindArmor;
      return GetArmorShape(loot->m_RecordIndex);
    case 2:
      if (kind) *kind = kItemKindQuick;
      return GetQuickItemShape(loot->m_RecordIndex);
    default: return nullptr;
  }
}

const SIDBMaterial* MaterialOf(const CItem* item) { return item ? GetMaterialRecord(item->GetMaterialId()) : nullptr; }

template <class Pred>
int32_t CountIf(const CParty* list, Pred pred) {
  // Counts entries, not units: a stack of five adds one. A null list counts as empty.
  int32_t n = 0;
  if (list)
    for (const auto& entry : list->m_Inventory)
      if (pred(entry.Get())) ++n;
  return n;
}

template <class Pred>
CItem* FirstIf(const CParty* list, Pred pred) {
  // Returns the first match in list order. The list still owns it, so a caller that removes the
  // entry and goes on using it needs a smart pointer of its own.
  if (list)
    for (const auto& entry : list->m_Inventory)
      if (pred(entry.Get())) return entry.Get();
  return nullptr;
}

// Compares addresses, so an equal item in another list does not count, and the pointer asked about
// is never dereferenced.
bool Holds(const CParty* list, const CItem* item) {
  return FirstIf(list, [item](const CItem* e) { return e == item; }) != nullptr;
}

// A spell scroll of this world holding a copy of the spell; null when it
// cannot be made.
CItem* MakeScroll(CParty& world, const CSpell& spell) {
  const SIDBQuickItemShape* shape = g_ItemDatabase.FindQuickItemShape("spell container");
  CItemConstructor* constructor = world.m_ItemConstructor;
  if (!shape || !constructor || !world.m_ItemManager) return nullptr;
  // The constructor belongs to the world and is shared with the construction tests. It gets its
  // manager just for this build and is detached again whether or not an item came out.
  constructor->SetManager(world.m_ItemManager);
  constructor->BeginCreateItem(kItemKindSpell, -1);
  constructor->SetShape(shape);
  constructor->SetMaterial(nullptr);
  CItem* item = constructor->EndCreateItem();
  constructor->SetManager(nullptr);
  if (item) item->AttachSpell(CSpell::CopyPrototype(spell, world.m_SpellManager).Get());
  return item;
}

// A loot item of the name with its table index and count, added to the list
// (onto an equal entry with stacking, else as an entry of its own).
void AddLoot(CParty& list, const char* name, int32_t index, int32_t count, bool stack) {
  // An unknown world manager or a failed creation adds nothing. Index and count are set before
  // AddItem, so the whole lot enters the list in one call.
  CSmartPtr<CItem> item = list.m_ItemManager ? list.m_ItemManager->CreateItem(name) : nullptr;
  if (!item) return;
  if (auto* loot = dynamic_cast<CItemLoot*>(item.Get())) loot->m_RecordIndex = index;
  item->m_Count = count;
  list.AddItem(item.Get(), true, stack);
}

void AddCounted(CParty& list, CItem* made, int32_t count) {
  // Takes hold of the new item at once, so it is released properly when this function ends, and a
  // failed creation passed in as null is simply skipped.
  CSmartPtr<CItem> item = made;
  if (!item) return;
  item->m_Count = count;
  list.AddItem(item.Get(), true, true);
}

// Every entry, whole, to the target (stacking); the last entry added.
CItem* ReturnWhole(CItem* item, CParty* target, CParty* source) {
  if (!item || !target || !source) return nullptr;
  // The target takes the item before the source lets go, and this reference keeps it alive in
  // between. Callers should select the returned entry rather than the item, since stacking may
  // have put the units on an entry that was already there.
  CSmartPtr<CItem> hold = item;
  CItem* added = target->AddItem(item, true, true);
  source->RemoveItem(item, true);
  return added;
}

}  // namespace

// ---------------------------------------------------------------------------
// Prices and maxima

int32_t CI3DScreenCamp::GetItemPrice(CItem* item, int32_t index) {
  // The index picks the kind of price: 0 and 1 buy and sell spell goods, 2 uses a spell
  // ingredient, 3 takes a scroll apart, 4 to 7 are the same four for items, and 8 is repair.
  // UpdateDeal and ConstructionDeal pass these numbers, so the order of m_PriceFactors must match.
  // Any other index, or a null item, costs 0.
  if (!item || index < 0 || index > 8) return 0;
  const float* f = m_PriceFactors;
  const float value = item->GetValue();
  const bool equipment = IsWeaponOrArmour(item);
  float wear = 0;
  // Wear is the lost share of durability: 30 left of 40 gives 0.25. The test for a positive
  // maximum prevents a division by zero and leaves items without durability at no wear.
  if ((equipment || index == 8) && item->m_MaxDurability > 0) wear = 1.0f - item->m_Durability / item->m_MaxDurability;
  const float repair = value * f[8] * wear;
  if (index == 8) {
    // An undamaged item or a zero repair factor costs nothing, but any other repair is charged at
    // least 1, so slight wear is not rounded down to a free repair.
    if (wear == 0 || f[8] == 0) return 0;
    const int32_t cost = CheckedFloatToInt(repair);
    return cost < 1 ? 1 : cost;
  }
  // Worn equipment is priced with its repair cost taken off. A value of 160, a factor of 0.5, a
  // repair factor of 0.125 and wear of 0.25 give 80 - 5 = 75.
  return CheckedFloatToInt(equipment ? value * f[index] - repair : value * f[index]);
}

void CI3DScreenCamp::GetPartyMaxima(int32_t school, int32_t& bestSkill, int32_t& bestMana) {
  bestSkill = 0;
  bestMana = 0;
  CParty* party = Party();
  if (!party) return;
  // The first hero sets both results outright, so the starting zeros stay only for an empty party.
  // The two maxima are independent: the best skill may come from one hero and the best mana from
  // another, and the construction checks accept that mix.
  bool first = true;
  for (const CPersonage& hero : party->m_Personages) {
    const auto skill = static_cast<int32_t>(hero.params.GetSkill(school));
    const auto mana = static_cast<int32_t>(hero.params.MaxMana() / hero.params.LevelRatio());
    bestSkill = first ? skill : std::max(bestSkill, skill);
    bestMana = first ? mana : std::max(bestMana, mana);
    first = false;
  }
}

// ---------------------------------------------------------------------------
// What may move

bool CI3DScreenCamp::CanMoveSpellIngredient(CItem* item) {
  CParty* list = m_SpellConstructionList.get();
  const bool empty = !list || list->m_Inventory.empty();
  // A finished scroll is there to be taken apart, so it must be alone in the list.
  if (IsSpellScrollItem(item)) return empty;
  if (IsSpellPrototypeItem(item)) {
    const SSpellPrototype* prototype = PrototypeOf(item);
    // A prototype has to come first, because the runes are judged against it. The party's maxima
    // must cover its base mana and complexity before any rune is added.
    if (!empty || !prototype) return false;
    int32_t skill, mana;
    GetPartyMaxima(prototype->school, skill, mana);
    return mana >= static_cast<int32_t>(prototype->baseManaCost) && skill >= prototype->baseComplexity;
  }
  if (IsModifierItem(item)) {
    const SSpellRune* rune = RuneOf(item);
    CItem* prototypeItem = FirstIf(list, IsSpellPrototypeItem);
    const SSpellPrototype* prototype = PrototypeOf(prototypeItem);
    if (!rune || !prototype || FirstIf(list, IsSpellScrollItem)) return false;
    if (CountIf(list, IsModifierItem) >= kScrollRuneLimit) return false;
    // This scratch container holds the prototype alone, so CanAddRune is asked about the new rune
    // and the prototype. The runes already listed enter through the sums below, and
    // TestSpellConstruction later adds them all to a real constructor.
    CSpellContainer rules;
    rules.m_Prototype = prototype;
    if (!rules.CanAddRune(rune)) return false;
    // The sums cover the prototype, the new rune and the listed runes. Base costs of 10 mana and 5
    // complexity, a listed rune of 3 and 2 and a new one of 4 and 1 need 17 mana and complexity 8.
    // The fraction of the mana sum is dropped before comparing, so 17.9 still asks for 17.
    float manaCost = prototype->baseManaCost + rune->manaCost;
    int32_t complexity = prototype->baseComplexity + rune->complexity;
    for (const auto& entry : list->m_Inventory)
      if (const SSpellRune* r = IsModifierItem(entry.Get()) ? RuneOf(entry.Get()) : nullptr) {
        manaCost += r->manaCost;
        complexity += r->complexity;
      }
    int32_t skill, mana;
    GetPartyMaxima(prototype->school, skill, mana);
    return skill >= complexity && mana >= static_cast<int32_t>(manaCost);
  }
  return false;
}

bool CI3DScreenCamp::CanMoveItemIngredient(CItem* item) {
  CParty* list = m_ItemConstructionList.get();
  const bool empty = !list || list->m_Inventory.empty();
  // An instruction starts a construction and a piece of equipment is to be taken apart; both need
  // an empty list.
  if (IsInstructionItem(item) || IsConstructibleEquipment(item)) return empty;
  if (IsMaterialItem(item)) {
    if (FirstIf(list, IsConstructibleEquipment)) return false;
    const SIDBItemGeneralShape* shape = InstructionShape(FirstIf(list, IsInstructionItem));
    const SIDBMaterial* material = MaterialOf(item);
    if (!shape || !material) return false;
    const CItem* first = FirstIf(list, IsMaterialItem);
    // The first piece must have the material type the shape asks for. Later pieces must be the
    // very same material as the first, since the finished item has a single material.
    if (first ? first->GetMaterialId() != item->GetMaterialId() : material->type != shape->materialType) return false;
    // For a shape that needs four pieces, a fourth is let in with three listed and a fifth is
    // refused.
    return uint32_t(CountIf(list, IsMaterialItem)) < shape->materialAmount;
  }
  if (IsSpellScrollItem(item)) {
    CSpell* spell = item->GetSpell();
    // m_BuiltItem is set by TestItemConstruction during UpdateDeal, once the instruction has all
    // its material. A scroll is therefore refused until the deal has been updated for a complete
    // set, and a second scroll is refused as well.
    CItem* built = m_BuiltItem.Get();
    if (!built || !spell || FirstIf(list, IsSpellScrollItem)) return false;
    bool bindable = built->GetKind() == kItemKindQuick;
    // Runes are stored one above their table index and a zero ends the row, so a stored 5 means
    // rune 4. A quick item takes a spell with any runes, while other items need at least one rune
    // with either of the two codes.
    for (int k = 0; k < CSpell::kMaxRunes && spell->m_Runes[k]; ++k)
      if (const SSpellRune* rune = GetSpellRune(int(spell->m_Runes[k]) - 1)) {
        const int32_t code = rune->GetCodeValue();
        bindable = bindable || code == kRuneCodeIC || code == kRuneCodeIT;
      }
    return bindable && spell->m_Complexity <= built->m_SpellCapacity && spell->m_ManaCost <= built->m_MaxCharge;
  }
  return false;
}

bool CI3DScreenCamp::CanMove(CItem* item, int32_t panel) {
  if (!item || !m_HasWidgets) return false;
  const int32_t kind = item->GetKind();
  switch (m_Mode) {
    case kModeWeapons:
      if (kind != kItemKindWeapon && kind != kItemKindArmor && kind != kItemKindQuick) return false;
      // Durability is cut to a whole number, so a weapon or armour at 0.9 counts as broken and
      // cannot be put on. The check is limited to the inventory panel, which lets a broken piece
      // still be taken off.
      return !(panel == kPanelInventory && IsWeaponOrArmour(item) && static_cast<int32_t>(item->m_Durability) < 1);
    case kModeSkills: {
      // Spells already worn can be taken off freely. Putting one on is judged by the current
      // hero's own skill and mana, unlike construction, which goes by the best of the party.
      if (panel != kPanelInventory) return true;
      CPersonage* hero = GetCurrentPersonage();
      CSpell* spell = IsSpellScrollItem(item) ? item->GetSpell() : nullptr;
      const SSpellPrototype* prototype = spell ? spell->GetPrototype() : nullptr;
      if (!hero || !prototype) return false;
      const auto skill = static_cast<int32_t>(hero->params.GetSkill(prototype->school));
      const auto mana = static_cast<int32_t>(hero->params.MaxMana() / hero->params.LevelRatio());
      return skill >= spell->m_Complexity && mana >= static_cast<int32_t>(spell->m_ManaCost);
    }
    case kModeSpellTrade: return IsSpellScrollItem(item) || IsSpellPrototypeItem(item) || IsModifierItem(item);
    case kModeSpellConstruction:
      // Whatever lies in the construction list may be taken back; the ingredient rules apply to
      // additions from the inventory and the shop's stock.
      if (panel == kPanelSpellConstruction) return true;
      return (panel == kPanelInventory || panel == kPanelSpellStock) && CanMoveSpellIngredient(item);
    case kModeItemTrade:
      // Spell goods are kept out because they have a trade mode and lists of their own, and quest
      // items are not for trade.
      return kind != kItemKindQuest && !IsSpellScrollItem(item) && !IsSpellPrototypeItem(item) && !IsModifierItem(item);
    case kModeItemConstruction:
      if (panel == kPanelItemConstruction) return true;
      return (panel == kPanelInventory || panel == kPanelItemStock) && CanMoveItemIngredient(item);
    case kModeRepair: return IsWeaponOrArmour(item) && IsWorn(item);
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Moving

void CI3DScreenCamp::MoveToConstruction(CItem* item, CParty* source, int32_t panel, bool shopGoods) {
  CParty* list = panel == kPanelSpellStock || m_Mode == kModeSpellConstruction ? m_SpellConstructionList.get()
                                                                               : m_ItemConstructionList.get();
  // With shift held, the whole stack's count becomes the upper limit of moves. Other goods, and
  // clicks without shift, move once.
  const bool repeat = IsMaterialItem(item) && m_Mode == kModeItemConstruction && m_pOwner && m_pOwner->m_ShiftDown;
  int32_t times = repeat ? item->m_Count : 1;
  // The entry goes when its last unit moves; the next step needs it alive.
  CSmartPtr<CItem> hold = item;
  while (times-- > 0) {
    if (!MoveItem(this, item, list, source, 0, false, shopGoods)) break;
    // Each further unit has to pass CanMove again. From a stack of ten, with a shape that needs
    // four and one already listed, three units move and the next check stops the loop.
    if (times > 0 && (!Holds(source, item) || !CanMove(item, panel))) break;
    // Brings price, buttons and built item up to the unit just moved before the next one follows.
    if (times > 0) UpdateDeal();
  }
}

void CI3DScreenCamp::OnPartyItemClicked(CItem* item) {
  CParty* party = Party();
  switch (m_Mode) {
    case kModeWeapons:
    // Returns instead of breaking because PutOn plays the sound itself; falling through would play
    // it twice.
    case kModeSkills: PutOn(item); return;
    case kModeSpellTrade: MoveItem(this, item, m_SpellSellList.get(), party, kTradeCapacity, true, false); break;
    case kModeSpellConstruction:
    case kModeItemConstruction: MoveToConstruction(item, party, kPanelInventory, false); break;
    case kModeItemTrade: MoveItem(this, item, m_ItemSellList.get(), party, kTradeCapacity, true, false); break;
    case kModeRepair: MoveItem(this, item, m_RepairList.get(), party, kRepairCapacity, true, false); break;
    default: return;
  }
  PlayInterfaceSound(kSoundPutOn, false);
}

void CI3DScreenCamp::OnItemClicked(CItem* item, int32_t panel) {
  if (!item || !m_HasWidgets) return;
  // This check comes before every move below, so the branches do not repeat the rules of the mode.
  // A refusal is heard as the cancel sound and changes nothing.
  if (!CanMove(item, panel)) {
    PlayInterfaceSound(kSoundCancel, false);
    return;
  }
  CParty* party = Party();
  // The entry may leave its list below; keep it alive while we look at it.
  CSmartPtr<CItem> hold = item;
  switch (panel) {
    case kPanelEquipment: SelectIn(m_pPartyInventory, TakeOff(item)); break;
    case kPanelInventory: OnPartyItemClicked(item); break;
    case kPanelSpellStock:
      if (m_Mode == kModeSpellTrade)
        MoveItem(this, item, m_SpellBuyList.get(), m_pShopSpellStock, kTradeCapacity, true, false);
      else if (m_Mode == kModeSpellConstruction)
        MoveToConstruction(item, m_pShopSpellStock, panel, true);
      PlayInterfaceSound(kSoundPutOn, false);
      break;
    case kPanelItemStock:
      if (m_Mode == kModeItemTrade)
        MoveItem(this, item, m_ItemBuyList.get(), m_pShopItemStock, kTradeCapacity, true, false);
      else if (m_Mode == kModeItemConstruction)
        MoveToConstruction(item, m_pShopItemStock, panel, true);
      PlayInterfaceSound(kSoundPutOn, false);
      break;
    case kPanelSpellTrade:
    case kPanelItemTrade: {
      // Spell and item trade share one path and differ in their lists. The list that holds the
      // entry decides where it goes: a planned purchase returns to the shop's stock, a planned
      // sale to the party.
      const bool spells = panel == kPanelSpellTrade;
      CParty* buy = spells ? m_SpellBuyList.get() : m_ItemBuyList.get();
      CParty* sell = spells ? m_SpellSellList.get() : m_ItemSellList.get();
      CParty* stock = spells ? m_pShopSpellStock : m_pShopItemStock;
      if (Holds(buy, item))
        SelectIn(spells ? m_pShopSpellInventory : m_pShopItemInventory,
                 MoveItem(this, item, stock, buy, 0, true, false));
      else if (Holds(sell, item))
        SelectIn(m_pPartyInventory, MoveItem(this, item, party, sell, 0, true, false));
      else
        return;
      PlayInterfaceSound(kSoundPutOff, false);
      break;
    }
    case kPanelSpellConstruction:
      // A rune can be taken out on its own. Runes depend on their prototype, so a click on the
      // prototype, or on a scroll, empties the whole list.
      if (IsModifierItem(item)) {
        ReturnSpellIngredient(item);
      } else {
        while (m_SpellConstructionList && !m_SpellConstructionList->m_Inventory.empty())
          ReturnSpellIngredient(m_SpellConstructionList->m_Inventory.front().Get());
      }
      PlayInterfaceSound(kSoundPutOff, false);
      break;
    case kPanelItemConstruction: {
      CParty* list = m_ItemConstructionList.get();
      // A scroll or a piece of material comes out alone, or all material with shift held. The last
      // branch handles an instruction or a piece of equipment: the rest of the list depends on it,
      // so everything goes back.
      if (IsSpellScrollItem(item)) {
        ReturnItemIngredient(item);
      } else if (IsMaterialItem(item)) {
        ReturnItemIngredient(item);
        if (m_pOwner && m_pOwner->m_ShiftDown)
          while (CItem* other = FirstIf(list, IsMaterialItem)) ReturnItemIngredient(other);
        // The spell no longer fits an unfinished item.
        if (CItem* scroll = FirstIf(list, IsSpellScrollItem)) ReturnItemIngredient(scroll);
      } else {
        while (list && !list->m_Inventory.empty()) ReturnItemIngredient(list->m_Inventory.front().Get());
      }
      PlayInterfaceSound(kSoundPutOff, false);
      break;
    }
    case kPanelRepair:
      SelectIn(m_pPartyInventory, MoveItem(this, item, party, m_RepairList.get(), 0, true, false));
      PlayInterfaceSound(kSoundPutOff, false);
      break;
    default: break;
  }
}

void CI3DScreenCamp::ReturnSpellIngredient(CItem* item) {
  CParty* list = m_SpellConstructionList.get();
  if (!item || !Holds(list, item)) return;
  // The list mixes the party's goods with the shop's. IsShopGoods tells them apart, so that an
  // unpaid ingredient returns to the shop's stock and is not handed to the party.
  if (IsShopGoods(item) && m_pShopSpellStock)
    SelectIn(m_pShopSpellInventory, ReturnWhole(item, m_pShopSpellStock, list));
  else
    SelectIn(m_pPartyInventory, ReturnWhole(item, Party(), list));
}

void CI3DScreenCamp::ReturnItemIngredient(CItem* item) {
  CParty* list = m_ItemConstructionList.get();
  // Works like ReturnSpellIngredient with the item lists. An entry that is not in the list is left
  // alone.
  if (!item || !Holds(list, item)) return;
  if (IsShopGoods(item) && m_pShopItemStock)
    SelectIn(m_pShopItemInventory, ReturnWhole(item, m_pShopItemStock, list));
  else
    SelectIn(m_pPartyInventory, ReturnWhole(item, Party(), list));
}

void CI3DScreenCamp::ReturnEverything() {
  CParty* party = Party();
  // ReturnWhole does nothing without a target, so with no party the loops below could keep meeting
  // the same front entry and never end.
  if (!party) return;
  // Planned purchases go back to the shop and planned sales and repairs to the party. No money is
  // touched, since it changes hands in AcceptDeal alone.
  if (m_pShopSpellStock) MoveAllItems(m_pShopSpellStock, m_SpellBuyList.get());
  MoveAllItems(party, m_SpellSellList.get());
  if (m_pShopItemStock) MoveAllItems(m_pShopItemStock, m_ItemBuyList.get());
  MoveAllItems(party, m_ItemSellList.get());
  MoveAllItems(party, m_RepairList.get());
  while (m_SpellConstructionList && !m_SpellConstructionList->m_Inventory.empty())
    ReturnSpellIngredient(m_SpellConstructionList->m_Inventory.front().Get());
  while (m_ItemConstructionList && !m_ItemConstructionList->m_Inventory.empty())
    ReturnItemIngredient(m_ItemConstructionList->m_Inventory.front().Get());
}

// ---------------------------------------------------------------------------
// Equipping

bool CI3DScreenCamp::PutOn(CItem* item) {
  // Sounds before anything is tested, so it is heard for an attempt that fails too.
  PlayInterfaceSound(kSoundPutOn, false);
  CPersonage* hero = GetCurrentPersonage();
  CParty* party = Party();
  if (!hero || !party || !item) return false;
  auto* model = static_cast<CUnit*>(GetPersonageFigure(m_CurrentHero));
  bool done = false;
  switch (item->GetKind()) {
    case kItemKindWeapon:
      if (hero->weapons.size() >= size_t(CPersonage::kMaxWeapons)) break;
      done = hero->AddToList2(item) != nullptr;
      // The first weapon becomes the active one, replacing the -1 that TakeOff leaves when the
      // last weapon goes.
      if (done && hero->weapons.size() == 1) hero->activeQuickItem = 0;
      if (done) RedressFigure();
      break;
    case kItemKindArmor: {
      const int32_t slot = item->GetArmorSlot();
      // The pieces in the same slot are gathered first, because TakeOff removes them from
      // hero->equipment and would upset a loop running over it.
      std::vector<CItem*> worn;
      for (const auto& armour : hero->equipment)
        if (armour && armour->GetArmorSlot() == slot) worn.push_back(armour.Get());
      for (CItem* armour : worn) TakeOff(armour);
      CItem* copy = hero->AddToList3(item);
      done = copy != nullptr;
      // The figure must wear the hero's own entry, not the inventory item: TakeOff later finds the
      // slot by comparing the figure's pointer with that entry.
      if (done && model) model->EquipArmor(copy);
      break;
    }
    case kItemKindQuick:
      if (hero->quickItems.size() >= size_t(CPersonage::kMaxQuickItems)) break;
      done = hero->AddToList1(item) != nullptr;
      break;
    case kItemKindSpell:
      if (hero->spells.size() >= size_t(CPersonage::kMaxSpells)) break;
      done = hero->AddToList4(item) != nullptr;
      break;
    default: break;
  }
  // A full list or a refused item ends here, with the item still in the party's inventory.
  if (!done) return false;
  // The kind is read before RemoveItem, which may release the item. Removing it from the party
  // comes last, after the hero has taken it.
  if (item->GetKind() == kItemKindArmor) RebuildBodyParts(*hero);
  party->RemoveItem(item, false);
  RefreshFigure();
  return true;
}

CItem* CI3DScreenCamp::TakeOff(CItem* item) {
  PlayInterfaceSound(kSoundPutOff, false);
  CPersonage* hero = GetCurrentPersonage();
  CParty* party = Party();
  if (!hero || !party || !item) return nullptr;
  const int32_t kind = item->GetKind();
  if (kind != kItemKindWeapon && kind != kItemKindArmor && kind != kItemKindQuick && kind != kItemKindSpell)
    return nullptr;
  // The item leaves the hero's list below and may lose its last reference there, while the figure
  // and the active weapon are still being put right.
  CSmartPtr<CItem> hold = item;
  CItem* added = party->AddItem(item, false, true);
  if (kind == kItemKindWeapon) {
    // The position must be found before the removal. With weapons A, B, C and C active, taking A
    // off lowers the index from 2 to 1, which is still C. With B active, taking B off keeps index
    // 1, now C.
    size_t place = 0;
    while (place < hero->weapons.size() && hero->weapons[place].Get() != item) ++place;
    hero->RemoveFromList2(item);
    // The active index compares unsigned: -1 counts as past every weapon.
    auto active = static_cast<uint32_t>(hero->activeQuickItem);
    if (place < active) --active;
    const auto left = static_cast<uint32_t>(hero->weapons.size());
    // Removing the last weapon leaves none, and 0 - 1 wraps to the unsigned maximum, which is
    // stored back as -1. An index already past the end settles on the last remaining weapon.
    if (active >= left) active = left - 1;
    hero->activeQuickItem = static_cast<int32_t>(active);
    RedressFigure();
  } else if (kind == kItemKindArmor) {
    // The slot is searched by pointer and emptied before the hero's list gives the item up.
    // Without a figure the hero is still undressed.
    if (auto* model = static_cast<CUnit*>(GetPersonageFigure(m_CurrentHero)))
      for (int i = 0; i < CUnit::kEquipmentSlots; ++i)
        if (model->GetEquipped(i) == item) {
          model->UnequipSlot(i);
          break;
        }
    hero->RemoveFromList3(item);
    // Runs after the list has changed, as in PutOn, so the parts are rebuilt for what is still
    // worn.
    RebuildBodyParts(*hero);
  } else if (kind == kItemKindQuick) {
    hero->RemoveFromList1(item);
  } else {
    hero->RemoveFromList4(item);
  }
  RefreshFigure();
  return added;
}

// ---------------------------------------------------------------------------
// The deal

void CI3DScreenCamp::TradeDeal(CParty* buy, CParty* sell, int32_t buyIndex, int32_t sellIndex, const char* caption) {
  // With nothing on either side, the zero price, empty caption and disabled buttons set by
  // UpdateDeal stay as they are.
  if ((!buy || buy->m_Inventory.empty()) && (!sell || sell->m_Inventory.empty())) return;
  m_DealCaption = caption;
  m_CanAccept = m_CanCancel = 1;
  // Purchases raise the price and sales lower it. Buying 2 at 50 and selling 3 at 20 gives 100 -
  // 60 = 40, the amount the party pays; a negative result is money it receives.
  if (buy)
    for (const auto& e : buy->m_Inventory) AddToPrice(m_DealPrice, e->m_Count, GetItemPrice(e.Get(), buyIndex));
  if (sell)
    for (const auto& e : sell->m_Inventory)
      AddToPrice(m_DealPrice, -int64_t(e->m_Count), GetItemPrice(e.Get(), sellIndex));
}

void CI3DScreenCamp::ConstructionDeal(bool spells) {
  CParty* list = spells ? m_SpellConstructionList.get() : m_ItemConstructionList.get();
  // A reference to the member that the tests fill, so clearing it here discards the result of the
  // previous update and the tests' outcome can be read through it.
  CSmartPtr<CItem>& built = spells ? m_BuiltSpellScroll : m_BuiltItem;
  const int32_t ingredientIndex = spells ? 2 : 6, buyIndex = spells ? 0 : 4, apartIndex = spells ? 3 : 7;
  built = nullptr;
  m_TakeApart = 0;
  CItem* shown = nullptr;
  if (list && !list->m_Inventory.empty()) {
    m_CanCancel = 1;
    // Copies of the entries: the test below builds into the party's managers.
    const std::vector<CSmartPtr<CItem>> entries = list->m_Inventory;
    for (const auto& entry : entries) {
      CItem* item = entry.Get();
      // Shop goods are paid for here as well, since they were never bought: with a fee of 5 and a
      // purchase price of 30, the party's own ingredient costs 5 and the shop's 35.
      const int32_t shop = IsShopGoods(item) ? GetItemPrice(item, buyIndex) : 0;
      AddToPrice(m_DealPrice, 1, int64_t(GetItemPrice(item, ingredientIndex)) + shop);
      const bool apart = spells ? IsSpellScrollItem(item) : IsConstructibleEquipment(item);
      if (apart) {
        m_CanAccept = 1;
        // Taking apart has a price of its own, which replaces the ingredient fee just added.
        m_DealPrice = 0;
        AddToPrice(m_DealPrice, 1, int64_t(GetItemPrice(item, apartIndex)) + shop);
        m_TakeApart = 1;
        shown = item;
        m_DealCaption = spells ? "camp_spell_deconstr" : "camp_item_deconstr";
        break;
      }
      if (spells ? IsSpellPrototypeItem(item) : IsInstructionItem(item)) {
        // The test looks at the whole list, so it is run once, at the prototype or instruction.
        // The loop then goes on to add the price of the other entries.
        m_CanAccept = (spells ? TestSpellConstruction() : TestItemConstruction()) ? 1 : 0;
        // The spell test can build a scroll and still fail because the party lacks skill or mana.
        // The scroll is then shown, but without a caption and with accepting disabled.
        shown = built.Get();
        if (m_CanAccept) m_DealCaption = spells ? "camp_spell_constr" : "camp_item_constr";
      }
    }
  }
  // An unfinished construction shows no price, although its ingredients have been summed above.
  if (!m_CanAccept) m_DealPrice = 0;
  ShowInPanel(m_pDealPanel, m_DealShown, shown, shown ? 0 : spells ? 103 : 102, nullptr);
}

void CI3DScreenCamp::UpdateDeal() {
  // The mode branches and their helpers add to these values or leave them alone, so the reset has
  // to come first. Otherwise each update would add to the previous price.
  m_DealPrice = 0;
  m_CanAccept = m_CanCancel = 0;
  m_DealCaption.clear();
  if (!m_HasWidgets) return;
  CParty* party = Party();
  const char* first = "camp_current_money";
  switch (m_Mode) {
    case kModeWeapons:
      // AcceptDeal tests the same two flags before repairing, and both places go over the hero's
      // weapons and armour. They must stay alike, or the price would not match what is repaired.
      if (m_ItemPartOn && !m_ConstructionForbidden)
        if (CPersonage* hero = GetCurrentPersonage()) {
          for (const auto& w : hero->weapons)
            if (w) AddToPrice(m_DealPrice, 1, GetItemPrice(w.Get(), 8));
          for (const auto& a : hero->equipment)
            if (a) AddToPrice(m_DealPrice, 1, GetItemPrice(a.Get(), 8));
          // GetItemPrice gives 0 for undamaged pieces, so a sum of 0 means there is nothing to
          // charge for and the button stays off.
          if (m_DealPrice > 0) {
            m_CanAccept = 1;
            m_DealCaption = "camp_repair_all";
          }
        }
      break;
    case kModeSkills:
      first = "camp_current_exp";
      if (m_pPerks->HasPendingRaises()) {
        m_CanAccept = m_CanCancel = 1;
        // This price is in experience, not money, which is why the money check below is skipped in
        // this mode.
        m_DealPrice = m_pPerks->PendingCost();
        m_DealCaption = "camp_level_up";
      }
      break;
    case kModeSpellTrade: TradeDeal(m_SpellBuyList.get(), m_SpellSellList.get(), 0, 1, "camp_spell_trade"); break;
    case kModeSpellConstruction: ConstructionDeal(true); break;
    case kModeItemTrade: TradeDeal(m_ItemBuyList.get(), m_ItemSellList.get(), 4, 5, "camp_item_trade"); break;
    case kModeItemConstruction: ConstructionDeal(false); break;
    case kModeRepair:
      if (m_RepairList && !m_RepairList->m_Inventory.empty()) {
        m_DealCaption = "camp_item_repair";
        m_CanAccept = m_CanCancel = 1;
        for (const auto& e : m_RepairList->m_Inventory) AddToPrice(m_DealPrice, e->m_Count, GetItemPrice(e.Get(), 8));
      }
      break;
    default: break;
  }
  int32_t value;
  if (m_Mode == kModeSkills) {
    value = m_pPerks->SnapshotExperience();
  } else {
    value = party ? party->m_Money : 0;
    // Having exactly the price is enough. A sale with a negative price passes even with no money:
    // 0 is not less than -40.
    if (value < m_DealPrice) m_CanAccept = 0;
  }
  DrawDeal(first, value);
}

void CI3DScreenCamp::DrawDeal(const char* firstCaption, int32_t value) {
  char buffer[64];
  // The sign is turned to show the effect on the party's purse: a price of 40 reads -40 and a gain
  // of 60 reads +60. Zero is written separately because the format would print +0.
  if (m_DealPrice != 0)
    std::snprintf(buffer, sizeof buffer, "%+d", -m_DealPrice);
  else
    std::snprintf(buffer, sizeof buffer, "0");
  CString caption;
  // Without a caption there is no deal to describe, so the price is left blank instead of showing
  // 0.
  const CString priceText = m_DealCaption.empty() ? CString() : CString(buffer);
  if (!m_DealCaption.empty()) FindInterfaceText(m_DealCaption.c_str(), caption);
  CString firstText;
  FindInterfaceText(firstCaption, firstText);
  std::snprintf(buffer, sizeof buffer, " %d", value);
  const CString firstLine = firstText + buffer;
  // The surface is drawn again only when its text changes.
  if (caption != m_DealCaptionText || priceText != m_DealPriceText || firstLine != m_DealFirstLine || !m_DealDrawn) {
    m_DealCaptionText = caption;
    m_DealPriceText = priceText;
    m_DealFirstLine = firstLine;
    m_DealDrawn = 1;
    if (m_pDealSurface) {
      m_pDealSurface->Clear();
      if (!caption.empty() || !m_DealCaption.empty()) {
        m_pDealSurface->DrawText(caption.c_str(), SI3DRect{0, 30, 200, 50}, 1, 0xFFFFFF, plat::kTextCenter, true);
        m_pDealSurface->DrawText(priceText.c_str(), SI3DRect{0, 50, 200, 70}, 1, 0xFFFFFF, plat::kTextCenter, true);
      }
      m_pDealSurface->DrawText(firstLine.c_str(), SI3DRect{0, 10, 200, 30}, 1, 0xFFFFFF, plat::kTextCenter, true);
    }
  }
  // The buttons are coloured outside the text test because the flags can change while the text
  // stays the same: placing a first, incomplete ingredient enables cancelling but brings no
  // caption. Half brightness marks a disabled button.
  if (m_pFigures[0])
    m_pFigures[0]->SetColour(m_CanAccept ? 1.0f : 0.5f, m_CanAccept ? 1.0f : 0.5f, m_CanAccept ? 1.0f : 0.5f);
  if (m_pFigures[1])
    m_pFigures[1]->SetColour(m_CanCancel ? 1.0f : 0.5f, m_CanCancel ? 1.0f : 0.5f, m_CanCancel ? 1.0f : 0.5f);
}

// ---------------------------------------------------------------------------
// Construction tests

bool CI3DScreenCamp::TestSpellConstruction() {
  CParty* party = Party();
  CParty* list = m_SpellConstructionList.get();
  // A null list yields no prototype, so getting past the check below also proves that the list
  // exists for the loop.
  const SSpellPrototype* prototype = PrototypeOf(FirstIf(list, IsSpellPrototypeItem));
  if (!party || !prototype || !party->m_SpellConstructor || !party->m_SpellManager) return false;
  CSpellConstructor& constructor = *party->m_SpellConstructor;
  constructor.SetManager(party->m_SpellManager);
  constructor.BeginConstructSpell(prototype);
  for (const auto& entry : list->m_Inventory) {
    const SSpellRune* rune = IsModifierItem(entry.Get()) ? RuneOf(entry.Get()) : nullptr;
    // A refused rune ends the test. The constructor is detached on this path too, and the built
    // scroll stays null, as ConstructionDeal left it.
    if (rune && !constructor.AddRune(rune)) {
      constructor.SetManager(nullptr);
      return false;
    }
  }
  constructor.EndConstructSpell();
  CSpellContainer* container = constructor.GetContainer();
  // The scroll is made while the container still holds the finished spell and before the
  // constructor is detached.
  m_BuiltSpellScroll = container ? MakeScroll(*party, container->m_Spell) : nullptr;
  constructor.SetManager(nullptr);
  CSpell* spell = m_BuiltSpellScroll ? m_BuiltSpellScroll->GetSpell() : nullptr;
  if (!spell) return false;
  int32_t skill, mana;
  GetPartyMaxima(prototype->school, skill, mana);
  // Judged by the finished spell's own cost and complexity, where CanMoveSpellIngredient could go
  // only by sums of the parts.
  return mana >= static_cast<int32_t>(spell->m_ManaCost) && skill >= spell->m_Complexity;
}

bool CI3DScreenCamp::TestItemConstruction() {
  CParty* party = Party();
  CParty* list = m_ItemConstructionList.get();
  if (!party || !list || !party->m_ItemConstructor || !party->m_ItemManager) return false;
  CSmartPtr<CSpell> spell;
  const SIDBItemGeneralShape* shape = nullptr;
  int32_t kind = 0;
  const CItem* firstMaterial = nullptr;
  uint32_t materials = 0;
  for (const auto& entry : list->m_Inventory) {
    CItem* item = entry.Get();
    if (IsSpellScrollItem(item) && item->GetSpell()) {
      // The new item gets a copy of the spell, so the scroll in the list stays whole if the deal
      // is cancelled.
      spell = CSpell::CopyPrototype(*item->GetSpell(), party->m_SpellManager);
    } else if (IsInstructionItem(item)) {
      shape = InstructionShape(item, &kind);
    } else if (IsMaterialItem(item)) {
      // Each material entry counts as one piece, and two different materials spoil the set.
      if (firstMaterial && firstMaterial->GetMaterialId() != item->GetMaterialId()) return false;
      if (!firstMaterial) firstMaterial = item;
      ++materials;
    }
  }
  const SIDBMaterial* material = MaterialOf(firstMaterial);
  // The amount must match exactly: three pieces of four build nothing. InstructionShape has set
  // kind whenever shape is not null, so kind can be used below.
  if (!material || !shape || materials != shape->materialAmount || shape->materialType != material->type) return false;
  CItemConstructor& constructor = *party->m_ItemConstructor;
  constructor.SetManager(party->m_ItemManager);
  constructor.BeginCreateItem(kind, -1);
  constructor.SetShape(shape);
  constructor.SetMaterial(material);
  // The spell is optional. Whether it fits the item was decided in CanMoveItemIngredient and is
  // not tested again here.
  if (spell) constructor.SetSpell(spell.Get());
  m_BuiltItem = constructor.EndCreateItem();
  constructor.SetManager(nullptr);
  return m_BuiltItem != nullptr;
}

// ---------------------------------------------------------------------------
// Accepting and cancelling

void CI3DScreenCamp::AcceptSpellTrade() {
  CParty* sell = m_SpellSellList.get();
  for (const auto& entry : sell->m_Inventory) {
    CItem* item = entry.Get();
    // Sold goods go on the shelf fully charged; a negative maximum leaves the charge as it is.
    if (item->m_MaxCharge >= 0) item->m_Charge = item->m_MaxCharge;
    CShopStock& stock = m_pShop->m_MagicStock;
    // Besides the goods themselves, the shop's magic stock is given the record behind each one:
    // the prototype for a scroll or prototype item, the rune for a modifier. A scroll's runes are
    // not added.
    if (IsSpellScrollItem(item)) {
      if (CSpell* spell = item->GetSpell()) stock.AddPrototype(spell->GetPrototypeIndex());
    } else if (IsSpellPrototypeItem(item)) {
      stock.AddPrototype(Loot(item)->m_RecordIndex);
    } else if (IsModifierItem(item)) {
      stock.AddRune(Loot(item)->m_RecordIndex);
    }
  }
  SelectIn(m_pShopSpellInventory, MoveAllItems(m_pShopSpellStock, sell));
  SelectIn(m_pPartyInventory, MoveAllItems(Party(), m_SpellBuyList.get()));
}

void CI3DScreenCamp::AcceptItemTrade() {
  CParty* sell = m_ItemSellList.get();
  CShopStock& stock = m_pShop->m_CraftedStock;
  // Runs from the back because plain loot is removed on the way. Removing entry 2 leaves entries 0
  // and 1 in place, so none is skipped.
  for (size_t i = sell->m_Inventory.size(); i-- > 0;) {
    CItem* item = sell->m_Inventory[i].Get();
    // Sold pieces are restored to full durability. For weapons and armour GetItemPrice has already
    // taken the repair off what the party is paid.
    item->m_Durability = item->m_MaxDurability;
    if (IsConstructibleEquipment(item)) {
      // The crafted stock records the shape of a sold piece, and an instruction adds the shape it
      // describes, so both kinds of sale extend the same three lists.
      const int32_t shape = item->GetShapeIndex();
      if (item->GetKind() == kItemKindWeapon) stock.AddWeaponShape(shape);
      if (item->GetKind() == kItemKindArmor) stock.AddArmorShape(shape);
      if (item->GetKind() == kItemKindQuick) stock.AddQuickItemShape(shape);
    } else if (IsInstructionItem(item)) {
      const CItemLoot* loot = Loot(item);
      if (loot->m_InstructionKind == 0) stock.AddWeaponShape(loot->m_RecordIndex);
      if (loot->m_InstructionKind == 1) stock.AddArmorShape(loot->m_RecordIndex);
      if (loot->m_InstructionKind == 2) stock.AddQuickItemShape(loot->m_RecordIndex);
    } else if (const CItemLoot* loot = Loot(item); loot && loot->m_LootKind == 0) {
      // Plain loot is sold and gone.
      sell->RemoveItem(item, true);
    }
  }
  SelectIn(m_pShopItemInventory, MoveAllItems(m_pShopItemStock, sell));
  SelectIn(m_pPartyInventory, MoveAllItems(Party(), m_ItemBuyList.get()));
}

void CI3DScreenCamp::AcceptConstruction(bool spells) {
  CParty* list = spells ? m_SpellConstructionList.get() : m_ItemConstructionList.get();
  CSmartPtr<CItem>& built = spells ? m_BuiltSpellScroll : m_BuiltItem;
  // Both m_TakeApart and the built item come from the last ConstructionDeal, so the deal must have
  // been updated since the list last changed.
  if (m_TakeApart) {
    if (spells)
      TakeSpellApart();
    else
      TakeItemApart();
  } else if (built) {
    // The ingredients are used up in what was built.
    list->ClearInventory();
    // The result takes the ingredients' place in the list, from where a click brings it to the
    // party. The smart pointer has kept it alive through the clearing, and the next update finds a
    // finished piece and offers to take it apart.
    list->AddItem(built.Get(), true, false);
    built = nullptr;
  }
}

void CI3DScreenCamp::AcceptDeal() {
  CParty* party = Party();
  // Works with the price and flags of the last UpdateDeal and does not test m_CanAccept itself, so
  // the caller must do so.
  if (!m_HasWidgets || !party) return;
  PlayInterfaceSound("buttons\\camp\\buy.wav", false);
  switch (m_Mode) {
    case kModeWeapons:
      if (m_ItemPartOn && !m_ConstructionForbidden)
        if (CPersonage* hero = GetCurrentPersonage()) {
          for (const auto& w : hero->weapons)
            if (w) w->m_Durability = w->m_MaxDurability;
          for (const auto& a : hero->equipment)
            if (a) a->m_Durability = a->m_MaxDurability;
        }
      break;
    // Raises are paid in experience, so this returns before the money is reduced.
    case kModeSkills: m_pPerks->Refresh(true, false); return;
    case kModeSpellTrade: AcceptSpellTrade(); break;
    case kModeSpellConstruction: AcceptConstruction(true); break;
    case kModeItemTrade: AcceptItemTrade(); break;
    case kModeItemConstruction: AcceptConstruction(false); break;
    case kModeRepair:
      for (const auto& e : m_RepairList->m_Inventory) e->m_Durability = e->m_MaxDurability;
      SelectIn(m_pPartyInventory, MoveAllItems(party, m_RepairList.get()));
      break;
    default: return;
  }
  // The subtraction is done in 64 bits before PartyMoney turns it back into a purse. With 100 in
  // hand, a price of -60 makes 160.
  party->m_Money = PartyMoney(int64_t(party->m_Money) - m_DealPrice);
}

void CI3DScreenCamp::CancelDeal() {
  CParty* party = Party();
  // Cancelling puts the goods back where they came from and leaves the money alone. The loops
  // below need the party, because the return calls remove nothing without a target.
  if (!m_HasWidgets || !party) return;
  PlayInterfaceSound(kSoundCancel, false);
  switch (m_Mode) {
    case kModeSkills: m_pPerks->Refresh(false, false); break;
    case kModeSpellTrade:
      SelectIn(m_pShopSpellInventory, MoveAllItems(m_pShopSpellStock, m_SpellBuyList.get()));
      SelectIn(m_pPartyInventory, MoveAllItems(party, m_SpellSellList.get()));
      break;
    case kModeSpellConstruction:
      while (!m_SpellConstructionList->m_Inventory.empty())
        ReturnSpellIngredient(m_SpellConstructionList->m_Inventory.front().Get());
      break;
    case kModeItemTrade:
      SelectIn(m_pShopItemInventory, MoveAllItems(m_pShopItemStock, m_ItemBuyList.get()));
      SelectIn(m_pPartyInventory, MoveAllItems(party, m_ItemSellList.get()));
      break;
    case kModeItemConstruction:
      while (!m_ItemConstructionList->m_Inventory.empty())
        ReturnItemIngredient(m_ItemConstructionList->m_Inventory.front().Get());
      break;
    case kModeRepair: SelectIn(m_pPartyInventory, MoveAllItems(party, m_RepairList.get())); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Taking apart

void CI3DScreenCamp::TakeSpellApart() {
  CParty* list = m_SpellConstructionList.get();
  if (!list || list->m_Inventory.empty()) return;
  CItem* scroll = list->m_Inventory.front().Get();
  CSpell* spell = scroll->GetSpell();
  // Everything needed from the scroll is read before RemoveItem, which may release the scroll and
  // its spell.
  const int32_t prototype = spell ? spell->GetPrototypeIndex() : -1;
  std::vector<int32_t> runes;
  for (int k = 0; spell && k < CSpell::kMaxRunes && spell->m_Runes[k]; ++k)
    runes.push_back(int32_t(spell->m_Runes[k]) - 1);
  list->RemoveItem(scroll, false);
  // A scroll without a spell has no parts to give back, so the list is left without it.
  if (prototype < 0) return;
  AddLoot(*list, "Prototype", prototype, 1, false);
  // Each part becomes an entry of its own, because the rune limit counts entries. Stored runes 3,
  // 7, 0 give rune records 2 and 6. The list then holds a prototype with its runes, ready to be
  // built again.
  for (int32_t rune : runes) AddLoot(*list, "Rune", rune, 1, false);
}

void CI3DScreenCamp::TakeItemApart() {
  CParty* list = m_ItemConstructionList.get();
  if (!list || list->m_Inventory.empty()) return;
  // Item and spell are held by smart pointers because both are still used after the item has left
  // the list.
  CSmartPtr<CItem> item = list->m_Inventory.front();
  const int32_t kind = item->GetKind();
  const int32_t shapeIndex = item->GetShapeIndex();
  const SIDBItemGeneralShape* shape = item->GetShapeRecord();
  const SIDBMaterial* material = MaterialOf(item.Get());
  CSmartPtr<CSpell> spell = item->GetSpell();
  list->RemoveItem(item.Get(), false);
  // Whatever is neither weapon nor armour counts as a quick item.
  const char* instruction = kind == kItemKindWeapon  ? "Instruction Weapon"
                            : kind == kItemKindArmor ? "Instruction Armor"
                                                     : "Instruction Quick Item";
  AddLoot(*list, instruction, shapeIndex, 1, false);
  // Gives back one entry for each piece the shape needs, since TestItemConstruction counts
  // entries: an amount of 3 gives three. Without a shape or a material just the instruction, and
  // any spell, come back.
  if (shape && material)
    for (uint32_t i = 0; i < shape->materialAmount; ++i) {
      CSmartPtr<CItem> piece = list->m_ItemManager->CreateItem("material." + material->name);
      if (piece) list->AddItem(piece.Get(), true, false);
    }
  if (spell) {
    // A bound spell returns as a scroll, so it can be used for another item.
    CSmartPtr<CItem> scroll = MakeScroll(*list, *spell);
    if (scroll) list->AddItem(scroll.Get(), true, false);
  }
}

// ---------------------------------------------------------------------------
// The full assortment

void CI3DScreenCamp::RefreshConstruction() {
  if (CParty* stock = m_pShopItemStock) {
    // The shelves are emptied first and then filled from the databases, so running this again does
    // not pile up goods.
    stock->ClearInventory();
    CItemManager* items = stock->m_ItemManager;
    CStringArray names;
    ListMaterialNames(names);
    const int32_t materials = int32_t(names.size());
    auto withMaterials = [&](int32_t kind, int32_t shapeIndex, const SIDBItemGeneralShape* shape) {
      for (int32_t m = 0; m < materials; ++m) {
        const SIDBMaterial* material = GetMaterialRecord(m);
        // Makes a piece for each material the shape can be built from: if 4 of 12 materials have
        // its type, 4 pieces are added.
        if (material && shape && material->type == shape->materialType)
          AddCounted(*stock, items->CreateItemOfKind(kind, shapeIndex, m, -1), 1);
      }
    };
    auto instruction = [&](const char* name, int32_t index) { AddLoot(*stock, name, index, 10, true); };
    CStringArray shapes;
    // The position in the name list is also the shape's index, used both for the instruction and
    // for the finished pieces.
    ListWeaponNames(shapes);
    for (int32_t i = 0; i < int32_t(shapes.size()); ++i) {
      instruction("Instruction Weapon", i);
      withMaterials(kItemKindWeapon, i, GetWeaponShape(i));
    }
    ListArmorNames(shapes);
    for (int32_t i = 0; i < int32_t(shapes.size()); ++i) {
      // Skipped names still use up their position, so the indices of the armour after them stay
      // right.
      if (shapes[size_t(i)].find("prototype") != CString::npos) continue;
      instruction("Instruction Armor", i);
      withMaterials(kItemKindArmor, i, GetArmorShape(i));
    }
    ListQuickItemNames(shapes);
    // Of the quick items just wands are offered, as instructions and without finished pieces.
    for (int32_t i = 0; i < int32_t(shapes.size()); ++i)
      if (shapes[size_t(i)].find("wand") != CString::npos) instruction("Instruction Quick Item", i);
    for (const CString& name : names) AddCounted(*stock, items->CreateItem("Material." + name), 20);
  }
  if (CParty* stock = m_pShopSpellStock) {
    stock->ClearInventory();
    CStringArray names;
    // The names serve here for their number; the position is what is stored as the record index.
    ListSpellModifierNames(names);
    for (int32_t i = 0; i < int32_t(names.size()); ++i) AddLoot(*stock, "Rune", i, 10, true);
    ListSpellPrototypeNames(names);
    for (int32_t i = 0; i < int32_t(names.size()); ++i) AddLoot(*stock, "Prototype", i, 10, true);
  }
}
