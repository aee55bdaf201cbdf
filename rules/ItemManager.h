#pragma once
// CItemManager: the keyed owner of a world's items. It makes items by kind
// code and builds them, through the world's item constructor, by database
// name ("sword.iron [heal{ab}]", "material.iron [5]", "spell container
// [heal]"), by kind with shape and material indices, and as spell scrolls.
//
// Items come back as the manager's objects that nobody holds yet: the caller
// puts them in a holder.
#include <cstdint>

#include "foundation/ResourceManager.h"
#include "rules/Item.h"

class CSpellManager;

class CItemManager : public CResourceManager {
 public:
  static constexpr int kClassId = 47;

  CItemManager() = default;
  ~CItemManager() override;

  int Create() override { return CBaseManager::Create(); }
  const char* GetClassName() const override { return "CItemManager"; }
  int GetClassId() const override { return kClassId; }
  const char* GetResourceName() const override { return "items"; }
  // A new item of the kind code (12292-12297), or null.
  CGameBase* CreateByKind(int32_t kind) override;

  // The item of a name: shape name, optional material name (further dotted
  // parts are ignored), optional bracketed spell text, or count for the
  // shape "material". Null (logged on EVENT) for an unknown shape or an item
  // that cannot be built; names come from scripts, consoles and peers.
  CItem* CreateItem(const CString& name);
  // An item of the kind with the shape and material indices (a material only
  // for weapons and armour) under the key (-1 for a new key); null when it
  // cannot be built.
  CItem* CreateItemOfKind(int32_t kind, int32_t shapeIndex, int32_t materialIndex, int32_t key);
  // A spell item (12296) on the quick item shape "spell container" that
  // carries the spell of the text; null when the spell or the shape is missing.
  CItem* CreateSpellScroll(const CString& spellText, CSpellManager* spells);
};
