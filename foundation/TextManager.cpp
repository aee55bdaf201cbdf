#include "foundation/TextManager.h"

#include "foundation/CaptionFormat.h"
#include "foundation/MappedResource.h"
#include "platform/CodePage.h"

CTextManager::CTextManager(const char* fontCharSet) : m_FontCharSet(fontCharSet ? fontCharSet : "") { Create(); }

CTextManager::~CTextManager() { Destroy(); }

int CTextManager::Create() {
  plat::SelectCodePage(m_FontCharSet.c_str());
  return 1;
}

void CTextManager::Destroy() {
  CloseText();
  for (auto& a : m_Archives) a.archive->Close();
  m_Archives.clear();
}

int CTextManager::AddArchive(const char* path, int writable) {
  if (!path) return 0;
  for (const auto& a : m_Archives)
    if (a.path == path) return 1;
  auto archive = std::make_unique<CMappedResource>();
  if (!archive->OpenResource(path, writable)) return 0;
  m_Archives.push_back(SArchive{path, std::move(archive)});
  return 1;
}

void CTextManager::RemoveArchive(const char* path) {
  if (!path) return;
  for (auto it = m_Archives.begin(); it != m_Archives.end(); ++it) {
    if (it->path == path) {
      // The current text may lie in this archive's blocks.
      CloseText();
      it->archive->Close();
      m_Archives.erase(it);
      return;
    }
  }
}

const char* CTextManager::GetEntry(const char* name, int* size) {
  if (!name) return nullptr;
  for (auto& a : m_Archives) {
    int n = 0;
    if (void* data = a.archive->GetEntry(name, &n)) {
      if (size) *size = n;
      return static_cast<const char*>(data);
    }
  }
  return nullptr;
}

void CTextManager::ListEntryNames(CStringArray& out, const char* pattern) const {
  out.clear();
  CStringArray names;
  for (const auto& a : m_Archives) {
    a.archive->ListEntryNames(names, pattern);
    out.insert(out.end(), names.begin(), names.end());
  }
}

const char* CTextManager::LookupText(const char* name, int32_t* size) {
  int n = 0;
  const char* data = GetEntry(name, &n);
  *size = n;
  return data;
}

namespace {

// Names from shape, material, loot and quest-item records: spaces become
// underscores and letters lower case.
CString Normalised(const CString& name) {
  CString out = name;
  const char* base = out.data();
  const char* end = base + out.size();
  for (size_t i = 0; i < out.size();) {
    int n = plat::CharLength(base + i, end);
    if (n == 1) out[i] = out[i] == ' ' ? '_' : static_cast<char>(plat::CharLower(static_cast<unsigned char>(out[i])));
    i += static_cast<size_t>(n);
  }
  return out;
}

const char* ArmorCaption(int32_t slot, const char* upper, const char* lower) {
  return (slot >= 0 && slot <= 2) ? upper : lower;
}

}  // namespace

int CTextManager::FormatItemDescription(const SItemTextInfo& item, CString& name, CString& description,
                                        CString& kindCaption) {
  name.clear();
  description.clear();
  kindCaption.clear();
  CString key;
  const char* caption = nullptr;
  bool wand = false;
  switch (item.kind) {
    case kItemKindWeapon:
      key = "weapon " + Normalised(item.shape) + " " + Normalised(item.material);
      caption = "item_weapon";
      break;
    case kItemKindArmor:
      key = "armor " + Normalised(item.shape) + " " + Normalised(item.material);
      caption = ArmorCaption(item.armorSlot, "item_armor_upper", "item_armor_lower");
      break;
    case kItemKindQuick:
      if (item.takesNoMaterial) {
        key = "qitem " + Normalised(item.shape);
        caption = "item_potion";
      } else {
        key = "qitem " + Normalised(item.shape) + " " + Normalised(item.material);
        if (item.shapeClass == 5) {
          wand = true;
          caption = "item_wand";
        }
      }
      break;
    case kItemKindLoot:
      if (item.lootKind == 0) {
        key = "litem " + Normalised(item.shape);
        caption = "item_loot";
      } else if (item.lootKind == 1) {
        key = "material " + Normalised(item.indexedName);
        caption = "item_material";
      } else if (item.lootKind == 2) {
        switch (item.recipeKind) {
          case 0:
            key = "instr " + Normalised(item.indexedName);
            caption = "item_weapon_shape";
            break;
          case 1:
            key = "instr " + Normalised(item.indexedName);
            caption = ArmorCaption(item.armorSlot, "item_armor_shape_upper", "item_armor_shape_lower");
            break;
          case 2:
            key = "instr " + Normalised(item.indexedName);
            caption = "item_wand_shape";
            break;
          case 3:
            key = "spell " + item.indexedName;
            caption = "item_prototype";
            break;
          case 4:
            key = "modifier " + item.indexedName;
            caption = "item_modifier";
            break;
          default: break;
        }
      }
      break;
    case kItemKindSpell:
      if (item.hasSpell) {
        key = "spell " + item.spellName;
        caption = "item_spell";
      }
      break;
    case kItemKindQuest:
      key = "questitem " + Normalised(item.shape);
      caption = "item_quest";
      break;
    default: break;
  }
  if (key.empty()) return 1;
  if (OpenText(key.c_str())) {
    ReadLine(name, 1);
    ReadBlock(description, 1);
  }
  if (wand) {
    CString spellLine;
    CString spellKey = "spell " + item.spellName;
    if (item.hasSpell && OpenText(spellKey.c_str()))
      ReadLine(spellLine, 0);
    else
      spellLine = "Unknown";
    name += ": " + spellLine;
  }
  CloseText();
  if (caption) FindString(caption, kindCaption);
  return 1;
}

int CTextManager::FormatItemLine(const SItemTextInfo& item, CString& out) {
  CString name, description, kindCaption, format;
  FormatItemDescription(item, name, description, kindCaption);
  if (item.count < 2) {
    FindString("format_item1", format);
    out = FormatCaption(format, {kindCaption.c_str(), name.c_str()});
  } else {
    FindString("format_item2", format);
    out = FormatCaption(format, {kindCaption.c_str(), name.c_str(), item.count});
  }
  return 1;
}
