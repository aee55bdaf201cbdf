#pragma once
// Writer of the item database ("items.idb"): the record lists go through the
// database's own serialise routines in write mode.
#include <cstdint>
#include <vector>

#include "rules/ItemDatabase.h"

class CItemDbWriter {
 public:
  std::vector<SIDBMaterial> materials;
  std::vector<SIDBWeaponShape> weapons;
  std::vector<SIDBArmorShape> armors;
  std::vector<SIDBQuickItemShape> quickItems;
  std::vector<SIDBQuestItemShape> questItems;
  std::vector<SIDBLootItemShape> loot;

  // A material whose id is its index.
  SIDBMaterial& AddMaterial(const CString& name, const CString& type, const CString& code);
  // A shape record of the table with its name and required material type.
  template <class T>
  T& AddShape(std::vector<T>& table, const CString& name, const CString& materialType) {
    T& shape = table.emplace_back();
    shape.name = name;
    shape.materialType = materialType;
    return shape;
  }

  // The bytes of the entry.
  std::vector<uint8_t> Build() const;
};
