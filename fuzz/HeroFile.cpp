// A multiplayer hero's file ("%d.mp" in the heroes' folder) is the user's and
// may come from anyone: any bytes, over the network game's sample rules, must
// list as one hero or be left out, never crash, leak or allocate without
// bound, and a hero listed must save and list again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzSeeds.h"
#include "net/Party.h"
#include "platform/Files.h"
#include "rules/PartyRoster.h"
#include "tests/objects/UnitFixture.h"
#include "tests/rules/RulesTestWorld.h"
#include "tools/SampleRuleDatabases.h"
#include "tools/SampleRules.h"

namespace {

void LoadDatabases() {
  static const bool loaded = [] {
    ReadSampleRuleDatabases();
    ReadItems(SampleNetworkItems().Build());
    RegisterRosterClasses();
    return true;
  }();
  static const auto* units = new CUnitDatabaseScope(SampleNetworkUnits());  // until the process ends
  (void)loaded;
  (void)units;
}

const CString& Folder() {
  static const CString folder = FuzzFolder() / "mp/";
  return folder;
}

// The heroes listed from a folder that holds the bytes as "1.mp"; a hero
// listed is saved again into `saved`.
size_t Listed(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& saved) {
  plat::DeleteFile(Folder() + "2.mp");
  if (!plat::WriteWholeFile(Folder() + "1.mp", bytes.data(), bytes.size())) std::abort();
  CPartyFileList heroes;
  heroes.m_Folder = Folder();
  heroes.Scan();
  if (heroes.m_Entries.size() == 1 &&
      (!heroes.m_Entries.front()->party.SaveToFile(Folder(), "2.mp") || !plat::ReadWholeFile(Folder() + "2.mp", saved)))
    std::abort();
  plat::DeleteFile(Folder() + "2.mp");
  return heroes.m_Entries.size();
}

}  // namespace

// The files the hero selection writes for a new hero of each of the sample's
// network player heroes, one renamed.
void FuzzSeeds(CFuzzSeeds& seeds) {
  LoadDatabases();
  plat::MakeFolder(Folder());
  const char* prototypes[] = {"Human Hero", "Human Heroine"};
  for (int i = 0; i < 2; ++i) {
    CParty party;
    party.Init();
    CPersonage* hero = party.AddPersonage("Hero", prototypes[i], prototypes[i]);
    party.ApplyHeroTemplate(*hero);
    hero->displayName = i == 0 ? "Aldo" : "Mira | the Bold";
    std::vector<uint8_t> bytes;
    if (!party.SaveToFile(Folder(), "1.mp") || !plat::ReadWholeFile(Folder() + "1.mp", bytes)) std::abort();
    seeds.Add("hero", bytes);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  LoadDatabases();
  plat::MakeFolder(Folder());
  std::vector<uint8_t> saved, again;
  const size_t listed = Listed(std::vector<uint8_t>(data, data + size), saved);
  if (listed > 1) std::abort();
  if (listed == 1) {
    // What the game saved of it lists again.
    if (Listed(saved, again) != 1) std::abort();
    FuzzAccepted("hero");
  }
  return 0;
}
