// The item texts of the text manager: the text and kind caption of an item,
// found by the names of its records.
#include "foundation/CaptionFormat.h"
#include "foundation/TextManager.h"
#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "rules/Item.h"
#include "rules/SpellDatabase.h"

namespace {

// Names from shape, material, loot and quest-item records: spaces become
// underscores and letters lower case.
CString Normalised(const CString& name) {
  // Works in place without changing the length, so base and end stay valid while bytes are
  // replaced. "Iron Ore" becomes "iron_ore".
  CString out = name;
  const char* base = out.data();
  const char* end = base + out.size();
  for (size_t i = 0; i < out.size();) {
    int n = plat::CharLength(base + i, end);
    // Only one-byte characters are changed. The bytes of a longer character are stepped over
    // whole, since one of them could look like a space or a letter.
    if (n == 1) out[i] = out[i] == ' ' ? '_' : static_cast<char>(plat::CharLower(static_cast<unsigned char>(out[i])));
    i += static_cast<size_t>(n);
  }
  return out;
}

template <class T>
CString NameOf(const T* record) {
  // A missing record gives an empty name, so a key can still be formed; it then holds just its
  // prefix and the other parts.
  return record ? Normalised(record->name) : CString();
}

const char* ArmorCaption(const SIDBArmorShape* shape, const char* upper, const char* lower) {
  // Shape classes 0 to 2 take the upper caption. Other classes, and a missing shape, take the
  // lower one.
  return shape && shape->shapeClass >= 0 && shape->shapeClass <= 2 ? upper : lower;
}

// A spell's name is its prototype's name, used as stored.
CString SpellName(const CSpell* spell) {
  const SSpellPrototype* prototype = spell ? spell->GetPrototype() : nullptr;
  return prototype ? prototype->name : CString();
}

}  // namespace

// Builds a text key from the item's kind and record names, then reads name and description from
// the text of that key and the kind caption from a string. The outputs are cleared first, so
// whatever is not found stays empty. The result is 1 in every case and tells nothing about
// success.
int CTextManager::FormatItemDescription(const CItem& item, CString& name, CString& description, CString& kindCaption) {
  name.clear();
  description.clear();
  kindCaption.clear();
  CString key;
  const char* caption = nullptr;
  bool wand = false;
  const int shape = item.GetShapeIndex();
  const CString material = NameOf(GetMaterialRecord(item.GetMaterialId()));
  switch (item.GetKind()) {
    case kItemKindWeapon:
      key = "weapon " + NameOf(GetWeaponShape(shape)) + " " + material;
      caption = "item_weapon";
      break;
    case kItemKindArmor:
      key = "armor " + NameOf(GetArmorShape(shape)) + " " + material;
      caption = ArmorCaption(GetArmorShape(shape), "item_armor_upper", "item_armor_lower");
      break;
    case kItemKindQuick: {
      const SIDBQuickItemShape* quick = GetQuickItemShape(shape);
      // Shapes that need no material have one text per shape; the others have one per shape and
      // material. Among the latter only shape class 5 gets a caption.
      if (quick && plat::EqualFoldedAscii(quick->materialType, "none")) {
        key = "qitem " + NameOf(quick);
        caption = "item_potion";
      } else {
        key = "qitem " + NameOf(quick) + " " + material;
        if (item.GetShapeClass() == 5) {
          wand = true;
          caption = "item_wand";
        }
      }
      break;
    }
    case kItemKindLoot: {
      const auto* loot = dynamic_cast<const CItemLoot*>(&item);
      if (!loot) break;
      // The index points into the table chosen by loot kind and instruction kind. Plain loot
      // ignores it and uses the item's own shape.
      const int index = loot->m_RecordIndex;
      if (loot->m_LootKind == 0) {
        key = "litem " + NameOf(GetLootShape(shape));
        caption = "item_loot";
      } else if (loot->m_LootKind == 1) {
        key = "material " + NameOf(GetMaterialRecord(index));
        caption = "item_material";
      } else if (loot->m_LootKind == 2) {
        switch (loot->m_InstructionKind) {
          case 0:
            key = "instr " + NameOf(GetWeaponShape(index));
            caption = "item_weapon_shape";
            break;
          case 1:
            key = "instr " + NameOf(GetArmorShape(index));
            caption = ArmorCaption(GetArmorShape(index), "item_armor_shape_upper", "item_armor_shape_lower");
            break;
          case 2:
            key = "instr " + NameOf(GetQuickItemShape(index));
            caption = "item_wand_shape";
            break;
          case 3: {
            const SSpellPrototype* prototype = GetSpellPrototypeByIndex(index);
            // Prototype and rune names enter the key as stored, without the underscores and lower
            // case used for item records. A prototype instruction therefore shares its text with
            // the spell itself.
            key = "spell " + (prototype ? prototype->name : CString());
            caption = "item_prototype";
            break;
          }
          case 4: {
            const SSpellRune* rune = GetSpellRune(index);
            key = "modifier " + (rune ? rune->name : CString());
            caption = "item_modifier";
            break;
          }
          default: break;
        }
      }
      break;
    }
    case kItemKindSpell:
      // A spell item without a spell leaves the key empty and ends with empty outputs.
      if (item.GetSpell()) {
        key = "spell " + SpellName(item.GetSpell());
        caption = "item_spell";
      }
      break;
    case kItemKindQuest:
      key = "questitem " + NameOf(GetQuestItemShape(shape));
      caption = "item_quest";
      break;
    default: break;
  }
  if (key.empty()) return 1;
  // The wand's own lines must be read before its spell's text is opened below, because the read
  // calls name no text and work on the one opened last.
  if (OpenText(key.c_str())) {
    ReadLine(name, 1);
    ReadBlock(description, 1);
  }
  if (wand) {
    CString spellLine;
    const CString spellKey = "spell " + SpellName(item.GetSpell());
    if (item.GetSpell() && OpenText(spellKey.c_str()))
      ReadLine(spellLine, 0);
    else
      spellLine = "Unknown";
    // A wand text named "Wand" with a spell text starting "Heal" gives "Wand: Heal". Without a
    // spell or its text it reads "Wand: Unknown".
    name += ": " + spellLine;
  }
  CloseText();
  if (caption) FindString(caption, kindCaption);
  return 1;
}

int CTextManager::FormatItemLine(const CItem& item, CString& out) {
  CString name, description, kindCaption, format;
  FormatItemDescription(item, name, description, kindCaption);
  // Counts of 0 and 1 use the format without a number; from 2 on the count is passed as the third
  // argument.
  if (item.m_Count < 2) {
    FindString("format_item1", format);
    out = FormatCaption(format, {kindCaption.c_str(), name.c_str()});
  } else {
    FindString("format_item2", format);
    out = FormatCaption(format, {kindCaption.c_str(), name.c_str(), item.m_Count});
  }
  return 1;
}
