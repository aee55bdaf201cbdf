#pragma once
// The camp's shops. Each keeps two stocks of goods, each an item inventory:
// crafted goods (weapons, armour, quick items, their instructions and raw
// materials) and magic goods (spell scrolls, prototype instructions and
// runes). Which shapes, materials, prototypes and runes a shop deals in is its
// assortment, taken once from the rule databases by the shop's bit in each
// record's shop mask; the goods are rolled anew from it when the camp opens a
// shop whose restock flag is set.
//
// Stocks keep table indices, never record addresses: the game session
// reloads the rule tables on an archive switch while the shops live on, so
// every index is checked where it is used.
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/ObjectBase.h"
#include "foundation/SmartPtr.h"
#include "foundation/Types.h"
#include "net/Party.h"
#include "rules/SpellDatabase.h"

class CItem;
class CMemorySave;
class CSpell;
class CTagStream;
struct SIDBItemGeneralShape;

// Raw material a stock can sell: the material's index in its table and the
// amounts from which a restock rolls what is on offer.
struct SShopMaterial {
  int32_t material = -1;
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t available = 0;
};

// The random primitives of the goods: R, the shuffle and the chance test draw
// from the C library's rand (15 bits); P from the game's ISAAC state.
namespace ShopRandom {
// R(min, max): a whole number from min to max; max (and no draw) when
// min >= max. CountOf gives it for a drawn r.
int32_t Count(int32_t minimum, int32_t maximum);
int32_t CountOf(int32_t r, int32_t minimum, int32_t maximum);
// P: 0 ... 100.
int32_t Percent();
// rand() mod n, for the shuffle.
int32_t Below(int32_t n);
// For i from 1 to n - 1: swap elements i and rand() mod (i + 1).
template <class T>
void Shuffle(std::vector<T>& list) {
  for (size_t i = 1; i < list.size(); ++i) {
    const auto j = static_cast<size_t>(Below(static_cast<int32_t>(i + 1)));
    std::swap(list[i], list[j]);
  }
}
// Passes with a chance of c percent (c = 10 passes 9 times in 100; c > 100 always).
bool Chance(int32_t c);
bool ChanceOf(int32_t r, int32_t c);
}  // namespace ShopRandom

class CShopStock {
 public:
  // Read limits of the stored lists: item tables hold at most 65535 records,
  // the spell tables 255.
  static constexpr int32_t kMaxShapes = 65535;
  static constexpr int32_t kMaxMaterials = 65535;
  static constexpr int32_t kMaxPrototypes = CSpellDatabase::kMaxPrototypes;
  static constexpr int32_t kMaxRunes = CSpellDatabase::kMaxRunes;
  // Longest name a stored list may hold, and longest rune code.
  static constexpr int kMaxNameLength = 255;
  static constexpr int kMaxCodeLength = 4;

  explicit CShopStock(CParty* owner) : m_Owner(owner) {}
  CShopStock(const CShopStock&) = delete;
  CShopStock& operator=(const CShopStock&) = delete;

  // Append the record's index when it is valid and not yet listed.
  void AddArmorShape(int32_t index);
  void AddWeaponShape(int32_t index);
  void AddQuickItemShape(int32_t index);
  void AddPrototype(int32_t index);
  void AddRune(int32_t index);
  // A listed material takes the range and the maximum as available amount;
  // another is appended. Nothing for an invalid material.
  void SetMaterialRange(int32_t material, int32_t minimum, int32_t maximum);
  // Every material's available amount = R(minimum, maximum).
  void SetRandomCounts();
  // The prototype and rune lists become copies of the other stock's.
  void TakeSpellLists(const CShopStock& other);

  // The six lists as names (shapes, materials with their amounts, prototype
  // keys, rune codes). Reading replaces the lists and looks the names up
  // again: unknown names are skipped; false on a short or damaged block (counts beyond the bytes left
  // or the limits above, strings without their end).
  void WriteLists(CMemorySave& stream) const;
  bool ReadLists(CMemorySave& stream);

  // The goods generators. Each appends the items it makes to the list,
  // which holds their references.
  using ItemList = std::vector<CSmartPtr<CItem>>;
  using SpellList = std::vector<CSmartPtr<CSpell>>;
  void GenerateWeapons(int32_t minimum, int32_t maximum, ItemList& list);
  void GenerateArmor(int32_t minimum, int32_t maximum, ItemList& list);
  void GenerateQuickItems(int32_t minimum, int32_t maximum, ItemList& list);
  void GenerateWeaponInstructions(int32_t minimum, int32_t maximum, ItemList& list);
  void GenerateArmorInstructions(int32_t minimum, int32_t maximum, ItemList& list);
  void GenerateQuickItemInstructions(int32_t minimum, int32_t maximum, ItemList& list);
  void GeneratePrototypes(int32_t minimum, int32_t maximum, ItemList& list);
  void GenerateRunes(int32_t minimum, int32_t maximum, ItemList& list);
  void GenerateMaterials(int32_t minimum, int32_t maximum, ItemList& list);
  void GenerateScrolls(ItemList& list);
  // Goods of a shape list (table indices of the given kind), with spells
  // from the templates when given.
  void GenerateGoods(std::vector<int32_t>& shapes, int32_t kind, int32_t minimum, int32_t maximum, ItemList& list,
                     const std::vector<SSpellTemplate>* templates);
  // Files the templates that the stock's shop bit and prototypes allow, and
  // the strongest rune of each kind code.
  void PrepareTemplates(const std::vector<SSpellTemplate>& templates);
  void GenerateSpells(SpellList& spells, const float budgets[8], int32_t threshold);
  // The runes a template gets within its prototype's budget (drawing the
  // optional runes' P); the prototype, or null when it makes no spell.
  const SSpellPrototype* BuildTemplateRunes(const SSpellTemplate& spellTemplate, const float budgets[8],
                                            std::vector<const SSpellRune*>& runes) const;
  // The material choice for a shape: the index of the taken entry, or -1
  // when no entry suits it (a chance test per candidate, then a shuffle).
  int32_t ChooseMaterial(const SIDBItemGeneralShape& shape);
  // The chance in percent that a material of that value per unit is taken
  // for a shape of that base value.
  static int32_t MaterialChance(float shapeValue, float materialValue);

  CParty* m_Owner;
  int32_t m_ShopBit = 0;
  std::vector<int32_t> m_ArmorShapes;
  std::vector<int32_t> m_WeaponShapes;
  std::vector<int32_t> m_QuickItemShapes;
  std::vector<SShopMaterial> m_Materials;
  std::vector<int32_t> m_Prototypes;
  std::vector<int32_t> m_Runes;
  // Templates by prototype key, the keys in order of first insertion (the
  // draws depend on it), and the chosen rune index by code.
  std::vector<std::pair<CString, std::vector<SSpellTemplate>>> m_TemplatesByPrototype;
  std::vector<std::pair<CString, int32_t>> m_RunesByCode;
  float m_LowestSkills[8] = {};
  float m_HighestSkills[8] = {};

 private:
  // The rune index filed under the code, or -1.
  int32_t FindRuneByCode(const CString& code) const;
  // One loot item per listed record, on the named loot shape.
  void GenerateInstructions(const std::vector<int32_t>& records, int32_t instructionKind, const char* lootShape,
                            int32_t minimum, int32_t maximum, ItemList& list);
};

class CShop : public CFundament {
 public:
  static constexpr int32_t kClassId = 1;
  static constexpr int kFactorCount = 9;
  // The factors every shop gets: trade actions 0-7, then repairs.
  static constexpr float kDefaultFactors[kFactorCount] = {1.0f, 0.5f, 0.2f, 0.1f, 1.0f, 0.5f, 0.2f, 0.1f, 0.2f};

  CShop();
  ~CShop() override;
  CShop(const CShop&) = delete;
  CShop& operator=(const CShop&) = delete;

  // The stored form. Reading records whether the shop came back whole
  // (ReadSucceeded); a damaged form leaves it partly read.
  void Serialize(CTagStream& stream) override;
  bool ReadSucceeded() const { return m_ReadOk; }

  // The assortment by the shop's bit in the databases' shop masks.
  void FillAssortment();
  void SetSkillLimits(const float lowest[8], const float highest[8]);
  // Roll the goods anew; nothing for a shop that does not sell them.
  void RestockCraftedGoods();
  void RestockMagicGoods();

  int32_t m_Id = -1;
  uint8_t m_SellsCrafted = 0;
  uint8_t m_SellsMagic = 0;
  float m_Factors[kFactorCount] = {};
  int32_t m_Reserved = 0;
  uint8_t m_Restock = 1;
  CParty m_CraftedGoods;
  CParty m_MagicGoods;
  CShopStock m_CraftedStock{&m_CraftedGoods};
  CShopStock m_MagicStock{&m_MagicGoods};

 private:
  bool m_ReadOk = false;
};
