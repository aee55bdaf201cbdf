/*
 * Copies the six record lists into a CItemDatabase and lets it serialise itself into memory, so
 * the lists stay as they were for another Build.
 */
#include "tools/ItemDbWriter.h"

#include "foundation/MemorySave.h"

// The returned reference holds only until the next material is added, as growth can move the
// records.
SIDBMaterial& CItemDbWriter::AddMaterial(const CString& name, const CString& type, const CString& code) {
  SIDBMaterial& m = materials.emplace_back();
  m.name = name;
  m.type = type;
  m.code = code;
  m.id = static_cast<int32_t>(materials.size() - 1);
  return m;
}

std::vector<uint8_t> CItemDbWriter::Build() const {
  CItemDatabase db;
  db.materials.records = materials;
  db.weapons.records = weapons;
  db.armors.records = armors;
  db.quickItems.records = quickItems;
  db.questItems.records = questItems;
  db.loot.records = loot;
  CMemorySave image;
  db.Write(image);
  return std::vector<uint8_t>(image.GetBuffer(), image.GetBuffer() + image.GetSize());
}
