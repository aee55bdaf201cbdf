/*
 * Builds items from dotted names, from a kind with record indices, and from spell texts. The three
 * creation paths run the same sequence on the world's item constructor: set the manager, begin
 * with a kind and key, set shape and material, end, then clear the manager again. For a name, the
 * shape record found by its first part decides the kind, and the bracketed text becomes a spell or
 * a count. Without an attached world there is no constructor, so these paths return null.
 */
#include "rules/ItemManager.h"

#include <ostream>

#include "foundation/LogChannels.h"
#include "foundation/StringUtils.h"
#include "platform/AsciiCase.h"
#include "rules/ItemConstructor.h"
#include "rules/SpellDatabase.h"
#include "rules/SpellManager.h"
#include "world/World.h"

namespace {

// A count written as a whole number above 0, else 1.
int32_t ParseCount(const CString& text) {
  // At most ten characters pass, so the 64-bit sum stays below 10^10 and cannot overflow. The
  // range test at the end drops what does not fit 32 bits: "5" gives 5, while "0", "12a" and
  // "9999999999" all give 1.
  if (text.empty() || text.size() > 10) return 1;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 1;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= INT32_MAX ? static_cast<int32_t>(value) : 1;
}

// The record index that an instruction names by its second part.
int32_t InstructionTarget(int32_t instructionKind, const CString& name) {
  // The index has a meaning only together with the instruction kind, since each kind counts in its
  // own table.
  switch (instructionKind) {
    case 0: return g_ItemDatabase.WeaponIndexOf(name);
    case 1: return g_ItemDatabase.ArmorIndexOf(name);
    case 2: return g_ItemDatabase.QuickItemIndexOf(name);
    case 3: return g_SpellDatabase.GetPrototypeIndex(name);
    case 4: return g_SpellDatabase.GetRuneIndex(name);
    default: return 0;
  }
}

// Names reach CreateItem from scripts, consoles and peers: a bad one is
// refused and logged, never fatal.
CItem* Refuse(const CString& text) {
  LogChannel(kLogEvent) << text << std::flush;
  return nullptr;
}

}  // namespace

CItemManager::~CItemManager() { CItemManager::Destroy(); }

CGameBase* CItemManager::CreateByKind(int32_t kind) {
  CGameBase* item = nullptr;
  switch (kind) {
    case kItemKindWeapon: item = new CItemWeapon; break;
    case kItemKindArmor: item = new CItemArmor; break;
    case kItemKindQuick: item = new CItemQuick; break;
    case kItemKindLoot: item = new CItemLoot; break;
    case kItemKindSpell: item = new CItemSpell; break;
    case kItemKindQuest: item = new CItemQuest; break;
    default: return nullptr;
  }
  // The kind is stamped here because the shape cannot tell it: a spell item uses a quick item
  // shape, whose own kind code is 12294.
  item->m_Kind = kind;
  return item;
}

CItem* CItemManager::CreateItem(const CString& name) {
  CString base = name;
  CString bracket;
  const size_t open = base.find('[');
  // Splits off the bracket text: "material.iron [5]" leaves base "material.iron" and bracket "5".
  // Repeated opening brackets are skipped too.
  if (open != CString::npos) {
    bracket = base.substr(open + 1);
    const size_t first = bracket.find_first_not_of('[');
    bracket.erase(0, first == CString::npos ? bracket.size() : first);
    while (!bracket.empty() && bracket.back() == ']') bracket.pop_back();
    TrimLeftSpaces(bracket);
    TrimRightSpaces(bracket);
    base.erase(open);
    TrimRightSpaces(base);
  }
  CStringArray parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = base.find('.', start);
    // Folding lets names match whatever their case. The loop adds at least one part, so parts[0]
    // exists even for an empty name.
    parts.push_back(plat::FoldAscii(base.substr(start, dot == CString::npos ? CString::npos : dot - start)));
    if (dot == CString::npos) break;
    start = dot + 1;
  }

  CWorld* world = GetAttachedWorld();
  CSpellManager* spells = world ? world->GetSpellManager() : nullptr;
  // This must precede the shape lookup: "spell container" is a quick item shape, and the general
  // path would begin an item of kind 12294 instead of 12296.
  if (parts[0] == "spell container") return CreateSpellScroll(bracket, spells);

  const SIDBItemGeneralShape* shape = g_ItemDatabase.FindAnyShape(parts[0]);
  if (!shape) return Refuse("Can't find prototype for item \"" + parts[0] + "\".\n");
  CItemConstructor* constructor = world ? world->GetItemConstructor() : nullptr;
  if (!constructor) return nullptr;

  constructor->SetManager(this);
  constructor->BeginCreateItem(shape->GetKindCode(), kKeyNone);
  constructor->SetShape(shape);
  constructor->SetMaterial(parts.size() >= 2 ? g_ItemDatabase.FindMaterial(parts[1]) : nullptr);
  // The builder holds the spell until the item has taken its own reference.
  CSmartPtr<CSpell> spell;
  if (!bracket.empty()) {
    // The bracket is a count only for the shape "material"; otherwise it is spell text. A text
    // that yields no spell does not stop the build.
    if (!plat::EqualFoldedAscii(shape->name, "material")) {
      spell = spells ? spells->CreateSpellFromString(bracket) : nullptr;
      if (spell) constructor->SetSpell(spell);
    } else {
      constructor->SetCount(ParseCount(bracket));
    }
  }
  CItem* item = constructor->EndCreateItem();
  // The constructor belongs to the world and is shared by later calls, so the manager is taken out
  // before any result is returned.
  constructor->SetManager(nullptr);
  if (!item) return Refuse("Can't create item \"" + name + "\".\nCheck shape and material names\n");

  // For an instruction the second part names what it teaches, not a material, so the index is
  // looked up once the item and its instruction kind exist.
  if (auto* loot = dynamic_cast<CItemLoot*>(item); loot && loot->m_LootKind == 2 && parts.size() >= 2)
    loot->m_RecordIndex = InstructionTarget(loot->m_InstructionKind, parts[1]);
  return item;
}

CItem* CItemManager::CreateItemOfKind(int32_t kind, int32_t shapeIndex, int32_t materialIndex, int32_t key) {
  CWorld* world = GetAttachedWorld();
  CItemConstructor* constructor = world ? world->GetItemConstructor() : nullptr;
  // A kind this manager cannot make has no item to build.
  if (!constructor || kind < kItemKindWeapon || kind > kItemKindQuest) return nullptr;
  // 0xFFFF is never a record index, because a table holds at most 65535 records and ends at 65534.
  // It selects record 0 instead, and the mask makes -1 do the same.
  if ((shapeIndex & 0xFFFF) == 0xFFFF) shapeIndex = 0;
  constructor->SetManager(this);
  constructor->BeginCreateItem(kind, key);
  const SIDBMaterial* material = nullptr;
  switch (kind) {
    case kItemKindWeapon:
      constructor->SetShape(GetWeaponShape(shapeIndex));
      material = GetMaterialRecord(materialIndex);
      break;
    case kItemKindArmor:
      constructor->SetShape(GetArmorShape(shapeIndex));
      material = GetMaterialRecord(materialIndex);
      break;
    case kItemKindLoot: constructor->SetShape(GetLootShape(shapeIndex)); break;
    case kItemKindQuest: constructor->SetShape(GetQuestItemShape(shapeIndex)); break;
    // Quick and spell items both end here, as both take their shape from the quick item table.
    default: constructor->SetShape(GetQuickItemShape(shapeIndex)); break;
  }
  constructor->SetMaterial(material);
  CItem* item = constructor->EndCreateItem();
  constructor->SetManager(nullptr);
  return item;
}

CItem* CItemManager::CreateSpellScroll(const CString& spellText, CSpellManager* spells) {
  // The spell comes first, so a text without a spell returns before the constructor is touched.
  // The local pointer then holds the spell until AttachSpell.
  CSmartPtr<CSpell> spell = spells ? spells->CreateSpellFromString(spellText) : nullptr;
  if (!spell) return nullptr;
  const SIDBQuickItemShape* shape = g_ItemDatabase.FindQuickItemShape("spell container");
  CWorld* world = GetAttachedWorld();
  CItemConstructor* constructor = world ? world->GetItemConstructor() : nullptr;
  if (!shape || !constructor) return nullptr;
  constructor->SetManager(this);
  constructor->BeginCreateItem(kItemKindSpell, kKeyNone);
  constructor->SetShape(shape);
  constructor->SetMaterial(nullptr);
  CItem* item = constructor->EndCreateItem();
  constructor->SetManager(nullptr);
  if (item) item->AttachSpell(spell);
  return item;
}
