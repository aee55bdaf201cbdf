// Party images, with and without shared variables, over the sample rule
// databases: any bytes must load whole or be refused, never crash, leak or
// allocate without bound.
#include <cstdint>
#include <cstdlib>

#include "foundation/MemorySave.h"
#include "fuzz/FuzzSeeds.h"
#include "net/Party.h"
#include "rules/PartyRoster.h"
#include "rules/Item.h"
#include "rules/ItemManager.h"
#include "tests/objects/UnitFixture.h"
#include "tests/rules/RulesTestWorld.h"

namespace {

// A party with a hero in its kit (the player hero's sword and spell, a cap),
// an item in its inventory and a variable, written by the party itself, so
// that every run also reads a whole image with items in it.
CMemorySave SampleImage(bool withVariables) {
  CParty party;
  party.Init();
  CPersonage* hero = party.AddPersonage("Hero", "Human Hero", "Hercules");
  party.ApplyHeroTemplate(*hero);
  CSmartPtr<CItem> cap(party.m_ItemManager->CreateItem("cap.iron"));
  CSmartPtr<CItem> spare(party.m_ItemManager->CreateItem("sword.iron"));
  if (!cap || !spare || hero->weapons.empty()) std::abort();
  hero->AddToList3(cap);
  party.m_Inventory.push_back(spare);
  party.m_Money = 500;
  party.m_Variables.Set("z.zone1", 1);
  CMemorySave image;
  party.Save(image, withVariables);
  image.Seek(0);
  return image;
}

void LoadDatabases() {
  static const bool loaded = (ReadSampleRuleDatabases(), RegisterRosterClasses(), true);
  static const auto* units = new CUnitDatabaseScope;  // the sample's heroes, until the process ends
  (void)loaded;
  (void)units;
}

}  // namespace

// The party's own images, in both forms.
void FuzzSeeds(CFuzzSeeds& seeds) {
  LoadDatabases();
  for (bool withVariables : {false, true}) {
    CMemorySave image = SampleImage(withVariables);
    seeds.Add(withVariables ? "variables" : "plain", uint8_t(withVariables), image.GetBuffer(), image.GetSize());
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  LoadDatabases();
  static bool sampleRead = false;
  if (!sampleRead) {
    for (bool withVariables : {false, true}) {
      CMemorySave image = SampleImage(withVariables);
      CParty party;
      if (!party.Load(image, withVariables) || party.m_Money != 500) std::abort();
    }
    sampleRead = true;
  }
  if (size == 0) return 0;
  // The first byte chooses the form.
  const bool withVariables = (data[0] & 1) != 0;
  CMemorySave image;
  image.Write(data + 1, uint32_t(size - 1));
  image.Seek(0);
  CParty party;
  if (party.Load(image, withVariables) && !party.m_Personages.empty())
    FuzzAccepted(withVariables ? "variables" : "plain");
  return 0;
}
