// The rule databases' loaders over entries that are empty, cut or damaged:
// the game goes on with what was read, and the console names the entry, its
// archive and what is wrong, at the default filter.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/LogChannels.h"
#include "foundation/MappedResource.h"
#include "objects/PerkDatabase.h"
#include "objects/UnitDatabase.h"
#include "platform/TempFolder.h"
#include "rules/ItemDatabase.h"
#include "rules/SpellDatabase.h"
#include "rules/SpellManager.h"
#include "tests/objects/RuleArchiveTestUtil.h"
#include "tools/SampleRuleDatabases.h"

namespace {

// The entries of the sample's network rule archive.
RuleEntries SampleEntries() {
  plat::TempFolder folder{"whole"};
  EXPECT_TRUE(WriteSampleNetworkDatabaseArchive(folder / "whole.res"));
  CMappedResource archive;
  EXPECT_TRUE(archive.OpenResource((folder / "whole.res").c_str(), 0));
  RuleEntries entries;
  for (const char* name : {"perks.pdb", "units.udb", "spells.sdb", "items.idb"}) {
    int size = 0;
    const auto* data = static_cast<const uint8_t*>(archive.GetEntry(name, &size));
    EXPECT_NE(data, nullptr) << name;
    if (data) entries.emplace_back(name, std::vector<uint8_t>(data, data + size));
    if (data) archive.CloseFile(const_cast<uint8_t*>(data));
  }
  return entries;
}

// The root's first field (a table block) made longer than the root: the
// width bit of a one-byte length flipped, or the top bit of a four-byte one.
std::vector<uint8_t> FlipFirstTableLength(std::vector<uint8_t> bytes) {
  const size_t root = (bytes[1] & 1) ? 5 : 2;
  if (bytes[root + 1] & 1)
    bytes[root + 4] ^= 0x80;
  else
    bytes[root + 1] ^= 0x01;
  return bytes;
}

TEST(RuleArchiveTest, EmptyCutOrDamagedDatabasesAreReadAsFarAsTheyGoAndNamed) {
  const RuleEntries whole = SampleEntries();
  ASSERT_EQ(whole.size(), 4u);
  CRuleArchiveFolder folder;
  const std::string archive = std::string(folder.Path()) + "database.res";
  CPerkDatabase perks;
  CUnitDatabase units;
  const std::function<void()> loaders[] = {
      [&] { perks.Load(folder.Path(), "database.res"); },
      [&] { units.Load(folder.Path(), "database.res"); },
      [&] { CSpellManager::LoadSpells(folder.Path().c_str(), "database.res"); },
      [&] { LoadItemDatabase(folder.Path().c_str(), "database.res"); },
  };
  const struct {
    const char* name;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> change;
    const char* said;  // null: nothing
  } cases[] = {
      {"whole", [](const std::vector<uint8_t>& b) { return b; }, nullptr},
      {"empty", [](const std::vector<uint8_t>&) { return std::vector<uint8_t>(); },
       "\" is empty: its tables are empty"},
      {"cut", [](const std::vector<uint8_t>& b) { return std::vector<uint8_t>(b.begin(), b.begin() + b.size() / 2); },
       "\" is damaged: the top-level field at byte 0 runs past the end of the data; what comes before it is read"},
      {"a table's length flipped", FlipFirstTableLength, "\" is damaged: the field at byte 0 ("},
  };
  for (size_t i = 0; i < whole.size(); ++i)
    for (const auto& c : cases) {
      RuleEntries entries = whole;
      entries[i].second = c.change(whole[i].second);
      folder.Write(entries);
      CString logged;
      const ConsolePrintSink previous = SetConsolePrintSink([&](const CString& text) { logged += text; });
      const int32_t filter = g_LogFilterMask;
      g_LogFilterMask = 0;
      const std::string fatal = FatalTextOf(loaders[i]);
      g_LogFilterMask = filter;
      SetConsolePrintSink(previous);
      const std::string what = whole[i].first + ", " + c.name;
      EXPECT_EQ(fatal, "") << what;
      if (!c.said) {
        EXPECT_EQ(logged, "") << what;
        continue;
      }
      const std::string named = "The rule database \"" + whole[i].first + "\" of \"" + archive + c.said;
      EXPECT_EQ(logged.rfind(named, 0), 0u) << what << "\n" << logged;
    }
  g_ItemDatabase.Reset();
  g_SpellDatabase.Reset();
}

}  // namespace
