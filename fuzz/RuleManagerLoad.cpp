// A zone's spell and item managers loaded from arbitrary bytes (instances,
// then states, spells first): whatever loads must answer every question an
// item is asked without reading outside the databases.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/rules/RulesTestWorld.h"
#include "rules/Item.h"
#include "fuzz/FuzzSeeds.h"

// The managers of a world holding the sample's kit, a spelled weapon and a
// loose spell, as a zone save writes them.
void FuzzSeeds(CFuzzSeeds& seeds) {
  ReadSampleRuleDatabases();
  CRulesTestWorld world;
  world.Create();
  CSpellManager& spells = *world.GetSpellManager();
  CItemManager& items = *world.GetItemManager();
  {
    std::vector<CSmartPtr<CItem>> kit;
    for (const char* name : {"sword.iron", "cap.iron", "sword.iron [fireball{a;d}]", "spell container [heal]"})
      if (CItem* item = items.CreateItem(name)) kit.emplace_back(item);
    CSmartPtr<CSpell> loose = spells.CreateSpellFromString("fireball{fe}");
    CMemorySave zone;
    spells.Save(zone);
    spells.SaveStates(zone);
    items.Save(zone);
    items.SaveStates(zone);
    seeds.Add("managers", zone.GetBuffer(), zone.GetSize());
  }
  world.Destroy();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const bool loaded = (ReadSampleRuleDatabases(), true);
  (void)loaded;
  CRulesTestWorld world;
  world.Create();
  CMemorySave zone;
  if (size) zone.Write(data, static_cast<uint32_t>(size));
  zone.Seek(0);
  CSpellManager& spells = *world.GetSpellManager();
  CItemManager& items = *world.GetItemManager();
  if (spells.Load(zone) && spells.LoadStates(zone) && items.Load(zone) && items.LoadStates(zone))
    FuzzAccepted("managers");

  std::vector<CSmartPtr<CItem>> held;
  CBaseManagerIterator it;
  for (CGameBase* object = it.Start(&items); object; object = it.Next()) held.emplace_back(static_cast<CItem*>(object));
  it.Stop();
  for (CSmartPtr<CItem>& item : held) {
    (void)item->GetPartName();
    (void)item->GetShapeModel();
    (void)item->GetFigureName();
    (void)item->GetTextKey();
    (void)item->GetMaterialCode();
    (void)item->GetValue();
    (void)item->GetShapeRecord();
    (void)item->GetShapeClass();
    (void)item->GetWeaponClass();
    (void)item->GetArmorLayer();
    (void)item->RollDamage();
    float damage[7];
    item->GetDamageByType(damage);
    if (!item->IsEqual(*item)) continue;  // NaN fields are not equal to themselves
    if (!item->IsEqual(*held.front())) (void)held.front()->IsEqual(*item);
    CItem* clone = item->Clone(&spells);
    if (!clone) abort();
    CSmartPtr<CItem> keep(clone);
    if (clone->m_Count != 1) abort();
  }
  held.clear();
  world.Destroy();
  return 0;
}
