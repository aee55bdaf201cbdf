/*
 * Builds ready-made quest data with fixed values, so a test can compare what it reads with known
 * numbers. QuestRegFixture fills a keyed file, whose bytes the caller can pass to
 * MissionArchiveFixture.
 */
#include "tools/QuestFixtures.h"

CRegWriter QuestRegFixture(const std::string& name, const std::vector<std::string>& questPlaces) {
  CRegWriter reg;
  reg.SetString("quest", "name", name);
  reg.SetFloat("quest", "exp", 150.0f);
  reg.SetFloat("quest", "money", 40.5f);
  reg.SetInt("quest", "zone index", 3);
  reg.SetInt("quest", "order", 7);
  reg.SetStringArray("quest", "questplaces", questPlaces);
  for (const char* kind : {"receive", "reject", "complete"}) {
    // The section name does not contain the quest's name, only the "name" value does: for quest
    // "q" the section "briefing receive" holds "q receive".
    const std::string section = std::string("briefing ") + kind;
    reg.SetString(section, "name", name + " " + kind);
    reg.SetFloat(section, "exp", 10.0f);
    reg.SetFloat(section, "money", 5.0f);
    // The empty entry sits in the middle, so a reader that drops it or stops there gives a
    // different list.
    reg.SetStringArray(section, "give items", {"sword.iron", "", "gem"});
    reg.SetStringArray(section, "remove items", {"old key"});
    reg.SetStringArray(section, "give quests", {name});
    reg.SetStringArray(section, "complete quests", {"q.done"});
    reg.SetStringArray(section, "available zones", {"zone2"});
    reg.SetStringArray(section, "complete zones", {"zone1"});
  }
  return reg;
}

CTextArchiveWriter MissionArchiveFixture(const std::string& title, const std::vector<uint8_t>& questReg) {
  CTextArchiveWriter archive;
  // Copying by range keeps zero bytes in the binary image, which a C string would end at.
  archive.AddText(title + "\\quest.reg", std::string(questReg.begin(), questReg.end()));
  archive.AddLines(title + "\\map.txt", {"## " + title});
  return archive;
}
