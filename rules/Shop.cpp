/*
 * Rolls the goods a shop sells and stores the shop in save games. A CShop owns two stocks, crafted
 * and magic; each CShopStock holds lists of record indices that FillAssortment picks by the shop's
 * bit, and the restock methods turn those lists into items through the owner party's item
 * constructor and spell manager. Items collect in a list and are then stacked into the matching
 * goods party. Shop bit, skill limits and material amounts have to be set before generating,
 * because templates, spell budgets and material choice read them. Lists are saved as names and
 * codes, not indices, and are looked up again on loading.
 */
#include "rules/Shop.h"

#include <cmath>
#include <cstring>

#include "platform/AsciiCase.h"
#include "platform/Crt.h"
#include "foundation/Isaac.h"
#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "rules/Item.h"
#include "rules/ItemDatabase.h"

namespace {

// A zero-terminated string of at most `limit` characters from the stream;
// false (nothing taken) when its end is not within the limit or the data.
bool ReadBoundedString(CMemorySave& stream, int limit, CString& out) {
  const uint8_t* data = stream.GetBuffer() + stream.GetPosition();
  const uint32_t left = stream.GetRemaining();
  // The terminator may stand at index limit at the latest, so a string of exactly limit characters
  // still passes. The position moves only on success, past the terminator.
  for (uint32_t n = 0; n < left && n <= static_cast<uint32_t>(limit); ++n) {
    if (data[n] == 0) {
      out.assign(reinterpret_cast<const char*>(data), n);
      stream.Seek(stream.GetPosition() + n + 1);
      return true;
    }
  }
  return false;
}

// A count of records that take at least `minBytes` each: within the limit
// and the bytes left, else false.
bool ReadCount(CMemorySave& stream, int32_t limit, uint32_t minBytes, int32_t& count) {
  if (!stream.Read(count) || count < 0 || count > limit) return false;
  // Dividing the bytes left, instead of multiplying the count, cannot overflow. With 40 bytes left
  // and 13 per record, a count of 3 passes and 4 fails before any loop starts.
  return static_cast<uint32_t>(count) <= stream.GetRemaining() / minBytes;
}

// Keeps the order of first insertion. The lists act as sets, so a record added twice is not
// offered twice.
void AppendOnce(std::vector<int32_t>& list, int32_t index) {
  for (int32_t held : list)
    if (held == index) return;
  list.push_back(index);
}

// A shape list as names; indices that no longer name a record are left out.
template <class Shape>
void WriteShapeNames(CMemorySave& stream, const std::vector<int32_t>& list, const SItemTable<Shape>& table) {
  // The names are gathered first because the count is written ahead of them and must match the
  // number that follows.
  std::vector<const CString*> names;
  for (int32_t index : list)
    if (const Shape* shape = table.At(index)) names.push_back(&shape->name);
  stream.Write<int32_t>(static_cast<int32_t>(names.size()));
  for (const CString* name : names) stream.WriteString(*name);
}

template <class Shape>
bool ReadShapeNames(CMemorySave& stream, std::vector<int32_t>& list, const SItemTable<Shape>& table) {
  int32_t count = 0;
  if (!ReadCount(stream, CShopStock::kMaxShapes, 1, count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    CString name;
    if (!ReadBoundedString(stream, CShopStock::kMaxNameLength, name)) return false;
    // A name the current tables no longer know is skipped without failing the load; only damaged
    // data makes this return false.
    const int index = table.IndexOf(name);
    if (index >= 0) AppendOnce(list, index);
  }
  return true;
}

// Sets the owner's item manager on its constructor for one generator and
// clears it again.
class CConstructorScope {
 public:
  explicit CConstructorScope(CParty& owner) {
    m_Constructor = owner.GetItemConstructor();
    if (m_Constructor) m_Constructor->SetManager(owner.GetItemManager());
  }
  ~CConstructorScope() {
    if (m_Constructor) m_Constructor->SetManager(nullptr);
  }
  CItemConstructor* operator->() const { return m_Constructor; }
  // The owner may have no constructor. Test the scope before using the arrow, which would
  // otherwise go through a null pointer.
  explicit operator bool() const { return m_Constructor != nullptr; }

 private:
  CItemConstructor* m_Constructor = nullptr;
};

// Adds the generated items to the goods with stacking; the list's
// references go with it.
void AddToGoods(CParty& goods, CShopStock::ItemList& items) {
  for (CSmartPtr<CItem>& item : items) goods.AddItem(item, true, true);
  items.clear();
}

bool IsRuneKindByLetter(char c) { return c == 'a' || c == 'd' || c == 'e' || c == 'm' || c == 'r' || c == 't'; }

}  // namespace

// ---------------------------------------------------------------------------
// Random primitives

namespace ShopRandom {

int32_t CountOf(int32_t r, int32_t minimum, int32_t maximum) {
  // An empty or reversed range gives the maximum, so a fixed amount can be asked for with two
  // equal bounds.
  if (minimum >= maximum) return maximum;
  // For 20 to 50 the span is 31: r = 16384 gives 16384 * 31 / 32767 = 15, so 35. At r = 32767 the
  // quotient is the full 31, and the last remainder brings it back to 0, so 20 instead of 51. The
  // 64-bit span keeps wide ranges from overflowing.
  const int64_t span = static_cast<int64_t>(maximum) - minimum + 1;
  return static_cast<int32_t>(minimum + (static_cast<int64_t>(r) * span / 32767) % span);
}

int32_t Count(int32_t minimum, int32_t maximum) {
  // Checked here as well so that a fixed amount uses up no random number.
  if (minimum >= maximum) return maximum;
  return CountOf(plat::CrtRand(), minimum, maximum);
}

// Yields 0 to 100 inclusive, 101 outcomes. A test such as p < 50 therefore passes for 50 of 101
// values, not for exactly half.
int32_t Percent() { return static_cast<int32_t>(IsaacNext(g_IsaacState) % 101); }

int32_t Below(int32_t n) { return n > 0 ? plat::CrtRand() % n : 0; }

// The roll runs from 1 to 100 and must be strictly below c. A chance of 10 passes on rolls 1 to 9,
// a chance of 1 never passes, and anything above 100 always does.
bool ChanceOf(int32_t r, int32_t c) { return (r * 100 / 32767) % 100 + 1 < c; }

bool Chance(int32_t c) { return ChanceOf(plat::CrtRand(), c); }

}  // namespace ShopRandom

// ---------------------------------------------------------------------------
// Stock lists

void CShopStock::AddArmorShape(int32_t index) {
  // An index without a record is ignored, as in the other Add methods, so the lists start out with
  // valid indices only.
  if (g_ItemDatabase.armors.At(index)) AppendOnce(m_ArmorShapes, index);
}

void CShopStock::AddWeaponShape(int32_t index) {
  if (g_ItemDatabase.weapons.At(index)) AppendOnce(m_WeaponShapes, index);
}

void CShopStock::AddQuickItemShape(int32_t index) {
  if (g_ItemDatabase.quickItems.At(index)) AppendOnce(m_QuickItemShapes, index);
}

void CShopStock::AddPrototype(int32_t index) {
  if (g_SpellDatabase.GetPrototype(index)) AppendOnce(m_Prototypes, index);
}

void CShopStock::AddRune(int32_t index) {
  if (g_SpellDatabase.GetRune(index)) AppendOnce(m_Runes, index);
}

void CShopStock::SetMaterialRange(int32_t material, int32_t minimum, int32_t maximum) {
  if (!g_ItemDatabase.materials.At(material)) return;
  // A material has one entry: setting it again replaces its range. The available amount starts at
  // the maximum until SetRandomCounts rolls it.
  for (SShopMaterial& entry : m_Materials)
    if (entry.material == material) {
      entry.minimum = minimum;
      entry.maximum = maximum;
      entry.available = maximum;
      return;
    }
  m_Materials.push_back({material, minimum, maximum, maximum});
}

void CShopStock::SetRandomCounts() {
  for (SShopMaterial& entry : m_Materials) entry.available = ShopRandom::Count(entry.minimum, entry.maximum);
}

void CShopStock::TakeSpellLists(const CShopStock& other) {
  m_Prototypes = other.m_Prototypes;
  m_Runes = other.m_Runes;
}

// The order is armor, weapons, quick items, materials, prototypes, runes, each as a count and its
// entries. Nothing in the block marks the lists, so ReadLists must take them in exactly this
// order.
void CShopStock::WriteLists(CMemorySave& stream) const {
  WriteShapeNames(stream, m_ArmorShapes, g_ItemDatabase.armors);
  WriteShapeNames(stream, m_WeaponShapes, g_ItemDatabase.weapons);
  WriteShapeNames(stream, m_QuickItemShapes, g_ItemDatabase.quickItems);

  // Entries whose material no longer exists are filtered out before the count is written, as with
  // the shapes.
  std::vector<std::pair<const CString*, const SShopMaterial*>> materials;
  for (const SShopMaterial& entry : m_Materials)
    if (const SIDBMaterial* material = g_ItemDatabase.materials.At(entry.material))
      materials.emplace_back(&material->name, &entry);
  stream.Write<int32_t>(static_cast<int32_t>(materials.size()));
  for (const auto& [name, entry] : materials) {
    stream.WriteString(*name);
    stream.Write<int32_t>(entry->minimum);
    stream.Write<int32_t>(entry->maximum);
    stream.Write<int32_t>(entry->available);
  }

  std::vector<CString> keys;
  for (int32_t index : m_Prototypes)
    if (const SSpellPrototype* prototype = g_SpellDatabase.GetPrototype(index)) keys.push_back(prototype->key);
  stream.Write<int32_t>(static_cast<int32_t>(keys.size()));
  for (const CString& key : keys) stream.WriteString(key);

  std::vector<CString> codes;
  for (int32_t index : m_Runes)
    if (const SSpellRune* rune = g_SpellDatabase.GetRune(index)) codes.push_back(rune->GetCode());
  stream.Write<int32_t>(static_cast<int32_t>(codes.size()));
  for (const CString& code : codes) stream.WriteString(code);
}

bool CShopStock::ReadLists(CMemorySave& stream) {
  // Reading replaces the lists. After a failure they hold whatever was read up to that point, so
  // the caller has to heed the answer.
  m_ArmorShapes.clear();
  m_WeaponShapes.clear();
  m_QuickItemShapes.clear();
  m_Materials.clear();
  m_Prototypes.clear();
  m_Runes.clear();
  if (!ReadShapeNames(stream, m_ArmorShapes, g_ItemDatabase.armors) ||
      !ReadShapeNames(stream, m_WeaponShapes, g_ItemDatabase.weapons) ||
      !ReadShapeNames(stream, m_QuickItemShapes, g_ItemDatabase.quickItems))
    return false;

  int32_t count = 0;
  // A material entry: its name's end and three int32.
  if (!ReadCount(stream, kMaxMaterials, 13, count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    CString name;
    SShopMaterial entry;
    if (!ReadBoundedString(stream, kMaxNameLength, name) || !stream.Read(entry.minimum) ||
        !stream.Read(entry.maximum) || !stream.Read(entry.available))
      return false;
    // The three amounts were already taken from the stream, so leaving out an unknown material
    // does not shift the entries after it.
    entry.material = g_ItemDatabase.materials.IndexOf(name);
    if (entry.material >= 0) m_Materials.push_back(entry);
  }

  if (!ReadCount(stream, kMaxPrototypes, 1, count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    CString key;
    if (!ReadBoundedString(stream, kMaxNameLength, key)) return false;
    const int index = g_SpellDatabase.GetPrototypeIndex(key);
    if (index >= 0) AppendOnce(m_Prototypes, index);
  }

  if (!ReadCount(stream, kMaxRunes, 1, count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    CString code;
    if (!ReadBoundedString(stream, kMaxCodeLength, code)) return false;
    const int index = g_SpellDatabase.GetRuneIndex(code);
    if (index >= 0) AppendOnce(m_Runes, index);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Spells

int32_t CShopStock::FindRuneByCode(const CString& code) const {
  // Matches the shortened keys that PrepareTemplates files runes under, not full rune codes. The
  // answer is -1 for a key without a rune and before any templates were prepared.
  for (const auto& [key, index] : m_RunesByCode)
    if (key == code) return g_SpellDatabase.GetRune(index) ? index : -1;
  return -1;
}

void CShopStock::PrepareTemplates(const std::vector<SSpellTemplate>& templates) {
  // Rebuilds both lookups from scratch for one set of templates. GenerateSpells and
  // BuildTemplateRunes work on the result, so this has to run before them and again whenever the
  // template set, the shop bit or the spell lists change.
  m_TemplatesByPrototype.clear();
  m_RunesByCode.clear();
  const uint32_t bit = 1u << (m_ShopBit & 31);
  for (const SSpellTemplate& spellTemplate : templates) {
    // Keeps only templates offered in this shop: with m_ShopBit 2 the bit is 4, so a mask of 6
    // passes and a mask of 3 does not.
    if (!(static_cast<uint32_t>(spellTemplate.shopMask) & bit)) continue;
    const int index = g_SpellDatabase.GetPrototypeIndex(spellTemplate.prototype);
    if (index < 0) continue;
    bool listed = false;
    for (int32_t held : m_Prototypes) listed = listed || held == index;
    if (!listed) continue;
    // Templates are grouped by prototype in the order the prototypes first appear. A linear search
    // does, and it keeps that order, which also fixes the order of the random draws in
    // GenerateSpells.
    auto entry = m_TemplatesByPrototype.begin();
    while (entry != m_TemplatesByPrototype.end() && entry->first != spellTemplate.prototype) ++entry;
    if (entry == m_TemplatesByPrototype.end())
      entry = m_TemplatesByPrototype.emplace(m_TemplatesByPrototype.end(), spellTemplate.prototype,
                                             std::vector<SSpellTemplate>());
    entry->second.push_back(spellTemplate);
  }

  for (int32_t index : m_Runes) {
    const SSpellRune* rune = g_SpellDatabase.GetRune(index);
    if (!rune) continue;
    const CString code = rune->GetCode();
    CString key;
    bool strongestWins = false;
    // Runes of these kinds share one key per letter, so a code such as "a3" is filed under "a" and
    // the rune with the largest factor stands for the kind. Kinds "f" and "i" keep two characters
    // and the last listed rune wins. Runes of other kinds are never used for templates.
    if (!code.empty() && IsRuneKindByLetter(code[0])) {
      key = code.substr(0, 1);
      strongestWins = true;
    } else if (!code.empty() && (code[0] == 'f' || code[0] == 'i')) {
      key = code.substr(0, 2);
    } else {
      continue;
    }
    auto entry = m_RunesByCode.begin();
    while (entry != m_RunesByCode.end() && entry->first != key) ++entry;
    if (entry == m_RunesByCode.end()) {
      m_RunesByCode.emplace_back(key, index);
    } else if (!strongestWins) {
      entry->second = index;
    } else {
      const SSpellRune* stored = g_SpellDatabase.GetRune(entry->second);
      // The comparison is strict, so of two runes with equal factors the one listed first stays.
      if (!stored || stored->factor < rune->factor) entry->second = index;
    }
  }
}

const SSpellPrototype* CShopStock::BuildTemplateRunes(const SSpellTemplate& spellTemplate, const float budgets[8],
                                                      std::vector<const SSpellRune*>& runes) const {
  runes.clear();
  const SSpellPrototype* prototype = g_SpellDatabase.FindPrototype(spellTemplate.prototype);
  // The skill is the index into the eight budgets, so a prototype outside 0 to 7 cannot be built.
  if (!prototype || prototype->skill < 0 || prototype->skill > 7) return nullptr;
  int64_t total = prototype->baseComplexity;
  // The budget caps the sum of complexities of the prototype and all its runes. It is cut to a
  // whole number once and compared in 64 bits, so large rule values do not overflow the sum.
  const int64_t budget = static_cast<int64_t>(budgets[prototype->skill]);
  float mana = prototype->baseManaCost;
  auto append = [&](const SSpellRune* rune) {
    runes.push_back(rune);
    mana += rune->manaCost;
    total += rune->complexity;
  };
  // A required code without a rune in this shop is passed over, and the spell is built from the
  // rest. Going over the budget or over eight runes, however, gives up the template.
  for (const CString& code : spellTemplate.requiredRunes)
    if (const SSpellRune* rune = g_SpellDatabase.GetRune(FindRuneByCode(code))) append(rune);
  if (budget < total || runes.size() > 8) {
    runes.clear();
    return nullptr;
  }

  for (const CString& code : spellTemplate.optionalRunes) {
    if (runes.size() >= 8) break;
    // The draw comes before the rune is looked up, so it is used up even when the shop lacks the
    // rune. Values 50 to 100 let the rune in if the budget still allows it.
    const int32_t p = ShopRandom::Percent();
    if (p <= 49) continue;
    const SSpellRune* rune = g_SpellDatabase.GetRune(FindRuneByCode(code));
    if (rune && budget >= total + rune->complexity) append(rune);
  }

  const SSpellRune* repeated = g_SpellDatabase.GetRune(FindRuneByCode(spellTemplate.repeatedRune));
  // Fills the free places with one rune for as long as the budget lasts. With a total of 10, a
  // budget of 30 and a complexity of 6, the total goes 16, 22, 28 and stops after three runes,
  // since 34 would be too much.
  if (repeated && budget >= total + repeated->complexity) {
    const bool manaRune = repeated->GetKind() == 'm';
    while (runes.size() < 8) {
      runes.push_back(repeated);
      total += repeated->complexity;
      // A rune of kind "m" also shifts the mana cost by its factor times the base cost. Once the
      // cost is no longer above the base cost, further copies are not added; the copy that got it
      // there stays.
      if (manaRune) mana += repeated->factor * prototype->baseManaCost;
      mana += repeated->manaCost;
      if (manaRune && !(mana > prototype->baseManaCost)) break;
      if (budget < total + repeated->complexity) break;
    }
  }
  return prototype;
}

void CShopStock::GenerateSpells(SpellList& spells, const float budgets[8], int32_t threshold) {
  // Without an owner or its spell manager no spells are made and the list stays as it was.
  CSpellManager* manager = m_Owner ? m_Owner->GetSpellManager() : nullptr;
  if (!manager) return;
  std::vector<const SSpellRune*> runes;
  for (const auto& entry : m_TemplatesByPrototype) {
    for (const SSpellTemplate& spellTemplate : entry.second) {
      const int32_t p = ShopRandom::Percent();
      // A threshold of 0 tries every prepared template; 50 lets through the draws 50 to 100, about
      // half of them. New spells are appended, so a caller that wants a fresh list clears it
      // first.
      if (p < threshold) continue;
      const SSpellPrototype* prototype = BuildTemplateRunes(spellTemplate, budgets, runes);
      if (!prototype) continue;
      CSmartPtr<CSpell> spell = manager->CreateSpell(prototype, runes);
      if (spell) spells.push_back(spell);
    }
  }
}

// ---------------------------------------------------------------------------
// Goods

int32_t CShopStock::MaterialChance(float shapeValue, float materialValue) {
  // The best unit value is a seventh of the shape's value, and the accepted range reaches from
  // there to a fifth on one side and equally far on the other. For a shape worth 70 that is about
  // 6 to 14 around 10. A material worth 10 scores about 110 and always passes, one worth 12 scores
  // about 60, and the edges score about 10, the same as everything outside.
  const float a = shapeValue * 0.142857f;
  const float b = shapeValue * 0.2f;
  const float v = materialValue;
  // A shape of no value has no range to suit (and no 0/0 to take).
  if (!(shapeValue > 0) || !(v >= 2 * a - b && v <= b)) return 10;
  return static_cast<int32_t>(110.0f - std::fabs((v - a) / (a - b)) * 100.0f);
}

int32_t CShopStock::ChooseMaterial(const SIDBItemGeneralShape& shape) {
  // Collects positions in m_Materials, not material indices, because the caller also has to lower
  // the available amount of the chosen entry.
  std::vector<int32_t> candidates;
  for (size_t i = 0; i < m_Materials.size(); ++i) {
    const SIDBMaterial* material = g_ItemDatabase.materials.At(m_Materials[i].material);
    if (material && material->type == shape.materialType &&
        static_cast<int64_t>(m_Materials[i].available) >= static_cast<int64_t>(shape.materialAmount))
      candidates.push_back(static_cast<int32_t>(i));
  }
  if (candidates.empty()) return -1;
  // Candidates are tried in list order and the first lucky one wins, so earlier entries have an
  // advantage. If none passes, a random candidate is taken: -1 means only that no material of the
  // right type is left in sufficient amount.
  for (int32_t candidate : candidates) {
    const float v = g_ItemDatabase.materials.At(m_Materials[static_cast<size_t>(candidate)].material)->valuePerUnit;
    if (ShopRandom::Chance(MaterialChance(shape.baseValue, v))) return candidate;
  }
  ShopRandom::Shuffle(candidates);
  return candidates.front();
}

// Makes one item for each shape taken from the list. The minimum and maximum bound the number of
// shapes, not the count of an item. Passing templates allows spells on the items; null leaves them
// out, as for quick items.
void CShopStock::GenerateGoods(std::vector<int32_t>& shapes, int32_t kind, int32_t minimum, int32_t maximum,
                               ItemList& list, const std::vector<SSpellTemplate>* templates) {
  if (!m_Owner) return;
  if (templates) PrepareTemplates(*templates);
  const int32_t n = ShopRandom::Count(minimum, maximum);
  size_t taken = shapes.size();
  // Shuffling and taking the first n picks n different shapes, and it reorders the stock's own
  // list. If n covers the whole list, every shape is taken in its present order.
  if (n >= 0 && static_cast<size_t>(n) < shapes.size()) {
    ShopRandom::Shuffle(shapes);
    taken = static_cast<size_t>(n);
  }
  CConstructorScope constructor(*m_Owner);
  if (!constructor) return;
  for (size_t i = 0; i < taken; ++i) {
    const SIDBItemGeneralShape* shape = nullptr;
    switch (kind) {
      case kItemKindWeapon: shape = g_ItemDatabase.weapons.At(shapes[i]); break;
      case kItemKindArmor: shape = g_ItemDatabase.armors.At(shapes[i]); break;
      default: shape = g_ItemDatabase.quickItems.At(shapes[i]); break;
    }
    // A skipped shape still uses up one of the n places, so fewer items than n can result.
    if (!shape || shape->category == "wand") continue;
    constructor->BeginCreateItem(kind, -1);
    constructor->SetShape(shape);
    if (!plat::EqualFoldedAscii(shape->materialType, "none")) {
      const int32_t entry = ChooseMaterial(*shape);
      if (entry < 0) {
        // The item was already begun, so it has to be dropped before the next one is started.
        constructor->Reset();
        continue;
      }
      SShopMaterial& material = m_Materials[static_cast<size_t>(entry)];
      // Material is used up as the items are made. ChooseMaterial offered only entries holding at
      // least this amount, so later items see less and may find none.
      material.available = static_cast<int32_t>(static_cast<int64_t>(material.available) - shape->materialAmount);
      constructor->SetMaterial(g_ItemDatabase.materials.At(material.material));
    }
    // Spells made for this item; those it does not take go back with the list.
    SpellList spells;
    if (templates) {
      const int32_t p = ShopRandom::Percent();
      int32_t capacity = 0;
      float maxCharge = 0;
      // About half of the items are tried for a spell, and only those whose shape and material
      // give spell limits.
      if (p < 50 && constructor->GetSpellLimits(capacity, maxCharge)) {
        float budgets[8];
        // The item's capacity stands in for all eight skills, so the spell's skill does not matter
        // here.
        for (float& budget : budgets) budget = static_cast<float>(capacity);
        GenerateSpells(spells, budgets, 0);
        if (!spells.empty()) {
          size_t pick = 0;
          if (spells.size() > 1) pick = ShopRandom::Percent() % spells.size();
          CSpell* spell = spells[pick];
          // Only the one picked spell is considered. If its mana cost is above the item's largest
          // charge, the item stays without a spell and no other is tried.
          if (!(spell->m_ManaCost > maxCharge)) constructor->SetSpell(spell);
        }
      }
    }
    CSmartPtr<CItem> item = constructor->EndCreateItem();
    if (!item) continue;
    const auto* quick = dynamic_cast<const SIDBQuickItemShape*>(shape);
    if (kind == kItemKindQuick && quick && quick->quickClass == 8) {
      const int32_t r = plat::CrtRand();
      // Gives 20 to 49 pieces: r = 16384 adds 15 for 35, and r = 32767 wraps to 0 for 20.
      item->m_Count = 20 + (r * 30 / 32767) % 30;
    }
    list.push_back(item);
  }
}

void CShopStock::GenerateWeapons(int32_t minimum, int32_t maximum, ItemList& list) {
  GenerateGoods(m_WeaponShapes, kItemKindWeapon, minimum, maximum, list, &g_SpellDatabase.m_WeaponTemplates);
}

void CShopStock::GenerateArmor(int32_t minimum, int32_t maximum, ItemList& list) {
  GenerateGoods(m_ArmorShapes, kItemKindArmor, minimum, maximum, list, &g_SpellDatabase.m_ArmorTemplates);
}

void CShopStock::GenerateQuickItems(int32_t minimum, int32_t maximum, ItemList& list) {
  GenerateGoods(m_QuickItemShapes, kItemKindQuick, minimum, maximum, list, nullptr);
}

// Makes one loot item for every usable record, so here the minimum and maximum bound the count of
// each item, not the number of items. The kind tells which table the records index: 0 weapons, 1
// armor, 2 quick items, 3 prototypes, otherwise runes.
void CShopStock::GenerateInstructions(const std::vector<int32_t>& records, int32_t instructionKind,
                                      const char* lootShape, int32_t minimum, int32_t maximum, ItemList& list) {
  const SIDBLootItemShape* shape = g_ItemDatabase.FindLootShape(lootShape);
  if (!shape || !m_Owner) return;
  CConstructorScope constructor(*m_Owner);
  if (!constructor) return;
  for (int32_t record : records) {
    int32_t index = record;
    switch (instructionKind) {
      case 0:
        if (!g_ItemDatabase.weapons.At(record)) continue;
        break;
      case 1:
        if (!g_ItemDatabase.armors.At(record)) continue;
        break;
      case 2: {
        const SIDBQuickItemShape* quick = g_ItemDatabase.quickItems.At(record);
        // Scrolls get no instructions. The continue leaves the switch and goes on with the next
        // record.
        if (!quick || quick->category == "scroll") continue;
        break;
      }
      case 3: index = g_SpellDatabase.GetPrototype(record) ? record : -1; break;
      default: index = g_SpellDatabase.GetRune(record) ? record : -1; break;
    }
    constructor->BeginCreateItem(kItemKindLoot, -1);
    constructor->SetShape(shape);
    constructor->SetCount(ShopRandom::Count(minimum, maximum));
    CSmartPtr<CItem> item = constructor->EndCreateItem();
    // A null item also gives null here, so this one test covers a failed creation and an item of
    // another class.
    auto* loot = dynamic_cast<CItemLoot*>(item.Get());
    if (!loot) continue;
    loot->m_RecordIndex = index;
    list.push_back(item);
  }
}

void CShopStock::GenerateWeaponInstructions(int32_t minimum, int32_t maximum, ItemList& list) {
  GenerateInstructions(m_WeaponShapes, 0, "instruction weapon", minimum, maximum, list);
}

void CShopStock::GenerateArmorInstructions(int32_t minimum, int32_t maximum, ItemList& list) {
  GenerateInstructions(m_ArmorShapes, 1, "instruction armor", minimum, maximum, list);
}

void CShopStock::GenerateQuickItemInstructions(int32_t minimum, int32_t maximum, ItemList& list) {
  GenerateInstructions(m_QuickItemShapes, 2, "instruction quick item", minimum, maximum, list);
}

void CShopStock::GeneratePrototypes(int32_t minimum, int32_t maximum, ItemList& list) {
  GenerateInstructions(m_Prototypes, 3, "prototype", minimum, maximum, list);
}

void CShopStock::GenerateRunes(int32_t minimum, int32_t maximum, ItemList& list) {
  GenerateInstructions(m_Runes, 4, "rune", minimum, maximum, list);
}

void CShopStock::GenerateMaterials(int32_t minimum, int32_t maximum, ItemList& list) {
  const int32_t n = ShopRandom::Count(minimum, maximum);
  size_t taken = m_Materials.size();
  if (n >= 0 && static_cast<size_t>(n) < m_Materials.size()) {
    // This reorders m_Materials itself, so positions returned by ChooseMaterial must not be kept
    // across this call.
    ShopRandom::Shuffle(m_Materials);
    taken = static_cast<size_t>(n);
  }
  const SIDBLootItemShape* shape = g_ItemDatabase.FindLootShape("material");
  if (!shape || !m_Owner) return;
  CConstructorScope constructor(*m_Owner);
  if (!constructor) return;
  for (size_t i = 0; i < taken; ++i) {
    const SShopMaterial& entry = m_Materials[i];
    const SIDBMaterial* material = g_ItemDatabase.materials.At(entry.material);
    if (!material) continue;
    constructor->BeginCreateItem(kItemKindLoot, -1);
    constructor->SetShape(shape);
    constructor->SetMaterial(material);
    // The count is rolled anew from the entry's range. What the crafted items used up of the
    // available amount does not reduce the material on sale.
    constructor->SetCount(ShopRandom::Count(entry.minimum, entry.maximum));
    CSmartPtr<CItem> item = constructor->EndCreateItem();
    if (item) list.push_back(item);
  }
}

void CShopStock::GenerateScrolls(ItemList& list) {
  PrepareTemplates(g_SpellDatabase.m_ScrollTemplates);
  SpellList spells;
  // Repeats until a run gives at least as many spells as the shop has prototypes. After ten tries
  // the last run is kept, however few spells it holds.
  for (int run = 0; run < 10; ++run) {
    // The spells of a discarded run go back to the manager here.
    spells.clear();
    GenerateSpells(spells, m_HighestSkills, 50);
    if (spells.size() >= m_Prototypes.size()) break;
  }
  const SIDBQuickItemShape* container = g_ItemDatabase.FindQuickItemShape("spell container");
  if (!container || !m_Owner) return;
  CConstructorScope constructor(*m_Owner);
  if (!constructor) return;
  for (CSmartPtr<CSpell>& spell : spells) {
    constructor->BeginCreateItem(kItemKindSpell, -1);
    constructor->SetShape(container);
    constructor->SetSpell(spell);
    CSmartPtr<CItem> item = constructor->EndCreateItem();
    if (item) list.push_back(item);
  }
}

// ---------------------------------------------------------------------------
// CShop

CShop::CShop() {
  m_CraftedGoods.Init();
  m_MagicGoods.Init();
}

CShop::~CShop() = default;

void CShop::Serialize(CTagStream& stream) {
  stream.Serialize(1, m_Id);
  stream.Serialize(2, m_SellsCrafted);
  stream.Serialize(3, m_SellsMagic);
  uint8_t factors[40] = {};
  // Tag 4 is one raw field of 40 bytes, the factors followed by the reserved word. A change to the
  // size of either member stops the build here instead of shifting the stored data.
  static_assert(sizeof(m_Factors) + sizeof(m_Reserved) == sizeof(factors));
  if (!stream.IsReading()) {
    std::memcpy(factors, m_Factors, sizeof(m_Factors));
    // The reserved word is never used and always stored as 0.
  }
  stream.SerializeField(4, factors, sizeof(factors));
  CMemorySave block;
  if (stream.IsReading()) {
    std::memcpy(m_Factors, factors, sizeof(m_Factors));
    std::memcpy(&m_Reserved, factors + sizeof(m_Factors), sizeof(m_Reserved));
    stream.SerializeMemorySave(5, block);
    block.version = stream.GetVersion();
    // The block is read from its start, with the version of the enclosing stream. Its four parts
    // carry no tags and must come in the order they are saved in below; the first failure skips
    // the rest and leaves m_ReadOk false.
    block.Seek(0);
    m_ReadOk = m_CraftedGoods.Load(block, false) && m_MagicGoods.Load(block, false) &&
               m_CraftedStock.ReadLists(block) && m_MagicStock.ReadLists(block);
  } else {
    m_CraftedGoods.Save(block, false);
    m_MagicGoods.Save(block, false);
    m_CraftedStock.WriteLists(block);
    m_MagicStock.WriteLists(block);
    stream.SerializeMemorySave(5, block);
  }
  stream.Serialize(6, m_Restock);
}

namespace {

// Shapes are dealt in as their names find them, the way a stored shop finds
// them again: of two records of one name only the one the name finds counts.
template <class Shape, class Add>
void AddShapesByName(const SItemTable<Shape>& table, uint32_t bit, Add add) {
  // Two records of one name both resolve to the same index, so add may be called twice with it.
  // The stock's Add methods drop the repeat.
  for (const Shape& record : table.records) {
    const int index = table.IndexOf(record.name);
    const Shape* found = table.At(index);
    if (found && (found->shopMask & bit)) add(index);
  }
}

}  // namespace

void CShop::FillAssortment() {
  // The shop masks have 32 bits, and shop id 1 uses the lowest: id 3 gives the mask 4. An id
  // outside 1 to 32 has no bit, and its assortment is left as it is.
  if (m_Id < 1 || m_Id > 32) return;
  const uint32_t bit = 1u << (m_Id - 1);
  AddShapesByName(g_ItemDatabase.weapons, bit, [&](int i) { m_CraftedStock.AddWeaponShape(i); });
  AddShapesByName(g_ItemDatabase.armors, bit, [&](int i) { m_CraftedStock.AddArmorShape(i); });
  AddShapesByName(g_ItemDatabase.quickItems, bit, [&](int i) { m_CraftedStock.AddQuickItemShape(i); });
  for (int i = 0; i < g_ItemDatabase.materials.Size(); ++i)
    if (g_ItemDatabase.materials.At(i)->shopMask & bit) m_CraftedStock.SetMaterialRange(i, 20, 50);
  for (int i = 0; i < g_SpellDatabase.GetPrototypeCount(); ++i)
    if (static_cast<uint32_t>(g_SpellDatabase.GetPrototype(i)->shopMask) & bit) {
      // Both stocks get the spell records: the magic stock sells them and builds scrolls from
      // them, the crafted stock needs them for the spells on weapons and armor.
      m_MagicStock.AddPrototype(i);
      m_CraftedStock.AddPrototype(i);
    }
  for (int i = 0; i < g_SpellDatabase.GetRuneCount(); ++i)
    if (static_cast<uint32_t>(g_SpellDatabase.GetRune(i)->shopMask) & bit) {
      m_MagicStock.AddRune(i);
      m_CraftedStock.AddRune(i);
    }
}

void CShop::SetSkillLimits(const float lowest[8], const float highest[8]) {
  // The highest skills are the budgets for scrolls, so they must be set before RestockMagicGoods
  // runs.
  for (CShopStock* stock : {&m_CraftedStock, &m_MagicStock})
    for (int k = 0; k < 8; ++k) {
      stock->m_LowestSkills[k] = lowest[k];
      stock->m_HighestSkills[k] = highest[k];
    }
}

void CShop::RestockCraftedGoods() {
  if (!m_SellsCrafted) return;
  m_CraftedGoods.Clear(true);
  CShopStock& stock = m_CraftedStock;
  // The bit and the spell lists have to be in place before the first Generate call, because
  // PrepareTemplates filters by both.
  stock.m_ShopBit = m_Id - 1;
  stock.TakeSpellLists(m_MagicStock);
  // Rolls the material amounts that weapons, armor and quick items then share. Weapons come first
  // and so have the first choice; running this later would let them draw on amounts left from the
  // previous restock.
  stock.SetRandomCounts();
  CShopStock::ItemList items;
  stock.GenerateWeapons(40, 50, items);
  stock.GenerateArmor(40, 50, items);
  stock.GenerateQuickItems(40, 50, items);
  stock.GenerateWeaponInstructions(1, 3, items);
  stock.GenerateArmorInstructions(1, 3, items);
  stock.GenerateQuickItemInstructions(1, 3, items);
  stock.GenerateMaterials(20, 50, items);
  AddToGoods(m_CraftedGoods, items);
}

void CShop::RestockMagicGoods() {
  if (!m_SellsMagic) return;
  m_MagicGoods.Clear(true);
  CShopStock& stock = m_MagicStock;
  // This stock works from its own prototype and rune lists, so beyond the shop bit nothing has to
  // be copied. GenerateScrolls prepares the scroll templates itself.
  stock.m_ShopBit = m_Id - 1;
  CShopStock::ItemList items;
  stock.GenerateScrolls(items);
  stock.GeneratePrototypes(1, 3, items);
  stock.GenerateRunes(20, 50, items);
  AddToGoods(m_MagicGoods, items);
}
