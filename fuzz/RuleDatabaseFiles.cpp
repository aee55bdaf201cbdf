// The item, spell and quest databases read as the game reads them: an entry
// of a rule archive on disk, through the loaders, with fatal errors captured
// (the rule archive is the game's own content). Every input ends in a loaded
// database or a fatal error with its text, never a crash, hang or unbounded
// allocation; what loaded answers its lookups.
// Input: the first byte picks the entry ("items.idb", "spells.sdb",
// "quests.qdb"), the rest is its bytes.
#include <cstdint>
#include <cstdlib>

#include "foundation/FatalError.h"
#include "fuzz/FuzzSeeds.h"
#include "rules/ItemDatabase.h"
#include "rules/QuestDatabase.h"
#include "rules/SpellDatabase.h"
#include "rules/SpellManager.h"
#include "tools/QuestFixtures.h"
#include "tools/ResWriter.h"
#include "tools/RuleDatabaseWriter.h"
#include "tools/SampleRules.h"

namespace {

const char* const kEntries[3] = {"items.idb", "spells.sdb", "quests.qdb"};

// Reads the archive; true when the loader took it without a fatal error and
// found records.
bool Load(int which, const std::string& folder) {
  CFatalErrorCapture capture;
  try {
    switch (which) {
      case 0: {
        LoadItemDatabase(folder.c_str(), "database.res");
        const CItemDatabase& items = g_ItemDatabase;
        for (int i = 0; i < items.weapons.Size() && i < 64; ++i) GetWeaponClassOfType(uint32_t(i) << 16);
        CStringArray names;
        ListWeaponNames(names);
        ListMaterialNames(names);
        return items.materials.Size() + items.weapons.Size() + items.armors.Size() > 0;
      }
      case 1: {
        CSpellManager::LoadSpells(folder.c_str(), "database.res");
        for (int i = 0; i < g_SpellDatabase.GetPrototypeCount(); ++i) g_SpellDatabase.GetPrototype(i);
        CStringArray names;
        ListSpellPrototypeNames(names);
        ListSpellModifierNames(names);
        return g_SpellDatabase.GetPrototypeCount() > 0;
      }
      default: LoadQuestDatabase(folder.c_str()); return !g_QuestDatabase.m_Quests.empty();
    }
  } catch (const SFatalErrorRaised&) {
    return false;
  }
}

}  // namespace

// The databases' own writers: the sample items and spells, and a quest
// database holding the fixture quest with its briefings.
void FuzzSeeds(CFuzzSeeds& seeds) {
  const std::vector<uint8_t> items = SampleItems().Build();
  seeds.Add("items", 0, items.data(), items.size());
  const std::vector<uint8_t> spells = SampleSpells().Build();
  seeds.Add("spells", 1, spells.data(), spells.size());
  g_QuestDatabase.Clear();
  const std::vector<uint8_t> reg = QuestRegFixture("fuzz", {"zone1", "12.5 8"}).Build();
  if (!ReadQuestRecords(reg.data(), reg.size())) abort();
  const std::vector<uint8_t> quests = WriteQuestDatabase(g_QuestDatabase);
  seeds.Add("quests", 2, quests.data(), quests.size());
  g_QuestDatabase.Clear();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  const int which = data[0] % 3;
  CResWriter archive;
  archive.Add(kEntries[which], data + 1, size - 1);
  const std::string folder = FuzzFolder().GetPath();
  if (!archive.WriteFile(folder + "database.res")) abort();
  if (Load(which, folder)) FuzzAccepted(which == 0 ? "items" : which == 1 ? "spells" : "quests");
  g_QuestDatabase.Clear();
  return 0;
}
