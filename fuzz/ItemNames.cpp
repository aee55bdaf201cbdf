// Item names and spell texts from scripts, consoles and peers: any text is
// built or refused, never fatal, and nothing stays behind in the managers
// once the results are let go.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/rules/RulesTestWorld.h"
#include "rules/ItemManager.h"
#include "rules/SpellManager.h"
#include "fuzz/FuzzSeeds.h"

// Names of the sample's kit as scripts and the console give them: shapes
// of each kind in a material, with and without a spell, and spells with runes.
void FuzzSeeds(CFuzzSeeds& seeds) {
  for (const char* name : {"sword.iron", "cap.iron", "spell container [heal]", "old key", "sword.iron [fireball{a;d}]",
                           "heal", "fireball{a;fe;ic}"})
    seeds.AddText("name", name);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static const bool loaded = (ReadSampleRuleDatabases(), true);
  (void)loaded;
  static CRulesTestWorld* world = [] {
    auto* w = new CRulesTestWorld;
    w->Create();
    return w;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    CSmartPtr<CSpell> spell = world->GetSpellManager()->CreateSpellFromString(text);
    if (spell && spell->GetRuneCount() > CSpell::kMaxRunes) abort();
    CSmartPtr<CItem> item = world->GetItemManager()->CreateItem(text);
    if (item && item->m_Count < 1) abort();
    if (spell || item) FuzzAccepted("name");
  }
  if (world->GetSpellManager()->GetInstanceCount() != 0 || world->GetItemManager()->GetInstanceCount() != 0) abort();
  return 0;
}
