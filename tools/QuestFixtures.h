#pragma once
// Fixtures of a mission's quest records: a "quest.reg" keyed file with one
// quest and its three briefings, and a mission text archive that holds it
// as "<title>\quest.reg", as a host hands a mission over.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/RegWriter.h"
#include "tools/TextArchiveWriter.h"

// Quest `name` (exp 150, money 40.5, zone index 3, order 7) with the
// questplaces entries given; briefings "<name> receive", "<name> reject" and
// "<name> complete", each with the six lists, where "give items" holds
// "sword.iron", an empty entry and "gem", and the others one name each.
CRegWriter QuestRegFixture(const std::string& name, const std::vector<std::string>& questPlaces);

// A text archive holding the image as "<title>\quest.reg" and a "<title>\map.txt".
CTextArchiveWriter MissionArchiveFixture(const std::string& title, const std::vector<uint8_t>& questReg);
